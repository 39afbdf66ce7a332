import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './harness.mjs';

const XLSX = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// jsdom has no DataTransfer, and its file fields take only its own FileList: a field here keeps
// what it is given.
class FakeTransfer {
  constructor() {
    const list = [];
    this.items = { add: (f) => list.push(f) };
    this.files = list;
  }
}

async function importPage(html, opts = {}) {
  const p = await load({ html, flags: { DataTransfer: FakeTransfer }, ...opts });
  Object.defineProperty(p.window.HTMLInputElement.prototype, 'files', {
    configurable: true,
    get() {
      return this._files || [];
    },
    set(v) {
      this._files = v;
    },
  });
  const got = [];
  p.document.addEventListener('change', (e) => {
    const f = e.target.files[0];
    got.push({ field: e.target.id, name: f.name, type: f.type, size: f.size });
  });
  const toast = () => {
    const t = p.document.querySelector('.ovd-toast');
    return t ? t.textContent : null;
  };
  // The native side's answer to ov_picked.
  const answer = (bytes) => {
    p.window.__ovInvoke = (name) => {
      p.calls.push({ name });
      return Promise.resolve(name === 'ov_picked' ? bytes : null);
    };
  };
  return { p, got, toast, answer };
}

const file = (p, name, type = '') => new p.window.File(['x'], name, { type });

function drop(p, target, files) {
  const e = new p.window.Event('drop', { bubbles: true, cancelable: true });
  e.dataTransfer = { types: ['Files'], files };
  target.dispatchEvent(e);
  return e;
}

test('a dropped file goes to the nearest field that accepts its type', async () => {
  const html = `<main>
    <section id="m1"><input type="file" id="f1" accept=".xlsx, .XLS"></section>
    <section id="m2"><p id="in2">Déposer ici</p><input type="file" id="f2" accept=".csv,text/csv"></section>
    <section id="m3"><input type="file" id="f3" accept="image/*"></section>
    <section id="m4"><input type="file" id="f4" accept="   "><input type="file" id="f5" accept=".ods" disabled></section>
  </main>`;
  for (const [name, target, f, expect] of [
    ['extension in capitals', 'm1', ['DATA.XLSX'], 'f1'],
    ['upper-case accept item', 'm1', ['old.xls'], 'f1'],
    ['nearest module wins', 'in2', ['data.csv'], 'f2'],
    ['by type only', 'm3', ['scan', 'image/png'], 'f3'],
    ['no fit in its module: the next one up', 'm3', ['a.csv', 'text/csv'], 'f2'],
    ['blank and disabled fields do not count', 'm4', ['a.ods'], null],
  ]) {
    const t = await importPage(html);
    const e = drop(t.p, t.p.document.getElementById(target), [file(t.p, ...f)]);
    assert.equal(e.defaultPrevented, true, name);
    assert.deepEqual(t.got.map((g) => g.field), expect ? [expect] : [], name);
    if (!expect) assert.equal(t.toast(), 'Ce fichier ne peut pas être importé ici (fichiers acceptés : .xlsx, .XLS).', name);
    t.p.close();
  }
});

test('a file that fits nowhere says why', async () => {
  for (const [lang, html, expect] of [
    ['fr', '<main><input type="file" accept=".xlsx"></main>', 'Ce fichier ne peut pas être importé ici (fichiers acceptés : .xlsx).'],
    ['en', '<main><input type="file" accept="image/*"></main>', 'This file can’t be imported here (accepted files: image/*).'],
    ['fr', '<main><p>Rien</p></main>', 'Rien à importer sur cette page.'],
    ['pt', '<main><p>Nada</p></main>', 'Nada para importar nesta página.'],
  ]) {
    const t = await importPage(html, { lang });
    drop(t.p, t.p.document.querySelector('main'), [file(t.p, 'a.csv', 'text/csv')]);
    assert.equal(t.toast(), expect);
    await t.p.clock.tick(5000);
    assert.equal(t.toast(), null, 'the toast goes after 5 s');
    t.p.close();
  }
});

test("a drop handled by the page's own drop zone, or without files, is left to the page", async () => {
  const t = await importPage('<main><div id="zone"></div><input type="file" id="f" accept=".csv"></main>');
  const zone = t.p.document.getElementById('zone');
  zone.addEventListener('drop', (e) => e.preventDefault());
  drop(t.p, zone, [file(t.p, 'a.csv')]);
  const e = new t.p.window.Event('drop', { bubbles: true, cancelable: true });
  e.dataTransfer = { types: ['text/plain'], files: [] };
  t.p.document.body.dispatchEvent(e);
  assert.deepEqual([t.got, e.defaultPrevented], [[], false]);
  t.p.close();
});

test("the picked file reaches the page's field with its name and type, an empty one too; no answer is no file", async () => {
  const html = '<main><input type="file" id="f" accept=".xlsx,.csv,.ods"></main>';
  for (const [label, name, bytes, expect] of [
    ['bytes as a view', 'q"uote\\s.xlsx', Uint8Array.of(1, 2, 3), { field: 'f', name: 'q"uote\\s.xlsx', type: XLSX, size: 3 }],
    ['bytes as a list', 'r\uFFFDsum\u00e9.csv', [65, 66], { field: 'f', name: 'r\uFFFDsum\u00e9.csv', type: 'text/csv', size: 2 }],
    ['array buffer, capital extension', 'DATA.ODS', Uint8Array.of(9).buffer, { field: 'f', name: 'DATA.ODS', type: '', size: 1 }],
    ['empty file', 'a.csv', new ArrayBuffer(0), { field: 'f', name: 'a.csv', type: 'text/csv', size: 0 }],
    ['null answer', 'a.csv', null, null],
    ['absent answer', 'a.csv', undefined, null],
  ]) {
    const t = await importPage(html);
    t.answer(bytes);
    t.p.window.__ovPicked(name);
    await t.p.clock.tick(0);
    assert.deepEqual(t.got, expect ? [expect] : [], label);
    assert.equal(t.toast(), null, label);
    t.p.close();
  }
});

test("an import button opens the page's import window, whose field takes the picked file", async () => {
  const modal = '<div class="modal"><input type="file" id="m" accept=".csv"></div>';
  const html = `<main>
    <dialog open><button id="dlg">Importer</button></dialog>
    <button id="demo">Importer le projet démo</button>
    <button id="imp">Importer des contacts</button>
  </main>`;
  const t = await importPage(html);
  const pressed = [];
  for (const id of ['dlg', 'demo', 'imp']) {
    t.p.document.getElementById(id).addEventListener('click', () => {
      pressed.push(id);
      // The import window comes a moment later.
      t.p.window.setTimeout(() => t.p.document.body.insertAdjacentHTML('beforeend', modal), 300);
    });
  }
  t.answer(Uint8Array.of(1));
  t.p.window.__ovPicked('liste.csv');
  await t.p.clock.tick(250);
  assert.deepEqual(t.got, []);
  await t.p.clock.tick(100);
  assert.deepEqual([pressed, t.got.map((g) => g.field)], [['imp'], ['m']]);
  t.p.close();
});

test('an import button whose window never shows a field ends with the nothing-to-import toast', async () => {
  const t = await importPage('<main><button id="imp">Import</button></main>', { lang: 'en' });
  t.answer(Uint8Array.of(1));
  t.p.window.__ovPicked('a.csv');
  await t.p.clock.tick(3800);
  assert.equal(t.toast(), null);
  await t.p.clock.tick(200);
  assert.equal(t.toast(), 'Nothing to import on this page.');
  t.p.close();
});

test('the native side shows the too-large message through the toast hook', async () => {
  for (const [lang, expect] of [
    ['fr', 'Fichier trop volumineux (20 Mo au plus).'],
    ['en', 'File too large (20 MB max).'],
  ]) {
    const t = await importPage('<main></main>', { lang });
    t.p.window.__ovToast('big');
    assert.equal(t.toast(), expect);
    t.p.close();
  }
});

test('the drop overlay shows again on the next drag, after a drop and after a cancelled drag', async () => {
  const t = await importPage('<main><div id="zone"><p id="in">x</p></div><input type="file" accept=".csv"></main>');
  const { p } = t;
  const fire = (type, id = 'zone') => {
    const e = new p.window.Event(type, { bubbles: true, cancelable: true });
    e.dataTransfer = { types: ['Files'], files: [file(p, 'a.csv')] };
    p.document.getElementById(id).dispatchEvent(e);
  };
  const shown = () => !!p.document.querySelector('.ovd-drop');
  const seen = [];
  for (const end of ['drop', 'dragend']) {
    // Entering a child fires its enter before the parent's leave.
    fire('dragenter');
    fire('dragenter', 'in');
    fire('dragleave');
    seen.push(shown());
    fire(end, 'in');
    seen.push(shown());
  }
  fire('dragenter');
  seen.push(shown());
  fire('dragleave');
  seen.push(shown());
  assert.deepEqual(seen, [true, false, true, false, true, false]);
  assert.equal(p.document.querySelector('main').textContent.includes('Déposez'), false);
  p.close();
});

test('the drop overlay shows only on pages that can import', async () => {
  const t = await importPage('<main><p>x</p></main>');
  const e = new t.p.window.Event('dragenter', { bubbles: true });
  e.dataTransfer = { types: ['Files'] };
  t.p.document.body.dispatchEvent(e);
  assert.equal(t.p.document.querySelector('.ovd-drop'), null);
  t.p.close();
});
