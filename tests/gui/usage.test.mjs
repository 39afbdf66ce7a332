// The plan usage of a space page: asked of the portal at most once a minute, and shown in the state.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { hostOf, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'usage' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

const MINUTE = 60000;

test('a vex page asks for its usage at most once a minute, however often it reports', async () => {
  const since = await session.lastSeq();
  const usage = () => session.requests({ since, host: hostOf('vex'), path: '/api/usage' });
  // A page that changes every 20 ms for three seconds reports again and again.
  await app.go('content', pageUrl('vex', '/live?every=20&for=3000'));
  const [first] = await session.waitRequests('the first usage request', { since, host: hostOf('vex'), path: '/api/usage' });
  await session.waitRequests('the live page done', { since, path: '/__test/beacon' },
    (e) => new URLSearchParams(e.query).get('event') === 'live-done', { timeout: 20000 });
  for (let i = 0; i < 5; i++) await app.js('content', 'window.__ovReport();');
  assert.equal((await usage()).length, 1);

  // The most used limit reaches the state map.
  const state = await waitFor('the usage in the state map', async () => (await app.state()).usage);
  assert.deepEqual(state, { key: 'projects', limit: 20, p: 0.6, unit: 'count', used: 12 });

  // A minute later the page may ask again, and does at its next report.
  const second = await waitFor('a second usage request a minute later', async () => {
    await app.js('content', 'window.__ovReport();');
    const list = await usage();
    return list.length > 1 ? list[1] : null;
  }, { timeout: MINUTE + 20000, interval: 1000 });
  const gap = Date.parse(second.time) - Date.parse(first.time);
  assert.ok(gap >= MINUTE - 1000, `asked again after ${gap} ms`);
  assert.equal((await usage()).length, 2);
});
