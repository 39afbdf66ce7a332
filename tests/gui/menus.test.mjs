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
});

after(async () => {
  await session?.close();
});

const menuBar = async () => (await app.request({ menu_bar: 1 }));
const titles = async () => ((await menuBar()).items ?? []).map((m) => m.label);

// Keys go to the content view, as a user's would after clicking in it.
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
  await app.focusPage();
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

// Right click at an element of the content view. Returns the row actions the page offers there,
// as its script collects them: rendered, enabled, labelled with 2 to 40 characters, not only
// digits and signs, no repeats, at most 8.
async function rightClick(selector) {
  const { x, y, acts } = await app.js('content', `const el = document.querySelector(${JSON.stringify(selector)});
    // The first box of an element that wraps over lines: its middle is on the element.
    const r = el.getClientRects()[0];
    const row = el.closest('tr, [role=row], li, article');
    const seen = new Set();
    const acts = [];
    for (const b of row ? row.querySelectorAll('button, a[href], [role=button], [role=menuitem]') : []) {
      const label = (b.getAttribute('aria-label') || b.getAttribute('title') || b.textContent).replace(/\\s+/g, ' ').trim();
      if (!b.getClientRects().length || b.disabled || b.getAttribute('aria-disabled') === 'true') continue;
      if (label.length < 2 || label.length > 40 || /^[\\d\\s.,%:\\/-]+$/.test(label) || seen.has(label)) continue;
      seen.add(label);
      acts.push(label);
    }
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), acts: acts.slice(0, 8) };`);
  // Page pixels are zoomed pixels of the view.
  const zoom = ((await app.state()).zoom ?? 100) / 100;
  await app.clickAt('content', Math.round(x * zoom), Math.round(y * zoom), 3);
  await waitFor('the menu up', async () => (await app.request({ popups: 1 })).menus.length > 0);
  return acts;
}

test('a right click on a row, arrow keys and Return click that row action once', async () => {
  await app.go('content', PROJECTS);
  await app.focusPage();
  const since = await session.lastSeq();
  const acts = await rightClick('tr:nth-child(2) td:nth-child(3)');
  assert.ok(acts.length >= 2, `row actions: ${JSON.stringify(acts)}`);
  session.xdotool('key', 'Down', 'Down', 'Return');
  const what = `row:1002:${acts[1]}`;
  const clickOf = (e) => new URLSearchParams(e.query).get('event') === 'click' && new URLSearchParams(e.query).get('what');
  await session.waitRequests(`the click on ${what}`, { since, path: '/__test/beacon' }, (e) => clickOf(e) === what);
  await sleep(700);
  const clicks = (await session.requests({ since, path: '/__test/beacon' })).map(clickOf).filter(Boolean);
  assert.deepEqual(clicks, [what]);
});

test('copy link address puts the address on the clipboard', async () => {
  await app.go('content', DASHBOARD);
  await app.go('content', PROJECTS);
  await app.focusPage();
  // The row actions as the page script sends them (its own choice of a row's controls).
  await app.js('content', `window.__menuActs = null;
    document.addEventListener('ov-bridge:call', (event) => {
      const [, name, args] = JSON.parse(event.detail);
      if (name === 'ov_menu') window.__menuActs = JSON.parse(args).acts;
    });`);
  const link = pageUrl('vex', '/projects/1003');
  const pasted = async () => {
    await app.js('content', `const field = document.getElementById('paste-here');
      field.value = ''; field.focus(); window.__pasted = false;
      field.addEventListener('paste', () => { window.__pasted = true; }, { once: true });`);
    session.xdotool('key', 'ctrl+v');
    await waitFor('the paste', () => app.js('content', 'return window.__pasted;'));
    return (await app.js('content', 'return document.getElementById("paste-here").value;')) === link;
  };
  await app.js('content', `const field = document.createElement('input'); field.id = 'paste-here';
    document.body.prepend(field);`);
  // Keys sent before a loaded X server has mapped the menu go to the page instead: then the
  // menu is opened again (nothing was chosen, the page stayed where it was).
  let copied = false;
  for (let attempt = 0; attempt < 3 && !copied; attempt++) {
    await app.focusPage();
    await app.js('content', 'window.__menuActs = null;');
    await rightClick('tr:nth-child(3) td:first-child a');
    const acts = await waitFor('the menu request', () => app.js('content', 'return window.__menuActs;'));
    // Row actions, then open, open in a new window, favourite, open in browser, copy.
    session.xdotool('key', ...Array(acts.length + 5).fill('Down'), 'Return');
    await sleep(300);
    copied = await waitFor('the pasted address', pasted, { interval: 250, timeout: 5000 }).catch(() => false);
    if (!copied) session.xdotool('key', 'Escape');
  }
  assert.ok(copied, 'the link address reached the clipboard');
});

test('the bar follows the language chosen in the portal', async () => {
  await app.go('content', DASHBOARD);
  await app.js('content', `const select = document.querySelector('[data-lang-select]');
    select.value = 'en';
    select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor('the English bar', async () => (await titles()).join() === 'Orvane,File,Edit,View,Go,Window,Help', { timeout: 30000 });
  const go = (await menuBar()).items[4].items;
  assert.deepEqual(go.slice(0, 2).map((i) => i.label), ['Back', 'Forward']);
});
