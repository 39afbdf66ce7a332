// A press of the user's given for a page but outside the page's own view: an answer in the dialog
// or the list the engine draws for the page, a file picked in the chooser it opens, a row action of
// the native context menu, the File menu's Export by mouse or by its key. Each is one press for the
// page, which buys it one action beyond itself (the system browser, a print dialog, a window) and
// no second one; a plain click and a tap in the page are the yardstick. A page's blank window
// (window.open() with no address, an empty one or about:blank) opens once per press and shows
// what the page writes into it. Every press goes through the X server, as the user's does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { engineDialogButton as engineDialogButtonOf, geometry as geometryOf, newWindow as newWindowOf, panelScript, shownWindows } from './engine_windows.mjs';
import { OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

const PROJECTS = pageUrl('vex', '/projects');
const OUTSIDE = `https://${OUTSIDE_HOST}/x`;
const WINDOW_PAGE = `${PROJECTS}?w=1`;

before(async () => {
  session = await openSession({ name: 'press_ways' });
  app = await session.startApp();
  await app.waitReady();
});

after(async () => {
  await session?.close();
});

const printDialogs = async () => (await app.request({ print_dialogs: 1 })).dialogs;
const choosers = () => app.choosers();
const popups = async () => (await app.request({ popups: 1 })).menus;
const toplevels = async () => (await app.windows()).toplevels;

const shown = () => shownWindows(app);
const geometry = (id) => geometryOf(app, id);
const newWindow = (what, known) => newWindowOf(app, what, known);

// The middle of an element of the content page, in view pixels (unzoomed).
const centre = (selector) => app.js('content', `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);

// The runs of screen lines across a region (screen pixels) that hold anything drawn on its
// background, which its pixel near the top middle gives: a menu's item lines (axis 'y'), a menu
// bar's titles (axis 'x'). Separator lines and borders are too faint to count.
function inkRuns(file, rect, axis, { gap = 3, edge = 3 } = {}) {
  const p = session.pixels(file, rect);
  const ground = p.at(Math.floor(p.width / 2), Math.min(2, p.height - 1));
  const ink = (c) => c.some((v, i) => Math.abs(v - ground[i]) > 60);
  const [along, across] = axis === 'y' ? [p.height, p.width] : [p.width, p.height];
  const runs = [];
  for (let a = edge; a < along - edge; a++) {
    let hit = false;
    for (let b = edge; b < across - edge && !hit; b++) hit = ink(axis === 'y' ? p.at(b, a) : p.at(a, b));
    if (!hit) continue;
    if (runs.length && a - runs.at(-1).end <= gap) runs.at(-1).end = a;
    else runs.push({ start: a, end: a });
  }
  const base = axis === 'y' ? rect.y : rect.x;
  return runs.map((r) => base + Math.round((r.start + r.end) / 2));
}

// The screen line of item `index` of a menu on screen that shows `count` items.
const itemLine = (menu, count, index) => waitFor(`the ${count} items of the menu drawn`, () => {
  const lines = inkRuns(session.screenshot('menu'), menu, 'y');
  return lines.length === count ? lines[index] : null;
});

const engineDialogButton = () => engineDialogButtonOf(app);

// The page's controls, each of whose handlers runs `buy` once its own step is through (the dialog
// answered, the option or file taken): `seen` keeps which handler ran. The row stands alone in a
// list item, so that the context menu offers its one button first; the page's own Export button,
// which the application clicks for its File menu and key, buys instead of downloading.
const armPage = (buy) => app.js('content', `
  ${panelScript('<div id="t-spot" style="width:60px;height:40px;background:#cde"></div>' +
  '<button id="t-confirm">Confirmer</button><button id="t-alert">Alerte</button><button id="t-print">Imprimer</button>' +
  '<select id="t-select"><option>Un</option><option>Deux</option><option>Trois</option></select>' +
  '<input type="file" id="t-file">' +
  '<ul style="list-style:none;margin:0;padding:0"><li><span id="t-row-name">Ligne 7</span> <button id="t-row-act">Partager</button></li></ul>')}
  window.__seen = [];
  window.__answers = [];
  window.__wins = [];
  const buy = async () => { ${buy} };
  // \`step\` does the handler's own part and names it.
  const on = (el, type, step) => el.addEventListener(type, (event) => { window.__seen.push(step(event)); buy(); });
  const $ = (id) => document.getElementById(id);
  on($('t-spot'), 'click', () => 'spot');
  $('t-confirm').addEventListener('click', () => {
    const yes = confirm('Continuer ?');
    window.__seen.push('confirm:' + yes);
    if (yes) buy();
  });
  on($('t-alert'), 'click', () => { alert('Fait'); return 'alert'; });
  on($('t-print'), 'click', () => { print(); return 'printed'; });
  on($('t-select'), 'change', (e) => 'select:' + e.target.value);
  on($('t-file'), 'change', (e) => 'file:' + e.target.files[0]?.name);
  on($('t-row-act'), 'click', () => 'row');
  on(document.querySelector('main [data-act="export"]'), 'click', (e) => { e.stopPropagation(); return 'export'; });`);

// What a press buys: the code the page's handler runs (asking twice: the same press buys one),
// what the test sees of it, and a second attempt from the page with no press of its own.
const BUYS = {
  ext: {
    name: 'the system browser',
    code: `const ask = () => window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} }).then(() => 'ok', (e) => String(e));
      window.__answers.push(...(await Promise.all([ask(), ask()])));`,
    async check(at) {
      const answers = await waitFor("the page's two asks answered", () => app.js('content', 'return window.__answers.length >= 2 && window.__answers;'));
      assert.equal(answers.filter((a) => a === 'ok').length, 1, `one ask of the two admitted: ${JSON.stringify(answers)}`);
      await waitFor('the system browser', () => session.opened().length > at.opened);
      await sleep(1000);
      assert.deepEqual(session.opened().slice(at.opened).map((args) => args.at(-1)), [OUTSIDE]);
    },
    async again(at) {
      const answer = await app.invoke('content', 'ov_go', { to: `ext:${OUTSIDE}` });
      assert.equal(answer.ok, false, 'the page asking again is refused');
      await sleep(1000);
      assert.equal(session.opened().length, at.opened + 1);
    },
  },
  print: {
    name: 'a print dialog',
    code: 'print(); print();',
    async check() {
      const dialog = await waitFor('the print dialog', async () => (await printDialogs())[0], { timeout: 8000 }).catch(() => null);
      assert.ok(dialog, 'a print dialog shown for the press');
      assert.equal(dialog.parent, 'main');
      assert.equal((await printDialogs()).length, 1);
      session.xdotool('key', 'Escape');
      await waitFor('the print dialog closed', async () => (await printDialogs()).length === 0);
      await sleep(1000);
      assert.deepEqual(await printDialogs(), [], 'the second print() shows none');
    },
    async again() {
      await app.js('content', 'setTimeout(() => print(), 0);');
      await sleep(1500);
      assert.deepEqual(await printDialogs(), [], 'the page printing again shows none');
    },
  },
  window: {
    name: 'a window',
    code: `const open = (n) => window.open(${JSON.stringify(WINDOW_PAGE)} + '&n=' + n);
      const first = open(1);
      const second = open(2);
      window.__wins.push(first, second);
      window.__answers.push(first ? 'window' : null, second ? 'window' : null);`,
    async check(at) {
      const answers = await waitFor("the page's two windows answered", () => app.js('content', 'return window.__answers.length >= 2 && window.__answers;'));
      assert.deepEqual(answers, ['window', null], 'one window of the two');
      await waitFor('the window', async () => (await toplevels()) === at.toplevels + 1);
      await sleep(1000);
      assert.equal(await toplevels(), at.toplevels + 1);
    },
    async again(at) {
      assert.equal(await app.js('content', `return window.open(${JSON.stringify(`${WINDOW_PAGE}&n=3`)}) !== null;`), false,
        'the page opening again gets no window');
      await sleep(1000);
      assert.equal(await toplevels(), at.toplevels + 1);
    },
  },
};

// A click on the button of the engine's dialog that the page's control `opener` brings up.
const dialogButtonClicked = (name, handler, opener) => ({
  name,
  handler,
  async press() {
    await app.click('content', opener);
    const button = await engineDialogButton();
    session.xdotool('mousemove', button.x, button.y, 'click', 1);
  },
});

// The ways a user presses for the page: `press` does it, on a page armed with `armPage`, and
// `handler` is what the page's handler that it runs records in `seen`.
const WAYS = {
  click: { name: 'a click in the page', handler: 'spot', press: () => app.click('content', '#t-spot') },
  tap: {
    name: 'a tap in the page',
    handler: 'spot',
    async press() {
      const answer = await app.request({ touch: 'content', ...(await centre('#t-spot')) });
      assert.ok(answer.ok, JSON.stringify(answer));
    },
  },
  confirmKey: {
    name: "confirm()'s OK by Enter",
    handler: 'confirm:true',
    async press() {
      await app.click('content', '#t-confirm');
      await engineDialogButton();
      session.xdotool('key', 'Return');
    },
  },
  confirmMouse: dialogButtonClicked("confirm()'s OK clicked", 'confirm:true', '#t-confirm'),
  // The click prints; the answer in the print dialog is a press of its own.
  printDialog: {
    name: 'the print dialog answered',
    handler: 'printed',
    async press() {
      await app.click('content', '#t-print');
      await waitFor('the print dialog', async () => (await printDialogs()).length === 1);
      session.xdotool('key', 'Escape');
    },
  },
  alertMouse: dialogButtonClicked("alert()'s button clicked", 'alert', '#t-alert'),
  selectMouse: {
    name: "an option clicked in a select's list",
    handler: 'select:Deux',
    async press() {
      const known = shown();
      await app.click('content', '#t-select');
      // The engine's list shows the three options in rows of one height.
      const list = await newWindow("the select's list", known);
      await sleep(300);
      session.xdotool('mousemove', list.x + Math.round(list.width / 2), list.y + Math.round((list.height * 1.5) / 3), 'click', 1);
    },
  },
  selectKeys: {
    name: "an option chosen in a select's list with Space, Down and Return",
    handler: 'select:Deux',
    async press() {
      await app.focusPage();
      await app.js('content', `document.getElementById('t-select').focus();`);
      const known = shown();
      session.xdotool('key', 'space');
      await newWindow("the select's list", known);
      await sleep(300);
      session.xdotool('key', 'Down');
      await sleep(200);
      session.xdotool('key', 'Return');
    },
  },
  file: {
    name: 'a file picked in the chooser',
    handler: 'file:releve.csv',
    async press() {
      const file = session.path('home', 'releve.csv');
      fs.writeFileSync(file, 'a;b\n1;2\n');
      await app.click('content', '#t-file');
      const [chooser] = await waitFor('the file chooser', async () => ((await choosers()).length ? choosers() : null));
      await app.pickInChooser(chooser, file);
    },
  },
  rowAction: {
    name: 'a row action clicked in the context menu',
    handler: 'row',
    async press() {
      const known = shown();
      const at = await centre('#t-row-name');
      await app.clickAt('content', at.x, at.y, 3);
      const items = (await waitFor('the context menu', async () => (await popups())[0])).items.filter((i) => i !== '-');
      assert.equal(items[0].label, 'Partager', JSON.stringify(items));
      const menu = await newWindow('the context menu on screen', known);
      session.xdotool('mousemove', menu.x + 40, await itemLine(menu, items.length, 0), 'click', 1);
    },
  },
  menuBar: {
    name: 'File › Export clicked in the menu bar',
    handler: 'export',
    async press() {
      const bar = await waitFor("the page's Export in the File menu", async () => {
        const items = (await app.request({ menu_bar: 1 })).items;
        return items[1].items.find((i) => i.label === 'Exporter')?.enabled && items;
      });
      const inside = session.windowGeometry((await app.window('main')).xid);
      const height = (await app.view('main')).allocation.y;
      const strip = { x: inside.x, y: inside.y, width: inside.width, height };
      const titles = await waitFor('the menu titles drawn', () => {
        const runs = inkRuns(session.screenshot('bar'), strip, 'x', { gap: 6, edge: 1 });
        return runs.length === bar.length ? runs : null;
      });
      const known = shown();
      session.xdotool('mousemove', titles[1], inside.y + Math.round(height / 2), 'click', 1);
      const menu = await newWindow('the File menu', known);
      const items = bar[1].items.filter((i) => i !== '-');
      const y = await itemLine(menu, items.length, items.findIndex((i) => i.label === 'Exporter'));
      session.xdotool('mousemove', menu.x + 40, y, 'click', 1);
    },
  },
  ctrlE: {
    name: 'Ctrl+E',
    handler: 'export',
    async press() {
      await app.focusPage();
      session.xdotool('key', 'ctrl+e');
    },
  },
};

// The ways of pressing against what a press buys: the yardstick (a click, a tap, a dialog answered
// with its key), then each way that lands outside the page's view.
const CELLS = [
  ['click', 'ext'], ['click', 'print'], ['click', 'window'], ['tap', 'ext'], ['confirmKey', 'ext'],
  ['confirmMouse', 'ext'], ['confirmMouse', 'print'], ['alertMouse', 'window'], ['printDialog', 'ext'],
  ['selectMouse', 'ext'], ['selectKeys', 'print'], ['file', 'ext'], ['file', 'print'],
  ['rowAction', 'ext'], ['menuBar', 'ext'], ['ctrlE', 'ext'],
];

// Whatever a case left on screen goes: dialogs, menus and lists, and the windows it opened.
async function clearScreen(known) {
  for (let i = 0; i < 3; i++) {
    const open = (await printDialogs()).length + (await choosers()).length + (await popups()).length;
    if (!open) break;
    session.xdotool('key', 'Escape');
    await sleep(300);
  }
  for (const id of shown().filter((w) => !known.windows.includes(w))) session.closeWindow(id);
  await waitFor('the windows of the case closed', async () => (await toplevels()) === known.toplevels).catch(() => {});
}

test('one press for the page buys it one action, however the user gives it', async (t) => {
  for (const [n, [way, buy]] of CELLS.entries()) {
    await t.test(`${WAYS[way].name}: ${BUYS[buy].name}`, async () => {
      await app.go('content', `${PROJECTS}?case=${n}`);
      await armPage(BUYS[buy].code);
      const at = { opened: session.opened().length, toplevels: await toplevels(), windows: shown() };
      try {
        await WAYS[way].press();
        await BUYS[buy].check(at);
        assert.ok((await app.js('content', 'return window.__seen;')).includes(WAYS[way].handler), "the page's handler ran");
        await BUYS[buy].again(at);
      } catch (error) {
        session.screenshot(`failed-${n}-${way}-${buy}`);
        session.xdotool('key', 'Escape'); // a dialog of the page's still up
        // What the page's handlers saw tells a press that missed from one that bought nothing.
        const seen = await app.js('content', 'return window.__seen;', 3000).catch(() => '?');
        error.message += `\n(the page's handlers ran: ${JSON.stringify(seen)})`;
        throw error;
      } finally {
        await clearScreen(at);
      }
    });
  }
});

test("a press opens one blank window that the page writes into; the page alone opens none", async (t) => {
  const forms = [
    { call: 'window.open()', blank: true },
    { call: "window.open('')", blank: true },
    { call: "window.open('about:blank')", blank: true },
    { call: `window.open(${JSON.stringify(WINDOW_PAGE)})`, blank: false },
  ];
  await app.go('content', `${PROJECTS}?alone`);
  const count = await toplevels();
  assert.deepEqual(await app.js('content', `return [${forms.map((f) => f.call).join(', ')}].map((w) => w !== null);`),
    forms.map(() => false), 'no window for the page alone');
  await sleep(1000);
  assert.equal(await toplevels(), count);

  for (const [n, { call, blank }] of forms.entries()) {
    await t.test(call, async () => {
      await app.go('content', `${PROJECTS}?blank=${n}`);
      const title = `t-blank-${n}`;
      await app.js('content', `const spot = document.createElement('div');
        spot.id = 't-spot';
        spot.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:2147483647;background:#cde';
        window.__opened = null;
        spot.addEventListener('click', () => {
          const first = ${call};
          const second = ${call};
          window.__win = first;
          if (first && ${blank}) {
            first.document.write(${JSON.stringify(`<title>${title}</title><p id="x">hi</p>`)});
            first.document.close();
          }
          window.__opened = [first !== null, second !== null];
        });
        document.body.append(spot);`);
      const at = { toplevels: await toplevels(), windows: shown() };
      try {
        await app.click('content', '#t-spot');
        const opened = await waitFor('the page\'s two calls', () => app.js('content', 'return window.__opened;'));
        assert.deepEqual(opened, [true, false], 'one window for the press');
        // A blank one shows what the page wrote: its title.
        const win = await waitFor('the window on screen', () => shown().filter((w) => !at.windows.includes(w)).map(geometry)
          .find((g) => g.width > 20 && g.height > 20 && (!blank || session.xdotool('getwindowname', g.id) === title)));
        await sleep(1500);
        assert.equal(await toplevels(), at.toplevels + 1, 'one window, still open');
        assert.ok(shown().includes(win.id), 'still shown');
        if (blank) {
          assert.deepEqual(await app.js('content', `return [window.__win.closed, window.__win.document.getElementById('x')?.textContent ?? null];`),
            [false, 'hi'], 'the page wrote into it');
        }
        assert.equal(await app.js('content', `return ${call} !== null;`), false, 'none for the page again without a press');
        await sleep(1000);
        assert.equal(await toplevels(), at.toplevels + 1);
      } catch (error) {
        session.screenshot(`failed-blank-${n}`);
        throw error;
      } finally {
        await clearScreen(at);
      }
    });
  }
});

// The middle of a button on screen, as xdotool takes it.
const middle = (b) => [b.x + Math.round(b.width / 2), b.y + Math.round(b.height / 2)];

// The print dialog sent to a file: "Print to File" chosen in its list, the file picked in the
// chooser its File button opens (whose completion may take the first Return), then its Print
// clicked.
async function printToFile(file) {
  const listed = await waitFor('the print dialog with its printers', async () => {
    const [d] = await printDialogs();
    return d?.printers.length && d;
  });
  const row = listed.printers.find((p) => p.name === 'Print to File');
  session.xdotool('mousemove', row.x + 40, row.y + Math.round(row.height / 2), 'click', 1);
  const dialog = await waitFor('"Print to File" chosen', async () => {
    const [d] = await printDialogs();
    return d?.printer === 'Print to File' && d.buttons.some((b) => b.label.endsWith('.pdf')) && d;
  });
  session.xdotool('mousemove', ...middle(dialog.buttons.find((b) => b.label.endsWith('.pdf'))), 'click', 1);
  const [chooser] = await waitFor('the file chooser of the print dialog', async () => ((await choosers()).length ? choosers() : null));
  await waitFor('the chooser with the keyboard', () => session.xdotool('getactivewindow') === String(chooser.xid));
  session.xdotool('key', 'ctrl+a');
  session.xdotool('type', '--delay', '20', file);
  await waitFor('the path typed', async () => (await choosers())[0]?.typed === file);
  await waitFor('the chooser gone', async () => {
    if ((await choosers()).length === 0) return true;
    session.xdotool('key', 'Return');
    return false;
  }, { interval: 1000 });
  const print = await waitFor('the file in the print dialog', async () => {
    const [d] = await printDialogs();
    return d?.buttons.some((b) => b.label.endsWith(file.split('/').at(-1))) && d.buttons.find((b) => b.label === 'Print');
  });
  session.xdotool('mousemove', ...middle(print), 'click', 1);
}

// The print dialog's "Replace?" for a file that is there already.
const replaceDialog = () => waitFor('the print dialog asking to replace the file', async () =>
  (await app.request({ message_dialogs: 1 })).dialogs.find((d) => d.over === 'GtkPrintUnixDialog'));

// A page that prints again once printed, then asks for the system browser: the answer to its
// print dialog, or to a dialog that the print dialog opens itself, buys it anything but another
// print dialog, or a page printing on each answer would hold its user there. A click in the page
// afterwards prints again. The page prints again from a task of its own: the engine ignores a
// print() in the `afterprint` handler itself, so that one would show nothing whoever owned the
// press.
test('a press in the print dialog or in a dialog of its own buys no second print dialog; a click in the page after does', async (t) => {
  const ANSWERS = [
    { name: "its Print clicked, the file new (control)", replace: null },
    { name: '"Replace?" answered by clicking Replace', replace: 'click' },
    { name: '"Replace?" answered with Return', replace: 'key' },
  ];
  for (const [n, { name, replace }] of ANSWERS.entries()) {
    await t.test(name, async () => {
      await app.go('content', `${PROJECTS}?again=${n}`);
      await app.js('content', `
        ${panelScript('<div id="t-spot" style="width:60px;height:40px;background:#cde"></div><button id="t-print">Imprimer</button>')}
        window.__after = [];
        addEventListener('afterprint', () => setTimeout(() => {
          print();
          window.__after.push('printed again');
          window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} })
            .then(() => 'ok', (e) => String(e)).then((answer) => window.__after.push(answer));
        }, 0), { once: true });
        document.getElementById('t-print').addEventListener('click', () => print());
        document.getElementById('t-spot').addEventListener('click', () => print());`);
      const at = { opened: session.opened().length, toplevels: await toplevels(), windows: shown() };
      const file = session.path('home', `rapport-${n}.pdf`);
      if (replace) fs.writeFileSync(file, 'old');
      try {
        await app.click('content', '#t-print');
        await printToFile(file);
        if (replace) {
          const asked = await replaceDialog();
          const button = asked.buttons.find((b) => b.label === 'Replace');
          if (replace === 'click') {
            session.xdotool('mousemove', ...middle(button), 'click', 1);
          } else {
            await waitFor('"Replace?" with the keyboard', () => session.xdotool('getactivewindow') === String(asked.xid));
            session.xdotool('key', 'Return');
          }
        }
        // The page's second print() has returned by the time it asks for the browser; a print
        // dialog it was granted is up before that, and holds the page's script while it is.
        const outcome = await waitFor('a second print dialog, or the page asking for the browser', async () => {
          const after = await app.js('content', 'return window.__after;', 3000).catch(() => null);
          const dialogs = (await printDialogs()).length;
          return (dialogs || after?.length === 2) && { dialogs, after };
        });
        assert.deepEqual(outcome, { dialogs: 0, after: ['printed again', 'ok'] },
          'no second print dialog; the same press bought the browser');
        await waitFor('the file printed', () => fs.existsSync(file) && fs.readFileSync(file, 'latin1').startsWith('%PDF'));
        // The control: the user's click in the page.
        await app.click('content', '#t-spot');
        const again = await waitFor('the print dialog for the click in the page', async () => (await printDialogs())[0]);
        assert.equal(again.parent, 'main');
      } catch (error) {
        session.screenshot(`failed-again-${n}`);
        throw error;
      } finally {
        await clearScreen(at);
      }
    });
  }
});
