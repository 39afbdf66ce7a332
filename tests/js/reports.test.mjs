import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './harness.mjs';

const MENU = `
  <nav>
    <a href="/">Accueil</a>
    <a href="/projects">  Projets
      actifs </a>
    <a href="/projects/">Projets (bis)</a>
    <a href="/projects/archive">Archives</a>
    <a href="/team#top">Équipe</a>
    <a href="https://lun.orvane.test/projects">Lun</a>
    <a href="/" aria-label="Orvane">Logo</a>
    <a href="/hidden" hidden>Caché</a>
    <a href="/empty">   </a>
  </nav>
  <aside hidden><a href="/settings">Réglages</a></aside>
  <main><h1 hidden>Hors champ</h1><h1>Archive 2024</h1></main>`;

const NAV = [
  { t: 'Accueil', u: 'https://vex.orvane.test/' },
  { t: 'Projets actifs', u: 'https://vex.orvane.test/projects' },
  { t: 'Projets (bis)', u: 'https://vex.orvane.test/projects/' },
  { t: 'Archives', u: 'https://vex.orvane.test/projects/archive' },
];

test('the first report of a content page carries every key', async () => {
  const url = 'https://vex.orvane.test/projects/archive/2024';
  for (const [name, cookies, expect] of [
    ['no cookies', [], { paneMode: true, dense: false, side: true, theme: 'system', nav: NAV }],
    [
      'settings off, dark theme',
      ['ov_desk_pane=0', 'ov_desk_dense=1', 'ov_desk_side=0', 'ov_theme=dark'],
      // With the page's sidebar hidden, its links still count.
      {
        paneMode: false,
        dense: true,
        side: false,
        theme: 'dark',
        nav: [...NAV, { t: 'Réglages', u: 'https://vex.orvane.test/settings' }],
      },
    ],
  ]) {
    const p = await load({ url, html: MENU, cookies });
    await p.settle();
    assert.deepEqual(
      p.states(),
      [
        {
          href: url,
          page: 'Archives',
          title: 'Archive 2024',
          lang: 'fr',
          dark: false,
          acts: { new: null, export: null, import: null, accept: '' },
          ...expect,
        },
      ],
      name
    );
    const cls = p.document.documentElement.classList;
    assert.deepEqual(
      [cls.contains('ov-h-vex'), cls.contains('ov-dense'), cls.contains('ovd-noside'), cls.contains('ov-pane')],
      [true, expect.dense, !expect.side, false],
      name
    );
    p.close();
  }
});

test('the title falls back to the section name, then the document title; the pane sends the title only', async () => {
  const html = '<nav><a href="/projects">Projets</a></nav><main><p>x</p></main>';
  const pick = ({ title, page }) => ({ title, page });
  for (const [name, opts, expect] of [
    ['content page', {}, pick({ title: 'Projets', page: 'Projets' })],
    ['no section', { url: 'https://vex.orvane.test/billing' }, pick({ title: 'Orvane', page: '' })],
    ['detail pane', { flags: { __ovPane: true } }, { title: 'Orvane' }],
    ['page window', { flags: { __ovSolo: true } }, { title: 'Orvane' }],
  ]) {
    const p = await load({ html, ...opts });
    await p.settle();
    const [s] = p.states();
    assert.deepEqual('page' in expect ? pick(s) : s, expect, name);
    assert.equal(p.document.documentElement.classList.contains('ov-pane'), name === 'detail pane', name);
    p.close();
  }
});

test('only changed keys go out; __ovReport sends everything again at once', async () => {
  const p = await load({ url: 'https://vex.orvane.test/projects/archive', html: MENU });
  await p.settle();
  const first = p.states()[0];

  // Changes that touch no reported value send nothing.
  let n = p.calls.length;
  p.document.querySelector('main').append(p.document.createElement('div'));
  p.window.dispatchEvent(new p.window.Event('resize'));
  await p.settle();
  assert.deepEqual(p.states(n), []);

  p.document.querySelectorAll('h1')[1].textContent = 'Archive 2025';
  await p.settle();
  assert.deepEqual(p.states(n), [{ title: 'Archive 2025' }]);

  n = p.calls.length;
  p.window.history.pushState(null, '', '?tab=2');
  await p.settle();
  assert.deepEqual(p.states(n), [{ href: 'https://vex.orvane.test/projects/archive?tab=2' }]);

  n = p.calls.length;
  p.window.__ovReport();
  assert.deepEqual(p.states(n), [
    { ...first, href: 'https://vex.orvane.test/projects/archive?tab=2', title: 'Archive 2025' },
  ]);
  p.close();
});

test('a burst of changes gives one ov_state per 250 ms, and a settled page stays quiet', async () => {
  const p = await load({ html: '<main><h1>0</h1></main>' });
  await p.settle();
  const n = p.calls.length;
  const h1 = p.document.querySelector('h1');
  for (let i = 1; i <= 50; i++) {
    h1.textContent = String(i);
    h1.classList.toggle('busy');
    await p.clock.tick(20);
  }
  await p.settle();
  const sent = p.calls.slice(n).filter((c) => c.name === 'ov_state');
  assert.ok(sent.length >= 3 && sent.length <= 5, `${sent.length} reports`);
  for (let i = 1; i < sent.length; i++) assert.ok(sent[i].at - sent[i - 1].at >= 250);
  assert.deepEqual(sent.at(-1).args.s, { title: '50' });

  // Nothing the script writes wakes its own observer again.
  await p.clock.tick(10_000);
  assert.equal(p.calls.length, n + sent.length);
  assert.equal(p.clock.pending(), 0);
  p.close();
});

test('__ovApply sets the look through the page and the cookies, and the next report follows', async () => {
  const html = `
    <div role="group" aria-label="Thème"><button>Clair</button><button>Sombre</button><button>Auto</button></div>
    <select><option value="fr">FR</option><option value="en">EN</option><option value="pt">PT</option></select>
    <form><select><option value="fr"></option><option value="en"></option><option value="pt"></option></select></form>
    <main><h1>Projets</h1></main>`;
  const p = await load({ html });
  await p.settle();
  const { document: d, window: w } = p;
  const clicked = [];
  d.querySelectorAll('button').forEach((b) => b.addEventListener('click', () => clicked.push(b.textContent)));
  const changed = [];
  d.addEventListener('change', (e) => changed.push(e.target.closest('form') ? 'form' : e.target.value));

  const n = p.calls.length;
  w.__ovApply({ theme: 'dark', lang: 'en', dense: true, pane: null, side: false });
  assert.deepEqual(clicked, ['Sombre']);
  assert.deepEqual(changed, ['en']);
  assert.equal(w.sessionStorage.getItem('ov_desk_lang'), 'en');
  assert.match(d.cookie, /(^|; )ov_desk_lang=en(;|$)/);
  assert.match(d.cookie, /(^|; )ov_desk_dense=1(;|$)/);
  assert.match(d.cookie, /(^|; )ov_desk_side=0(;|$)/);
  assert.doesNotMatch(d.cookie, /ov_desk_pane/);
  assert.ok(d.documentElement.classList.contains('ov-dense'));
  assert.ok(d.documentElement.classList.contains('ovd-noside'));
  await p.settle();
  assert.deepEqual(p.states(n), [{ dense: true, side: false }]);

  w.__ovApply({ pane: false });
  await p.settle();
  assert.deepEqual(p.states(n).at(-1), { paneMode: false });
  p.close();
});

test('the language chosen in the settings is handed to the portal once per change', async () => {
  for (const [session, expect] of [
    [{ ov_desk_lang: 'fr', ov_lang_synced: '1' }, { lang: 'pt', synced: null }],
    [{ ov_desk_lang: 'pt', ov_lang_synced: '1' }, { lang: 'pt', synced: '1' }],
    [{}, { lang: 'pt', synced: null }],
  ]) {
    const p = await load({ cookies: ['ov_desk_lang=pt'], session });
    const s = p.window.sessionStorage;
    assert.deepEqual({ lang: s.getItem('ov_desk_lang'), synced: s.getItem('ov_lang_synced') }, expect);
    p.close();
  }
});

test('the detail pane reports its focus every time', async () => {
  const p = await load({ flags: { __ovPane: true } });
  await p.settle();
  const n = p.calls.length;
  for (const type of ['focus', 'blur', 'focus', 'focus']) p.window.dispatchEvent(new p.window.FocusEvent(type));
  await p.clock.tick(0);
  assert.deepEqual(p.states(n), [{ foc: true }, { foc: false }, { foc: true }, { foc: true }]);
  p.close();
});
