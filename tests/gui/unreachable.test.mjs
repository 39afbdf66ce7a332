// A portal that cannot be reached while the machine is online: the start page stays, explains,
// and loads the portal by itself once it answers again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openSession, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'unreachable' });
});

after(async () => {
  await session?.close();
});

test('the start page explains and retries on its own while the portal cannot be reached', async () => {
  // Connections to the portal's address are refused while the default route stays, so the
  // browser sees itself online. The rule must come before the local table's.
  session.inNamespace('ip rule add pref 100 lookup local; ip rule del pref 0; ip rule add pref 50 to 127.0.0.1 prohibit');
  app = session.launch();
  const shown = await waitFor('the start page with its message', async () => {
    try {
      return await app.js('content', `const note = document.getElementById('offline');
        return location.protocol === 'ovapp:' && note && !note.hidden ? [note.textContent, navigator.onLine] : null;`);
    } catch {
      return null; // not up yet
    }
  }, { timeout: 30000 });
  assert.ok(shown[0].length > 0);
  assert.equal(shown[1], true, 'the machine counts as online');

  session.inNamespace('ip rule del pref 50');
  await app.waitReady({ timeout: 30000 });
});
