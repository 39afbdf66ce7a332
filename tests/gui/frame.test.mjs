// The frame that the chrome page draws, used with the pointer through the X server: the rail of
// spaces, the toolbar's history buttons, the pane's splitter, and pictures of the frame in French
// and in English.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { HOME_URL, hostOf, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'frame' });
  app = await session.startApp();
  // The chrome page may finish after the start page: wait until it has drawn the state map.
  await waitFor('the chrome page drawn', async () => (await app.view('main'))?.url === 'ovapp://local/chrome.html' &&
    app.js('main', 'return !!document.querySelector("#rail [aria-current]");'));
});

after(async () => {
  await session?.close();
});

// Where the centre of an element of a view is on the screen.
async function screenPoint(label, selector) {
  const rect = await app.js(label, `const el = document.querySelector(${JSON.stringify(selector)});
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return {left: r.left, top: r.top, width: r.width, height: r.height};`);
  assert.ok(rect && rect.width > 0 && rect.height > 0, `${selector} is shown in ${label}`);
  const view = await app.viewOrigin(label);
  return { x: Math.round(view.x + rect.left + rect.width / 2), y: Math.round(view.y + rect.top + rect.height / 2) };
}

async function click(label, selector) {
  const p = await screenPoint(label, selector);
  session.xdotool('mousemove', p.x, p.y);
  await sleep(150);
  press('click', 1);
}

// A press or release, then a 1-pixel move as a hand makes: without a later event the web view may
// hold a press or release back for a long while.
function press(...args) {
  session.xdotool(...args);
  session.xdotool('mousemove_relative', '--', 1, 0);
}

// Navigates the shown view and waits for the page's report: a report of another path closes the
// pane, so the pane opens only after it.
async function goReported(label, url) {
  await app.go(label, url);
  await waitFor(`the report of ${url}`, async () => (await app.state()).href === url);
}

// The content views that the user sees in the main window's centre (the watch view is 1 x 1).
async function shownViews() {
  return (await app.views()).filter((v) => v.window === 'main' && !v.frame && v.label !== 'detail' && v.mapped && !v.parked && v.allocation.width > 1);
}

async function shownView() {
  const shown = await shownViews();
  assert.equal(shown.length, 1, `one content view shown: ${JSON.stringify(shown.map((v) => v.label))}`);
  return shown[0];
}

// The rail's marker: the space buttons marked current.
const marked = () => app.js('main', `return [...document.querySelectorAll('#rail [aria-current="true"]')].map((b) => b.dataset.go);`);

async function waitSpace(space) {
  await waitFor(`the space ${space} shown`, async () => {
    const [v] = await shownViews();
    return (await app.state()).space === space && v && new URL(v.url).host === hostOf(space === 'home' ? 'app' : space);
  });
  await waitFor(`the marker on ${space}`, async () => JSON.stringify(await marked()) === JSON.stringify([space]));
}

test('a click on a rail space switches spaces and moves the marker; a click on the active one reloads its dashboard', async () => {
  assert.deepEqual(await marked(), ['home']);
  const home = await shownView();
  assert.equal(home.url, HOME_URL);

  await click('main', '#rail [data-go="vex"]');
  await waitSpace('vex');
  const vex = await shownView();
  assert.notEqual(vex.label, home.label, 'the space has a view of its own');
  await app.waitPage(vex.label, pageUrl('vex', '/dashboard'));

  // Back home: the home view shows again, as it was.
  await click('main', '#rail [data-go="home"]');
  await waitSpace('home');
  assert.equal((await shownView()).label, home.label);
  assert.equal((await app.view(home.label)).url, HOME_URL);

  // In vex again, away from the dashboard; a click on vex returns it there.
  await click('main', '#rail [data-go="vex"]');
  await waitSpace('vex');
  assert.equal((await shownView()).label, vex.label, 'the space keeps its view');
  await app.go(vex.label, pageUrl('vex', '/projects'));
  const since = await session.lastSeq();
  await click('main', '#rail [data-go="vex"]');
  await session.waitRequests('the dashboard asked for again', { since, host: hostOf('vex'), path: '/dashboard', method: 'GET' });
  await app.waitPage(vex.label, pageUrl('vex', '/dashboard'));
  assert.equal((await shownView()).label, vex.label);
  assert.deepEqual(await marked(), ['vex']);

  // Even on the dashboard itself, the click loads it again.
  const again = await session.lastSeq();
  await click('main', '#rail [data-go="vex"]');
  await session.waitRequests('the dashboard loaded once more', { since: again, host: hostOf('vex'), path: '/dashboard', method: 'GET' });
});

test('Back and Forward on the toolbar move the shown view through its history', async () => {
  const view = await shownView();
  const first = pageUrl('vex', '/projects');
  const second = pageUrl('vex', '/projects/1042');
  await app.go(view.label, first);
  await app.go(view.label, second);
  await click('main', '#back');
  await app.waitPage(view.label, first);
  await click('main', '#forward');
  await app.waitPage(view.label, second);
  assert.equal((await shownView()).label, view.label);
});

test('dragging the splitter keeps a width, past the window edge too, and saves it once on release', async () => {
  const view = await shownView();
  await goReported(view.label, pageUrl('vex', '/dashboard'));
  // A record link of the dashboard opens the pane.
  await click(view.label, 'ul.recent a[href="/projects/1042"]');
  await app.waitPage('detail', pageUrl('vex', '/projects/1042'));
  const opened = await waitFor('the pane in the state', async () => {
    const s = await app.state();
    return s.pane && typeof s.pane.x === 'number' ? s : null;
  });
  // The splitter covers the gap that the layout leaves at the pane's left edge (within the page's
  // 1/64 pixel layout unit).
  const left = await app.js('main', 'const s = document.getElementById("split"); return s.hidden ? null : s.getBoundingClientRect().left;');
  assert.ok(left !== null && Math.abs(left - (opened.pane.x - 3)) < 0.1, `splitter at ${left}, pane at ${opened.pane.x}`);

  // The page reports of the loads are written by now; from here on the file must not change
  // until the button is released.
  const file = `${session.dataDir}/navigation.json`;
  const stamp = () => fs.statSync(file, { throwIfNoEntry: false })?.mtimeMs ?? 0;
  let seen = stamp();
  await waitFor('a quiet navigation file', async () => {
    await sleep(700);
    const now = stamp();
    const quiet = now === seen;
    seen = now;
    return quiet;
  }, { timeout: 10000, interval: 0 });
  const writes = [];
  const watcher = fs.watch(session.dataDir, (kind, name) => {
    if (name === 'navigation.json') writes.push(kind);
  });
  try {
    const main = session.windowGeometry((await app.window('main')).xid);
    const start = await screenPoint('main', '#split');
    const right = main.x + main.width;
    // Left to a wider pane, then out past the window's right edge, then back to a known place.
    const stops = [start.x - 40, start.x - 120, right - 100, right - 10, right + 30, right + 80, right + 30];
    const end = main.x + 800;
    const widths = [];
    session.xdotool('mousemove', start.x, start.y);
    await sleep(150);
    press('mousedown', 1);
    for (const x of stops.concat([end])) {
      session.xdotool('mousemove', x, start.y);
      await sleep(80);
      widths.push((await app.state()).paneW);
    }
    assert.ok(widths.every((w) => typeof w === 'number' && w > 0), `paneW while dragging: ${JSON.stringify(widths)}`);
    assert.deepEqual(writes, [], 'nothing written while dragging');
    press('mouseup', 1);

    // The chrome page is as wide as the window: w = inner width - pointer x - 4.
    const expected = main.width - (end - main.x) - 4;
    await waitFor('the width in navigation.json', () => session.navigationFile()?.paneW === expected);
    const state = await app.state();
    assert.equal(state.paneW, expected);
    await sleep(1500);
    assert.equal(writes.length, 1, `navigation.json written once after the release: ${JSON.stringify(writes)}`);
  } finally {
    watcher.close();
  }
  assert.equal(await app.js('main', 'return document.getElementById("split").classList.contains("on");'), false);
});

// Pictures for people to look at; the texts of the chrome are checked here.
test('pictures of the frame in French and in English', async () => {
  const view = await shownView();
  const frameTexts = () => app.js('main', `return {lang: document.documentElement.lang,
    search: document.getElementById('searchText').textContent,
    home: document.querySelector('[data-go="home"] span').textContent,
    button: document.getElementById('lang').textContent,
    drag: document.getElementById('split').title};`);
  const settle = async (name) => {
    // The pointer off the splitter and its tooltip, and time for the pages to paint.
    const main = session.windowGeometry((await app.window('main')).xid);
    session.xdotool('mousemove', main.x + main.width / 2, main.y + main.height - 13);
    await sleep(800);
    return session.screenshot(name);
  };

  // A list with a record open in the pane, in the language that the pages report.
  const show = async (lang) => {
    await goReported(view.label, pageUrl('vex', `/projects?lang=${lang}`));
    const record = pageUrl('vex', `/projects/1042?lang=${lang}`);
    await app.invoke(view.label, 'ov_go', { to: `pane:${record}` });
    await app.waitPage('detail', record);
    await waitFor(`${lang} in the chrome`, async () => (await app.state()).lang === lang && (await frameTexts()).lang === lang);
    return frameTexts();
  };
  assert.deepEqual(await show('fr'), { lang: 'fr', search: 'Rechercher ou aller à…', home: 'Accueil', button: 'Français',
    drag: 'Tirer pour changer la largeur du volet (double-clic : largeur d’origine)' });
  assert.ok(fs.statSync(await settle('frame-fr')).size > 0);
  assert.deepEqual(await show('en'), { lang: 'en', search: 'Search or go to…', home: 'Home', button: 'English',
    drag: 'Drag to resize the pane (double-click: default width)' });
  assert.ok(fs.statSync(await settle('frame-en')).size > 0);
});
