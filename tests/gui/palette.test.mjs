// The search palette, the settings window and the start page in the real application: the
// windows opened by a key take the keyboard, the palette opens under the toolbar and navigates,
// one settings window sets the look of every portal view but the watch view, and the start page
// waits for the network.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { HOME_URL, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;
let main;

const PROJECTS = pageUrl('vex', '/projects');
const INTEGRATIONS = pageUrl('vex', '/frame');

before(async () => {
  session = await openSession({ name: 'palette' });
  app = await session.startApp();
  main = await app.window('main');
});

after(async () => {
  await session?.close();
});

const inNamespace = (script) => session.inNamespace(script);

// Letters typed in a page, as its own key handler sees them.
const spyTyped = (label) => app.js(label, `window.__typed = [];
  if (!window.__typedSpy) addEventListener('keydown', (e) => { if (e.key.length === 1 && !e.ctrlKey) window.__typed.push(e.key); }, true);
  window.__typedSpy = true;`);
const typedIn = (label) => app.js(label, 'return (window.__typed || []).join("");');
const pageWindows = async () => (await app.views()).filter((v) => v.label.startsWith('page-')).map((v) => v.label);

// Windows that the user opens with a key after a click in the portal page, the first time and
// the next (the hidden palette shown again, the open settings window brought forward, one more
// page window): each takes the keyboard from the main window, whose window manager decides.
test('a window opened by a key takes the keyboard: letters typed next land in it, none in the page under it', async () => {
  await app.go('content', PROJECTS);
  const openers = [
    { keys: 'ctrl+k', find: async () => 'palette',
      ready: () => app.js('palette', 'return document.activeElement === document.getElementById("q");'),
      typed: () => app.js('palette', 'return document.getElementById("q").value;'),
      done: () => app.invoke('palette', 'ov_go', { to: 'close' }) },
    { keys: 'ctrl+comma', find: async () => 'prefs',
      ready: () => app.js('prefs', 'return document.readyState === "complete" && !!document.querySelector("[data-lang]");'),
      typed: () => typedIn('prefs'),
      done: (xid, round) => round === 'next' && session.closeWindow(xid) },
    { keys: 'ctrl+shift+n', find: async (known) => (await pageWindows()).find((l) => !known.includes(l)),
      ready: (label) => app.waitPage(label, PROJECTS).then(() => true),
      typed: (label) => typedIn(label),
      done: (xid) => session.closeWindow(xid) },
  ];
  for (const round of ['first', 'next']) {
    for (const opener of openers) {
      const what = `${opener.keys}, the ${round} time`;
      const known = await pageWindows();
      await app.focusPage();
      await spyTyped('content');
      session.xdotool('key', opener.keys);
      // The window manager hands the keyboard over a moment after the key.
      const label = await waitFor(`the window of ${what} shown with the keyboard`, async () => {
        const found = await opener.find(known);
        const shown = found && (await app.window(found));
        return shown?.visible && shown.active ? found : null;
      });
      await waitFor(`the page of ${what} ready`, () => opener.ready(label));
      await spyTyped(label);
      session.xdotool('type', '--delay', '30', 'xyz');
      const landed = async () => ({ window: await opener.typed(label), page: await typedIn('content') });
      await waitFor(`the letters of ${what}`, async () => (await landed()).window === 'xyz', { timeout: 3000 }).catch(() => {});
      assert.deepEqual(await landed(), { window: 'xyz', page: '' }, what);
      await opener.done((await app.window(label)).xid, round);
    }
  }
  await waitFor('the settings and page windows closed', async () => (await app.windows()).windows.every((w) => ['main', 'palette'].includes(w.label)));
});

test('Ctrl+K shows the palette under the toolbar; a section typed without its accents opens there', async () => {
  await app.go('content', PROJECTS);
  await waitFor('the sections of vex in the state', async () => {
    const s = await app.state();
    return s.href === PROJECTS && Array.isArray(s.navs?.vex) && s.navs.vex.some((l) => l.t === 'Intégrations');
  });
  await app.focusPage();
  session.xdotool('key', 'ctrl+k');
  const palette = await waitFor('the palette shown', async () => {
    const w = await app.window('palette');
    return w && w.visible ? w : null;
  });
  assert.equal(palette.width, 560);
  assert.equal(palette.height, 420);
  // Centred on the main window, 12 px below the toolbar at the top of its page, where the X
  // server shows them.
  const frame = await app.viewOrigin('main');
  const shown = session.windowGeometry(palette.xid);
  assert.deepEqual({ x: shown.x, y: shown.y }, { x: frame.x + (main.width - 560) / 2, y: frame.y + 44 + 12 });
  await waitFor('the palette page ready', () => app.js('palette', 'return document.activeElement === document.getElementById("q");'));
  session.xdotool('type', '--delay', '20', 'integrations');
  await waitFor('the section selected', async () =>
    (await app.js('palette', 'const s = document.querySelector("[aria-selected=true] .label"); return s && s.textContent;')) === 'Intégrations');
  session.xdotool('key', 'Return');
  await app.waitPage('content', INTEGRATIONS);
  await waitFor('the palette hidden', async () => (await app.window('palette')).visible === false);

  // The next opening shows the same page, emptied.
  await app.focusPage();
  session.xdotool('key', 'ctrl+k');
  await waitFor('the palette shown again', async () => (await app.window('palette')).visible);
  assert.equal(await app.js('palette', 'return document.getElementById("q").value;'), '');
  assert.equal((await app.windows()).windows.filter((w) => w.label === 'palette').length, 1);
  await app.invoke('palette', 'ov_go', { to: 'close' });
  await waitFor('the palette hidden', async () => (await app.window('palette')).visible === false);
});

test('one settings window; its choices reach every portal view but the watch view', async () => {
  for (let i = 0; i < 2; i++) {
    await app.focusPage();
    session.xdotool('key', 'ctrl+comma');
    await waitFor('the settings window', async () => (await app.window('prefs'))?.visible);
  }
  const all = await app.windows();
  assert.equal(all.windows.filter((w) => w.label === 'prefs').length, 1);
  assert.equal((await app.window('prefs')).title, 'Réglages');

  // The detail pane and a standalone page window.
  await app.invoke('content', 'ov_go', { to: 'pane:' + PROJECTS });
  await app.invoke('main', 'ov_go', { to: 'win' });
  await waitFor('the detail view and the page window', async () => {
    const views = await app.views();
    return views.some((v) => v.label === 'detail' && v.url === PROJECTS) && views.some((v) => v.label.startsWith('page-'));
  });
  const page = (await app.views()).find((v) => v.label.startsWith('page-')).label;
  await app.waitPage(page, INTEGRATIONS);
  const spy = 'window.__applied = []; const f = window.__ovApply; window.__ovApply = function (v) { window.__applied.push(v); return f && f.apply(this, arguments); };';
  for (const label of ['content', 'detail', page, 'veille']) await app.js(label, spy);

  await app.js('prefs', 'document.querySelector("[data-dense=\\"1\\"]").click();');
  for (const label of ['content', 'detail', page]) {
    await waitFor(`compact display in ${label}`, async () =>
      JSON.stringify(await app.js(label, 'return window.__applied;')) === JSON.stringify([{ dense: true, lang: null, theme: null }]));
  }
  await waitFor('the state reports compact display', async () => (await app.state()).dense === true);
  await waitFor('the settings page marks it', () => app.js('prefs', 'return document.querySelector("[data-dense=\\"1\\"]").getAttribute("aria-pressed") === "true";'));
  assert.deepEqual(await app.js('veille', 'return window.__applied;'), []);

  // English: the portal pages take it, the state follows, the menu bar and the settings page
  // redraw.
  const titles = async () => ((await app.request({ menu_bar: 1 })).items ?? []).map((m) => m.label).join();
  assert.equal(await titles(), 'Orvane,Fichier,Édition,Affichage,Aller,Fenêtre,Aide');
  await app.js('prefs', 'document.querySelector("[data-lang=en]").click();');
  await waitFor('the state in English', async () => (await app.state()).lang === 'en');
  await waitFor('the menu bar in English', async () => (await titles()) === 'Orvane,File,Edit,View,Go,Window,Help');
  await waitFor('the settings page in English', async () => (await app.js('prefs', 'return document.title;')) === 'Settings');
});

test('with no route to the portal the start page says so, keeps waiting through a failed attempt, and opens the portal once it can', async () => {
  await app.quit();
  // Offline: no default route. The portal's address refused even with a route: the local table
  // is looked up after a rule that prohibits it.
  const offlineNow = 'ip route del default dev lo';
  const onlineNow = 'ip route replace default dev lo';
  const block = 'ip rule add pref 100 table local; ip rule del pref 0 table local; ip rule add pref 10 to 127.0.0.1/32 prohibit';
  const unblock = 'ip rule del pref 10; ip rule add pref 0 table local; ip rule del pref 100 table local';
  inNamespace(`${offlineNow}; ${block}`);
  let blocked = true;
  try {
    const offline = session.launch({ env: { LANGUAGE: 'en', LANG: 'en_GB.UTF-8' } });
    const shown = await waitFor('the offline message', async () => {
      const content = await offline.view('content').catch(() => null);
      if (!content || !content.url.endsWith('/index.html')) return null;
      return offline.js('content', 'const m = document.getElementById("offline"); return m && !m.hidden ? m.textContent : null;');
    }, { timeout: 30000, interval: 250 });
    assert.equal(shown, 'No internet connection. Orvane will open as soon as the connection is back.');

    // The network returns but the portal cannot be reached: the attempt fails, the start page
    // stays and keeps listening.
    inNamespace(onlineNow);
    await waitFor('online', () => offline.js('content', 'return navigator.onLine;'), { timeout: 30000, interval: 250 });
    await sleep(3000);
    const stays = await offline.view('content');
    assert.ok(stays.url.endsWith('/index.html'), `the start page stays: ${stays.url}`);

    // The next time the network returns, the portal answers.
    inNamespace(`${offlineNow}; ${unblock}`);
    blocked = false;
    await waitFor('offline again', async () => !(await offline.js('content', 'return navigator.onLine;')), { timeout: 30000, interval: 250 });
    inNamespace(onlineNow);
    await waitFor('the portal in the content view', async () => (await offline.view('content'))?.url === HOME_URL, { timeout: 30000, interval: 250 });
  } finally {
    inNamespace(`${blocked ? unblock + '; ' : ''}${onlineNow}`);
  }
});
