import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const HREF = 'https://vex.orvane.test/projects';
const STATE = {
  v: '1.14.2',
  os: 'linux',
  lang: 'fr',
  space: 'vex',
  href: HREF,
  page: 'Projets',
  favs: [{ u: 'https://vex.orvane.test/other', t: 'Autre', s: 'vex' }, { u: HREF, t: 'Projets', s: 'vex' }],
  unread: 12,
  zoom: 100,
  acts: { new: 'Nouveau projet', import: null, export: '', accept: '' },
  usage: { key: 'storageGb', used: 1_500_000_000, limit: 2_000_000_000, unit: 'bytes', p: 0.75 },
  pane: null,
};

const chrome = (state = STATE, options = {}) =>
  loadPage('chrome.html', { answer: (name) => (name === 'ov_hello' ? state : null), ...options });

// Text as shown, with the locale's no-break spaces as plain ones.
const shown = (el) => (el.hidden ? null : el.textContent.replace(/\s/g, ' '));

test('render draws the frame from the state map', async () => {
  const p = await chrome();
  const { $ } = p;
  assert.equal(p.document.documentElement.lang, 'fr');

  // The rail marks the shown space only.
  const marked = [...p.document.querySelectorAll('#rail [aria-current]')].map((b) => b.dataset.go);
  assert.deepEqual(marked, ['vex']);
  assert.equal($('#rail [data-go="home"]').textContent, 'Accueil');
  assert.equal($('#rail [data-go="lun"]').title, 'Orvane Lun');

  // Toolbar.
  assert.deepEqual([shown($('#crumbName')), shown($('#crumbSep')), shown($('#crumbPage'))], ['Orvane VEX', '›', 'Projets']);
  assert.equal($('#crumbIcon').getAttribute('src'), 'icon-vex.svg');
  assert.equal($('#badge').textContent, '9+');
  assert.equal($('#bell').title, 'Notifications · 12 non lue(s)');
  assert.equal($('#star').disabled, false);
  assert.equal($('#star').getAttribute('aria-pressed'), 'true');
  assert.equal($('#star').title, 'Retirer des favoris (Ctrl+D)');
  assert.equal($('#paneMode').getAttribute('aria-pressed'), 'true');
  assert.deepEqual(['#actNew', '#actImport', '#actExport'].map((s) => !$(s).hidden), [true, false, false]);
  assert.equal($('#actNew').title, 'Nouveau projet (Ctrl+N)');
  assert.equal($('#search').title, 'Rechercher ou aller à… (Ctrl+K)');

  // Status bar.
  assert.equal(shown($('#zoom')), null, 'no zoom label at 100');
  assert.equal(shown($('#usage')), 'Forfait · Stockage 1,5 Go / 2 Go');
  assert.equal($('#usage').className, '');
  assert.equal(shown($('#ver')), 'v1.14.2');
  assert.equal(shown($('#lang')), 'Français');
  assert.equal(shown($('#upd')), null);

  // Patches replace the keys they hold.
  await p.patch({ zoom: 110, unread: 3, paneMode: false, acts: { import: 'Importer' } });
  assert.equal(shown($('#zoom')), '110 %');
  assert.equal($('#badge').textContent, '3');
  assert.equal($('#paneMode').getAttribute('aria-pressed'), 'false');
  assert.equal($('#paneMode').title, 'Volet de détail désactivé : les fiches s’ouvrent en pleine page');
  assert.deepEqual(['#actNew', '#actImport', '#actExport'].map((s) => !$(s).hidden), [false, true, false]);
  assert.equal($('#actImport').title, 'Importer…');

  for (const [p_, cls] of [[0.85, 'warn'], [1, 'full'], [0.5, '']]) {
    await p.patch({ usage: { ...STATE.usage, p: p_ } });
    assert.equal($('#usage').className, cls, `usage at ${p_}`);
  }
  await p.patch({ usage: { key: 'custom', used: 1234, limit: 5000, unit: 'count', p: 0.2 } });
  assert.equal(shown($('#usage')), 'Forfait · custom 1 234 / 5 000');

  await p.patch({ unread: 0, zoom: 0, href: '', space: 'home', page: '' });
  assert.equal(shown($('#badge')), null);
  assert.equal(shown($('#zoom')), null);
  assert.equal($('#star').disabled, true);
  assert.equal(shown($('#usage')), null, 'no usage in the home space');
  assert.deepEqual([shown($('#crumbName')), shown($('#crumbSep'))], ['Accueil', null]);
  assert.deepEqual([...p.document.querySelectorAll('#rail [aria-current]')].map((b) => b.dataset.go), ['home']);

  await p.patch({ space: '' });
  assert.deepEqual([shown($('#crumbName')), $('#crumbIcon').getAttribute('src')], ['Orvane', 'icon-home.svg']);
  p.close();
});

test('language: the state first, then the browser, French otherwise', async () => {
  const usage = { key: 'storageGb', used: 1_500_000_000, limit: 2_000_000_000, unit: 'bytes', p: 0.75 };
  for (const [lang, browser, expect, text] of [
    ['fr', 'en-US', 'fr', 'Forfait · Stockage 1,5 Go / 2 Go'],
    ['pt', 'fr-FR', 'pt', 'Plano · Armazenamento 1,5 GB / 2 GB'],
    ['en', 'fr-FR', 'en', 'Plan · Storage 1.5 GB / 2 GB'],
    ['de', 'en-GB', 'fr', 'Forfait · Stockage 1,5 Go / 2 Go'],
    ['', 'en-US', 'en', 'Plan · Storage 1.5 GB / 2 GB'],
    [undefined, 'es-ES', 'fr', 'Forfait · Stockage 1,5 Go / 2 Go'],
  ]) {
    const p = await chrome({ lang, space: 'lun', usage, zoom: 110 }, { language: browser });
    const name = `${lang} with a ${browser} browser`;
    assert.equal(p.document.documentElement.lang, expect, name);
    assert.equal(shown(p.$('#usage')), text, name);
    assert.equal(shown(p.$('#zoom')), '110 %', name);
    p.close();
  }
  // Sizes below a gigabyte take the smaller units.
  const p = await chrome({ lang: 'fr', space: 'tors', usage: { ...usage, used: 2_345_678, limit: 999_499 } });
  assert.equal(shown(p.$('#usage')), 'Forfait · Stockage 2,3 Mo / 999,5 ko');
  p.close();
});

test('before the snapshot the page shows its defaults; a failed hello changes nothing', async () => {
  let reply;
  const p = await loadPage('chrome.html', { answer: (name) => (name === 'ov_hello' ? new Promise((r, j) => (reply = { r, j })) : null) });
  const { $ } = p;
  assert.deepEqual(p.calls.map((c) => c.name), ['ov_hello']);
  assert.equal(p.document.documentElement.lang, 'fr');
  assert.equal(shown($('#searchText')), 'Rechercher ou aller à…');
  assert.equal($('#star').disabled, true);
  assert.equal(p.document.querySelector('#rail [aria-current]'), null);
  for (const s of ['#actNew', '#actImport', '#actExport', '#badge', '#usage', '#zoom', '#upd', '#pane', '#split', '#crumbSep']) {
    assert.equal($(s).hidden, true, s);
  }
  assert.equal($('#ver').textContent, '');

  await p.patch({ unread: 4, lang: 'en' });
  assert.equal($('#badge').textContent, '4');
  reply.j('refused');
  await p.clock.tick(0);
  assert.equal($('#badge').textContent, '4', 'a failed hello leaves the copy');
  assert.equal(p.document.documentElement.lang, 'en');
  p.close();

  // The snapshot replaces the copy whole, so an earlier patch is superseded.
  const q = await loadPage('chrome.html', { answer: (name) => (name === 'ov_hello' ? new Promise((r) => (reply = { r })) : null) });
  await q.patch({ unread: 4 });
  reply.r({ lang: 'pt' });
  await q.clock.tick(0);
  assert.equal(q.$('#badge').hidden, true);
  assert.equal(q.$('#lang').textContent, 'Português');
  q.close();
});

test('every control sends its id', async () => {
  const p = await chrome({ ...STATE, acts: { new: 'N', import: 'I', export: 'E' }, pane: { x: 734.6, w: 545.4 }, update: '1.15.0' });
  const { $ } = p;
  for (const [selector, id] of [
    ['#back svg', 'back'],
    ['#forward', 'forward'],
    ['#reload', 'reload'],
    ['#actNew', 'act:new'],
    ['#actImport', 'act:import'],
    ['#actExport', 'act:export'],
    ['#searchText', 'palette'],
    ['#star', 'fav'],
    ['#recents', 'recents'],
    ['#paneMode', 'pane_mode'],
    ['#badge', 'notifs'],
    ['#rail [data-go="home"] img', 'home'],
    ['#rail [data-go="vex"] span', 'vex'],
    ['#rail [data-go="lun"]', 'lun'],
    ['#rail [data-go="tors"]', 'tors'],
    ['#account span', 'account'],
    ['#prefs', 'prefs'],
    ['#paneFull', 'pane_full'],
    ['#paneClose', 'pane_close'],
    ['#lang', 'prefs'],
    ['#upd', 'update'],
  ]) {
    const n = p.calls.length;
    $(selector).dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
    await p.clock.tick(0);
    assert.deepEqual(p.go(n), [id], selector);
  }

  const n = p.calls.length;
  await p.patch({ upd: { s: 'ready' } });
  $('#upd').click();
  await p.patch({ href: '', upd: { s: 'check' } });
  $('#star svg').dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
  $('#upd').click();
  $('#crumbName').click();
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['restart'], 'a disabled control sends nothing');
  p.close();
});

test('the update button follows the update state', async () => {
  const p = await chrome({ lang: 'en', update: '1.15.0' });
  const { $ } = p;
  const button = () => [shown($('#upd')), $('#upd').disabled, $('#upd').dataset.go, $('#upd').title];
  const T = 'Downloads and installs the new version';
  for (const [upd, expect] of [
    [null, ['Version 1.15.0 available · Update', false, 'update', T]],
    [{ s: 'check' }, ['Checking for updates…', true, 'update', T]],
    [{ s: 'dl', p: 42 }, ['Downloading update… 42%', true, 'update', T]],
    [{ s: 'dl' }, ['Downloading update… 0%', true, 'update', T]],
    [{ s: 'ready' }, ['Update ready · Restart', false, 'restart', 'Restarts Orvane on the new version (save your work first)']],
    [{ s: 'odd' }, ['Version 1.15.0 available · Update', false, 'update', T]],
  ]) {
    await p.patch({ upd });
    assert.deepEqual(button(), expect, JSON.stringify(upd));
  }
  await p.patch({ upd: null, update: null });
  assert.equal(shown($('#upd')), null);

  // "Up to date" shows for five seconds, then leaves; the timer does not restart on redraws.
  await p.patch({ upd: { s: 'none' } });
  assert.deepEqual(button(), ['Orvane is up to date', true, 'update', T]);
  await p.clock.tick(3000);
  await p.patch({ upd: { s: 'none' } });
  await p.clock.tick(1999);
  assert.equal(shown($('#upd')), 'Orvane is up to date');
  await p.clock.tick(1);
  assert.equal(shown($('#upd')), null);
  // Another state in the meantime keeps the button.
  await p.patch({ upd: { s: 'none' } });
  await p.patch({ upd: { s: 'check' } });
  await p.clock.tick(5000);
  assert.equal(shown($('#upd')), 'Checking for updates…');
  p.close();
});

test('network, appearance and the clock redraw the page', async () => {
  const p = await chrome({ lang: 'fr', ok: 1_700_000_000_000 - 59_000 });
  const { $ } = p;
  assert.equal(shown($('#netText')), 'En ligne · actualisé à l’instant');
  await p.clock.tick(30_000);
  assert.equal(shown($('#netText')), 'En ligne · actualisé il y a 1 min', 'the minutes advance without a patch');
  p.setOnline(false);
  assert.equal(shown($('#netText')), 'Hors ligne');
  assert.equal($('#net').classList.contains('off'), true);
  p.setOnline(true);
  assert.equal(shown($('#netText')), 'En ligne · actualisé il y a 1 min');
  await p.patch({ ok: p.clock.now + 60_000 });
  assert.equal(shown($('#netText')), 'En ligne', 'a time in the future adds nothing');

  const dark = () => p.document.documentElement.classList.contains('dark');
  assert.equal(dark(), false);
  p.setDark(true);
  assert.equal(dark(), true, 'absent: the system appearance');
  await p.patch({ dark: false });
  assert.equal(dark(), false, 'the page decides when it says');
  await p.patch({ dark: null });
  assert.equal(dark(), true);
  p.close();
});

test('a redraw that changes nothing writes nothing to the page', async () => {
  // The clock's redraw every 30 s and a patch of unchanged values must leave the document alone:
  // any write makes the engine restyle and repaint the frame.
  const p = await chrome({ ...STATE, pane: { x: 900, w: 380 }, upd: { s: 'check' } });
  const writes = [];
  const note = (records) => {
    for (const r of records) writes.push(`${r.target.id || r.target.nodeName} ${r.type} ${r.attributeName ?? ''}`);
  };
  const seen = new p.window.MutationObserver(note);
  seen.observe(p.document, { subtree: true, childList: true, attributes: true, characterData: true });
  await p.clock.tick(30_000);
  await p.patch({ zoom: 100, space: 'vex', unread: 12 });
  note(seen.takeRecords());
  assert.deepEqual(writes, []);
  p.close();
});

test('the pane header and splitter sit over the gap around the pane edge', async () => {
  const p = await chrome({ ...STATE, pane: { x: 734.6, w: 545.4 }, paneTitle: 'Fiche 12' });
  const { $ } = p;
  assert.deepEqual([$('#pane').hidden, $('#pane').style.left], [false, '738.6px']);
  assert.deepEqual([$('#split').hidden, $('#split').style.left], [false, '731.6px']);
  assert.equal($('#split').getAttribute('aria-valuenow'), '545');
  assert.equal($('#split').getAttribute('aria-label'), 'Tirer pour changer la largeur du volet (double-clic : largeur d’origine)');
  assert.equal($('#paneTitle').textContent, 'Fiche 12');
  assert.equal($('#paneClose').getAttribute('aria-label'), 'Fermer le volet');
  await p.patch({ pane: null });
  assert.deepEqual([$('#pane').hidden, $('#split').hidden], [true, true]);
  p.close();
});

test('the splitter drags at most once a frame, never below 1, and saves on release', async () => {
  const p = await chrome({ ...STATE, pane: { x: 734.6, w: 500 } }, { width: 1280 });
  const split = p.$('#split');
  const pointer = (type, clientX, target = split) =>
    target.dispatchEvent(new p.window.MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX }));

  let n = p.calls.length;
  pointer('pointerdown', 734);
  pointer('pointermove', 700);
  pointer('pointermove', 650.4);
  assert.deepEqual(p.go(n), [], 'nothing before the frame');
  await p.frame();
  assert.deepEqual(p.go(n), ['pane_w:626'], 'the latest position, once');
  // Past the window's right edge the width stays 1: 0 would ask for the default width.
  for (const x of [1276, 1280, 1500]) {
    pointer('pointermove', x, p.window);
    await p.frame();
  }
  pointer('pointerup', 1500, p.window);
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['pane_w:626', 'pane_w:1', 'pane_w:1', 'pane_w:1', 'pane_w_done']);

  // A move not yet sent goes out before the release's save; moves after it send nothing.
  n = p.calls.length;
  pointer('pointerdown', 734);
  pointer('pointermove', 800);
  pointer('lostpointercapture', 800);
  pointer('pointermove', 900, p.window);
  await p.frame();
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['pane_w:476', 'pane_w_done']);

  // A double click asks for the default width.
  n = p.calls.length;
  split.dispatchEvent(new p.window.MouseEvent('dblclick', { bubbles: true }));
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['pane_w:0']);
  p.close();
});

test('the splitter steps by 32 with the arrow keys, saving once the step is answered', async () => {
  let answerWidth;
  const p = await loadPage('chrome.html', {
    answer: (name, args) => {
      if (name === 'ov_hello') return { ...STATE, pane: { x: 734.6, w: 500.4 } };
      if (name === 'ov_go' && args.to.startsWith('pane_w:')) return new Promise((r) => (answerWidth = r));
      return null;
    },
  });
  const split = p.$('#split');
  const key = (k, init = {}) => {
    const e = new p.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
    split.dispatchEvent(e);
    return e.defaultPrevented;
  };
  let n = p.calls.length;
  assert.equal(key('ArrowLeft'), true);
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['pane_w:532'], 'the save waits for the answer');
  answerWidth(null);
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['pane_w:532', 'pane_w_done']);

  n = p.calls.length;
  assert.equal(key('ArrowRight'), true);
  answerWidth(null);
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['pane_w:468', 'pane_w_done']);

  // Alt+Left is Back, not a step; without a pane the keys do nothing.
  n = p.calls.length;
  key('ArrowLeft', { altKey: true });
  await p.patch({ pane: null });
  assert.equal(key('ArrowLeft'), false);
  await p.clock.tick(0);
  assert.deepEqual(p.go(n), ['back']);
  p.close();
});

test('outside macOS the keyboard map sends the action ids', async () => {
  const p = await chrome();
  const press = async (init) => {
    const n = p.calls.length;
    const e = new p.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    p.document.body.dispatchEvent(e);
    await p.clock.tick(0);
    const sent = p.go(n);
    return sent.length ? [sent.join(), e.defaultPrevented] : [null, e.defaultPrevented];
  };
  const C = { ctrlKey: true };
  const CS = { ctrlKey: true, shiftKey: true };
  for (const [init, id] of [
    [{ key: 'ArrowLeft', altKey: true }, 'back'],
    [{ key: 'ArrowRight', altKey: true }, 'forward'],
    [{ key: 'ArrowLeft', altKey: true, ctrlKey: true }, null],
    [{ key: 'S', ...CS }, 'side'],
    [{ key: 'N', ...CS }, 'win'],
    [{ key: 'g', ...C }, 'find_next'],
    [{ key: 'G', ...CS }, 'find_prev'],
    [{ key: '/', ...C }, 'keys'],
    [{ key: 'F3' }, 'find_next'],
    [{ key: 'F3', shiftKey: true }, 'find_prev'],
    [{ key: 'F3', ctrlKey: true }, null],
    [{ key: 'F3', altKey: true }, null],
    [{ key: '1', ...C }, 'home'],
    [{ key: '2', ...C }, 'vex'],
    [{ key: '3', ...C }, 'lun'],
    [{ key: '4', ...C }, 'tors'],
    [{ key: ',', ...C }, 'prefs'],
    [{ key: '=', ...C }, 'zoom_in'],
    [{ key: '+', ...CS }, 'zoom_in'],
    [{ key: '-', ...C }, 'zoom_out'],
    [{ key: '0', ...C }, 'zoom_reset'],
    [{ key: 'r', ...C }, 'reload'],
    [{ key: 'R', ...CS }, 'reload'],
    [{ key: 'p', ...C }, 'print'],
    [{ key: 'k', ...C }, 'palette'],
    [{ key: 'f', ...C }, 'find'],
    [{ key: 'D', ...C }, 'fav'],
    [{ key: 'n', ...C }, 'act:new'],
    [{ key: 'e', ...C }, 'act:export'],
    [{ key: 'F5' }, 'reload'],
    [{ key: 'F5', shiftKey: true }, 'reload'],
    [{ key: 'F5', ctrlKey: true, altKey: true }, 'reload'],
    [{ key: 'F5', ctrlKey: true }, null],
    [{ key: 'F5', altKey: true }, null],
    [{ key: '2', ctrlKey: true, altKey: true }, null],
    [{ key: 'r', ctrlKey: true, altKey: true }, null],
    [{ key: '2' }, null],
    [{ key: 'x', ...C }, null],
    [{ key: 'ArrowLeft' }, null],
  ]) {
    assert.deepEqual(await press(init), [id, id !== null], JSON.stringify(init));
  }

  // On macOS the native menu accelerators do it.
  await p.patch({ os: 'macos' });
  for (const init of [{ key: '1', ...C }, { key: 'F5' }, { key: 'ArrowLeft', altKey: true }]) {
    assert.deepEqual(await press(init), [null, false], JSON.stringify(init));
  }
  p.close();
});

test('drag regions move the window and toggle its maximised state', async () => {
  const p = await chrome();
  const press = async (selector, init = {}) => {
    const n = p.calls.length;
    p.$(selector).dispatchEvent(new p.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init }));
    await p.clock.tick(0);
    return p.calls.slice(n).map((c) => c.name);
  };
  assert.deepEqual(await press('#top'), ['win_start_dragging']);
  assert.deepEqual(await press('#crumbPage'), ['win_start_dragging']);
  assert.deepEqual(await press('#top .fill'), ['win_start_dragging']);
  assert.deepEqual(await press('#top', { detail: 2 }), ['win_toggle_maximize']);
  assert.deepEqual(await press('#top', { detail: 3 }), []);
  assert.deepEqual(await press('#top', { button: 2 }), []);
  assert.deepEqual(await press('#back svg'), [], 'buttons are not drag regions');
  assert.deepEqual(await press('#rail'), []);

  const menu = new p.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
  p.$('#rail').dispatchEvent(menu);
  assert.equal(menu.defaultPrevented, true, 'no browser context menu');
  p.close();
});

test('text from pages is shown as text', async () => {
  const hostile = '<img src=x onerror="window.hit=1">$&$1$$';
  const p = await chrome({
    ...STATE,
    page: hostile,
    paneTitle: hostile,
    pane: { x: 700, w: 500 },
    update: hostile,
    acts: { new: hostile, import: hostile, export: '' },
    usage: { key: hostile, used: hostile, limit: 10, unit: 'count', p: 0 },
  });
  const { $ } = p;
  assert.equal($('#crumbPage').textContent, hostile);
  assert.equal($('#paneTitle').textContent, hostile);
  assert.equal($('#upd').textContent, `Version ${hostile} disponible · Mettre à jour`);
  assert.equal($('#actNew').title, `${hostile} (Ctrl+N)`);
  assert.equal($('#actImport').getAttribute('aria-label'), hostile);
  assert.equal(shown($('#usage')), `Forfait · ${hostile} ${hostile} / 10`);
  assert.equal(p.document.querySelectorAll('img[src=x]').length, 0);
  await p.clock.tick(0);
  assert.equal(p.window.hit, undefined);

  // A patch's "__proto__" is a key like any other, not the prototype of the page's copy.
  p.window.eval('ov(JSON.parse(\'{"__proto__":{"upd":{"s":"ready"}}}\'))');
  assert.equal($('#upd').dataset.go, 'update');
  assert.equal(p.window.eval('({}).upd'), undefined);
  p.close();
});
