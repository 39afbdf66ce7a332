// The page script's tools in the real engine: find in page, the shortcut sheet, compact display
// and sticky table headers on the test portal's pages.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'page_tools' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

// Types into the find bar as a user would, and tells what the page shows once it has searched.
const FIND = `
  const bar = () => document.querySelector('.ovd-find');
  const marks = (name) => (window.CSS && CSS.highlights && CSS.highlights.get(name)) ? CSS.highlights.get(name).size : null;
  const shown = () => ({
    count: bar() ? bar().querySelector('span').textContent : null,
    cur: marks('ovd-find-cur'),
    others: marks('ovd-find'),
    selection: String(getSelection()),
  });
  const type = async (q) => {
    window.__ovFind(0);
    const input = bar().querySelector('input');
    input.value = q;
    input.dispatchEvent(new Event('input'));
    await new Promise((r) => setTimeout(r, 400));
  };`;

test('find marks the matches with accents folded, wraps both ways and clears on a miss', async () => {
  await app.go('content', pageUrl('vex', '/projects?rows=3'));
  const got = await app.js('content', `${FIND}
    const out = [];
    await type('PROJET 100');
    out.push(shown());
    window.__ovFind(-1);
    out.push(shown());
    window.__ovFind(1);
    out.push(shown());
    await type('zzzz-nothing');
    out.push(shown());
    return out;`);
  const [first, back, forth, miss] = got;
  // Rows 1001 to 1003, each named "Projet 100x".
  assert.equal(first.count, '1/3');
  assert.equal(back.count, '3/3');
  assert.equal(forth.count, '1/3');
  assert.equal(miss.count, 'Aucun résultat');
  if (first.cur !== null) {
    assert.deepEqual([first.cur, first.others, miss.cur, miss.others], [1, 2, 0, 0]);
  } else {
    assert.equal(first.selection, 'Projet 100');
    assert.equal(miss.selection, '');
  }
});

test('the shortcut sheet shows once and goes at the second call', async () => {
  const got = await app.js('content', `
    const n = () => document.querySelectorAll('.ovd-keys').length;
    window.__ovKeys();
    const shown = n();
    const rows = document.querySelectorAll('.ovd-keys dt').length;
    window.__ovKeys();
    return [shown, rows, n()];`);
  assert.deepEqual(got, [1, 15, 0]);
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
