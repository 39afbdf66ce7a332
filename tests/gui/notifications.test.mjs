// The watch view's reports in the real application: native notifications through the session
// bus, the launcher badge, a click on a notification, the 401 reload and the newer version.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { BUNDLE_ID, HOME_URL, openSession, otherVersion, pageUrl, waitFor } from './harness.mjs';
import { TEXTS } from '../portal/texts.mjs';

let session;
let app;

const config = (body) => session.portal('POST', '/config', body);
const record = (kind) => session.busRecord().filter((r) => r.kind === kind);
// One poll of the watch script, as the watch thread asks for it.
const poll = () => app.js('veille', 'window.__ovPoll("fr");');
const NEWER = otherVersion(1);

before(async () => {
  session = await openSession({ name: 'notifications' });
  await config({ notifications: { count: 3, read: 1 }, desktop: { version: NEWER } });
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
  assert.equal(state.update, NEWER);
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

  // Closed by the user, it is still in the server's history, where a click opens its page too.
  session.notificationAction({ dismiss: shown.id });
  await app.go('content', pageUrl('lun', '/projects'));
  await waitFor('the other page reported', async () => (await app.state()).href === pageUrl('lun', '/projects') || null);
  session.notificationAction({ invoke: shown.id, action: 'default' });
  await waitFor('the target again, from the history', async () => {
    const state = await app.state();
    return state.href === target ? state : null;
  }, { timeout: 20000 });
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

// Sends one new note with this body from the watch page and resolves with what the server got.
async function noteWithBody(body) {
  const before = record('notify').length;
  const id = `markup-${before}`;
  const answer = await app.invoke('veille', 'ov_notes', { unread: 1, items: [{ id, text: ['Markup', body], url: null }] });
  assert.deepEqual(answer, { ok: true, value: null });
  return waitFor(`the notification ${id}`, () => record('notify')[before] ?? null);
}

test('page text reaches each notification server as the text it is', async () => {
  const body = '<i>x</i> & y';
  // This server reads bodies as plain text.
  assert.equal((await noteWithBody(body)).body, body);
  // Another server takes the name, one that reads markup.
  session.notificationAction({ capabilities: ['actions', 'body', 'body-markup'] });
  await waitFor('the new owner', () => record('name-owned').length === 1);
  assert.equal((await noteWithBody(body)).body, '&lt;i&gt;x&lt;/i&gt; &amp; y');
  // One that does not tell: text that reads the same either way.
  session.notificationAction({ capabilities: null });
  await waitFor('the next owner', () => record('name-owned').length === 2);
  const unknown = (await noteWithBody(body)).body;
  assert.doesNotMatch(unknown, /[<>&]/);
  assert.match(unknown, /x/);
  session.notificationAction({ capabilities: ['actions', 'body'] });
  await waitFor('the plain owner again', () => record('name-owned').length === 3);
});

// Last: it uses up the minute's notifications.
test('a note with half a surrogate pair in its text does not hold back the count and the badge', async () => {
  const unread = (await app.state()).unread + 7;
  const answer = await app.js('veille', `
    return window.__ovInvoke('ov_notes', { unread: ${unread}, items: [
      { id: 'half-pair', text: ['Half', 'a \\ud800 b'], url: null },
      { id: 42, text: 'not a note' },
      { id: 'whole', text: ['Whole', 'ok'], url: null },
    ] });`);
  assert.equal(answer ?? null, null);
  await waitFor('the count of the report', async () => (await app.state()).unread === unread || null);
  await waitFor('the badge at the count', () => record('launcher').at(-1)?.properties.count === unread || null);
});

test('a watch page flooding new notes shows a few notifications; the count follows every report', async () => {
  const before = record('notify').length;
  // 20 new notes every 10 ms for 3 s, as a page gone wrong might send them.
  const sent = await app.js('veille', `
    let n = 0, reports = 0;
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      const items = [];
      for (let i = 0; i < 20; i++) items.push({ id: 'flood-' + (n++), text: ['Flood', String(n)], url: null });
      reports++;
      window.__ovInvoke('ov_notes', { unread: reports, items });
      await new Promise((r) => setTimeout(r, 10));
    }
    return reports;`, 30000);
  assert.ok(sent > 50, `only ${sent} reports sent`);
  await waitFor('the last count', async () => (await app.state()).unread === sent || null, { timeout: 30000 });
  await waitFor('the badge at the last count', () => record('launcher').at(-1)?.properties.count === sent || null);
  await new Promise((r) => setTimeout(r, 1000));
  const shown = record('notify').length - before;
  assert.ok(shown >= 1 && shown <= 10, `${shown} notifications shown`);
});
