// A view whose web process ends comes back where it was.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { HOME_URL, OUTSIDE_HOST, VERSION, commOf, hostOf, openSession, pageUrl, processTree, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'process' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

// First, on the views as they were made: for a view reloaded after its process ended, WebKit picks
// a process afresh and does not always put it back with the view it was made related to.
test('the portal views share one web process and the frame page keeps its own: when it ends, each portal view reloads', async () => {
  const page = pageUrl('vex', '/tasks');
  await app.go('content', page);
  await waitFor('the watch view on the portal', async () => (await app.view('veille'))?.url === HOME_URL);
  const ended = (label) => app.stderr.split(`the web process of view ${label} ended`).length - 1;
  const before = { content: ended('content'), veille: ended('veille'), main: ended('main') };
  const since = await session.lastSeq();
  // A portal page that goes to a file: stays in the portal's process, which ends.
  await app.js('content', `location.href = ${JSON.stringify(pageUrl('vex', '/__test/to-file'))};`);
  await session.waitRequests('the redirect to a file', { since, host: hostOf('vex'), path: '/__test/to-file' });
  await waitFor('both portal views told', () => ended('content') > before.content && ended('veille') > before.veille);
  await app.waitPage('content', page);
  await waitFor('the watch view back on the portal', async () => (await app.view('veille'))?.url === HOME_URL);
  assert.equal(ended('main'), before.main, 'the frame page is in a process of its own');
  assert.equal((await app.state()).v, VERSION, 'the frame page still answers');
});

test('a site that redirects to a file: address ends the web process; the view reloads its last page', async () => {
  const page = pageUrl('vex', '/projects');
  await app.go('content', page);
  // Twice: a finished reload starts the count again.
  for (const round of [1, 2]) {
    const since = await session.lastSeq();
    await app.js('content', `location.href = ${JSON.stringify(`https://${OUTSIDE_HOST}/__test/to-file`)};`);
    await session.waitRequests('the redirect to a file', { since, host: OUTSIDE_HOST, path: '/__test/to-file' });
    const line = `the web process of view content ended (1 in a row); loading ${page}\n`;
    await waitFor(`the log line of round ${round}`, () => app.stderr.split(line).length === round + 1);
    await session.waitRequests('the page loaded again', { since, host: hostOf('vex'), path: '/projects', method: 'GET' });
    await app.waitPage('content', page);
  }
  assert.equal((await app.state()).space, 'vex');
});

test('a parked space view is a hidden page of the same size; shown again, it is visible', async () => {
  await app.go('content', HOME_URL);
  const page = (label) => app.js(label, 'return {state: document.visibilityState, width: innerWidth, height: innerHeight};');
  const shown = await page('content');
  assert.equal(shown.state, 'visible');
  const answer = await app.invoke('main', 'ov_go', { to: 'lun' });
  assert.ok(answer.ok, answer.error);
  const lun = await waitFor('a view on lun', async () => (await app.views()).find((v) => v.url?.startsWith(`https://${hostOf('lun')}/`)));
  await waitFor('the home page hidden', async () => (await page('content')).state === 'hidden');
  assert.deepEqual(await page('content'), { ...shown, state: 'hidden' }, 'parked, it keeps its size');
  await waitFor('the lun page visible', async () => (await page(lun.label)).state === 'visible');
  await app.invoke('main', 'ov_go', { to: 'home' });
  await waitFor('home visible again', async () => (await page('content')).state === 'visible');
  await waitFor('lun hidden', async () => (await page(lun.label)).state === 'hidden');
});

test('without a GPU the web processes paint on the CPU', async () => {
  const gpu = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  const web = processTree(app.proc.pid).filter((pid) => commOf(pid).startsWith('WebKitWebProces'));
  assert.ok(web.length >= 2, 'the frame and the portal processes');
  for (const pid of web) {
    const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    assert.equal(env.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), !gpu, `web process ${pid}`);
  }
});
