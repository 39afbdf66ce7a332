// A view whose web process ends comes back where it was.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { OUTSIDE_HOST, hostOf, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'process' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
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
