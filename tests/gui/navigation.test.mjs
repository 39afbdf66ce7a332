// Page loads and page reports end to end: the state map, the window title, the navigation file
// across a restart, and a settled page left alone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

// Kept from an earlier run: it must survive the rewrites of the file and the restart.
const FAVOURITE = { s: 'lun', t: 'Projet 7', u: pageUrl('lun', '/projects/7') };
const RECORD = pageUrl('vex', '/projects/1042');

before(async () => {
  session = await openSession({ name: 'navigation' });
  fs.mkdirSync(session.dataDir, { recursive: true });
  fs.writeFileSync(path.join(session.dataDir, 'navigation.json'), JSON.stringify({ favs: [FAVOURITE], recents: [] }));
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

test('a page load patches loading, then ok and space', async () => {
  assert.deepEqual((await app.state()).favs, [FAVOURITE], 'the kept favourites are loaded at start');
  // Every patch that reaches the chrome page, in order.
  await app.js('main', `window.__patches = [];
    const apply = window.ov;
    window.ov = function (patch) { window.__patches.push(JSON.parse(JSON.stringify(patch))); return apply.apply(this, arguments); };`);
  const started = Date.now();
  await app.go('content', pageUrl('vex', '/projects'));
  const patches = await waitFor('the finished load in the patches', async () => {
    const list = await app.js('main', 'return window.__patches;');
    const loading = list.findIndex((p) => p.loading === true);
    const done = list.findIndex((p, i) => i > loading && p.loading === false && typeof p.ok === 'number' && p.space === 'vex');
    return loading >= 0 && done > loading ? list : null;
  });
  const done = patches.find((p) => p.loading === false && p.space === 'vex');
  assert.ok(done.ok >= started - 1000 && done.ok <= Date.now() + 1000, `ok is the time of the load: ${done.ok}`);
  const state = await app.state();
  assert.equal(state.loading, false);
  assert.equal(state.space, 'vex');
  assert.equal(typeof state.ok, 'number');
});

test('a vex page reports: the window title, the state map and the recents in the navigation file', async () => {
  await app.go('content', RECORD);
  // What the page shows: its heading, and the sidebar entry of its section.
  const [heading, section] = await app.js('content', `
    const link = [...document.querySelectorAll('nav a[href], aside a[href]')]
      .find((a) => new URL(a.href).pathname === '/projects' && a.getClientRects().length);
    const squash = (s) => s.replace(/\\s+/g, ' ').trim();
    return [squash(document.querySelector('h1').textContent), squash(link.textContent)];`);
  const main = await app.window('main');
  const title = `${section} — Orvane VEX`;
  await waitFor(`the window title ${title}`, () => app.xTitle(main.xid) === title);

  // The list before it has the same section: its title proves nothing of the new report.
  const state = await waitFor('the report of the record', async () => {
    const s = await app.state();
    return s.href === RECORD ? s : null;
  });
  assert.deepEqual({ href: state.href, page: state.page, title: state.title, space: state.space },
    { href: RECORD, page: section, title: heading, space: 'vex' });

  const entry = { s: 'vex', t: heading, u: RECORD };
  const file = await waitFor('the page in the recents of navigation.json', () => {
    const nav = session.navigationFile();
    return nav?.recents?.[0]?.u === RECORD ? nav : null;
  });
  assert.deepEqual(file.recents[0], entry);
  assert.deepEqual(file.favs, [FAVOURITE]);
  assert.ok(file.navs?.vex?.length > 0, 'the space menu is kept too');
  assert.ok(file.navs.vex.every((l) => l.u.startsWith(pageUrl('vex'))), JSON.stringify(file.navs.vex));
});

test('favourites and recents come back after a restart', async () => {
  const kept = session.navigationFile();
  assert.deepEqual(await app.quit(), { code: 0, signal: null });
  app = await session.startApp();
  const state = await app.state();
  assert.deepEqual(state.favs, [FAVOURITE]);
  assert.deepEqual(state.recents, kept.recents);
  // The start page may have reported its own menu by now: the kept spaces are what came back.
  for (const [space, links] of Object.entries(kept.navs)) assert.deepEqual(state.navs[space], links, space);
});

test('a settled page keeps its root element untouched', async () => {
  const since = await session.lastSeq();
  await app.go('content', pageUrl('vex', '/rootwatch'));
  // The page keeps its document busy for three seconds, then reports once it is quiet.
  await session.waitRequests('the page settled', { since, path: '/__test/beacon' },
    (e) => new URLSearchParams(e.query).get('event') === 'root-writes-final', { timeout: 20000 });
  const read = () => app.js('content', 'return {count: window.__rootWrites, by: window.__rootWritesBy};');
  const settled = await read();
  await sleep(5000);
  const later = await read();
  assert.equal(later.count, settled.count, `root attributes written after settling: ${JSON.stringify(later.by)} (were ${JSON.stringify(settled.by)})`);
});
