// The watch view's reports in the real application: native notifications through the session
// bus, the launcher badge, a click on a notification, the 401 reload and the newer version.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { BUNDLE_ID, HOME_URL, openSession, pageUrl, waitFor } from './harness.mjs';
import { TEXTS } from '../portal/texts.mjs';

let session;
let app;

const config = (body) => session.portal('POST', '/config', body);
const record = (kind) => session.busRecord().filter((r) => r.kind === kind);
// One poll of the watch script, as the watch thread asks for it.
const poll = () => app.js('veille', 'window.__ovPoll("fr");');

before(async () => {
  session = await openSession({ name: 'notifications' });
  await config({ notifications: { count: 3, read: 1 }, desktop: { version: '1.15.0' } });
  app = await session.startApp();
  await waitFor('the watch script on the home page', async () => {
    const v = await app.view('veille');
    if (!v || v.url !== HOME_URL) return null;
    return app.js('veille', 'return document.readyState === "complete" && typeof window.__ovPoll === "function";');
  });
});

after(async () => {
  await session?.close();
});

test('the first report shows nothing, sets the badge and the newer version', async () => {
  await poll();
  const state = await waitFor('the unread count', async () => {
    const s = await app.state();
    return s.unread === 3 && s.update ? s : null;
  });
  assert.equal(state.update, '1.15.0');
  const last = await waitFor('the badge', async () => record('launcher').at(-1) ?? null);
  assert.equal(last.app_uri, `application://${BUNDLE_ID}.desktop`);
  assert.deepEqual(last.properties, { count: 3, 'count-visible': true });
  assert.deepEqual(record('notify'), []);
});

test('a fourth unread raises exactly one notification, and its click opens its page', async () => {
  await config({ notifications: { count: 4, read: 1 } });
  await poll();
  const [shown] = await waitFor('one notification', async () => {
    const list = record('notify');
    return list.length ? list : null;
  });
  await waitFor('the badge at 4', async () => record('launcher').at(-1)?.properties.count === 4 || null);
  assert.equal(record('notify').length, 1);
  assert.equal(shown.summary, `${TEXTS.fr.note} 4`);
  assert.equal(shown.body, `${TEXTS.fr.noteBody} 1004`);
  assert.ok(shown.actions.includes('default'), JSON.stringify(shown.actions));
  assert.equal(shown.hints['desktop-entry'], BUNDLE_ID);

  session.notificationAction({ invoke: shown.id, action: 'default' });
  const target = pageUrl('vex', '/projects/1004');
  await waitFor('the target in the active view', async () => {
    const state = await app.state();
    return state.href === target && state.space === 'vex' ? state : null;
  }, { timeout: 20000 });
  await waitFor('the main window forward', async () => (await app.window('main')).active || null);

  // Closed by the user, the notification no longer opens anything.
  session.notificationAction({ dismiss: shown.id });
  await app.go('content', pageUrl('lun', '/projects'));
  session.notificationAction({ invoke: shown.id, action: 'default' });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal((await app.state()).href, pageUrl('lun', '/projects'));
});

test('no unread hides the badge', async () => {
  await config({ notifications: { count: 0, read: 2 } });
  await poll();
  await waitFor('the hidden badge', async () => {
    const last = record('launcher').at(-1);
    return last && last.properties['count-visible'] === false ? last : null;
  });
  assert.equal((await app.state()).unread, 0);
  assert.equal(record('notify').length, 1);
});

test('a 401 on the notifications reloads the watch view', async () => {
  await app.js('veille', 'window.__beforeReload = true;');
  await config({ token: 'renewed' });
  await poll();
  await waitFor('the reloaded watch page', async () =>
    app.js('veille', 'return document.readyState === "complete" && window.__beforeReload === undefined && typeof window.__ovPoll === "function";'));
  // The fresh page holds the renewed token and polls again.
  await config({ notifications: { count: 2, read: 0 } });
  await poll();
  await waitFor('the unread count after the reload', async () => (await app.state()).unread === 2 || null);
});
