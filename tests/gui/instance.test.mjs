// One instance per session: second launches, closing, the kept window size, and what a failed
// set-up prints.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { SCHEME, openSession, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'instance' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

const visibleWindows = () => session.xdotool('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean).sort();

test('a second launch hands over to the running instance and ends with 0, a deep link too', async () => {
  const before = visibleWindows();
  for (const args of [[], [`${SCHEME}://idp?code=c-1&state=st-1`]]) {
    const second = session.launch({ args, control: false });
    const result = await second.proc.waitExit(2000);
    assert.deepEqual(result, { code: 0, signal: null }, `second launch ${JSON.stringify(args)}: ${second.stderr}`);
  }
  const windows = await app.windows();
  assert.equal(windows.toplevels, 1);
  assert.deepEqual(windows.windows.map((w) => w.label), ['main']);
  assert.deepEqual(visibleWindows(), before);
  assert.equal(app.proc.result, null, 'the first instance runs on');
});

// The centre left free by the 68 px rail and the 44 + 26 px bars.
const centre = (width, height) => [width - 68, height - 70];

test('resizing lays the content out again; closing ends with 0 and the size comes back next time', async () => {
  const main = await app.window('main');
  session.xdotool('windowsize', main.xid, 1100, 700);
  // The views' room is the window below the menu bar.
  const bar = (await app.view('main')).allocation.y;
  await waitFor('the content laid out at the new size', async () => {
    const content = await app.view('content');
    const inner = await app.js('content', 'return [innerWidth, innerHeight];');
    return content.allocation.width === 1032 && content.allocation.height === 630 - bar &&
      JSON.stringify(inner) === JSON.stringify(centre(1100, 700 - bar));
  });
  assert.deepEqual((await app.view('content')).allocation, { x: 68, y: bar + 44, width: 1032, height: 630 - bar });

  assert.deepEqual(await app.quit(), { code: 0, signal: null });
  const kept = session.windowStateFile();
  assert.equal(kept?.main?.width, 1100, JSON.stringify(kept));
  assert.equal(kept?.main?.height, 700, JSON.stringify(kept));

  app = await session.startApp();
  const again = await app.window('main');
  assert.deepEqual([again.width, again.height], [1100, 700]);
  await waitFor('the first layout at the kept size', async () =>
    JSON.stringify(await app.js('content', 'return [innerWidth, innerHeight];')) === JSON.stringify(centre(1100, 700 - bar)));
  assert.deepEqual(await app.quit(), { code: 0, signal: null });
});

test('a failed set-up says so on the error stream and keeps no window state', async () => {
  const stateFile = path.join(session.dataDir, '.window-state.json');
  const keptBefore = fs.readFileSync(stateFile, 'utf8');
  const run = session.launch({ env: { OV_TEST_FAIL_WINDOW: 'main' }, control: false });
  const result = await run.proc.waitExit(20000);
  assert.ok(result, 'the failed start ended');
  assert.match(run.stderr, /Orvane n'a pas pu démarrer: the main window cannot be created\n/);
  assert.notDeepEqual(result, { code: 0, signal: null });
  assert.equal(fs.readFileSync(stateFile, 'utf8'), keptBefore);
});

test('a start without a display or without a session bus says so on the error stream', async () => {
  // No instance runs here: a launch would otherwise hand over to it.
  const cases = [
    { env: { DISPLAY: '' }, text: /Orvane n'a pas pu démarrer: the display cannot be opened\n/ },
    { env: { DISPLAY: ':999' }, text: /Orvane n'a pas pu démarrer: the display cannot be opened \(:999\)\n/ },
    {
      env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${session.path('no-bus')}` },
      text: /Orvane n'a pas pu démarrer: the session bus cannot be reached: .+\n/,
    },
  ];
  for (const c of cases) {
    const run = session.launch({ env: c.env, control: false });
    const result = await run.proc.waitExit(20000);
    assert.ok(result, `the failed start ended: ${JSON.stringify(c.env)}`);
    assert.match(run.stderr, c.text);
    assert.equal(result.signal, 'SIGABRT', JSON.stringify(result));
  }
});
