import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const VEX = 'https://vex.orvane.test';
const LUN = 'https://lun.orvane.test';

const STATE = {
  lang: 'fr',
  space: 'vex',
  favs: [
    { u: `${VEX}/alpha`, t: 'Alpha', s: 'vex' },
    { u: `${LUN}/budget`, t: 'Budget 2026', s: 'lun' },
    { u: `${VEX}/devis`, t: 'Devis', s: 'vex' },
  ],
  recents: [
    { u: `${VEX}/rapport`, t: 'Rapport', s: 'vex' },
    { u: `${VEX}/alpha`, t: 'Alpha', s: 'vex' },
    { u: `${LUN}/carte`, t: 'Carte', s: 'lun' },
  ],
  navs: {
    vex: [
      { t: 'Équipe', u: `${VEX}/equipe` },
      { t: 'Factures', u: `${VEX}/factures` },
    ],
    lun: [{ t: 'Parcelles', u: `${LUN}/parcelles` }],
  },
  data: [{ t: 'Projet Vexin', s: 'vex', u: `${VEX}/p/1` }],
};

const palette = (state = STATE, options = {}) =>
  loadPage('palette.html', { answer: (name) => (name === 'ov_hello' ? state : null), ...options });

// The rows shown: label, then " · " and the detail when there is one.
const rows = (p) =>
  [...p.document.querySelectorAll('#list [role="option"]')].map((li) =>
    [...li.querySelectorAll('span')].map((s) => s.textContent).join(' · ')
  );
const heads = (p) => [...p.document.querySelectorAll('#list .head')].map((li) => li.textContent);
const selected = (p) => {
  const li = p.document.querySelector('#list [aria-selected="true"]');
  return li && li.querySelector('.label').textContent;
};

async function type(p, text) {
  const q = p.$('#q');
  q.value = text;
  q.dispatchEvent(new p.window.Event('input'));
}
function key(p, k) {
  p.$('#q').dispatchEvent(new p.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
}

test('search: folding, scoring, order, de-duplication', async () => {
  const many = {
    lang: 'fr',
    favs: Array.from({ length: 5 }, (_, i) => ({ u: `${VEX}/f${i}`, t: `Note favorite ${i}`, s: 'vex' })),
    recents: Array.from({ length: 35 }, (_, i) => ({ u: `${VEX}/r${i}`, t: `Note ${i}`, s: 'vex' })),
  };
  const cases = [
    // Accents folded both ways; a label that starts with the word comes first.
    { state: STATE, q: 'reglages', rows: ['Réglages · Commande'] },
    { state: STATE, q: 'EQUIPE', rows: ['Équipe · VEX'] },
    { state: STATE, q: '  équipe  vex ', rows: ['Équipe · VEX'] },
    // The word starts a word of the space's label (2), favourites of the space (1), then the
    // rest in row order: recents, sections, projects; "Alpha" is both favourite and recent.
    {
      state: STATE,
      q: 'vex',
      rows: [
        'Orvane VEX',
        'Projet Vexin · VEX',
        'Alpha · VEX',
        'Devis · VEX',
        'Rapport · VEX',
        'Équipe · VEX',
        'Factures · VEX',
      ],
    },
    { state: STATE, q: 'alpha', rows: ['Alpha · VEX'] },
    // Every word must be found, in the label or the detail.
    { state: STATE, q: 'lun budget', rows: ['Budget 2026 · Lun'] },
    { state: STATE, q: 'zzz', rows: [] },
    // 40 matches: the 30 best, favourites (7) before the recents (6).
    {
      state: many,
      q: 'note',
      rows: [
        ...many.favs.map((f) => `${f.t} · VEX`),
        ...many.recents.slice(0, 25).map((r) => `${r.t} · VEX`),
      ],
    },
  ];
  for (const c of cases) {
    const p = await palette(c.state);
    await type(p, c.q);
    assert.deepEqual(rows(p), c.rows, c.q);
    assert.deepEqual(heads(p), [], 'no headers while searching');
    assert.equal(p.$('#list .none') !== null, c.rows.length === 0, c.q);
    if (c.rows.length) assert.equal(selected(p), c.rows[0].split(' · ')[0]);
    p.close();
  }
});

test('browsing: the start of each list, the open space sections only', async () => {
  const favs = Array.from({ length: 10 }, (_, i) => ({ u: `${VEX}/f${i}`, t: `F${i}`, s: 'vex' }));
  const recents = Array.from({ length: 9 }, (_, i) => ({ u: `${LUN}/r${i}`, t: `R${i}`, s: 'lun' }));
  const sections = Array.from({ length: 12 }, (_, i) => ({ t: `S${i}`, u: `${VEX}/s${i}` }));
  const state = { lang: 'en', space: 'vex', favs, recents, navs: { vex: sections, lun: [{ t: 'L', u: `${LUN}/l` }] }, data: [{ t: 'P', s: 'vex', u: `${VEX}/p` }] };

  let p = await palette(state);
  assert.deepEqual(heads(p), ['Favourites', 'Recent', 'Spaces', 'Sections']);
  assert.deepEqual(rows(p), [
    ...['F0', 'F1', 'F2', 'F3', 'F4'].map((t) => `${t} · VEX`),
    ...['R0', 'R1', 'R2', 'R3', 'R4', 'R5'].map((t) => `${t} · Lun`),
    'Home',
    'Orvane VEX',
    'Orvane Lun',
    'Orvane TORS',
    ...['S0', 'S1', 'S2', 'S3', 'S4', 'S5', 'S6', 'S7'].map((t) => `${t} · VEX`),
  ]);
  assert.equal(p.$('#q').placeholder, 'Search for a project, a page or a command');
  assert.equal(p.document.title, 'Search');
  assert.equal(p.$('#foot').textContent, '↑↓ chooseEnter openEsc close');
  // Icons: the favourite's star, the space's logo.
  assert.equal(p.$('#o0 svg path').getAttribute('d').startsWith('m8 1.8'), true);
  assert.equal(p.$('#o12 img').getAttribute('src'), 'icon-vex.svg');
  p.close();

  for (const space of ['home', '', undefined]) {
    p = await palette({ ...state, space });
    assert.deepEqual(heads(p), ['Favourites', 'Recent', 'Spaces'], String(space));
    p.close();
  }
});

test('keys, pointer and ovOpen', async () => {
  const p = await palette();
  await type(p, 'vex');
  const ids = () => p.go();

  key(p, 'ArrowDown');
  assert.equal(selected(p), 'Projet Vexin');
  assert.equal(p.$('#q').getAttribute('aria-activedescendant'), 'o1');
  key(p, 'Enter');
  key(p, 'ArrowUp');
  key(p, 'ArrowUp');
  assert.equal(selected(p), 'Factures', 'Up wraps to the last row');
  key(p, 'ArrowDown');
  assert.equal(selected(p), 'Orvane VEX', 'Down wraps to the first row');
  key(p, 'Enter');
  key(p, 'Escape');
  await p.clock.tick(0);
  assert.deepEqual(ids(), [`url:${VEX}/p/1`, 'vex', 'close']);

  // The pointer marks the row; a press keeps the focus in the field; a click opens it.
  const row = p.$('#o3');
  row.dispatchEvent(new p.window.MouseEvent('mousemove', { bubbles: true }));
  assert.equal(selected(p), 'Devis');
  const press = new p.window.MouseEvent('mousedown', { bubbles: true, cancelable: true });
  row.dispatchEvent(press);
  assert.equal(press.defaultPrevented, true);
  row.querySelector('.label').dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
  await p.clock.tick(0);
  assert.deepEqual(ids().slice(3), [`url:${VEX}/devis`]);

  // Nothing to choose: Enter sends nothing, the arrows do nothing.
  await type(p, 'zzz');
  key(p, 'ArrowDown');
  key(p, 'Enter');
  await p.clock.tick(0);
  assert.equal(ids().length, 4);

  // A shrinking list keeps the selection on its last row; typing selects the first.
  await type(p, 'vex');
  key(p, 'ArrowUp');
  await p.patch({ navs: {} });
  assert.equal(selected(p), 'Rapport');
  await type(p, 'vex ');
  assert.equal(selected(p), 'Orvane VEX');

  // ovOpen starts afresh and focuses the field.
  p.$('#q').blur();
  p.window.ovOpen();
  assert.equal(p.$('#q').value, '');
  assert.equal(p.document.activeElement, p.$('#q'));
  assert.equal(selected(p), 'Alpha');
  p.close();
});

test('the state follows the patches; page text stays text', async () => {
  const trap = '<img src=x onerror="window.hit=1">';
  const p = await palette({ lang: 'de', favs: [{ u: `${VEX}/x`, t: trap, s: '<b>' }] });
  assert.equal(p.document.documentElement.lang, 'fr');
  assert.equal(heads(p)[0], 'Favoris');
  assert.deepEqual(rows(p)[0], trap, 'no detail for an unknown space');
  assert.equal(p.document.querySelectorAll('#list img').length, 4, 'the space logos only');
  assert.equal(p.window.hit, undefined);

  await p.patch({ lang: 'pt', favs: 'broken', dark: true });
  assert.deepEqual(heads(p), ['Espaços']);
  assert.equal(p.document.documentElement.classList.contains('dark'), true);
  await p.patch({ dark: null });
  assert.equal(p.document.documentElement.classList.contains('dark'), false, 'the system look');
  p.close();
});

test('without an answer to ov_hello the page stays on its defaults', async () => {
  const p = await loadPage('palette.html', {
    answer: () => {
      throw new Error('refused');
    },
  });
  assert.deepEqual(heads(p), ['Espaces']);
  assert.deepEqual(rows(p), ['Accueil', 'Orvane VEX', 'Orvane Lun', 'Orvane TORS']);
  p.close();
});
