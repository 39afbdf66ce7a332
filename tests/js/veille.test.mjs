// The watch script (dist/ov-veille.js) against a fake fetch and a recording bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, flush, DOMAIN, VEILLE } from './harness.mjs';

const HOME = `https://app.${DOMAIN}/`;
const MIN = 60000;

const item = (id, extra = {}) => ({ id, text: [`Note ${id}`, `Body ${id}`], url: `https://vex.${DOMAIN}/p/${id}`, read_at: null, ...extra });

// A signed-in watch page; `answers` maps a path prefix to {status, body}.
async function watch({ url = HOME, token = 'tok', answers = {} } = {}) {
  const base = {
    '/api/notifications': { status: 200, body: { unread: 2, items: [item('a'), item('b')] } },
    '/api/home/index': { status: 200, body: { items: [{ t: 'P', s: 'vex', u: `https://vex.${DOMAIN}/p` }] } },
    '/desktop.json': { status: 200, body: { version: '1.15.0' } },
    ...answers,
  };
  const page = await load({
    url,
    script: VEILLE,
    session: token ? { ov_hub_idt: token } : {},
    answer: (u) => {
      const path = new URL(u, url).pathname;
      return base[path] || { status: 404, body: null };
    },
  });
  page.paths = (from = 0) => page.fetches.slice(from).map((f) => new URL(f.url, url).pathname + new URL(f.url, url).search);
  page.poll = async (lang) => {
    page.window.__ovPoll(lang);
    await flush();
    await flush();
  };
  return page;
}

test('the hooks exist only on the two home hosts', async () => {
  const cases = [
    [`https://app.${DOMAIN}/`, true],
    [`https://app-staging.${DOMAIN}/compte`, true],
    [`https://APP.${DOMAIN}/`, true],
    [`https://accounts.${DOMAIN}/ui/login`, false],
    [`https://app.evil.test/`, false],
    [`https://app.${DOMAIN}.evil.test/`, false],
    [`https://vex.${DOMAIN}/`, false],
  ];
  for (const [url, defined] of cases) {
    const page = await watch({ url });
    assert.equal(typeof page.window.__ovPoll, defined ? 'function' : 'undefined', url);
    assert.equal(typeof page.window.__ovIndex, defined ? 'function' : 'undefined', url);
    page.close();
  }
});

test('a poll asks for the index, the version and the notifications, the token only on the API', async () => {
  const page = await watch();
  await page.poll('en');
  assert.deepEqual(page.paths(), ['/api/home/index?lang=en', '/desktop.json', '/api/notifications?lang=en']);
  for (const f of page.fetches) {
    assert.equal(f.init.cache, 'no-store', f.url);
    const auth = f.init.headers && f.init.headers.Authorization;
    if (f.url.startsWith('/api/')) {
      assert.equal(auth, 'Bearer tok', f.url);
      // A redirect could carry the token to another host.
      assert.equal(f.init.redirect, 'error', f.url);
    } else {
      assert.equal(auth, undefined, f.url);
    }
  }
  assert.deepEqual(page.sent('ov_notes'), [
    { index: [{ t: 'P', s: 'vex', u: `https://vex.${DOMAIN}/p` }] },
    { update: '1.15.0' },
    {
      unread: 2,
      items: [
        { id: 'a', text: ['Note a', 'Body a'], url: `https://vex.${DOMAIN}/p/a` },
        { id: 'b', text: ['Note b', 'Body b'], url: `https://vex.${DOMAIN}/p/b` },
      ],
    },
  ]);
  page.close();
});

test('the index and the version are throttled; a language change refetches the index', async () => {
  const page = await watch();
  await page.poll('fr');
  let from = page.fetches.length;
  await page.clock.tick(2 * MIN);
  await page.poll('fr');
  assert.deepEqual(page.paths(from), ['/api/notifications?lang=fr']);

  // Opening the palette: the index again when the last request is over a minute old.
  from = page.fetches.length;
  page.window.__ovIndex();
  await flush();
  assert.deepEqual(page.paths(from), ['/api/home/index?lang=fr']);
  from = page.fetches.length;
  await page.clock.tick(MIN - 1);
  page.window.__ovIndex();
  page.window.__ovIndex(0);
  await flush();
  assert.deepEqual(page.paths(from), []);

  from = page.fetches.length;
  await page.poll('pt');
  assert.deepEqual(page.paths(from), ['/api/home/index?lang=pt', '/api/notifications?lang=pt']);

  // Ten minutes for the index from a poll, an hour for the version.
  from = page.fetches.length;
  await page.clock.tick(10 * MIN);
  await page.poll('pt');
  assert.deepEqual(page.paths(from), ['/api/home/index?lang=pt', '/api/notifications?lang=pt']);
  from = page.fetches.length;
  await page.clock.tick(50 * MIN);
  await page.poll('pt');
  assert.deepEqual(page.paths(from), ['/api/home/index?lang=pt', '/desktop.json', '/api/notifications?lang=pt']);
  page.close();
});

test('401 answers: the notifications reload the page, the index empties, the version is ignored', async () => {
  const page = await watch({
    answers: {
      '/api/notifications': { status: 401, body: null },
      '/api/home/index': { status: 401, body: null },
      '/desktop.json': { status: 401, body: null },
    },
  });
  await page.poll('fr');
  assert.deepEqual(page.sent('ov_notes'), [{ index: [] }]);
  assert.equal(page.unimplemented.filter((m) => /navigation/.test(m)).length, 1);
  page.close();

  // Other failures count as nothing.
  const other = await watch({
    answers: {
      '/api/notifications': { status: 500, body: { unread: 3, items: [] } },
      '/api/home/index': { status: 200, body: { items: 'none' } },
      '/desktop.json': { status: 200, body: { version: '' } },
    },
  });
  await other.poll('fr');
  assert.deepEqual(other.sent('ov_notes'), []);
  assert.deepEqual(other.unimplemented, []);
  other.close();
});

test('unread items: 20 at most, read ones skipped, ids that are neither text nor number dropped', async () => {
  const items = [item('r', { read_at: '2025-01-01' }), item(7), { id: 'plain', text: 'one text', url: 5 }];
  for (const id of [null, undefined, true, { x: 1 }, ['a']]) items.push(item(id));
  items.push(null, 'text');
  for (let n = 0; n < 30; n++) items.push(item(`n${n}`));
  const page = await watch({ answers: { '/api/notifications': { status: 200, body: { unread: 31, items } } } });
  await page.poll('fr');
  const [unread] = page.sent('ov_notes').filter((r) => 'unread' in r);
  assert.equal(unread.unread, 31);
  assert.equal(unread.items.length, 20);
  assert.deepEqual(unread.items[0], { id: '7', text: ['Note 7', 'Body 7'], url: `https://vex.${DOMAIN}/p/7` });
  assert.deepEqual(unread.items[1], { id: 'plain', text: null, url: null });
  assert.deepEqual(unread.items.slice(2).map((n) => n.id), Array.from({ length: 18 }, (_, n) => `n${n}`));
  page.close();

  const empty = await watch({ answers: { '/api/notifications': { status: 200, body: {} } } });
  await empty.poll('');
  assert.deepEqual(empty.paths().at(-1), '/api/notifications?lang=fr');
  assert.deepEqual(empty.sent('ov_notes').filter((r) => 'unread' in r), [{ unread: 0, items: [] }]);
  empty.close();
});

test('without a token only the version is asked for; without a bridge nothing is', async () => {
  const page = await watch({ token: '' });
  await page.poll('fr');
  assert.deepEqual(page.paths(), ['/desktop.json']);
  page.close();

  const bare = await watch();
  delete bare.window.__ovInvoke;
  await bare.poll('fr');
  bare.window.__ovIndex();
  assert.deepEqual(bare.fetches, []);
  bare.close();
});
