import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './harness.mjs';

// The generated minimum-font sheet, the second of the script's two.
const small = (doc) => doc.querySelectorAll('html>style')[1];

test('table cells are classed by the length of their text', async () => {
  const lens = [0, 24, 25, 48, 49];
  const p = await load({ html: `<table><tr>${lens.map((n) => `<td>  ${'x'.repeat(n)}  </td>`).join('')}</tr></table>` });
  await p.settle();
  const got = [...p.document.querySelectorAll('td')].map((td) => td.getAttribute('data-ovd-t'));
  assert.deepEqual(got, ['s', 's', 'm', 'm', 'l']);
  p.close();
});

test('small fonts of the page are re-emitted at 11px, inside their media and supports blocks', async () => {
  const sheet = `
    .a{font-size:10px} .b{font-size:6px} .c{font-size:11px} .d{font-size:0.625rem} .e{font-size:7px}
    .f{font-size:10.5px;color:red} .g{font-size:12px}
    @media (max-width: 600px){ .m{font-size:9px} .n{font-size:14px} }
    @supports (display:grid){ .s{font-size:8px} }`;
  const p = await load({ html: `<style>${sheet}</style><main><h1>x</h1></main>` });
  await p.settle();
  assert.equal(
    small(p.document).textContent,
    '.a{font-size:11px}.d{font-size:11px}.e{font-size:11px}.f{font-size:11px}' +
      '@media (max-width: 600px){.m{font-size:11px}}@supports (display:grid){.s{font-size:11px}}'
  );
  // A sheet added later is read at the next pass.
  const extra = p.document.createElement('style');
  extra.textContent = '.late{font-size:9.5px}';
  p.document.head.appendChild(extra);
  await p.settle();
  assert.match(small(p.document).textContent, /\.late\{font-size:11px\}$/);
  p.close();
});

test("the script's sheets stay after the page's, so its rules win at equal specificity", async () => {
  const p = await load({ html: '<style>.hint{font-size:10px}</style><main><h1>x</h1><p class="hint">h</p></main>' });
  const mine = [...p.document.querySelectorAll('html>style')];
  // In document order, which is the order of the cascade.
  const lastTwo = () =>
    [...p.document.querySelectorAll('style, link[rel=stylesheet]')].slice(-2).map((e) => mine.indexOf(e));
  // Where an engine that runs the script once the root exists leaves them: before the <head>
  // that the parser adds.
  p.document.documentElement.prepend(...mine);
  p.document.dispatchEvent(new p.window.Event('DOMContentLoaded', { bubbles: true }));
  assert.deepEqual(lastTwo(), [0, 1], 'once the document is parsed');
  // Sheets the page adds later, in its head or after its body.
  const late = p.document.createElement('style');
  late.textContent = '.hint{font-size:9px}';
  p.document.head.appendChild(late);
  const after = p.document.createElement('style');
  p.document.documentElement.appendChild(after);
  await p.settle();
  assert.deepEqual(lastTwo(), [0, 1], 'at the next report');
  assert.equal(mine[1].textContent, '.hint{font-size:11px}.hint{font-size:11px}');
  p.close();
});

test("the page's theme group and language list are marked hidden; a form's list is left alone", async () => {
  const html = `
    <header>
      <div role="group" aria-label="Thème" id="th"><button>Clair</button><button>Sombre</button></div>
      <div role="group" aria-label="Tema" id="one"><button>Claro</button></div>
      <label id="pill"><select id="s1"><option value="fr">FR</option><option value="en">EN</option><option value="pt">PT</option></select><svg></svg></label>
      <div id="cap"><span>Langue</span><select id="s2"><option value="pt">PT</option><option value="fr">FR</option><option value="en">EN</option></select></div>
    </header>
    <form><select id="s3"><option value="fr">FR</option><option value="en">EN</option><option value="pt">PT</option></select></form>
    <main><h1>x</h1></main>`;
  const p = await load({ html });
  await p.settle();
  const hidden = [...p.document.querySelectorAll('[data-ov-hide]')].map((e) => e.id);
  assert.deepEqual(hidden, ['th', 'pill', 's2']);

  // Controls the page's framework renders later are hidden by the document observer, before the
  // next report: the lists it searches follow the document.
  const late = p.document.createElement('div');
  late.innerHTML =
    '<div role="group" aria-label="Theme" id="th2"><span><button>Light</button></span><span><button>Dark</button></span></div>' +
    '<select id="s4"><option value="en">EN</option><option value="pt">PT</option><option value="fr">FR</option></select>';
  p.document.body.appendChild(late);
  await Promise.resolve();
  assert.deepEqual(
    ['th2', 's4'].map((id) => p.document.getElementById(id).hasAttribute('data-ov-hide')),
    [true, true]
  );
  p.close();
});

test('a theme group whose buttons sit in inner labelled groups is hidden and takes the frame\'s theme', async () => {
  const inner = (label, buttons, id = '') =>
    `<div role="group" aria-label="${label}" id="${id}">${buttons.map((b) => `<button>${b}</button>`).join('')}</div>`;
  for (const [what, body, hidden] of [
    ['one inner group per button', inner('Clair', ['Clair']) + inner('Sombre', ['Sombre']) + inner('Auto', ['Auto']), ['th']],
    ['one inner group for all', inner('Choix', ['Clair', 'Sombre', 'Auto']), ['th']],
    ['inner groups named after the theme', inner('Thème clair', ['Clair']) + `<span>${inner('Thème sombre', ['Sombre'])}</span><button>Auto</button>`, ['th']],
    // Both are theme groups; the outer one, first in the document, has every button.
    ['a theme group in a theme group', inner('Thème fixe', ['Clair', 'Sombre'], 'fixed') + '<button>Auto</button>', ['th', 'fixed']],
  ]) {
    const p = await load({ html: `<header><div role="group" aria-label="Thème" id="th">${body}</div></header><main><h1>x</h1></main>` });
    await p.settle();
    const { document: d, window: w } = p;
    assert.deepEqual([...d.querySelectorAll('[data-ov-hide]')].map((e) => e.id), hidden, what);
    const clicked = [];
    d.querySelectorAll('button').forEach((b) => b.addEventListener('click', () => clicked.push(b.textContent)));
    w.__ovApply({ theme: 'system' });
    assert.deepEqual(clicked, ['Auto'], what);
    p.close();
  }
});

test('compact display shrinks the spacing utilities of vex and lun main areas', async () => {
  const html = '<main class="p-6"><div class="p-4" id="a"></div><div class="gap-8" id="b"></div></main><div class="p-4" id="out"></div>';
  for (const [cookies, a, b, main] of [
    [['ov_desk_dense=1'], '0.75rem', '1.5rem', '1.125rem'],
    [[], '', '', ''],
  ]) {
    const p = await load({ html, cookies });
    const cs = (id) => p.window.getComputedStyle(id === 'main' ? p.document.querySelector('main') : p.document.getElementById(id));
    assert.deepEqual(
      [cs('a').paddingTop, cs('b').gap, cs('main').paddingLeft, cs('out').paddingTop],
      [a, b, main, ''],
      String(cookies)
    );
    p.close();
  }
});

// A table with a head, and the boxes the layout would give it (jsdom has no layout).
function tablePage({ height, wrapper = '', width = 800, wrapWidth = 1000, dialog = false }) {
  const table = '<table id="t"><thead><tr><th>Nom</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>';
  let inner = wrapper ? `<div id="w" style="${wrapper}">${table}</div>` : table;
  if (dialog) inner = `<div role="dialog">${inner}</div>`;
  return {
    html: `<header id="bar" style="position:sticky;top:0">VEX</header><main>${inner}</main>`,
    layout(d) {
      const t = d.getElementById('t');
      t.getBoundingClientRect = () => ({ top: 100, left: 20, width, height, bottom: 100 + height, right: 20 + width });
      const w = d.getElementById('w');
      if (w) Object.defineProperty(w, 'clientWidth', { value: wrapWidth });
      d.getElementById('bar').getBoundingClientRect = () => ({ top: 0, bottom: 56, height: 56, left: 0, right: 1024 });
      d.elementsFromPoint = () => [d.getElementById('bar'), d.body, d.documentElement];
    },
  };
}

test('a table taller than the window keeps its header under the sticky top bar, or inside its scroller', async () => {
  const H = 768;
  for (const [name, opts, expect] of [
    ['half a window high', { height: 0.5 * H }, { stick: false }],
    ['taller than the window', { height: 2 * H }, { stick: true, top: '56px', cls: null }],
    ['in a dialog', { height: 2 * H, dialog: true }, { stick: false }],
    [
      'in a clipping container wider than it',
      { height: 2 * H, wrapper: 'overflow-x:auto', wrapWidth: 1000 },
      { stick: true, top: '56px', cls: 'ovd-unclip' },
    ],
    [
      'in a container narrower than the table',
      { height: 2 * H, wrapper: 'overflow-x:auto', width: 1400, wrapWidth: 900 },
      { stick: true, top: '0px', cls: 'ovd-scroll' },
    ],
  ]) {
    const page = tablePage(opts);
    const p = await load({ html: page.html });
    page.layout(p.document);
    await p.settle();
    const t = p.document.getElementById('t');
    const w = p.document.getElementById('w');
    const got = { stick: t.hasAttribute('data-ov-stick') };
    if (got.stick) {
      got.top = t.style.getPropertyValue('--ov-top');
      got.cls = w ? w.className || null : null;
    }
    assert.deepEqual(got, expect, name);
    if (got.stick) {
      // The table shrinks: the header lets go, the container gets its own overflow back.
      t.getBoundingClientRect = () => ({ top: 100, left: 20, width: 800, height: 100, bottom: 200, right: 820 });
      p.window.__ovReport();
      assert.equal(t.hasAttribute('data-ov-stick'), false, name);
      if (w) assert.equal(w.className, '', name);
    }
    p.close();
  }
});

test("the sticky header takes the page's own colours, a translucent one as a tint over the opaque", async () => {
  const html =
    '<main><div style="background-color: rgb(250, 250, 250)"><table id="t" style="background-color: rgba(0, 0, 0, 0)">' +
    '<thead style="background-color: rgba(37, 99, 235, 0.1)"><tr><th>Nom</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table></div></main>';
  const p = await load({ html });
  p.document.getElementById('t').getBoundingClientRect = () => ({ top: 0, left: 0, width: 500, height: 2000, bottom: 2000, right: 500 });
  await p.settle();
  const st = p.document.getElementById('t').style;
  assert.deepEqual(
    [st.getPropertyValue('--ov-thbg'), st.getPropertyValue('--ov-tint')],
    ['rgb(250, 250, 250)', 'rgba(37, 99, 235, 0.1)']
  );
  p.close();
});

// The vex sidebar: groups of a title and a list of items, each item one link with an icon.
const VEX_SIDE = `
  <div class="h-screen"><div><aside class="w-64"><a class="brand" href="/" aria-label="VEX">VEX</a><nav>
    <div class="nav-group"><p class="nav-title">Général</p><ul>
      <li><a class="nav-link" href="/dashboard"><svg class="h-4 w-4" width="16" height="16" stroke-width="1.75"></svg><span class="lbl">Tableau</span></a></li>
      <li><a class="nav-link" href="/projects" aria-current="page"><svg class="h-4 w-4" width="16" height="16" stroke-width="1.75"></svg><span class="lbl">Projets</span></a></li>
    </ul></div>
    <div class="nav-group"><p class="nav-title">Outils</p><ul>
      <li><a class="nav-link" href="/live"><svg class="h-4 w-4"></svg><span class="lbl">Direct</span></a></li>
    </ul></div>
  </nav></aside></div><main><h1>Projets</h1></main></div>`;

const entry = (path, t, s = 'vex') => ({ u: `https://${s}.orvane.test${path}`, t, s });

async function sidePage({ fiber = true, url = 'https://vex.orvane.test/projects/' } = {}) {
  const p = await load({ url, html: VEX_SIDE });
  if (fiber) p.document.querySelector('aside nav')['__reactFiber$x1'] = { tag: 5 };
  return p;
}

const sideGroups = (p) =>
  [...p.document.querySelectorAll('.ovd-side')].map((g) => ({
    title: g.querySelector('.nav-title').textContent,
    items: [...g.querySelectorAll('li>a')].map((a) => [a.getAttribute('href').replace('https://vex.orvane.test', ''), a.textContent]),
  }));

test("favourites and recents of the space join the page's sidebar in the look of its groups", async () => {
  const p = await sidePage();
  const favs = [entry('/a', 'A'), entry('/b', 'B', 'lun'), ...[1, 2, 3, 4, 5, 6, 7].map((i) => entry('/f' + i, 'F' + i))];
  const recents = [
    // The current page, with and without the trailing slash of its address.
    entry('/projects', 'Projets'),
    entry('/projects/', 'Projets'),
    entry('/a', 'A'), // also a favourite
    entry('/r0', 'R0', 'tors'),
    ...[1, 2, 3, 4, 5, 6, 7].map((i) => entry('/r' + i + '/', 'R' + i)),
  ];
  p.window.__ovSide({ favs, recents });
  await p.settle();
  assert.deepEqual(sideGroups(p), [
    { title: 'Favoris', items: [['/a', 'A'], ['/f1', 'F1'], ['/f2', 'F2'], ['/f3', 'F3'], ['/f4', 'F4'], ['/f5', 'F5']] },
    { title: 'Récents', items: [['/r1/', 'R1'], ['/r2/', 'R2'], ['/r3/', 'R3'], ['/r4/', 'R4'], ['/r5/', 'R5']] },
  ]);
  const a = p.document.querySelector('.ovd-side li>a');
  assert.deepEqual(
    [a.className, a.title, a.hasAttribute('aria-current'), a.querySelector('span').className],
    ['nav-link', 'A', false, 'lbl']
  );
  const svg = a.querySelector('svg');
  assert.deepEqual(
    ['class', 'width', 'stroke-width', 'viewBox', 'aria-hidden'].map((k) => svg.getAttribute(k)),
    ['h-4 w-4', '16', '1.75', '0 0 24 24', 'true']
  );
  // Not reported as the page's own menu links.
  assert.ok(!p.states().some((s) => (s.nav || []).some((l) => l.u.endsWith('/f1'))));

  // The same lists again leave the groups in place; an emptied list removes them.
  const first = p.document.querySelector('.ovd-side');
  p.window.__ovSide({ favs, recents });
  await p.settle();
  assert.equal(p.document.querySelector('.ovd-side'), first);
  p.window.__ovSide({ favs: [], recents: [entry('/projects', 'Projets')] });
  await p.settle();
  assert.deepEqual(sideGroups(p), []);
  p.close();
});

test('the side groups wait for the framework, and stay out of the pane and other spaces', async () => {
  const data = { favs: [entry('/a', 'A')], recents: [] };
  for (const [name, opts, flags, expect] of [
    ['framework not there yet', { fiber: false }, {}, 0],
    ['detail pane', {}, { __ovPane: true }, 0],
    ['content page', {}, {}, 1],
  ]) {
    const p = await load({ url: 'https://vex.orvane.test/projects', html: VEX_SIDE, flags });
    if (opts.fiber !== false) p.document.querySelector('aside nav')['__reactFiber$x1'] = {};
    p.window.__ovSide(data);
    await p.settle();
    assert.equal(p.document.querySelectorAll('.ovd-side').length, expect, name);
    p.close();
  }
});

test('a failing enhancement step stops neither the other steps nor the report', async () => {
  const p = await load({ html: '<main><h1>Projets</h1><table><tr><td>a</td></tr></table></main>' });
  Object.defineProperty(p.document, 'styleSheets', {
    get() {
      throw new Error('unreadable');
    },
  });
  await p.settle();
  assert.equal(p.document.querySelector('td').getAttribute('data-ovd-t'), 's');
  assert.equal(p.states().length, 1);
  p.close();
});
