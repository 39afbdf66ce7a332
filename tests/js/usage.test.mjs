import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './harness.mjs';

const item = (key, used, limit, more = {}) => ({ key, used, limit, measurable: true, enforced: true, ...more });
const ANSWER = { status: 200, body: { items: [item('seats', 3, 10, { unit: 'seat' })] } };
const SEATS = { p: 0.3, key: 'seats', used: 3, limit: 10, unit: 'seat' };

const usageKeys = (p) => p.states().filter((s) => 'usage' in s).map((s) => s.usage);

test('the usage request depends on the space', async () => {
  const plain = { credentials: 'include', cache: 'no-store' };
  for (const [name, opts, fetches, reported] of [
    ['vex', { url: 'https://vex.orvane.test/' }, [{ url: '/api/usage', init: plain }], [SEATS]],
    ['lun', { url: 'https://lun.orvane.test/' }, [{ url: '/api/usage', init: plain }], [SEATS]],
    [
      'tors with a token',
      { url: 'https://tors.orvane.test/', local: { orvane_token: 'tk1' } },
      [{ url: '/api/billing/usage', init: { ...plain, headers: { Authorization: 'Bearer tk1' } } }],
      [SEATS],
    ],
    ['tors without a token', { url: 'https://tors.orvane.test/' }, [], []],
    ['tors with an empty token', { url: 'https://tors.orvane.test/', local: { orvane_token: '' } }, [], []],
    ['home', { url: 'https://app.orvane.test/' }, [], [null]],
    ['detail pane', { flags: { __ovPane: true } }, [], []],
    ['page window', { flags: { __ovSolo: true } }, [], []],
  ]) {
    const p = await load({ ...opts, answer: () => ANSWER });
    await p.settle();
    assert.deepEqual(p.fetches, fetches, name);
    assert.deepEqual(usageKeys(p), reported, name);
    // The usage request is the script's own: it is no sign of the page talking to the portal.
    assert.equal(p.states().filter((s) => 'ok' in s).length, 0, name);
    p.close();
  }
});

test('the most used enforced limit wins; errors change nothing', async () => {
  for (const [name, answer, reported] of [
    [
      'largest share, first on a tie',
      { items: [item('a', 1, 4), item('b', 5, 10), item('c', 1, 2), item('d', 2, 10)] },
      [{ p: 0.5, key: 'b', used: 5, limit: 10, unit: 'count' }],
    ],
    [
      'unlimited, unenforced and unmeasured items are ignored',
      {
        items: [
          item('free', 900, 0),
          item('soft', 9, 10, { enforced: false }),
          item('info', 9, 10, { measurable: false }),
          item('none', undefined, 5),
        ],
      },
      [{ p: 0, key: 'none', used: 0, limit: 5, unit: 'count' }],
    ],
    ['no items', { items: [] }, [null]],
    ['no item list', {}, [null]],
  ]) {
    const p = await load({ answer: () => ({ status: 200, body: answer }) });
    await p.settle();
    assert.deepEqual(usageKeys(p), reported, name);
    p.close();
  }
  for (const status of [401, 500]) {
    const p = await load({ answer: () => ({ status, body: { items: [item('a', 1, 2)] } }) });
    await p.settle();
    assert.equal(p.fetches.length, 1);
    assert.deepEqual(usageKeys(p), [], `status ${status}`);
    p.close();
  }
});

test('usage is fetched at most once a minute, and __ovReport resends the last answer', async () => {
  const p = await load({ answer: () => ANSWER });
  const h1 = p.document.querySelector('h1');
  await p.settle();
  assert.equal(p.fetches.length, 1);
  const start = p.clock.now;

  h1.textContent = 'a';
  await p.clock.tick(59_500);
  assert.equal(p.fetches.length, 1);

  // The next passes come 59.75 s and 60 s after the first fetch.
  h1.textContent = 'b';
  await p.settle();
  assert.equal(p.fetches.length, 1);
  h1.textContent = 'c';
  await p.settle();
  assert.equal(p.clock.now - start, 60_000);
  assert.equal(p.fetches.length, 2);

  const n = p.calls.length;
  p.window.__ovReport();
  await p.clock.tick(0);
  assert.equal(p.fetches.length, 2);
  assert.deepEqual(p.states(n).map((s) => s.usage), [undefined, SEATS]);
  p.close();
});

test('the fetch wrapper pings at most every 15 s, and a save in the pane asks for a refresh', async () => {
  for (const [name, flags, calls, expect] of [
    [
      'content page',
      {},
      [['GET', 200, 0], ['POST', 200, 1_000], ['GET', 200, 15_000], ['GET', 500, 15_500], ['GET', 200, 20_000]],
      ['ok@0', 'ok@20000'],
    ],
    [
      'detail pane',
      { __ovPane: true },
      [['GET', 200, 0], ['POST', 200, 1_000], ['DELETE', 500, 1_000], ['HEAD', 200, 1_000], ['put', 200, 1_000]],
      ['ok@0', 'pane_changed@1000', 'pane_changed@1000'],
    ],
  ]) {
    const p = await load({ flags, answer: (url) => ({ status: Number(new URL(url, 'https://x/').searchParams.get('s')) }) });
    await p.settle();
    const n = p.calls.length;
    const t0 = p.clock.now;
    for (const [method, status, at] of calls) {
      await p.clock.tick(t0 + at - p.clock.now);
      // HEAD goes as a request object, whose method the wrapper must read.
      const url = `/r?s=${status}`;
      const res = await (method === 'HEAD'
        ? p.window.fetch({ method, url, toString: () => url })
        : p.window.fetch(url, { method }));
      assert.equal(res.status, status, name);
    }
    await p.clock.tick(0);
    const seen = p.calls
      .slice(n)
      .map((c) => `${c.name === 'ov_go' ? c.args.to : Object.keys(c.args.s).join()}@${c.at - t0}`);
    assert.deepEqual(seen, expect, name);
    p.close();
  }
});
