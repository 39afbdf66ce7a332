// Text from a page reaches the window title and the stored lists only cut to a sane length,
// however long the page makes it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'page_text' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

test('a report with a 17 MiB page name and title leaves the application running with cut texts', async () => {
  const record = pageUrl('vex', '/projects/1042');
  await app.go('content', record);
  const main = await app.window('main');
  // The page script's own report first, so that it cannot come after ours.
  await waitFor('the page reported', async () => {
    const state = await app.state();
    return state.href === record && state.page && app.xTitle(main.xid) === `${state.page} — Orvane VEX`;
  });
  // The page sends the report itself, through the bridge as the page script would.
  const answer = await app.js('content', `
    const huge = 'x'.repeat(17 * 1024 * 1024);
    return window.__ovInvoke('ov_state', { s: { page: huge, title: huge } }).then(
      () => 'ok', (e) => String(e));`, 60000);
  assert.equal(answer, 'ok');

  const title = `${'x'.repeat(200)} — Orvane VEX`;
  await waitFor('the cut window title', () => app.xTitle(main.xid) === title, { timeout: 30000 });
  assert.equal(app.proc.result, null, 'the application still runs');
  const state = await app.state();
  assert.equal(state.page, 'x'.repeat(500));
  assert.equal(state.title, 'x'.repeat(500));

  const file = await waitFor('the cut title in the recents of navigation.json', () => {
    const nav = session.navigationFile();
    return nav?.recents?.[0]?.t === 'x'.repeat(500) ? nav : null;
  });
  assert.equal(file.recents[0].u, record);
  assert.ok(JSON.stringify(file).length < 64 * 1024, 'the navigation file stays small');
});
