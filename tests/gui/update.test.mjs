// Self-update in the real application: installed into a managed tree under the session's HOME and
// started through `current`, it takes a signed release from the test portal, installs it on
// restart and starts it, which makes it `current` once its window is up; a release that does not
// start leaves `current` as it was. Whatever fails the signature, or a tree it may not write,
// installs nothing and sends the user to the download page.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { APP, DOMAIN, VERSION, openSession, otherVersion, waitFor } from './harness.mjs';

const KEY = path.join(path.dirname(APP), 'update-key', 'release.key');
const RUNNING = VERSION;
const NEW = otherVersion(1);
const OLDER = otherVersion(1, -1);

let session;
let root; // the managed tree
let otherKey;

before(async () => {
  session = await openSession({ name: 'update' });
  root = session.installManaged(RUNNING);
  otherKey = session.path('other.key');
  execFileSync('minisign', ['-G', '-W', '-q', '-p', session.path('other.pub'), '-s', otherKey]);
});

after(() => session?.close());

const current = () => fs.readlinkSync(path.join(root, 'current'));

// A release archive in the portal's releases folder: one top folder with the executable and its
// VERSION file, signed as the minisign program does by default. {name, signature, size}.
function makeRelease(version, { exe = APP, script, key = KEY } = {}) {
  const name = `orvane-${version}-linux-x86_64.tar.gz`;
  const work = session.path('build', version);
  const top = path.join(work, `orvane-${version}`);
  fs.mkdirSync(top, { recursive: true });
  if (script) fs.writeFileSync(path.join(top, 'orvane'), script);
  else fs.copyFileSync(exe, path.join(top, 'orvane'));
  fs.chmodSync(path.join(top, 'orvane'), 0o755);
  fs.writeFileSync(path.join(top, 'VERSION'), version + '\n');
  const file = path.join(session.releases, name);
  execFileSync('tar', ['czf', file, '-C', work, `orvane-${version}`]);
  return signed(name, key);
}

function signed(name, key) {
  const file = path.join(session.releases, name);
  const sig = session.path(`${name}.minisig`);
  execFileSync('minisign', ['-S', '-s', key, '-m', file, '-x', sig]);
  return { name, signature: fs.readFileSync(sig).toString('base64'), size: fs.statSync(file).size };
}

// The manifest offers `version` at the release's address.
function offer(version, { name, signature, size }) {
  const url = `https://app.${DOMAIN}/releases/${name}`;
  return session.portal('POST', '/config', { desktop: { version, platforms: { 'linux-x86_64': { url, signature, size } } } });
}

// Asks for an update as the status bar does and gives every `upd` value the chrome page got,
// up to the flow's end ("ready", "none" or null).
async function runUpdate(app) {
  // The chrome page may still be loading when the content view is ready.
  await waitFor('the chrome page', () => app.js('main', 'return document.readyState === "complete" && typeof window.ov === "function";'));
  await app.js('main', `
    window.__upd = [];
    if (!window.__updSeen) {
      const ov = window.ov;
      window.ov = function (patch) {
        if (patch && 'upd' in patch) window.__upd.push(patch.upd);
        return ov.apply(this, arguments);
      };
      window.__updSeen = true;
    }`);
  const go = await app.invoke('main', 'ov_go', { to: 'update' });
  assert.ok(go.ok, go.error);
  return waitFor('the end of the update flow', async () => {
    const seen = await app.js('main', 'return window.__upd;');
    const last = seen.at(-1);
    return seen.length && (last === null || last.s === 'ready' || last.s === 'none') ? seen : null;
  }, { timeout: 60000 });
}

// The application's processes in the namespace, by the executable they run.
function appProcesses(version) {
  const exe = path.join(root, 'versions', version, 'orvane');
  const out = spawnSync('ip', ['netns', 'pids', session.ns], { encoding: 'utf8' }).stdout || '';
  return out.split(/\s+/).filter(Boolean).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === exe;
    } catch {
      return false;
    }
  });
}

async function expectDownloadPage(since) {
  await waitFor('the download page at the opener', () =>
    session.opened().slice(since).some((args) => args.some((a) => /^https:\/\/orvane\.com\/telecharger\/$/.test(a))));
}

test('a read-only install asks for no release and sends the user to the download page', async () => {
  await offer(NEW, makeRelease(NEW));
  // Read-only in the application's own mount namespace only.
  const app = session.launch({
    exe: 'sh',
    args: ['-c', 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$0/current/orvane"', root],
  });
  try {
    await app.waitReady();
    const seq = await session.lastSeq();
    const opened = session.opened().length;
    const seen = await runUpdate(app);
    assert.equal(seen.at(-1), null);
    await expectDownloadPage(opened);
    const asked = (await session.requests({ since: seq + 1 })).filter((r) => r.path === '/desktop.json' || r.path.startsWith('/releases/'));
    assert.deepEqual(asked.map((r) => r.path), []);
  } finally {
    // The next run must find no primary instance.
    app.proc.signal('SIGTERM');
    await app.proc.waitExit(10000);
  }
});

test('a release that does not start leaves the version before it to start', async () => {
  const broken = otherVersion(2);
  const app = session.launch({ exe: path.join(root, 'current', 'orvane') });
  await app.waitReady();
  // Leaves a trace that it was started, then fails at once.
  await offer(broken, makeRelease(broken, { script: '#!/bin/sh\ntouch "$(dirname "$0")/started"\nexit 3\n' }));
  assert.deepEqual((await runUpdate(app)).at(-1), { s: 'ready' });
  const [old] = appProcesses(RUNNING);
  assert.ok(old, 'the running version found');
  await app.js('main', 'setTimeout(() => document.getElementById("upd").click(), 200);');
  await waitFor('the old process to end', () => !fs.existsSync(`/proc/${old}`));
  await waitFor('the new release started', () => fs.existsSync(path.join(root, 'versions', broken, 'started')));
  assert.equal(current(), `versions/${RUNNING}`);

  const next = session.launch({ exe: path.join(root, 'current', 'orvane') });
  try {
    await next.waitReady();
    assert.equal(appProcesses(RUNNING).length, 1);
  } finally {
    next.proc.signal('SIGTERM');
    await next.proc.waitExit(10000);
  }
});

test('the managed install refuses what is not signed for the offered version, then updates and restarts', async () => {
  // What an installation killed half-way left behind: the next update flow clears it.
  const leftovers = [path.join(root, 'versions', '.staging-7'), path.join(root, '.current-8')];
  fs.mkdirSync(path.join(leftovers[0], `orvane-${NEW}`), { recursive: true });
  fs.writeFileSync(path.join(leftovers[0], `orvane-${NEW}`, 'orvane'), 'x'.repeat(1 << 20));
  fs.symlinkSync(path.join('versions', RUNNING), leftovers[1]);

  const app = session.launch({ exe: path.join(root, 'current', 'orvane') });
  await app.waitReady();
  const good = makeRelease(NEW);
  // The same bytes, signed as another platform's file.
  const otherPlatform = `orvane-${NEW}-darwin-aarch64.tar.gz`;
  fs.copyFileSync(path.join(session.releases, good.name), path.join(session.releases, otherPlatform));

  const tampered = `tampered-${good.name}`;
  const bytes = fs.readFileSync(path.join(session.releases, good.name));
  bytes[bytes.length >> 1] ^= 1;
  fs.writeFileSync(path.join(session.releases, tampered), bytes);

  const refused = [
    ['another key', signed(good.name, otherKey), good.name],
    ['a changed byte', { ...good, name: tampered }, tampered],
    // Signed for an older release: its trusted comment names that file.
    ['an older release offered as newer', makeRelease(OLDER), `orvane-${OLDER}-linux-x86_64.tar.gz`],
    ["another platform's file", { ...signed(otherPlatform, KEY), name: good.name }, good.name],
  ];
  for (const [what, release, served] of refused) {
    const seq = await session.lastSeq();
    const opened = session.opened().length;
    await offer(NEW, release);
    const seen = await runUpdate(app);
    assert.equal(seen.at(-1), null, `${what}: ${JSON.stringify(seen)}`);
    assert.ok(!seen.some((u) => u?.s === 'ready'), what);
    await expectDownloadPage(opened);
    assert.ok((await session.requests({ since: seq + 1, path: `/releases/${served}` })).length, `${what}: downloaded`);
    assert.equal(current(), `versions/${RUNNING}`, what);
    assert.ok(!fs.existsSync(path.join(root, 'versions', NEW)), what);
  }
  for (const leftover of leftovers) assert.ok(!fs.existsSync(leftover), leftover);

  await offer(NEW, good);
  const seen = await runUpdate(app);
  assert.deepEqual(seen[0], { s: 'check' });
  assert.deepEqual(seen.at(-1), { s: 'ready' });
  const percents = seen.slice(1, -1).map((u) => {
    assert.equal(u.s, 'dl');
    return u.p;
  });
  assert.ok(percents.length >= 2, `percents: ${percents}`);
  percents.forEach((p, i) => i && assert.ok(p > percents[i - 1], `percents: ${percents}`));
  assert.equal(percents.at(-1), 100);
  // Nothing is installed before the restart.
  assert.equal(current(), `versions/${RUNNING}`);

  const [old] = appProcesses(RUNNING);
  assert.ok(old, 'the running version found');
  // The status bar's button now restarts. Clicked after this answer: the process ends on it.
  assert.equal(await app.js('main', 'return document.getElementById("upd").dataset.go;'), 'restart');
  await app.js('main', 'setTimeout(() => document.getElementById("upd").click(), 200);');
  await waitFor('the old process to end', () => !fs.existsSync(`/proc/${old}`));
  assert.equal(fs.readFileSync(path.join(root, 'versions', NEW, 'VERSION'), 'utf8').trim(), NEW);
  await waitFor('the new version running', () => appProcesses(NEW).length === 1);
  // Up, it makes itself the version that starts.
  await waitFor('the new version confirmed', () => current() === `versions/${NEW}`);
  assert.ok(!fs.existsSync(path.join(root, 'pending')));
  // The new process took over the control socket (the old one has ended).
  await app.waitReady();
  assert.deepEqual(appProcesses(RUNNING), []);
});
