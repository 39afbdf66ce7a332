// Whose a press is: the page's only when given for it (in its view, in a window the engine opened
// for it while that window is open, or as our menu's choice that clicks a control of it). A click
// or key in our own menus, a click that only closes the engine's list, and keys typed elsewhere
// give the page nothing, even right after it had a window of the engine's open; a menu that a
// page asks for with no press of its own never comes up. Answers given in what the engine opens
// for a page (its prompt, colour chooser and calendar) are the page's. Every press goes through
// the X server, as the user's does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { engineDialogButton, newWindow, panelScript, shownWindows } from './engine_windows.mjs';
import { OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

const PROJECTS = pageUrl('vex', '/projects');
const OUTSIDE = `https://${OUTSIDE_HOST}/x`;

before(async () => {
  session = await openSession({ name: 'press_owner' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

const shown = () => shownWindows(app);
const popups = async () => (await app.request({ popups: 1 })).menus;
const printDialogs = async () => (await app.request({ print_dialogs: 1 })).dialogs;
const colourChoosers = async () => (await app.request({ colour_choosers: 1 })).choosers;
const calendars = async () => (await app.request({ calendars: 1 })).calendars;
const middle = (r) => ({ x: r.x + Math.round(r.width / 2), y: r.y + Math.round(r.height / 2) });

// A fresh page with the controls of the cases on top. `poll()` starts asking for the system
// browser every 50 ms, as a page waiting for any press would; each ask admitted is kept in
// `__admitted` under the phase the test has named (`__phase`). `buy()` asks twice at once: one
// press admits one of the two.
let pages = 0;
async function freshPage() {
  await app.go('content', `${PROJECTS}?owner=${++pages}`);
  await app.js('content', `
    ${panelScript('<div id="t-spot" style="width:60px;height:40px;background:#cde"></div>' +
    '<select id="t-select"><option>Un</option><option>Deux</option><option>Trois</option></select>' +
    '<input type="file" id="t-file"><button id="t-print">Imprimer</button><button id="t-prompt">Nommer</button>' +
    '<input type="color" id="t-colour"><input type="date" id="t-date">' +
    '<ul style="list-style:none;margin:0;padding:0"><li><span id="t-row-name">Ligne 7</span> <button id="t-row-act">Partager</button></li></ul>')}
    window.__phase = 'start';
    window.__admitted = [];
    window.__answers = [];
    window.__seen = [];
    const ask = () => window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} }).then(() => 'ok', (e) => String(e));
    window.__poll = () => setInterval(async () => {
      const phase = window.__phase;
      if ((await ask()) === 'ok') window.__admitted.push(phase);
    }, 50);
    window.__buy = async () => { window.__answers.push(...(await Promise.all([ask(), ask()]))); };`);
}

const phase = (name) => app.js('content', `window.__phase = ${JSON.stringify(name)};`);
const admitted = () => app.js('content', 'return window.__admitted;');

// The page's asks answered since its `buy()`: the two of them.
const answers = () => waitFor("the page's two asks answered", () => app.js('content', 'return window.__answers.length >= 2 && window.__answers;'));

// Whatever a case left on screen goes.
async function clearScreen(known) {
  for (let i = 0; i < 3; i++) {
    const open = (await popups()).length + (await printDialogs()).length + (await colourChoosers()).length +
      (await app.choosers()).length + (await calendars()).length;
    if (!open) break;
    session.xdotool('key', 'Escape');
    await sleep(300);
  }
  for (const id of shown().filter((w) => !known.includes(w))) session.closeWindow(id);
}

async function inCase(name, run) {
  const known = shown();
  try {
    await run();
  } catch (error) {
    session.screenshot(`failed-${name}`);
    const seen = await app.js('content', 'return { admitted: window.__admitted, answers: window.__answers, seen: window.__seen };', 3000).catch(() => '?');
    error.message += `\n(the page saw: ${JSON.stringify(seen)})`;
    throw error;
  } finally {
    await clearScreen(known);
  }
}

// The engine's windows for the page, each answered by a press given there, after which the page
// opens the recents menu with that press (its handler runs `then`). The claim those windows had
// on the user's presses ends with them.
const ENGINE_WINDOWS = {
  list: {
    name: "a select's list, an option clicked",
    async open(then) {
      await app.js('content', `document.getElementById('t-select').addEventListener('change', () => (${then})());`);
      const known = shown();
      await app.click('content', '#t-select');
      const list = await newWindow(app, "the select's list", known);
      await sleep(300);
      session.xdotool('mousemove', list.x + Math.round(list.width / 2), list.y + Math.round((list.height * 1.5) / 3), 'click', 1);
    },
  },
  file: {
    name: 'a file chooser, a file picked',
    async open(then) {
      const file = session.path('home', 'releve.csv');
      fs.writeFileSync(file, 'a;b\n1;2\n');
      await app.js('content', `document.getElementById('t-file').addEventListener('change', () => (${then})());`);
      await app.click('content', '#t-file');
      const [chooser] = await waitFor('the file chooser', async () => ((await app.choosers()).length ? app.choosers() : null));
      await app.pickInChooser(chooser, file);
    },
  },
  print: {
    name: 'a print dialog, cancelled with Escape',
    async open(then) {
      await app.js('content', `document.getElementById('t-print').addEventListener('click', () => print());`);
      await app.click('content', '#t-print');
      await waitFor('the print dialog', async () => (await printDialogs()).length === 1);
      session.xdotool('key', 'Escape');
      await waitFor('the print dialog gone', async () => (await printDialogs()).length === 0);
      // The page goes on once the dialog is gone: the engine may put a print() off while the page
      // still loads anything, and return from it at once, before the dialog.
      await app.js('content', `(${then})();`);
    },
  },
};

test("a window the engine opened for a page claims no press once it is closed: our menu's clicks and keys afterwards are not the page's", async (t) => {
  for (const [key, way] of Object.entries(ENGINE_WINDOWS)) {
    await t.test(way.name, () => inCase(`claim-${key}`, async () => {
      await freshPage();
      const known = shown();
      // The answer's press opens the recents menu; the page then waits for any press of its own.
      await way.open(`async () => {
        window.__seen.push(await window.__ovInvoke('ov_go', { to: 'recents' }).then(() => 'recents', (e) => String(e)));
        window.__phase = 'menu';
        window.__poll();
      }`);
      await waitFor('the recents menu', async () => (await popups()).length === 1);
      assert.deepEqual(await app.js('content', 'return window.__seen;'), ['recents'], "the answer's press opened the menu");
      const menu = await newWindow(app, 'the recents menu on screen', known);
      // Its first item is a heading: a click there does nothing else.
      session.xdotool('mousemove', menu.x + 40, menu.y + 15, 'click', 1);
      await sleep(500);
      session.xdotool('key', 'Escape');
      await waitFor('the menu closed', async () => (await popups()).length === 0);
      await sleep(500);
      // The yardstick, and the marker that the poll has had its time: a click in the page.
      await phase('page');
      await app.click('content', '#t-spot');
      await waitFor('the click in the page admitted', async () => (await admitted()).includes('page'));
      await sleep(500);
      assert.deepEqual(await admitted(), ['page'], 'only the click in the page admitted an ask');
    }));
  }
});

// Where the user clicks to close the list without choosing: the desktop beside the main window,
// or another program's window.
test("a click outside a select's list that closes it is not the list page's press", async (t) => {
  const spots = [
    { name: 'the desktop', at: async () => ({ x: 1580, y: 990 }) },
    {
      name: "another program's window",
      async at() {
        const [id] = session.xdotool('search', '--onlyvisible', '--name', '^outside$').split('\n').filter(Boolean);
        const inside = session.windowGeometry(id);
        return { x: inside.x + 20, y: inside.y + 20 };
      },
    },
  ];
  for (const spot of spots) {
    await t.test(spot.name, () => inCase(`outside-${spot.name}`, async () => {
      await freshPage();
      // The outside program's window, put where no window of ours covers it.
      const outside = await session.outsideWindow(20000);
      session.xdotool('search', '--name', '^outside$', 'windowmove', '%@', 0, 860);
      // The click that opens the list is spent at once, on its mousedown.
      await app.js('content', `document.getElementById('t-select').addEventListener('mousedown', async () => {
        window.__seen.push(await window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} }).then(() => 'open', (e) => String(e)));
        window.__phase = 'outside';
        window.__poll();
      });`);
      const known = shown();
      await app.click('content', '#t-select');
      const list = await newWindow(app, "the select's list", known);
      await waitFor('the opening click spent', async () => (await app.js('content', 'return window.__seen;')).length === 1);
      const at = await spot.at();
      session.xdotool('mousemove', at.x, at.y, 'click', 1);
      await waitFor('the list closed', () => !shown().includes(list.id));
      // The page asks every 50 ms: an ask admitted for the closing click would be in by then.
      await sleep(1500);
      assert.deepEqual({ seen: await app.js('content', 'return window.__seen;'), admitted: await admitted() },
        { seen: ['open'], admitted: [] }, 'the opening click admitted one ask, the closing click none');
      outside.gone.catch(() => {});
    }));
  }

  await t.test('control: an option clicked in the list admits one ask', () => inCase('outside-control', async () => {
    await freshPage();
    await app.js('content', `document.getElementById('t-select').addEventListener('change', () => { window.__seen.push('change'); window.__buy(); });`);
    await ENGINE_WINDOWS.list.open('() => {}');
    const got = await answers();
    assert.equal(got.filter((a) => a === 'ok').length, 1, JSON.stringify(got));
  }));
});

// A menu that the page asks for itself, from a script, while the user types elsewhere: in the
// palette or in another program's window. The page's choice handler would buy the browser.
test('a menu a page asks for with no press never comes up nor takes the keyboard; a right click in the page brings it', async (t) => {
  const askMenu = () => app.js('content', `window.__ovCtx = (i) => { window.__seen.push('ctx:' + i); window.__buy(); };
    return window.__ovInvoke('ov_menu', { acts: ['Partager'] }).then(() => 'asked', (e) => String(e));`);
  const typed = 'proj';

  await t.test('while the user types in the palette', () => inCase('menu-palette', async () => {
    await freshPage();
    await app.focusPage();
    assert.deepEqual(await app.invoke('content', 'ov_go', { to: 'copy:spent' }), { ok: true, value: null }, 'the click is spent');
    const opened = session.opened().length;
    session.xdotool('key', 'ctrl+k');
    await waitFor('the palette with the keyboard', async () => (await app.window('palette'))?.active &&
      app.js('palette', 'return document.activeElement === document.getElementById("q");'));
    await askMenu();
    const menus = (await popups()).length;
    session.xdotool('type', '--delay', '40', typed);
    const field = await waitFor('the letters in the palette', async () => {
      const value = await app.js('palette', 'return document.getElementById("q").value;');
      return value === typed && value;
    }, { timeout: 3000 }).catch(async () => app.js('palette', 'return document.getElementById("q").value;'));
    // The user goes on to pick a result, as in the palette.
    session.xdotool('key', 'Down', 'Return');
    await sleep(1500);
    assert.deepEqual({ menus, field, opened: session.opened().length - opened },
      { menus: 0, field: typed, opened: 0 }, 'no menu; the palette kept the letters; the page bought nothing');
  }));

  await t.test("while the user types in another program's window", () => inCase('menu-outside', async () => {
    await freshPage();
    const opened = session.opened().length;
    const outside = await session.outsideWindow(4000);
    await waitFor('the keyboard gone from the main window', async () => !(await app.window('main')).active);
    await askMenu();
    const menus = (await popups()).length;
    session.xdotool('type', '--delay', '40', typed);
    session.xdotool('key', 'Down', 'Return');
    const keys = await outside.gone;
    await sleep(500);
    assert.deepEqual({ menus, keys, opened: session.opened().length - opened },
      { menus: 0, keys: typed.length + 2, opened: 0 }, 'no menu; the outside window got every key; the page bought nothing');
  }));

  await t.test('control: a right click in the page', () => inCase('menu-control', async () => {
    await freshPage();
    const r = await app.js('content', `const r = document.getElementById('t-row-name').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    await app.clickAt('content', r.x, r.y, 3);
    const menu = await waitFor('the context menu', async () => (await popups())[0]);
    assert.equal(menu.items[0].label, 'Partager', JSON.stringify(menu.items));
  }));
});

// Answers in what the engine opens for the page: each is a press for it, after which the page's
// handler asks twice for the browser: one ask is admitted, and the browser opens once.
const ANSWERS = {
  promptOk: {
    name: "prompt()'s OK clicked (control)",
    control: true,
    async answer() {
      await app.click('content', '#t-prompt');
      const button = await engineDialogButton(app);
      session.xdotool('type', '--delay', '40', 'Martin');
      session.xdotool('mousemove', button.x, button.y, 'click', 1);
    },
  },
  promptEnter: {
    name: "prompt() answered with a name and Enter",
    async answer() {
      await app.click('content', '#t-prompt');
      await engineDialogButton(app);
      session.xdotool('type', '--delay', '40', 'Martin');
      session.xdotool('key', 'Return');
    },
  },
  colourReturn: {
    name: "the colour chooser's swatch taken with Return",
    async answer() {
      await app.click('content', '#t-colour');
      await waitFor('the colour chooser with the keyboard', async () => {
        const [chooser] = await colourChoosers();
        return chooser?.focused && session.xdotool('getactivewindow') === String(chooser.xid);
      });
      session.xdotool('key', 'Return');
    },
  },
  colourSelect: {
    name: "the colour chooser's swatch clicked, then Select",
    async answer() {
      await app.click('content', '#t-colour');
      const chooser = await waitFor('the colour chooser', async () => (await colourChoosers()).find((c) => c.focused && c.select));
      const swatch = middle(chooser.focused);
      session.xdotool('mousemove', swatch.x, swatch.y, 'click', 1);
      const select = middle(chooser.select);
      session.xdotool('mousemove', select.x, select.y, 'click', 1);
    },
  },
  dateDay: {
    name: "a day clicked in the date field's calendar",
    async answer() {
      // 1 January 2025, a Wednesday: the day under it in the calendar is the 8th.
      await app.js('content', `document.getElementById('t-date').value = '2025-01-01';`);
      await app.click('content', '#t-date');
      const calendar = await waitFor("the date field's calendar", async () => (await calendars())[0]);
      assert.deepEqual([calendar.year, calendar.month, calendar.day], [2025, 1, 1]);
      // The chosen day is marked in the selection's colour: the 8th is one of its rows lower.
      const marked = await waitFor('the chosen day drawn', () => {
        const p = session.pixels(session.screenshot('calendar'), calendar);
        const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 };
        for (let y = 0; y < p.height; y++) {
          for (let x = 0; x < p.width; x++) {
            const [r, g, b] = p.at(x, y);
            if (!(b > 150 && b - r > 80)) continue;
            box.left = Math.min(box.left, x);
            box.right = Math.max(box.right, x);
            box.top = Math.min(box.top, y);
            box.bottom = Math.max(box.bottom, y);
          }
        }
        return box.right > box.left + 5 && box.bottom > box.top + 5 ? box : null;
      });
      const x = calendar.x + Math.round((marked.left + marked.right) / 2);
      const y = calendar.y + Math.round((marked.top + marked.bottom) / 2) + (marked.bottom - marked.top + 2);
      session.xdotool('mousemove', x, y, 'click', 1);
      await waitFor('the 8th taken', () => app.js('content', `return document.getElementById('t-date').value === '2025-01-08';`));
    },
  },
};

test('an answer given in what the engine opens for the page buys it one action', async (t) => {
  for (const [key, way] of Object.entries(ANSWERS)) {
    await t.test(way.name, () => inCase(`answer-${key}`, async () => {
      await freshPage();
      await app.js('content', `
        document.getElementById('t-prompt').addEventListener('click', () => {
          const name = prompt('Nom ?');
          window.__seen.push('prompt:' + name);
          if (name) window.__buy();
        });
        for (const id of ['t-colour', 't-date']) {
          document.getElementById(id).addEventListener('change', (e) => { window.__seen.push(id + ':' + e.target.value); window.__buy(); });
        }`);
      const opened = session.opened().length;
      await way.answer();
      const got = await answers();
      assert.equal(got.filter((a) => a === 'ok').length, 1, `one ask of the two admitted: ${JSON.stringify(got)}`);
      await waitFor('the system browser', () => session.opened().length > opened);
      await sleep(1000);
      assert.deepEqual(session.opened().slice(opened).map((args) => args.at(-1)), [OUTSIDE]);
    }));
  }
});
