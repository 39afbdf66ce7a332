import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const start = (options) =>
  loadPage('index.html', { flags: { __ovStart: 'https://app.orvane.test/' }, ...options });
const message = (p) => (p.$('#offline').hidden ? null : p.$('#offline').textContent);

test('offline, the start page explains in the browser language and retries when the network returns', async () => {
  const cases = [
    ['en-GB', 'No internet connection. Orvane will open as soon as the connection is back.'],
    ['pt-BR', 'Sem ligação à internet. O Orvane abrirá assim que a ligação voltar.'],
    ['fr-CA', 'Pas de connexion internet. Orvane s’ouvrira dès que la connexion reviendra.'],
    ['de-DE', 'Pas de connexion internet. Orvane s’ouvrira dès que la connexion reviendra.'],
  ];
  for (const [language, text] of cases) {
    const p = await start({ language, online: false });
    assert.equal(message(p), text, language);
    assert.equal(p.navigations.length, 1, 'it tries at once');
    p.setOnline(true);
    assert.equal(p.navigations.length, 2, 'and again when the network returns');
    p.close();
  }
});

test('online, the start page leaves at once without a message', async () => {
  const p = await start({ language: 'en-GB' });
  assert.equal(message(p), null);
  assert.equal(p.navigations.length, 1);
  assert.equal(p.document.title, 'Orvane');
  assert.equal(p.calls.length, 0, 'no bridge');
  p.close();
});
