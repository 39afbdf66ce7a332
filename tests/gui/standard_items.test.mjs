// The menus' standard items in the real application: each shows the desktop's key for it, the
// keys act from the window with the keyboard (full screen, closing a window, quitting with every
// file saved), the edit keys still act once in pages and in the palette, the About panel names
// the application and its version, and no page can set off any of them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { APP, DOMAIN, VERSION, openSession, otherVersion, pageUrl, waitFor } from './harness.mjs';

let session;
let app;
let root; // the managed install the application runs from

const PROJECTS = pageUrl('vex', '/projects');
// How long the window-state file waits for more changes before it is saved.
const SAVE_DELAY_MS = 500;

// From a managed install, as a user's copy that updates itself runs: a page could then end it to
// install a ready release.
const startApp = () => session.startApp({ exe: path.join(root, 'current', 'orvane') });

before(async () => {
  session = await openSession({ name: 'standard_items' });
  root = session.installManaged(VERSION);
  app = await startApp();
  await app.go('content', PROJECTS);
});

after(async () => {
  await session?.close();
});

const menuBar = async () => (await app.request({ menu_bar: 1 })).items;
const aboutPanels = async () => (await app.request({ about: 1 })).panels.filter((p) => p.visible);
const pageWindows = async () => (await app.windows()).windows.filter((w) => w.label.startsWith('page-'));

test('each standard item shows the key the desktop has for it', async () => {
  const shown = {};
  for (const menu of await menuBar()) {
    for (const item of menu.items) if (item.label) shown[item.label] = item.accel ?? null;
  }
  const want = {
    'Quitter Orvane': 'Ctrl+Q',
    'Fermer la fenêtre': 'Ctrl+W',
    'Annuler': 'Ctrl+Z',
    'Rétablir': 'Shift+Ctrl+Z',
    'Couper': 'Ctrl+X',
    'Copier': 'Ctrl+C',
    'Coller': 'Ctrl+V',
    'Tout sélectionner': 'Ctrl+A',
    'Plein écran': 'F11',
    // Left to the window manager on this desktop.
    'À propos de Orvane': null,
    'Réduire': null,
    'Zoom': null,
  };
  assert.deepEqual(Object.fromEntries(Object.keys(want).map((label) => [label, shown[label]])), want);
});

test('F11 puts the main window in full screen and takes it out again', async () => {
  await app.focusPage();
  for (const fullscreen of [true, false]) {
    session.xdotool('key', 'F11');
    await waitFor(`full screen ${fullscreen}`, async () => (await app.window('main')).fullscreen === fullscreen);
  }
});

test('the About panel names the application, shows its icon and its version', async () => {
  const shown = async () => {
    const panels = await aboutPanels();
    return panels.length > 0 && panels[0].texts.length > 0 ? panels : null;
  };
  // The menu bar from the keyboard: its first menu, the first item. Keys sent before a loaded X
  // server has mapped the menu go elsewhere: then the bar is opened again.
  let panels = null;
  for (let attempt = 0; attempt < 3 && !panels; attempt++) {
    await app.focusPage();
    for (const key of ['F10', 'Down', 'Return']) {
      session.xdotool('key', key);
      await sleep(400);
    }
    panels = await waitFor('the About panel', shown, { timeout: 3000 }).catch(() => null);
    if (!panels) session.xdotool('key', 'Escape', 'Escape');
  }
  assert.ok(panels, 'the About panel shown');
  const [panel] = panels;
  assert.equal(panel.title, 'About Orvane');
  assert.equal(panel.parent, 'main');
  assert.ok(panel.texts.includes('Orvane') && panel.texts.includes(VERSION), JSON.stringify(panel.texts));
  // The blue of the application's icon, which no part of the panel itself has, once it is drawn.
  const blueOnScreen = () => {
    const picture = session.pixels(session.screenshot('about'), session.windowGeometry(panel.xid));
    let blue = 0;
    for (let y = 0; y < picture.height; y++) {
      for (let x = 0; x < picture.width; x++) {
        const [r, g, b] = picture.at(x, y);
        if (Math.abs(r - 31) < 16 && Math.abs(g - 78) < 16 && Math.abs(b - 216) < 16) blue++;
      }
    }
    return blue;
  };
  let blue = 0;
  await waitFor('the icon drawn', () => (blue = blueOnScreen()) > 200, { timeout: 10000 }).catch(() => {});
  assert.ok(blue > 200, `pixels of the icon's blue: ${blue}`);
  session.xdotool('key', 'Escape');
  await waitFor('the panel closed', async () => (await aboutPanels()).length === 0);
});

test('Ctrl+W closes the page window that has the keyboard; the application runs on', async () => {
  await app.focusPage();
  session.xdotool('key', 'ctrl+shift+n');
  const [page] = await waitFor('a page window with the keyboard', async () => {
    const windows = (await pageWindows()).filter((w) => w.active);
    return windows.length === 1 ? windows : null;
  });
  await app.waitPage(page.label, PROJECTS);
  session.xdotool('key', 'ctrl+w');
  await waitFor('the page window closed', async () => (await pageWindows()).length === 0);
  await sleep(500);
  assert.equal(app.proc.result, null, 'the application runs on');
  assert.deepEqual((await app.windows()).windows.map((w) => w.label), ['main']);
  assert.equal((await app.state()).href, PROJECTS);
});

// Select all, copy, to the end, paste: the field holds its text twice, and the page saw one copy
// and one paste.
async function copyPasteOnce(label, field) {
  await app.js(label, `window.__edits = { copy: 0, paste: 0 };
    for (const kind of ['copy', 'paste']) document.addEventListener(kind, () => window.__edits[kind]++, true);`);
  session.xdotool('key', '--delay', '100', 'ctrl+a', 'ctrl+c', 'End', 'ctrl+v');
  const value = () => app.js(label, `return document.querySelector(${JSON.stringify(field)}).value;`);
  await waitFor('the pasted text', async () => (await value()) !== 'Orvane 42', { timeout: 5000 }).catch(() => {});
  // Time for a second paste, if one were coming.
  await sleep(500);
  return { value: await value(), edits: await app.js(label, 'return window.__edits;') };
}

test('Ctrl+C and Ctrl+V copy and paste once, in a portal page field and in the palette', async () => {
  await app.go('content', `${PROJECTS}?edit`);
  await app.js('content', `const field = document.createElement('input'); field.id = 'edit-here';
    field.value = 'Orvane 42';
    field.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:40px;z-index:2147483647';
    document.body.append(field);`);
  await app.clickAt('content', 100, 20);
  await waitFor('the field focused', () => app.js('content', `return document.activeElement?.id === 'edit-here';`));
  assert.deepEqual(await copyPasteOnce('content', '#edit-here'),
    { value: 'Orvane 42Orvane 42', edits: { copy: 1, paste: 1 } }, 'the portal page');

  session.xdotool('key', 'ctrl+k');
  await waitFor('the palette with the keyboard', async () => (await app.window('palette'))?.active &&
    app.js('palette', 'return document.activeElement === document.getElementById("q");'));
  session.xdotool('type', '--delay', '30', 'Orvane 42');
  await waitFor('the typed text', () => app.js('palette', 'return document.getElementById("q").value === "Orvane 42";'));
  assert.deepEqual(await copyPasteOnce('palette', '#q'),
    { value: 'Orvane 42Orvane 42', edits: { copy: 1, paste: 1 } }, 'the palette');
  session.xdotool('key', 'Escape');
  await waitFor('the palette hidden', async () => !(await app.window('palette')).visible);
});

// A newer signed release offered by the portal, downloaded and verified by the update flow the
// status bar starts: the next restart installs and starts it. It only leaves a trace that it was
// started. Gives the folder it would be installed in.
async function readyRelease() {
  const version = otherVersion(1);
  const name = `orvane-${version}-linux-x86_64.tar.gz`;
  const top = session.path('release', `orvane-${version}`);
  fs.mkdirSync(top, { recursive: true });
  fs.writeFileSync(path.join(top, 'orvane'), '#!/bin/sh\ntouch "$(dirname "$0")/started"\n', { mode: 0o755 });
  fs.writeFileSync(path.join(top, 'VERSION'), version + '\n');
  const file = path.join(session.releases, name);
  const sig = session.path(`${name}.minisig`);
  execFileSync('tar', ['czf', file, '-C', path.dirname(top), path.basename(top)]);
  execFileSync('minisign', ['-S', '-s', path.join(path.dirname(APP), 'update-key', 'release.key'), '-m', file, '-x', sig]);
  const signature = fs.readFileSync(sig).toString('base64');
  const url = `https://app.${DOMAIN}/releases/${name}`;
  await session.portal('POST', '/config', { desktop: { version, platforms: { 'linux-x86_64': { url, signature, size: fs.statSync(file).size } } } });
  const go = await app.invoke('main', 'ov_go', { to: 'update' });
  assert.ok(go.ok, go.error);
  await waitFor('the release ready', async () => (await app.state()).upd?.s === 'ready', { timeout: 60000 });
  return path.join(root, 'versions', version);
}

test("a page's own key events, targets and commands quit, close, maximise, switch to full screen and show About for nothing", async () => {
  const release = await readyRelease();
  await app.go('content', `${PROJECTS}?keys`);
  const windowsNow = async () => {
    const { windows, toplevels } = await app.windows();
    return { toplevels, windows: windows.map(({ label, visible, fullscreen, maximized }) => ({ label, visible, fullscreen, maximized })) };
  };
  const before = await windowsNow();
  assert.ok(before.windows.some((w) => w.label === 'main' && w.visible && !w.fullscreen && !w.maximized), JSON.stringify(before));
  // After a real click, so that the page has the user's press to spend.
  await app.js('content', `document.getElementById('ov-click-here')?.remove();
    const spot = document.createElement('div');
    spot.id = 'ov-click-here';
    spot.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:2147483647';
    window.__answers = null;
    spot.addEventListener('click', async () => {
      // The keys of Quit, Close Window and Full Screen, and the keyboard's way to About: the menu
      // bar, its first menu, its first item.
      const keys = [{ key: 'q', code: 'KeyQ', ctrlKey: true }, { key: 'w', code: 'KeyW', ctrlKey: true }, { key: 'F11', code: 'F11' },
        { key: 'F10', code: 'F10' }, { key: 'ArrowDown', code: 'ArrowDown' }, { key: 'Enter', code: 'Enter' }];
      for (const target of [document, window, spot]) {
        for (const key of keys) {
          for (const type of ['keydown', 'keypress', 'keyup']) target.dispatchEvent(new KeyboardEvent(type, { ...key, bubbles: true, cancelable: true }));
        }
      }
      // The standard items have no id to name. What does act on the application and its windows:
      // the target that ends it to install the ready release, once the press is spent on the
      // clipboard, and the chrome's command that maximises its window.
      const calls = [['ov_go', { to: 'copy:spent' }], ['ov_go', { to: 'restart' }], ['win_toggle_maximize', {}]];
      const answers = {};
      for (const [name, args] of calls) answers[args.to ?? name] = await window.__ovInvoke(name, args).then(() => 'done', (e) => String(e));
      window.__answers = answers;
    });
    document.body.append(spot);`);
  await app.clickAt('content', 60, 60);
  const answers = await waitFor('the answers to the page', async () =>
    app.proc.result ? { ended: app.proc.result } : app.js('content', 'return window.__answers;'));
  assert.deepEqual(answers, {
    'copy:spent': 'done',
    restart: "needs the user's input",
    win_toggle_maximize: 'command win_toggle_maximize is not allowed here',
  });
  await sleep(1500);
  assert.equal(app.proc.result, null, 'the application runs on');
  assert.deepEqual((await app.state()).upd, { s: 'ready' }, 'the release still waits');
  assert.equal(fs.existsSync(release), false, 'the release neither installed nor started');
  assert.deepEqual({ ...(await windowsNow()), about: await aboutPanels() }, { ...before, about: [] });
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
});

test('the palette that its user opened stays shown when a portal page asks to close it', async () => {
  await app.focusPage();
  session.xdotool('key', 'ctrl+k');
  await waitFor('the palette shown and ready', async () => (await app.window('palette'))?.visible &&
    app.js('palette', 'return document.activeElement === document.getElementById("q");'));
  assert.deepEqual(await app.invoke('content', 'ov_go', { to: 'close' }), { ok: true, value: null });
  await sleep(1000);
  assert.equal((await app.window('palette')).visible, true);
  // Its own page closes it.
  await app.invoke('palette', 'ov_go', { to: 'close' });
  await waitFor('the palette hidden', async () => !(await app.window('palette')).visible);
});

test('Ctrl+Q, and Ctrl+W in the main window, end the application with 0 and its files saved', async () => {
  const stateFile = path.join(session.dataDir, '.window-state.json');
  const keptSize = () => {
    const kept = session.windowStateFile()?.main;
    return [kept?.width, kept?.height];
  };
  for (const [keys, size] of [['ctrl+q', [1100, 700]], ['ctrl+w', [1180, 760]]]) {
    const url = `${PROJECTS}?${keys}`;
    await app.go('content', url);
    await waitFor('the report of the page', async () => (await app.state()).href === url);
    await app.focusPage();
    // A new favourite, kept in the navigation file, and a size, kept in the window-state file.
    const favs = ((await app.state()).favs ?? []).length;
    session.xdotool('key', 'ctrl+d');
    await waitFor('one more favourite', async () => ((await app.state()).favs ?? []).length === favs + 1);
    const main = await app.window('main');
    session.xdotool('windowsize', main.xid, ...size);
    await waitFor('the new size', async () => {
      const now = await app.window('main');
      return now.width === size[0] && now.height === size[1];
    });
    // The favourite is saved as it is added, the size a moment after each change: the
    // window-state file, taken away once it holds the new size and no save is left to come, can
    // come back only from the save at the end. A late turn of the resize (its layout, the window
    // manager's word) saves once more: the file is taken away again until one goes by with none.
    await waitFor('the new size kept', () => keptSize().join() === size.join());
    await waitFor(`${keys}: the window-state file not written again before the end`, async () => {
      fs.rmSync(stateFile, { force: true });
      await app.loopPast(SAVE_DELAY_MS * 2);
      return !fs.existsSync(stateFile);
    }, { timeout: 30000 });
    session.xdotool('key', keys);
    assert.deepEqual(await app.proc.waitExit(15000), { code: 0, signal: null }, keys);
    assert.deepEqual(keptSize(), size, `${keys}: ${JSON.stringify(session.windowStateFile())}`);
    assert.equal(session.navigationFile()?.favs?.length, favs + 1, keys);
    if (keys === 'ctrl+q') app = await startApp();
  }
});
