import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const prefs = (state, options = {}) =>
  loadPage('prefs.html', { answer: (name) => (name === 'ov_hello' ? state : null), ...options });

// The pressed button of each field, by its text.
const pressed = (p) =>
  ['#langs', '#themes', '#displays'].map((field) =>
    [...p.document.querySelectorAll(`${field} [aria-pressed="true"]`)].map((b) => b.textContent).join('+')
  );
const click = (p, selector) => p.$(selector).dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));

test('the controls show the state map', async () => {
  const cases = [
    { state: { lang: 'en', theme: 'dark', dense: true }, pressed: ['English', 'Dark', 'Compact'] },
    { state: { lang: 'pt', theme: 'system' }, pressed: ['Português', 'Auto', 'Confortável'] },
    // Without a chosen theme, the look in use: the system's, or the portal's `dark`.
    { state: {}, dark: true, pressed: ['Français', 'Sombre', 'Confortable'] },
    { state: { dark: false }, dark: true, pressed: ['Français', 'Clair', 'Confortable'] },
    { state: { lang: 'xx', dense: 'yes' }, pressed: ['Français', 'Clair', 'Confortable'] },
  ];
  for (const c of cases) {
    const p = await prefs(c.state, { dark: !!c.dark });
    assert.deepEqual(pressed(p), c.pressed, JSON.stringify(c.state));
    p.close();
  }

  const p = await prefs({ lang: 'en' });
  assert.equal(p.document.title, 'Settings');
  assert.deepEqual(
    [...p.document.querySelectorAll('legend')].map((l) => l.textContent),
    ['Language', 'Theme', 'Display']
  );
  assert.match(p.$('#note').textContent, /^These settings follow your Orvane account/);
  assert.match(p.$('#dnote').textContent, /^Compact tightens spacing/);
  await p.patch({ lang: 'fr', dense: true });
  assert.deepEqual(pressed(p), ['Français', 'Clair', 'Compact']);
  assert.equal(p.$('[data-lang="en"]').textContent, 'English', 'language names never change');
  p.close();
});

test('each click sends one setting through ov_prefs', async () => {
  const cases = [
    { state: { lang: 'fr' }, click: '[data-lang="fr"]', sent: [] },
    { state: { lang: 'fr' }, click: '[data-lang="pt"]', sent: [{ lang: 'pt' }] },
    { state: {}, click: '[data-lang="fr"]', sent: [{ lang: 'fr' }] },
    { state: { theme: 'dark' }, click: '[data-theme="dark"]', sent: [{ theme: 'dark' }] },
    { state: {}, click: '[data-theme="system"]', sent: [{ theme: 'system' }] },
    { state: {}, click: '[data-dense="1"]', sent: [{ dense: true }] },
    { state: { dense: true }, click: '[data-dense="0"]', sent: [{ dense: false }] },
  ];
  for (const c of cases) {
    const p = await prefs(c.state);
    const before = pressed(p);
    click(p, c.click);
    await p.clock.tick(0);
    const sent = p.calls.filter((x) => x.name === 'ov_prefs').map((x) => x.args);
    assert.deepEqual(sent, c.sent, c.click);
    assert.deepEqual(pressed(p), before, 'the page waits for the state to change');
    p.close();
  }
});
