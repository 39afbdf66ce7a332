import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, MAC_UA } from './harness.mjs';

// Named highlights as the engine has them: a registry on CSS and a set-like Highlight.
const highlights = () => ({ CSS: { highlights: new Map() }, Highlight: class extends Set {} });

async function findPage(html, opts = {}) {
  const p = await load({ html: `<main>${html}</main>`, flags: highlights(), ...opts });
  await p.settle();
  const bar = () => p.document.querySelector('.ovd-find');
  const marked = (name) => [...(p.window.CSS.highlights.get(name) || [])].map((r) => r.toString());
  return {
    p,
    bar,
    async type(q) {
      p.window.__ovFind(0);
      const input = bar().querySelector('input');
      input.value = q;
      input.dispatchEvent(new p.window.Event('input'));
      await p.clock.tick(120);
    },
    count: () => bar().querySelector('span').textContent,
    cur: () => marked('ovd-find-cur'),
    others: () => marked('ovd-find'),
  };
}

test('find ignores case and accents, and marks the current match apart', async () => {
  const f = await findPage('<p>Élan, élan et ELAN</p><p>Crème brûlée</p><p hidden>elan caché</p><script>var elan</script>');
  await f.type('elan');
  assert.deepEqual([f.count(), f.cur(), f.others()], ['1/3', ['Élan'], ['élan', 'ELAN']]);
  await f.type('  CREME BRULEE ');
  assert.deepEqual([f.count(), f.cur(), f.others()], ['1/1', ['Crème brûlée'], []]);
  f.p.close();
});

test('a match covers the letters it matched, whichever characters grew or shrank when folded', async () => {
  // The Hangul syllable folds to two units and the combining accent to none: the text keeps its
  // length, yet every position after the syllable moves.
  const f = await findPage('<p>가 ab e\u0301</p><p>Cafe\u0301 noir</p>');
  for (const [q, expect] of [
    ['ab', ['ab']],
    ['e', ['e\u0301']],
    ['café', ['Cafe\u0301']],
    ['noir', ['noir']],
  ]) {
    await f.type(q);
    assert.deepEqual(f.cur(), expect, q);
  }
  f.p.close();
});

test('next and previous wrap around at both ends', async () => {
  const f = await findPage('<p>un</p><p>un</p><p>un</p>');
  await f.type('un');
  const steps = [];
  for (const d of [-1, -1, 1, 1, 1]) {
    f.p.window.__ovFind(d);
    steps.push(f.count());
  }
  assert.deepEqual(steps, ['3/3', '2/3', '3/3', '1/3', '2/3']);
  f.p.close();
});

test('the count stops at 1000 matches', async () => {
  const f = await findPage(`<p>${'ab '.repeat(1200)}</p>`);
  await f.type('ab');
  assert.equal(f.count(), '1/1000+');
  assert.equal(f.others().length, 999);
  f.p.close();
});

test('blanks and a query without match clear the highlights', async () => {
  const f = await findPage('<p>Projet alpha</p>');
  for (const [q, count] of [
    ['   ', ''],
    ['zzz', 'Aucun résultat'],
  ]) {
    await f.type('projet');
    assert.deepEqual(f.cur(), ['Projet']);
    await f.type(q);
    assert.deepEqual([f.count(), f.cur(), f.others()], [count, [], []], JSON.stringify(q));
    f.p.window.__ovFind(1);
    assert.deepEqual(f.cur(), [], JSON.stringify(q));
  }
  f.p.close();
});

test('without named highlights the current match is the selection, and a miss clears it', async () => {
  const p = await load({ html: '<main><p>Projet alpha</p></main>' });
  await p.settle();
  p.window.__ovFind(0);
  const input = p.document.querySelector('.ovd-find input');
  for (const [q, sel] of [
    ['alpha', 'alpha'],
    ['zzz', ''],
  ]) {
    input.value = q;
    input.dispatchEvent(new p.window.Event('input'));
    await p.clock.tick(120);
    assert.equal(String(p.window.getSelection()), sel, q);
  }
  p.close();
});

test('matches follow the page; Escape closes the bar, clears the marks and gives the focus back', async () => {
  const f = await findPage('<p>un</p><button id="b">x</button>');
  const { p } = f;
  p.document.getElementById('b').focus();
  await f.type('un');
  p.document.querySelector('main').insertAdjacentHTML('beforeend', '<p>un deux</p>');
  await p.settle();
  assert.equal(f.count(), '1/2');
  const input = f.bar().querySelector('input');
  let seen = false;
  p.window.addEventListener('keydown', () => (seen = true));
  input.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  assert.equal(seen, false, 'the page does not see keys typed in the bar');
  assert.deepEqual([f.bar(), p.window.CSS.highlights.size, p.document.activeElement.id], [null, 0, 'b']);
  // Opened again, the bar keeps its query and selects it.
  p.window.__ovFind(0);
  assert.deepEqual([input.value, input.selectionStart, input.selectionEnd, f.count()], ['un', 0, 2, '1/2']);
  p.close();
});

test('the bar sits below the space top bar', async () => {
  const p = await load({ html: '<header id="h">VEX</header><main><p>x</p></main>' });
  p.document.getElementById('h').getBoundingClientRect = () => ({ top: 0, bottom: 56.4, height: 56.4 });
  p.window.__ovFind(0);
  assert.equal(p.document.querySelector('.ovd-find').style.top, '64px');
  p.close();
});

test('the shortcut sheet shows once and goes at the second call, with the keys of the system', async () => {
  for (const [lang, ua, win, findn] of [
    ['fr', undefined, 'Ctrl+Maj+N', ['Ctrl+G', 'Ctrl+Maj+G', 'F3', 'Maj+F3']],
    ['en', undefined, 'Ctrl+Shift+N', ['Ctrl+G', 'Ctrl+Shift+G', 'F3', 'Shift+F3']],
    ['pt', MAC_UA, '⇧⌘N', ['⌘G', '⇧⌘G']],
  ]) {
    const p = await load({ lang, userAgent: ua });
    p.window.__ovKeys();
    const sheets = p.document.querySelectorAll('.ovd-keys');
    assert.equal(sheets.length, 1, lang);
    const rows = [...sheets[0].querySelectorAll('dd')].map((dd) => [...dd.querySelectorAll('kbd')].map((k) => k.textContent));
    assert.equal(rows.length, 15, lang);
    assert.deepEqual([rows[10], rows[2]], [[win], findn], lang);
    assert.equal(p.document.activeElement.getAttribute('role'), 'dialog', lang);
    p.window.__ovKeys();
    assert.equal(p.document.querySelectorAll('.ovd-keys').length, 0, lang);
    // Escape and a click outside the panel close it too.
    p.window.__ovKeys();
    p.document.querySelector('.ovd-keys [role="dialog"]').dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(p.document.querySelectorAll('.ovd-keys').length, 0, lang);
    p.window.__ovKeys();
    p.document.querySelector('.ovd-keys').click();
    assert.equal(p.document.querySelectorAll('.ovd-keys').length, 0, lang);
    p.close();
  }
});
