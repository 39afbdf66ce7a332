// The page script's tools in the real application, driven by a user's keys where a user would:
// find in page, the import through the file chooser, the shortcut sheet, compact display and
// sticky table headers on the test portal's pages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'page_tools' });
  app = await session.startApp();
  await app.waitReady();
});

after(async () => {
  await session?.close();
});

// Keys go to the content view, as a user's would after clicking in it.
// What the page shows of a search: the bar's count, the highlighted matches (or the selection
// where the engine has no highlights) and whether the bar's field has the keyboard.
const shown = () =>
  app.js('content', `
    const bar = document.querySelector('.ovd-find');
    const marks = (name) => (window.CSS && CSS.highlights && CSS.highlights.get(name)) ? CSS.highlights.get(name).size : null;
    return {
      count: bar && bar.isConnected ? bar.querySelector('span').textContent : null,
      cur: marks('ovd-find-cur'),
      others: marks('ovd-find'),
      selection: String(getSelection()),
      typing: !!bar && document.activeElement === bar.querySelector('input'),
      // The text of the current match: the search the page last ran, which comes a moment after
      // the typing.
      found: (() => {
        const cur = window.CSS && CSS.highlights && CSS.highlights.get('ovd-find-cur');
        const range = cur && [...cur][0];
        return range ? String(range) : String(getSelection());
      })(),
    };`);

const counted = async (count) => {
  let now;
  await waitFor(`the count ${count}`, async () => (now = await shown()).count === count).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(now)}`);
  });
  return now;
};

test('Ctrl+F finds whatever the case, Ctrl+G and Shift+Ctrl+G wrap, a miss clears the marks', async () => {
  await app.go('content', pageUrl('vex', '/projects?rows=3'));
  await app.focusPage();
  session.xdotool('key', 'ctrl+f');
  await waitFor('the find bar with the keyboard', async () => (await shown()).typing);
  // Rows 1001 to 1003, each named "Projet 100x". Letters outside ASCII are left to the page
  // tests: xdotool types them through a keyboard map it changes on the fly, which the view
  // does not always read in time.
  session.xdotool('type', '--delay', '30', 'PROJET 100');
  // "PROJET 10" counts 3 as well: the keys that follow must come after the whole query's search.
  await waitFor('the whole query searched', async () => (await shown()).found === 'Projet 100');
  const first = await counted('1/3');
  session.xdotool('key', 'shift+ctrl+g');
  await counted('3/3');
  session.xdotool('key', 'ctrl+g');
  await counted('1/3');
  session.xdotool('key', 'ctrl+g', 'ctrl+g');
  await counted('3/3');
  session.xdotool('key', 'ctrl+g');
  await counted('1/3');
  // Ctrl+F again selects the query, so typing replaces it.
  session.xdotool('key', 'ctrl+f');
  session.xdotool('type', '--delay', '30', 'zzzz');
  const miss = await counted('Aucun résultat');
  if (first.cur !== null) {
    assert.deepEqual([first.cur, first.others, miss.cur, miss.others], [1, 2, 0, 0]);
  } else {
    assert.equal(first.selection, 'Projet 100');
    assert.equal(miss.selection, '');
  }
  session.xdotool('key', 'Escape');
  await waitFor('the bar closed', async () => (await shown()).count === null);
});

const choosers = () => app.choosers();

test("the import action opens the file chooser with the page's types; the picked file reaches the page's field", async () => {
  const projects = pageUrl('vex', '/projects?rows=3');
  await app.go('content', projects);
  await waitFor("the page's accepted types in the state", async () => (await app.state()).acts?.accept === '.xlsx,.xls,.csv');
  const file = session.path('home', 'budget-2025.CSV');
  fs.writeFileSync(file, 'a;b\n1;2\n');

  await app.invoke('main', 'ov_go', { to: 'act:import' });
  const [chooser] = await waitFor('the file chooser', async () => ((await choosers()).length ? choosers() : null));
  assert.equal(chooser.parent, 'main');
  assert.equal(chooser.modal, true);
  assert.deepEqual(chooser.filters, [
    { name: 'Fichiers acceptés', patterns: ['*.[xX][lL][sS][xX]', '*.[xX][lL][sS]', '*.[cC][sS][vV]'] },
  ]);

  await app.pickInChooser(chooser, file);
  await waitFor("the file in the page's field", async () =>
    (await app.js('content', 'return document.getElementById("imported").textContent;')) === 'budget-2025.CSV (8)');
  assert.equal(await app.js('content', 'const f = document.getElementById("file").files[0]; return f && f.name;'), 'budget-2025.CSV');
});

test('an empty picked file is imported like any other', async () => {
  await app.go('content', pageUrl('vex', '/projects?rows=3'));
  await waitFor("the page's accepted types in the state", async () => (await app.state()).acts?.accept === '.xlsx,.xls,.csv');
  const file = session.path('home', 'vide.csv');
  fs.writeFileSync(file, '');
  await app.invoke('main', 'ov_go', { to: 'act:import' });
  const [chooser] = await waitFor('the file chooser', async () => ((await choosers()).length ? choosers() : null));
  await app.pickInChooser(chooser, file);
  await waitFor("the empty file in the page's field", async () =>
    (await app.js('content', 'return document.getElementById("imported").textContent;')) === 'vide.csv (0)');
});

test('Ctrl+/ shows one shortcut sheet and takes it away at the next press', async () => {
  await app.focusPage();
  const sheets = () => app.js('content', `return [document.querySelectorAll('.ovd-keys').length, document.querySelectorAll('.ovd-keys dt').length];`);
  session.xdotool('key', 'ctrl+slash');
  await waitFor('the sheet', async () => (await sheets())[0] > 0);
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await sheets(), [1, 15]);
  session.xdotool('key', 'ctrl+slash');
  await waitFor('the sheet gone', async () => (await sheets())[0] === 0);
});

test("compact display tightens the page's spacing", async () => {
  await app.go('content', pageUrl('vex', '/projects?rows=4'));
  await waitFor('the page', () => app.js('content', `return !!document.querySelector('main');`));
  const padding = (dense) =>
    app.js('content', `
      window.__ovApply({ dense: ${dense} });
      return getComputedStyle(document.querySelector('main')).paddingTop;`);
  const wide = await padding(false);
  const tight = await padding(true);
  await padding(false);
  assert.ok(parseFloat(tight) < parseFloat(wide), `${tight} < ${wide}`);
  assert.equal(parseFloat(tight) / parseFloat(wide), 0.75);
});

test("a long table's header stays at the top of its scrolling area", async () => {
  await app.go('content', pageUrl('vex', '/projects?rows=200'));
  await waitFor('the sticky header', () => app.js('content', `return !!document.querySelector('table[data-ov-stick]');`));
  const got = await app.js('content', `
    const table = document.querySelector('table[data-ov-stick]');
    let area = table.parentElement;
    while (area && area.scrollHeight <= area.clientHeight + 1) area = area.parentElement;
    area = area || document.scrollingElement;
    area.scrollTop = 3000;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return {
      areaTop: area === document.scrollingElement ? 0 : area.getBoundingClientRect().top,
      tableTop: table.getBoundingClientRect().top,
      thTop: table.querySelector('th').getBoundingClientRect().top,
      stickTop: getComputedStyle(table.querySelector('th')).top,
    };`);
  assert.ok(got.tableTop < got.areaTop - 1000, JSON.stringify(got));
  assert.ok(Math.abs(got.thTop - (got.areaTop + parseFloat(got.stickTop))) <= 1, JSON.stringify(got));
});
