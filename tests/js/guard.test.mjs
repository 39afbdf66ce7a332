import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, SCRIPT, MAC_UA, LINUX_UA } from './harness.mjs';

const rightClick = (w, el) => {
  const e = new w.MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
  el.dispatchEvent(e);
  return e;
};

test('pages off the portal domain get nothing beyond the guard', async () => {
  for (const url of [
    'https://pay.example.com/checkout',
    'https://evilorvane.test/projects',
    'https://orvane.test.example.com/projects',
  ]) {
    const p = await load({ url, html: '<main><table><tr><td><button>Ouvrir</button></td></tr></table></main>' });
    const w = p.window;
    assert.equal(w.__ovDesktop, true, url);
    for (const hook of ['__ovApply', '__ovReport', '__ovCtx', '__ovAct']) {
      assert.equal(w[hook], undefined, `${url} ${hook}`);
    }
    assert.equal(w.fetch, p.fakeFetch, url);
    assert.equal(p.document.documentElement.className, '', url);
    const e = rightClick(w, p.document.querySelector('button'));
    assert.equal(e.defaultPrevented, false, url);
    p.document.body.append(p.document.createElement('p'));
    w.history.pushState(null, '', '/other');
    await p.clock.tick(5000);
    assert.deepEqual(p.calls, [], url);
    p.close();
  }
});

test('pages of the portal domain and its subdomains are served, even before the root exists', async () => {
  for (const url of ['https://orvane.test/', 'https://app.orvane.test/', 'https://tors.orvane.test/x']) {
    const p = await load({ url });
    assert.equal(p.rootAtInjection, false);
    assert.equal(typeof p.window.__ovReport, 'function', url);
    await p.settle();
    assert.equal(p.states()[0].href, url);
    p.close();
  }
});

test('print goes to the native side on macOS only, on any page', async () => {
  for (const [ua, url, sent] of [
    [MAC_UA, 'https://pay.example.com/', 1],
    [MAC_UA, 'https://vex.orvane.test/', 1],
    [LINUX_UA, 'https://vex.orvane.test/', 0],
  ]) {
    const p = await load({ url, userAgent: ua });
    p.window.print();
    await p.clock.tick(0);
    assert.equal(p.sent('ov_print').length, sent, `${ua} ${url}`);
    p.close();
  }
});

test('a second injection into the same document installs nothing twice', async () => {
  const p = await load({ html: '<main><h1>Projets</h1><ul><li><button>Ouvrir</button></li></ul></main>' });
  await p.settle();
  const wrapped = p.window.fetch;
  p.window.eval(SCRIPT);
  assert.equal(p.window.fetch, wrapped);

  const n = p.calls.length;
  p.document.querySelector('h1').textContent = 'Projets 2';
  await p.settle();
  assert.deepEqual(p.states(n), [{ title: 'Projets 2' }]);

  const before = p.calls.length;
  rightClick(p.window, p.document.querySelector('button'));
  await p.clock.tick(0);
  assert.equal(p.calls.slice(before).filter((c) => c.name === 'ov_menu').length, 1);
  p.close();
});
