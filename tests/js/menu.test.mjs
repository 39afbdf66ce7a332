import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './harness.mjs';

const ROW = `
  <main><table><tr id="row">
    <td id="cell">Projet A</td>
    <td>
      <button>Ouvrir</button>
      <button>Modifier</button>
      <button> Ouvrir </button>
      <button>42</button>
      <button>1/2 - 50 %</button>
      <button>x</button>
      <button>${'y'.repeat(41)}</button>
      <button disabled>Supprimer</button>
      <button hidden>Caché</button>
      <button aria-disabled="true">Bloqué</button>
      <button aria-label="Archiver le projet">🗄</button>
      <span role="button" title="Partager">⇪</span>
      <a href="/projects/1/edit">Éditer</a>
      <a>Sans adresse</a>
      <div role="menuitem">Dupliquer</div>
      <button>Déplacer</button>
      <button>Renommer</button>
      <button>Exporter</button>
      <button>Imprimer</button>
    </td>
  </tr></table>
  <ul><li><a id="link" href="/projects/9#notes">  Notes   du ${'projet '.repeat(20)}</a></li></ul>
  <p id="loose">Texte</p>
  <input id="input"><textarea id="textarea"></textarea><select id="select"></select>
  <div contenteditable="true"><span id="editable">x</span></div>
  <div contenteditable="false"><ul><li><button id="locked">Verrouiller</button></li></ul></div>
  </main>`;

function rightClick(p, el) {
  const e = new p.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
  el.dispatchEvent(e);
  return e.defaultPrevented;
}

test('a right click offers the row actions, the link and at most eight labels', async () => {
  const p = await load({ html: ROW });
  await p.settle();
  const d = p.document;
  const EIGHT = ['Ouvrir', 'Modifier', 'Archiver le projet', 'Partager', 'Éditer', 'Dupliquer', 'Déplacer', 'Renommer'];
  for (const [id, expect] of [
    ['cell', { link: null, text: null, acts: EIGHT }],
    [
      'link',
      {
        link: 'https://vex.orvane.test/projects/9#notes',
        text: ('Notes du ' + 'projet '.repeat(20)).slice(0, 80),
        // The link is the row's only action, and its label is too long for a menu item.
        acts: [],
      },
    ],
    ['loose', { link: null, text: null, acts: [] }],
    ['locked', { link: null, text: null, acts: ['Verrouiller'] }],
  ]) {
    const n = p.calls.length;
    assert.equal(rightClick(p, d.getElementById(id)), true, id);
    await p.clock.tick(0);
    assert.deepEqual(p.sent('ov_menu').slice(-1), [expect], id);
    assert.equal(p.calls.length, n + 1, id);
  }
  p.close();
});

test('__ovCtx clicks the chosen action of the last menu while it is still in the page', async () => {
  const p = await load({ html: ROW });
  await p.settle();
  const d = p.document;
  const clicks = [];
  // On the elements themselves: a click on a detached element never reaches the document.
  for (const el of d.querySelectorAll('button, a, [role]')) {
    el.addEventListener('click', () => clicks.push(el.getAttribute('aria-label') || el.textContent.trim()));
  }
  rightClick(p, d.getElementById('cell'));
  for (const i of [2, 7, 8, -1, 'length']) p.window.__ovCtx(i);
  assert.deepEqual(clicks, ['Archiver le projet', 'Renommer']);

  d.querySelector('[aria-label="Archiver le projet"]').remove();
  p.window.__ovCtx(2);
  assert.equal(clicks.length, 2);

  // A later menu replaces the actions.
  rightClick(p, d.getElementById('locked'));
  p.window.__ovCtx(0);
  assert.deepEqual(clicks.slice(2), ['Verrouiller']);
  p.close();
});

test('text fields, selections and menus the page handles itself are left alone', async () => {
  const p = await load({ html: ROW });
  await p.settle();
  const d = p.document;
  for (const id of ['input', 'textarea', 'select', 'editable']) {
    assert.equal(rightClick(p, d.getElementById(id)), false, id);
  }
  d.getSelection().selectAllChildren(d.getElementById('cell'));
  assert.equal(rightClick(p, d.getElementById('cell')), false, 'selection');
  d.getSelection().removeAllRanges();

  const own = (e) => e.preventDefault();
  d.getElementById('row').addEventListener('contextmenu', own);
  rightClick(p, d.getElementById('cell'));
  d.getElementById('row').removeEventListener('contextmenu', own);

  await p.clock.tick(0);
  assert.deepEqual(p.sent('ov_menu'), []);
  p.close();

  const pane = await load({ html: ROW, flags: { __ovPane: true } });
  assert.equal(rightClick(pane, pane.document.getElementById('cell')), false, 'detail pane');
  await pane.clock.tick(0);
  assert.deepEqual(pane.sent('ov_menu'), []);
  pane.close();
});

const acts = (over) => ({ new: null, export: null, import: null, accept: '', ...over });

test('page actions are the first New and Export buttons outside rows, menus and forms', async () => {
  for (const [name, html, expect, lang = 'fr'] of [
    ['plus sign and blank left out', '<button>+  Nouveau projet</button><a href="/x.csv">Exporter</a>', acts({ new: 'Nouveau projet', export: 'Exporter' })],
    ['full-width plus', '<button>＋ Ajouter</button>', acts({ new: 'Ajouter' })],
    ['first of each kind', '<button>Create</button><button>Nova tarefa</button><button>Rapport PDF</button><button>Download</button>', acts({ new: 'Create', export: 'Rapport PDF' })],
    ['whole word only', '<button>Newsletter</button><button>Exports</button><button>Addresses</button>', acts()],
    [
      'skipped places',
      `<table><tr><td><button>Nouveau</button></td></tr></table><ul><li><button>Nouveau</button></li></ul>
       <form><button>Nouveau</button></form><nav><button>Nouveau</button></nav><div role="menu"><button>Nouveau</button></div>
       <div aria-hidden="true"><button>Nouveau</button></div><dialog open><button>Exporter</button></dialog>
       <article><button>Exporter</button></article><div role="row"><button>Exporter</button></div>`,
      acts(),
    ],
    ['hidden, disabled, too short or too long', `<button hidden>Nouveau</button><button disabled>Nouveau</button><button aria-disabled="true">Exporter</button><button>New ${'x'.repeat(45)}</button><button>Nouvelle facture</button>`, acts({ new: 'Nouvelle facture' })],
    ['import button', '<button>Importer des contacts</button><button>Importer la démo</button><input type="file" accept=".xlsx, .csv">', acts({ import: 'Importer des contacts', accept: '.xlsx, .csv' })],
    ['demo import is not an import', '<button>Importer la démo</button>', acts()],
    ['file field only, French', '<input type="file" accept=".csv">', acts({ import: 'Importer', accept: '.csv' })],
    ['file field only, English', '<input type="file" accept=".csv">', acts({ import: 'Import', accept: '.csv' }), 'en-GB'],
    ['file field only, Portuguese', '<input type="file" accept=".csv">', acts({ import: 'Importar', accept: '.csv' }), 'pt'],
    ['disabled or blank file fields', '<input type="file" accept=".csv" disabled><input type="file" accept=" "><input type="file">', acts()],
  ]) {
    const p = await load({ html: `<main>${html}</main>`, lang });
    await p.settle();
    assert.deepEqual(p.states()[0].acts, expect, name);
    p.close();
  }

  const outside = await load({ html: '<div><button>Nouveau</button></div><div class="page"><button>Exporter</button></div>' });
  await outside.settle();
  assert.deepEqual(outside.states()[0].acts, acts({ export: 'Exporter' }), 'only main and .page');
  outside.close();
});

test('__ovAct clicks the page action of the last report while it is in the page', async () => {
  const p = await load({ html: '<main><button id="n">Nouveau</button><button id="e">Exporter</button></main>' });
  await p.settle();
  const clicks = [];
  for (const el of p.document.querySelectorAll('button')) el.addEventListener('click', () => clicks.push(el.id));
  for (const k of ['new', 'export', 'import', 'constructor', '__proto__']) p.window.__ovAct(k);
  assert.deepEqual(clicks, ['n', 'e']);
  p.document.getElementById('n').remove();
  p.window.__ovAct('new');
  assert.deepEqual(clicks, ['n', 'e']);
  p.close();
});
