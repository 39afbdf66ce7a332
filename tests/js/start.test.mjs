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

test('online, a portal that cannot be reached gets the message and retries at growing intervals up to a minute', async () => {
  const p = await start({ language: 'en-GB' });
  const tries = () => p.navigations.length;
  assert.equal(tries(), 1);
  // The native side keeps the page after each failed load and says so.
  const schedule = [];
  for (let n = 0; n < 7; n++) {
    p.window.ovLoadFailed();
    p.window.ovLoadFailed(); // told twice, still one retry
    assert.equal(message(p), 'No internet connection. Orvane will open as soon as the connection is back.');
    const before = tries();
    const since = p.clock.now;
    while (tries() === before) await p.clock.tick(1000);
    assert.equal(tries(), before + 1, 'one retry');
    schedule.push((p.clock.now - since) / 1000);
  }
  assert.deepEqual(schedule, [5, 10, 20, 40, 60, 60, 60]);

  // The network announced back: at once, and the next failure starts again from 5 s.
  p.window.ovLoadFailed();
  p.setOnline(true);
  assert.equal(tries(), 9);
  await p.clock.tick(60000);
  assert.equal(tries(), 9, 'the pending retry was dropped');
  p.window.ovLoadFailed();
  await p.clock.tick(5000);
  assert.equal(tries(), 10);
  p.close();
});
