// Downloads in the real application: names over the file system's limit, a flood of downloads
// from hidden frames, a user's files under the engine's temporary names, and a download that
// cannot be written.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { HOME_URL, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;
let dir;

before(async () => {
  session = await openSession({ name: 'downloads' });
  app = await session.startApp();
  dir = path.join(session.home, 'Downloads');
});

after(async () => {
  await session?.close();
});

const shownItems = () => session.busRecord().filter((r) => r.kind === 'show-items');

// Starts downloads of these addresses from hidden frames of the home page, one every 150 ms.
async function downloadInFrames(urls) {
  await app.js('content', `
    for (const src of ${JSON.stringify(urls)}) {
      const frame = document.createElement('iframe');
      frame.style.display = 'none';
      frame.src = src;
      document.body.appendChild(frame);
      await new Promise((r) => setTimeout(r, 150));
    }
    return true;`, 30000);
}

// What fits in a name beside WebKit's ".wkdownload" while it writes.
const ROOM = 255 - '.wkdownload'.length;

const files = () => (fs.existsSync(dir) ? fs.readdirSync(dir) : []);

// First: the downloads from hidden frames below leave another view in front of the home page.
test("a user's files under the engine's temporary names beside a download are left as they were", async () => {
  if ((await app.view('content')).url !== HOME_URL) await app.go('content', HOME_URL);
  fs.mkdirSync(dir, { recursive: true });
  // WebKit writes NAME.wkdownload, and moves a file already there to NAME.wkdownload~. A backup
  // name beside a free part name is in nobody's way: nothing is moved onto it.
  const mine = {
    'report.csv.wkdownload': 'part\n',
    'report.csv.wkdownload~': 'backup\n',
    'report (1).csv.wkdownload~': 'old backup\n',
  };
  for (const [name, text] of Object.entries(mine)) fs.writeFileSync(path.join(dir, name), text);
  await app.click('content', 'a[href="/download/report.csv"]');
  const written = await waitFor('the file written', () =>
    files().find((f) => /^report( \(\d+\))?\.csv$/.test(f) && fs.statSync(path.join(dir, f)).size > 0), { timeout: 20000 });
  assert.equal(written, 'report (1).csv');
  assert.equal(fs.readFileSync(path.join(dir, written), 'utf8'), 'name;value\nreport.csv;1\n');
  for (const [name, text] of Object.entries(mine)) assert.equal(fs.readFileSync(path.join(dir, name), 'utf8'), text, name);
  assert.deepEqual(files().filter((f) => f.startsWith('report')).sort(), [written, ...Object.keys(mine)].sort());
});

test('a name over the file system\'s limit is shortened on a character boundary, its extension kept', async () => {
  const shown = shownItems().length;
  const ascii = 'a'.repeat(300) + '.csv';
  const accented = 'é'.repeat(130) + '.csv';
  const written = [];
  for (const name of [ascii, accented]) {
    await downloadInFrames([pageUrl('vex', `/download-as?name=${encodeURIComponent(name)}`)]);
    written.push(await waitFor('the file written', () => files().find((f) => f[0] === name[0] && fs.statSync(path.join(dir, f)).size > 0), { timeout: 20000 }));
  }
  const short = written.find((f) => f.startsWith('a'));
  const accentedShort = written.find((f) => f.startsWith('é'));
  assert.equal(short, 'a'.repeat(ROOM - 4) + '.csv');
  assert.equal(accentedShort, 'é'.repeat((ROOM - 4) / 2) + '.csv');
  assert.ok(Buffer.byteLength(accentedShort) <= 255);
  assert.equal(fs.readFileSync(path.join(dir, short), 'utf8'), `name;value\n${ascii};1\n`);
  assert.equal(fs.readFileSync(path.join(dir, accentedShort), 'utf8'), `name;value\n${accented};1\n`);
  await waitFor('a file shown in the file manager', () => shownItems().length > shown);
});

test('a flood of downloads from hidden frames writes every file but shows few of them', async () => {
  await sleep(4000); // the last file shown is an interval old
  const before = shownItems().length;
  const names = Array.from({ length: 20 }, (_, i) => `flood-${i}.csv`);
  await downloadInFrames(names.map((name) => pageUrl('vex', `/download/${name}`)));
  await waitFor('every file written', () =>
    names.every((n) => fs.existsSync(path.join(dir, n)) && fs.statSync(path.join(dir, n)).size > 0) || null, { timeout: 30000 });
  await sleep(4000); // room for a file waiting for its turn
  const shown = shownItems().slice(before);
  // One file every 3 s at most, however fast the downloads come.
  assert.ok(shown.length >= 1 && shown.length < names.length / 2, `${shown.length} files shown`);
  for (let i = 1; i < shown.length; i++) {
    assert.ok(shown[i].time - shown[i - 1].time > 2.5, `shown ${shown[i].time - shown[i - 1].time} s apart`);
  }
  const uris = new Set(names.map((n) => new URL(`file://${path.join(dir, n)}`).href));
  for (const call of shown) assert.ok(uris.has(call.uris[0]), call.uris[0]);
});

test('a download that cannot be written is said on the error stream', async () => {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.writeFileSync(dir, 'not a folder');
  try {
    await downloadInFrames([pageUrl('vex', '/download/lost.csv')]);
    await waitFor('a line on the error stream', () => /download cannot be written/.test(app.stderr) || null);
  } finally {
    fs.rmSync(dir, { force: true });
  }
  assert.equal((await app.view('content')).url, HOME_URL);
});
