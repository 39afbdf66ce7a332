// What the application does for a page only after its user's own input in the view: a page
// opens the system browser, the mail program or windows only right after a real click or key,
// once per input; and the pop-up menus opened for a click are tied to that click's event.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

const PROJECTS = pageUrl('vex', '/projects');
const OUTSIDE = `https://${OUTSIDE_HOST}/x`;
const NO_TRIGGER = 'no trigger event for menu popup';

before(async () => {
  session = await openSession({ name: 'user_input' });
  app = await session.startApp();
  await app.waitReady();
  await app.go('content', PROJECTS);
});

after(async () => {
  await session?.close();
});

const popups = async () => (await app.request({ popups: 1 })).menus;

// A real click of the X server's pointer at a point of a view (view pixels, unzoomed).
const click = (label, x, y, button = 1) => app.clickAt(label, x, y, button);

// Every target 30 times from the page, all at once, as a hostile page's loop would send them.
const flood = (targets) => `const calls = [];
  for (let i = 0; i < 30; i++) for (const to of ${JSON.stringify(targets)}) calls.push(window.__ovInvoke('ov_go', { to }));
  return (await Promise.allSettled(calls)).filter((r) => r.status === 'fulfilled').length;`;

const outsideTargets = [`ext:${OUTSIDE}`, 'help', 'mail', `win:${PROJECTS}`, 'win'];

test('a page alone opens neither the browser, the mail program nor windows', async () => {
  const opened = session.opened().length;
  const toplevels = (await app.windows()).toplevels;
  assert.equal(await app.js('content', flood(outsideTargets)), 0, 'every call refused');
  await sleep(1500);
  assert.equal(session.opened().length, opened, 'the system opener was not called');
  assert.equal((await app.windows()).toplevels, toplevels, 'no new window');
});

test('after a real click in the page, one of its targets opens, once', async () => {
  // A click target of the page's own that asks for the targets when clicked.
  const arm = (targets) => app.js('content', `document.getElementById('ov-click-here')?.remove();
    const spot = document.createElement('div');
    spot.id = 'ov-click-here';
    spot.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:2147483647';
    window.__admitted = null;
    spot.addEventListener('click', async () => { window.__admitted = await (async () => { ${flood(targets)} })(); });
    document.body.append(spot);`);

  const opened = session.opened().length;
  await arm([`ext:${OUTSIDE}`]);
  await click('content', 60, 60);
  assert.equal(await waitFor('the answers', () => app.js('content', 'return window.__admitted;')), 1);
  await waitFor('the browser opened', () => session.opened().length > opened);
  await sleep(1000);
  assert.deepEqual(session.opened().slice(opened).map((args) => args.at(-1)), [OUTSIDE]);

  const toplevels = (await app.windows()).toplevels;
  await arm(['win']);
  await click('content', 60, 60);
  assert.equal(await waitFor('the answers', () => app.js('content', 'return window.__admitted;')), 1);
  await waitFor('a page window', async () => (await app.windows()).toplevels === toplevels + 1);
  await sleep(1000);
  assert.equal((await app.windows()).toplevels, toplevels + 1, 'one window');
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
  // Out of the way of the clicks that follow, which it may lie over.
  session.closeWindow((await app.window('page-1')).xid);
  await waitFor('the page window closed', async () => (await app.windows()).toplevels === toplevels);
});

test('a right click and the recents button open their menus for their click', async () => {
  await app.focusPage();
  const link = await app.js('content', `const r = document.querySelector('tr:nth-child(3) td:first-child a').getClientRects()[0];
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await click('content', link.x, link.y, 3);
  const context = await waitFor('the context menu', async () => (await popups())[0]);
  assert.ok(context.items.some((i) => i.label === 'Ouvrir le lien'), JSON.stringify(context.items));
  session.xdotool('key', 'Escape');
  await waitFor('the menu closed', async () => (await popups()).length === 0);

  const button = await app.js('main', `const r = document.getElementById('recents').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await click('main', button.x, button.y);
  const recents = await waitFor('the recents menu', async () => (await popups())[0]);
  assert.equal(recents.items[0].label, 'Favoris');
  session.xdotool('key', 'Escape');
  await waitFor('the menu closed', async () => (await popups()).length === 0);

  assert.ok(!app.stderr.includes(NO_TRIGGER), app.stderr.split('\n').filter((l) => l.includes(NO_TRIGGER)).join('\n'));
});
