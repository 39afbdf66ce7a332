// The application at start: the views it opens, what they load and with which user agent, the
// main window and its picture, and who may use the command bridge.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { DOMAIN, HOME_URL, OUTSIDE_HOST, UA_SUFFIX, VERSION, hostOf, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'start' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

const CHROME_BAR = [0xf4, 0xf5, 0xf7];
const CHROME_RAIL = [0xec, 0xee, 0xf2];
const CHROME_BAR_DARK = [0x1b, 0x1e, 0x25];

test('the start page and the watch view load the portal root with the application user agent', async () => {
  const content = await app.view('content');
  assert.equal(content.url, HOME_URL, 'the start page hands over to the portal root');
  assert.equal(await app.js('content', 'return window.__ovStart;'), HOME_URL);
  assert.equal(await app.js('content', 'return window.__ovDesktop;'), true);

  // One load of the root by each view.
  const both = await waitFor('the root loaded by both views', async () => {
    const list = (await session.requests({ host: hostOf('app'), method: 'GET' })).filter((e) => e.path === '/');
    return list.length >= 2 ? list : null;
  });
  for (const entry of both) assert.ok(entry.headers['user-agent'].endsWith(UA_SUFFIX), entry.headers['user-agent']);
  // Nothing the views asked for went out with another user agent, sub-resources and beacons too.
  const foreign = (await session.requests()).filter((e) => !String(e.headers['user-agent']).endsWith(UA_SUFFIX));
  assert.deepEqual(foreign.map((e) => `${e.host}${e.path} ${e.headers['user-agent']}`), []);

  // The watch view: 1 x 1 at the top-left corner, shown, on the portal root, with the watch script
  // in place of the page script.
  const veille = await app.view('veille');
  assert.equal(veille.url, HOME_URL);
  // At the top-left corner of the views' room, below the menu bar.
  const bar = (await app.view('main')).allocation.y;
  assert.deepEqual(veille.allocation, { x: 0, y: bar, width: 1, height: 1 });
  assert.equal(veille.mapped && !veille.parked, true);
  assert.deepEqual(await app.js('veille', 'return [navigator.userAgent.endsWith(' + JSON.stringify(UA_SUFFIX) + '), window.__ovVeille === true, typeof window.__ovDesktop];'),
    [true, true, 'undefined']);
});

test('a page of a space host carries the user agent and the init scripts', async () => {
  const since = await session.lastSeq();
  const url = pageUrl('vex', '/projects');
  await app.go('content', url);
  const [page] = await session.waitRequests('the vex page', { since, host: hostOf('vex'), path: '/projects', method: 'GET' });
  assert.ok(page.headers['user-agent'].endsWith(UA_SUFFIX), page.headers['user-agent']);
  assert.deepEqual(await app.js('content', 'return [window.__ovStart, window.__ovDesktop, navigator.userAgent.endsWith(' + JSON.stringify(UA_SUFFIX) + ')];'),
    [HOME_URL, true, true]);
  await app.go('content', HOME_URL);
});

test('the main window opens at 1280 x 840 with the chrome page, the start page laid over its centre', async () => {
  const main = await app.window('main');
  assert.equal(main.width, 1280);
  assert.equal(main.height, 840);
  assert.equal(main.visible, true);
  const frame = await app.view('main');
  assert.equal(frame.url, 'ovapp://local/chrome.html');
  assert.equal(frame.frame, true);

  // The content view fills the free centre: 68 px rail, 44 px top bar, 26 px status bar, in the
  // views' room below the menu bar.
  const bar = frame.allocation.y;
  assert.ok(bar > 0, 'the menu bar is above the views');
  const content = await app.view('content');
  assert.deepEqual(content.allocation, { x: 68, y: bar + 44, width: 1212, height: 770 - bar });
  assert.deepEqual(await app.js('content', 'return [innerWidth, innerHeight];'), [1212, 770 - bar]);

  // A picture once the page has painted: chrome colours around, the portal page inside, where
  // the X server shows the window's inside.
  const inside = session.windowGeometry(main.xid);
  const region = { x: inside.x, y: inside.y, width: 1280, height: 840 };
  let shot;
  await waitFor('a picture with the start page painted', () => {
    const file = session.screenshot('main-window');
    shot = session.pixels(file, region);
    return session.pixels(file, { x: inside.x + 68, y: inside.y + bar + 44, width: 1212, height: 770 - bar }).colours() > 50;
  }, { timeout: 15000, interval: 500 });
  assert.deepEqual(shot.at(640, bar + 3), CHROME_BAR, 'top bar, above the search button');
  assert.deepEqual(shot.at(30, 400), CHROME_RAIL, 'rail');
  assert.deepEqual(shot.at(640, 835), CHROME_BAR, 'status bar');

  // The chrome repaints on a change, as a whole: the portal turns dark, and light again.
  const statusBar = { x: inside.x + 640, y: inside.y + 835, width: 1, height: 1 };
  for (const [dark, colour] of [[true, CHROME_BAR_DARK], [false, CHROME_BAR]]) {
    assert.deepEqual(await app.invoke('content', 'ov_state', { s: { dark } }), { ok: true, value: null });
    await waitFor(`the status bar ${dark ? 'dark' : 'light'}`, () =>
      JSON.stringify(session.pixels(session.screenshot('main-window'), statusBar).at(0, 0)) === JSON.stringify(colour),
    { timeout: 15000, interval: 300 });
  }
});

test('the bridge admits commands by view and by page origin', async () => {
  // The frame view may say hello and gets the state map; a portal view may not.
  const hello = await app.invoke('main', 'ov_hello');
  assert.equal(hello.ok, true, hello.error);
  assert.equal(hello.value.v, VERSION);
  assert.equal(hello.value.os, 'linux');
  assert.equal((await app.invoke('content', 'ov_hello')).ok, false);

  // A report from an HTTPS portal page is admitted, from the same page over plain HTTP refused.
  assert.deepEqual(await app.invoke('content', 'ov_state', { s: {} }), { ok: true, value: null });
  const since = await session.lastSeq();
  const plain = `http://app.${DOMAIN}/`;
  await app.go('content', plain);
  const [entry] = await session.waitRequests('the page over plain HTTP', { since, host: hostOf('app'), path: '/', method: 'GET' });
  assert.equal(entry.scheme, 'http');
  assert.equal(await app.js('content', 'return typeof window.__ovInvoke;'), 'function');
  const refused = await app.invoke('content', 'ov_state', { s: {} });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /not allowed/);

  // Frames of other origins inside a portal page have no way to the bridge.
  const framesSince = await session.lastSeq();
  await app.go('content', `${HOME_URL}frame`);
  assert.equal(await app.js('content', 'return typeof window.__ovInvoke;'), 'function');
  const probes = await waitFor('a probe from each frame', async () => {
    const list = (await session.requests({ since: framesSince, path: '/__test/beacon' }))
      .map((e) => Object.fromEntries(new URLSearchParams(e.query)))
      .filter((q) => q.event === 'frame-probe');
    return list.length >= 2 ? list : null;
  });
  const origins = probes.map((p) => p.origin).sort();
  assert.deepEqual(origins, [`https://${OUTSIDE_HOST}`, `https://${hostOf('vex')}`].sort());
  for (const probe of probes) {
    assert.deepEqual({ top: probe.top, ovDesktop: probe.ovDesktop, webkit: probe.webkit, invoke: probe.invoke },
      { top: 'false', ovDesktop: 'false', webkit: 'false', invoke: 'undefined' }, probe.origin);
  }
  await app.go('content', HOME_URL);
});

// Last in this file: before the nesting limit, this page ended the application.
test('a report nested far too deep, sent past the shim, is refused and the application keeps working', async () => {
  await app.go('content', pageUrl('vex', '/projects'));
  // A crash answers nothing: watch for the end of the process as well.
  const ended = app.exited.then((result) => ({ ended: result }));
  // About 120 KB of arguments: a title nested 60 000 levels deep.
  const reply = await Promise.race([ended, app.js('content', `
    const depth = 60000;
    const args = '{"s":{"title":' + '['.repeat(depth) + ']'.repeat(depth) + '}}';
    const id = 424242;
    const answered = new Promise((resolve) => {
      document.addEventListener('ov-bridge:reply', function listen(event) {
        const [replyId, text] = JSON.parse(event.detail);
        if (replyId !== id) return;
        document.removeEventListener('ov-bridge:reply', listen);
        resolve(text);
      });
    });
    document.dispatchEvent(new CustomEvent('ov-bridge:call',
      {detail: JSON.stringify([id, 'ov_state', args])}));
    return {size: args.length, text: await answered};`)]);
  assert.equal(reply.ended, undefined, `the application ended: ${JSON.stringify(reply.ended)}`);
  assert.ok(reply.size > 120000, `${reply.size} characters`);
  assert.equal(reply.text, 'einvalid arguments for ov_state');

  assert.equal(app.proc.result, null, 'the application is still running');
  assert.ok(!Array.isArray((await app.state()).title), 'the nested title never reached the state');
  // The bridge still answers the same page.
  assert.deepEqual(await app.invoke('content', 'ov_state', { s: { title: 'Projets' } }), { ok: true, value: null });
  assert.equal((await app.state()).title, 'Projets');
  await app.go('content', HOME_URL);
});
