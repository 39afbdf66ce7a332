// The native menu bar and the context menu in the real application: every key acts once, a
// rebuild of the bar never acts, the views sit below the bar, and a right click's menu acts once
// on the row that was clicked.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;
let main;

const PROJECTS = pageUrl('vex', '/projects');
const DASHBOARD = pageUrl('vex', '/dashboard');

before(async () => {
  session = await openSession({ name: 'menus' });
  app = await session.startApp();
  await app.waitReady();
  main = await app.window('main');
  session.xdotool('windowfocus', '--sync', main.xid);
});

after(async () => {
  await session?.close();
});

const menuBar = async () => (await app.request({ menu_bar: 1 }));
const titles = async () => ((await menuBar()).items ?? []).map((m) => m.label);

// Keys go to the content view, as a user's would after clicking in it.
async function focusContent() {
  session.xdotool('windowfocus', '--sync', main.xid);
  await app.js('content', 'window.focus(); document.body.focus();');
}

// Counts the calls of the page's find and shortcut-sheet hooks, whichever side makes them.
async function spyHooks() {
  await app.js('content', `window.__calls = [];
    const find = window.__ovFind, keys = window.__ovKeys;
    window.__ovFind = function (d) { window.__calls.push('find ' + d); return find && find.apply(this, arguments); };
    window.__ovKeys = function () { window.__calls.push('keys'); return keys && keys.apply(this, arguments); };`);
}

test('the bar is in the main window, French at first, and the views are placed below it', async () => {
  const bar = await menuBar();
  assert.equal(bar.window, 'main');
  assert.deepEqual(await titles(), ['Orvane', 'Fichier', 'Édition', 'Affichage', 'Aller', 'Fenêtre', 'Aide']);
  const views = await app.views();
  const frame = views.find((v) => v.label === 'main').allocation;
  const content = views.find((v) => v.label === 'content').allocation;
  assert.ok(frame.y > 0, `the frame view starts below the bar: ${JSON.stringify(frame)}`);
  assert.equal(content.y, frame.y + 44, 'the content view sits under the top bar');
  // Above the status bar, which the chrome draws at the bottom of the frame view.
  assert.equal(content.y + content.height, frame.y + frame.height - 26);
  assert.equal(frame.y + frame.height, main.height);
});

test('every key acts exactly once, also after the bar was rebuilt by pages with other actions', async () => {
  for (const url of [PROJECTS, DASHBOARD, PROJECTS]) {
    await app.go('content', url);
    await waitFor('the report of the page', async () => (await app.state()).href === url);
  }
  await waitFor('the page actions in the File menu', async () => {
    const file = (await menuBar()).items[1].items;
    return file[0].enabled && file[2].enabled;
  });
  await focusContent();
  const favs = ((await app.state()).favs ?? []).length;

  session.xdotool('key', 'ctrl+equal');
  await waitFor('zoom 110', async () => (await app.state()).zoom === 110);
  session.xdotool('key', 'ctrl+d');
  await waitFor('one more favourite', async () => ((await app.state()).favs ?? []).length === favs + 1);

  await spyHooks();
  session.xdotool('key', 'ctrl+slash');
  await waitFor('the shortcut sheet asked for', async () => (await app.js('content', 'return window.__calls;')).length > 0);
  await sleep(700);
  const state = await app.state();
  assert.equal(state.zoom, 110, 'one zoom step');
  assert.equal((state.favs ?? []).length, favs + 1, 'one favourite added');
  assert.deepEqual(await app.js('content', 'return window.__calls;'), ['keys']);
});

test('a rebuild of the bar never acts: the look cookies stay as they were', async () => {
  const cookies = () => app.js('content', 'return document.cookie.split("; ").filter((c) => /^ov_(desk_side|desk_dense|desk_pane|theme)=/.test(c)).sort();');
  const before = await cookies();
  for (const url of [DASHBOARD, PROJECTS, DASHBOARD]) await app.go('content', url);
  await sleep(700);
  assert.deepEqual(await cookies(), before);
  const view = (await menuBar()).items[3].items;
  assert.equal(view.find((i) => i.label === 'Menu latéral').checked, true);
  assert.equal(view.find((i) => i.label === 'Affichage compact').checked, false);
});

// Right click at an element of the content view; `acts` are the row actions the page sent.
async function rightClick(selector) {
  await app.js('content', `window.__menus = [];
    const invoke = window.__ovInvoke;
    window.__ovInvoke = function (name, args) { if (name === 'ov_menu') window.__menus.push(args); return invoke.apply(this, arguments); };`);
  const rect = await app.js('content', `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const content = (await app.view('content')).allocation;
  session.xdotool('mousemove', '--window', main.xid, content.x + rect.x, content.y + rect.y);
  session.xdotool('click', '3');
  const [sent] = await waitFor('the menu request', async () => {
    const list = await app.js('content', 'return window.__menus;');
    return list.length ? list : null;
  });
  await sleep(300);  // the menu is up
  return sent;
}

test('a right click on a row, arrow keys and Return click that row action once', async () => {
  await app.go('content', PROJECTS);
  await focusContent();
  const since = await session.lastSeq();
  const sent = await rightClick('tr:nth-child(2) td:nth-child(3)');
  assert.ok(sent.acts.length >= 2, `row actions sent: ${JSON.stringify(sent.acts)}`);
  session.xdotool('key', 'Down', 'Down', 'Return');
  const what = `row:1002:${sent.acts[1]}`;
  const clickOf = (e) => new URLSearchParams(e.query).get('event') === 'click' && new URLSearchParams(e.query).get('what');
  await session.waitRequests(`the click on ${what}`, { since, path: '/__test/beacon' }, (e) => clickOf(e) === what);
  await sleep(700);
  const clicks = (await session.requests({ since, path: '/__test/beacon' })).map(clickOf).filter(Boolean);
  assert.deepEqual(clicks, [what]);
});

test('copy link address puts the address on the clipboard', async () => {
  await app.go('content', PROJECTS);
  await focusContent();
  const sent = await rightClick('tr:nth-child(3) td:first-child a');
  const link = pageUrl('vex', '/projects/1003');
  assert.equal(sent.link, link);
  // Row actions, then open, open in a new window, favourite, open in browser, copy.
  const downs = sent.acts.length + 5;
  session.xdotool('key', ...Array(downs).fill('Down'), 'Return');
  // Read back by pasting into a field of the page.
  await sleep(300);
  await app.js('content', `const field = document.createElement('input'); field.id = 'paste-here';
    document.body.prepend(field); field.focus();`);
  session.xdotool('key', 'ctrl+v');
  await waitFor('the pasted address', async () => (await app.js('content', 'return document.getElementById("paste-here").value;')) === link);
});

test('the bar follows the language chosen in the settings', async () => {
  await app.go('content', DASHBOARD);
  const answer = await app.invoke('main', 'ov_prefs', { lang: 'en' });
  assert.ok(answer.ok, JSON.stringify(answer));
  await waitFor('the English bar', async () => (await titles()).join() === 'Orvane,File,Edit,View,Go,Window,Help', { timeout: 30000 });
});
