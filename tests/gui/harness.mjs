// Harness of the GUI tests: the real application (test build) against the local test portal.
//
// A session is one private network namespace with everything inside it: the portal on 443 (and
// plain HTTP on 80), an X server (Xvfb with a window manager, or the caller's display), a private
// session bus with the recording notification service, and the application runs. The
// namespace's /etc/hosts maps the test hosts to 127.0.0.1, and each process there sees the test
// CA in the system bundle through a bind mount in its own mount namespace, so the test build
// differs from the release build only in its built-in settings and test hooks. Sockets that
// cross the namespace's edge (portal control, test control, X, the bus) are files.
//
// Needs root (ip netns). Without network namespaces it fails; it never skips.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { EventEmitter } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '../..');
const env = process.env;

export const DOMAIN = env.OV_GUI_DOMAIN || 'orvane.test';
export const IDP_HOST = env.OV_GUI_IDP_HOST || 'accounts.idp.test';
export const OUTSIDE_HOST = 'outside.test';
export const SCHEME = env.OV_GUI_SCHEME || 'com.orvane.desk';
export const BUNDLE_ID = env.OV_GUI_BUNDLE_ID || 'com.orvane.app.desk';
export const APP = env.OV_GUI_APP || path.join(ROOT, 'build-test', 'orvane');
export const ARTIFACTS = env.OV_GUI_ARTIFACTS || path.join(path.dirname(APP), 'gui-artifacts');
export const HOME_URL = `https://app.${DOMAIN}/`;
// The application's version, as its build was configured: the project version of CMakeLists.txt.
export const VERSION = buildVersion();
export const UA_SUFFIX = ` OrvaneApp/${VERSION} (linux)`;
export const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';

export const hostOf = (space) => `${space}.${DOMAIN}`;
export const pageUrl = (space, p = '/') => `https://${hostOf(space)}${p}`;

const HOSTS = ['', 'app.', 'app-staging.', 'vex.', 'lun.', 'tors.', 'accounts.']
  .map((p) => p + DOMAIN)
  .concat([IDP_HOST, OUTSIDE_HOST]);
const NS_PREFIX = 'ovgui-';
const SYSTEM_PATH = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin';
const PYTHON = '/usr/bin/python3';
const XWIN = path.join(HERE, 'xwin.py');

function buildVersion() {
  const cache = path.join(path.dirname(APP), 'CMakeCache.txt');
  const found = /^CMAKE_PROJECT_VERSION:\w+=(.+)$/m.exec(fs.readFileSync(cache, 'utf8'));
  if (!found) throw new Error(`no project version in ${cache}`);
  return found[1].trim();
}

// The running version with its number at `place` (0 major, 1 minor, 2 patch) moved by `step` and
// the numbers after it 0: a release after it or before it.
export function otherVersion(place, step = 1) {
  return VERSION.split('.').map((n, i) => (i < place ? n : i === place ? Number(n) + step : 0)).join('.');
}

// Fields of /proc/<pid>/stat: {state, ppid, sid, ticks (user + system CPU time)}; null once gone.
export function procStat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { state: f[0], ppid: Number(f[1]), sid: Number(f[3]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

export function commOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// A program and every live process it started: its descendants, and whatever stays in its
// session (a process started by a session's `spawn` leads one).
export function processTree(root) {
  const all = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = procStat(Number(name));
    if (st && st.state !== 'Z') all.set(Number(name), st);
  }
  const keep = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, st] of all) {
      if (!keep.has(pid) && (keep.has(st.ppid) || st.sid === root)) {
        keep.add(pid);
        grew = true;
      }
    }
  }
  return [...keep].filter((pid) => all.has(pid));
}

// HOME and the XDG directories of a fresh home under `base`, made private.
export function freshHome(base) {
  const dirs = {
    HOME: path.join(base, 'home'),
    XDG_DATA_HOME: path.join(base, 'home/.local/share'),
    XDG_CONFIG_HOME: path.join(base, 'home/.config'),
    XDG_CACHE_HOME: path.join(base, 'home/.cache'),
    XDG_STATE_HOME: path.join(base, 'home/.local/state'),
    XDG_RUNTIME_DIR: path.join(base, 'runtime'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return dirs;
}

// Polls `probe` until it gives a truthy value, which it returns; fails after `timeout` ms with
// what it was waiting for and the last answer.
export async function waitFor(what, probe, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() >= end) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeout} ms waiting for ${what} (last: ${seen})`);
    }
    await sleep(interval);
  }
}

// Resolves with the first line of a stream, or fails when the process ends first or time runs out.
function firstLine(stream, proc, what, timeout = 20000) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: stream });
    const timer = setTimeout(() => done(new Error(`${what}: no answer within ${timeout} ms`)), timeout);
    const onExit = ({ code, signal }) => done(new Error(`${what} ended (${code ?? signal}) before it was ready; see ${proc.logFile}`));
    function done(error, line) {
      clearTimeout(timer);
      lines.close();
      proc.events.off('exit', onExit);
      if (error) reject(error);
      else resolve(line);
    }
    lines.once('line', (line) => done(null, line));
    proc.events.once('exit', onExit);
  });
}

// The promise's value, or null when it takes longer than `ms`; leaves no timer behind.
function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function run(cmd, args, options = {}) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

function namespacePids(ns) {
  const out = spawnSync('ip', ['netns', 'pids', ns], { encoding: 'utf8' });
  return out.status === 0 ? out.stdout.split(/\s+/).filter(Boolean).map(Number) : [];
}

// Ends every process left in the namespace (all started by a session) and removes it.
function destroyNamespace(ns) {
  for (let round = 0; round < 30; round++) {
    const pids = namespacePids(ns);
    if (!pids.length) break;
    for (const pid of pids) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    spawnSync('sleep', ['0.1']);
  }
  spawnSync('ip', ['netns', 'del', ns]);
  fs.rmSync(path.join('/etc/netns', ns), { recursive: true, force: true });
}

// Namespaces of earlier runs whose test process is gone (killed by a time-out, say).
function sweepStaleNamespaces() {
  const out = spawnSync('ip', ['netns', 'list'], { encoding: 'utf8' });
  for (const line of (out.stdout || '').split('\n')) {
    const m = line.match(new RegExp(`^(${NS_PREFIX}(\\d+)-\\d+)`));
    if (m && !pidAlive(Number(m[2]))) destroyNamespace(m[1]);
  }
}

const openSessions = new Set();
let sessionCount = 0;

// Last resort when the test process ends without closing its sessions.
process.once('exit', () => {
  for (const s of openSessions) s.closeNow();
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    for (const s of openSessions) s.closeNow();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

// One process started in the namespace, in a process group of its own; its output goes to a log
// file in the artifacts directory.
class Proc {
  constructor(session, name, child, logFile) {
    this.session = session;
    this.name = name;
    this.child = child;
    this.pid = child.pid;
    this.logFile = logFile;
    this.stdout = '';
    this.stderr = '';
    this.result = null;
    this.events = new EventEmitter();
    const log = fs.openSync(logFile, 'a');
    const keep = (key) => (chunk) => {
      this[key] += chunk.toString();
      fs.writeSync(log, chunk);
    };
    child.stdout?.on('data', keep('stdout'));
    child.stderr?.on('data', keep('stderr'));
    this.exited = new Promise((resolve) => {
      child.once('close', (code, signal) => {
        fs.closeSync(log);
        this.result = { code, signal };
        this.events.emit('exit', this.result);
        resolve(this.result);
      });
    });
  }

  signal(sig) {
    if (this.result) return;
    try {
      process.kill(-this.pid, sig);
    } catch {}
  }

  // Waits for the end; null when it did not come in time.
  waitExit(timeout) {
    return within(this.exited, timeout);
  }
}

export async function openSession(options = {}) {
  const session = new Session(options);
  openSessions.add(session);
  try {
    await session.start();
  } catch (e) {
    await session.close();
    throw e;
  }
  return session;
}

export class Session {
  constructor({ name = 'session', display = null, xauthority = null } = {}) {
    this.name = name;
    this.ns = `${NS_PREFIX}${process.pid}-${++sessionCount}`;
    this.dir = fs.mkdtempSync('/tmp/ovgui-');
    this.artifacts = path.join(ARTIFACTS, name);
    this.givenDisplay = display;
    this.xauthority = xauthority;
    this.procs = new Set();
    this.launches = 0;
    this.closed = false;
  }

  path(...parts) {
    return path.join(this.dir, ...parts);
  }

  async start() {
    if (process.getuid?.() !== 0) throw new Error('the GUI tests need root for their network namespace (ip netns)');
    if (!fs.existsSync(APP)) throw new Error(`no test build at ${APP}: build it with ./dev.sh test`);
    fs.rmSync(this.artifacts, { recursive: true, force: true });
    fs.mkdirSync(this.artifacts, { recursive: true });
    sweepStaleNamespaces();
    this.setUpNamespace();
    this.setUpHome();
    await this.startPortal();
    await this.startDisplay();
    await this.startWindowManager();
    await this.startBus();
  }

  setUpNamespace() {
    const add = spawnSync('ip', ['netns', 'add', this.ns], { encoding: 'utf8' });
    if (add.status !== 0) {
      throw new Error(`network namespaces are needed and unavailable here: ip netns add: ${(add.stderr || add.error?.message || '').trim()}`);
    }
    // `ip netns exec` bind-mounts these over /etc/hosts and /etc/resolv.conf. No name server:
    // nothing leaves the namespace.
    const etc = path.join('/etc/netns', this.ns);
    fs.mkdirSync(etc, { recursive: true });
    fs.writeFileSync(path.join(etc, 'hosts'), `127.0.0.1 localhost ${HOSTS.join(' ')}\n::1 localhost\n`);
    fs.writeFileSync(path.join(etc, 'resolv.conf'), 'nameserver 127.0.0.1\n');
    // With 127.0.0.1 alone GLib's IPv4 look-ups fail, and without a default route pages see
    // themselves offline.
    run('ip', ['netns', 'exec', this.ns, 'sh', '-ec', 'ip link set lo up; ip addr add 127.0.0.2/32 dev lo; ip route add default dev lo']);

    const certs = this.path('certs');
    run('bash', [path.join(ROOT, 'tests/portal/make-ca.sh'), certs, DOMAIN, IDP_HOST, OUTSIDE_HOST]);
    if (!fs.existsSync(SYSTEM_BUNDLE)) throw new Error(`${SYSTEM_BUNDLE} is missing (Debian package ca-certificates)`);
    this.bundle = this.path('ca-bundle.crt');
    fs.writeFileSync(this.bundle, fs.readFileSync(SYSTEM_BUNDLE, 'utf8') + '\n' + fs.readFileSync(path.join(certs, 'ca.pem'), 'utf8'));
  }

  setUpHome() {
    const { HOME, ...xdg } = freshHome(this.dir);
    this.home = HOME;
    this.xdg = xdg;
    this.dataDir = path.join(this.xdg.XDG_DATA_HOME, BUNDLE_ID);

    // The system opener, recorded: a fake xdg-open first on PATH, and the handler GIO picks for
    // addresses and files.
    this.bin = this.path('bin');
    this.openedFile = this.path('opened.jsonl');
    fs.mkdirSync(this.bin);
    const opener = path.join(this.bin, 'xdg-open');
    fs.writeFileSync(opener, `#!${PYTHON}\nimport json, os, sys\nwith open(os.environ["OV_GUI_OPENED"], "a") as f:\n    f.write(json.dumps(sys.argv[1:]) + "\\n")\n`);
    fs.chmodSync(opener, 0o755);
    const apps = path.join(this.xdg.XDG_DATA_HOME, 'applications');
    fs.mkdirSync(apps, { recursive: true });
    const kinds = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel', 'inode/directory'];
    fs.writeFileSync(path.join(apps, 'ov-test-opener.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${opener} %u\nMimeType=${kinds.join(';')};\nNoDisplay=true\n`);
    fs.writeFileSync(path.join(this.xdg.XDG_CONFIG_HOME, 'mimeapps.list'),
      `[Default Applications]\n${kinds.map((k) => `${k}=ov-test-opener.desktop`).join('\n')}\n`);
    this.recordFile = this.path('session-bus.jsonl');
    fs.writeFileSync(this.recordFile, '');
  }

  // Starts a process inside the namespace, with the test CA in its system bundle.
  spawn(name, cmd, args, { env: procEnv = {}, stdio = ['ignore', 'pipe', 'pipe'] } = {}) {
    if (this.closed) throw new Error('session closed');
    const child = spawn('ip', ['netns', 'exec', this.ns, 'sh', '-c',
      'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"', this.bundle, cmd, ...args], {
      env: { PATH: SYSTEM_PATH, ...procEnv },
      stdio,
      detached: true,
    });
    const proc = new Proc(this, name, child, path.join(this.artifacts, `${name}.log`));
    this.procs.add(proc);
    proc.exited.then(() => this.procs.delete(proc));
    return proc;
  }

  async startPortal() {
    this.portalSocket = this.path('portal.sock');
    this.requestLog = path.join(this.artifacts, 'requests.jsonl');
    // Archives put here are served under /releases/.
    this.releases = this.path('releases');
    fs.mkdirSync(this.releases);
    const portal = this.spawn('portal', process.execPath, [
      path.join(ROOT, 'tests/portal/server.mjs'),
      '--listen', '127.0.0.1:443', '--http', '127.0.0.1:80', '--control', this.portalSocket,
      '--certs', this.path('certs'), '--log', this.requestLog,
      '--domain', DOMAIN, '--idp-host', IDP_HOST, '--outside-host', OUTSIDE_HOST, '--scheme', SCHEME,
      '--releases', this.releases,
    ]);
    this.portalInfo = JSON.parse(await firstLine(portal.child.stdout, portal, 'the test portal'));
  }

  async startDisplay() {
    if (this.givenDisplay) {
      this.display = this.givenDisplay;
      return;
    }
    // The number is ours to pick: Xvfb's own search (-displayfd alone) finds the abstract socket
    // of every number free inside a fresh namespace and takes over the shared socket file of a
    // server in another one. Its lock file, taken first, tells parallel sessions apart.
    for (let attempt = 0; attempt < 40; attempt++) {
      const n = 100 + ((process.pid * 7 + sessionCount * 13 + attempt * 31) % 800);
      if (fs.existsSync(`/tmp/.X${n}-lock`) || fs.existsSync(`/tmp/.X11-unix/X${n}`)) continue;
      const xvfb = this.spawn(`xvfb-${n}`, 'Xvfb', [`:${n}`, '-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
        stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
      });
      try {
        this.display = ':' + (await firstLine(xvfb.child.stdio[3], xvfb, 'Xvfb')).trim();
        return;
      } catch (e) {
        if (!xvfb.result) throw e; // alive but silent: no use trying another number
      }
    }
    throw new Error('Xvfb found no free display number');
  }

  // A desktop decides focus and stacking, not the windows themselves: openbox with a
  // configuration of our own (tests/gui/openbox.xml), in a home of its own. The caller's display
  // has its own window manager.
  async startWindowManager() {
    if (this.givenDisplay) return;
    const { HOME, ...xdg } = freshHome(this.path('wm'));
    const xEnv = { DISPLAY: this.display, LANG: 'C.UTF-8' };
    const wm = this.spawn('openbox', 'openbox', ['--config-file', path.join(HERE, 'openbox.xml'), '--sm-disable'], {
      env: { HOME, ...xdg, ...xEnv },
    });
    // Until it has taken the display, a window mapped would be placed and focused by nobody.
    const check = this.spawn('wm-check', PYTHON, [XWIN, 'wait-wm', '20'], { env: xEnv });
    const first = await Promise.race([check.exited, wm.exited.then(() => null)]);
    if (!first) throw new Error(`the window manager ended before it took the display; see ${wm.logFile}`);
    if (first.code !== 0) throw new Error(`no window manager on ${this.display}: ${check.stderr.trim()}`);
  }

  async startBus() {
    // A bus of our own with no activatable services: nothing but what the test starts on it.
    const socket = this.path('bus');
    const config = this.path('bus.conf');
    fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
    const bus = this.spawn('dbus', 'dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1']);
    this.busAddress = (await firstLine(bus.child.stdout, bus, 'the session bus')).trim();
    this.recorder = this.spawn('session-bus', PYTHON, [path.join(HERE, 'session_bus.py'), this.recordFile], {
      env: { DBUS_SESSION_BUS_ADDRESS: this.busAddress },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    await firstLine(this.recorder.child.stdout, this.recorder, 'the notification service');
  }

  // The environment of an application run: a fresh home and nothing of the caller's.
  appEnv(extra = {}) {
    const out = {
      PATH: `${this.bin}:${SYSTEM_PATH}`,
      HOME: this.home,
      ...this.xdg,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      LANG: 'C.UTF-8',
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
      OV_GUI_OPENED: this.openedFile,
      ...extra,
    };
    if (this.xauthority) out.XAUTHORITY = this.xauthority;
    return out;
  }

  // Starts the application (`exe`, the test build by default). With `control` (the default) the
  // test control socket is on; with `stdin` the run's standard input is a pipe
  // (`run.proc.child.stdin`).
  launch({ exe = APP, args = [], env: extra = {}, control = true, stdin = false, name = 'app' } = {}) {
    const n = ++this.launches;
    const controlPath = control ? this.path(`control-${n}.sock`) : null;
    const procEnv = this.appEnv(controlPath ? { OV_TEST_CONTROL: controlPath, ...extra } : extra);
    const proc = this.spawn(`${name}-${n}`, exe, args, {
      env: procEnv,
      stdio: [stdin ? 'pipe' : 'ignore', 'pipe', 'pipe'],
    });
    return new AppRun(this, proc, controlPath);
  }

  // Starts the application and waits until its main window shows and the start page has loaded.
  async startApp(options) {
    const app = this.launch(options);
    await app.waitReady();
    return app;
  }

  // --- the portal ---

  portal(method, target, body) {
    return new Promise((resolve, reject) => {
      // A connection per request: a kept-alive one that the portal closed while this process was
      // busy would fail the next request with EPIPE.
      const req = http.request({ socketPath: this.portalSocket, method, path: target, agent: false }, (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => {
          try {
            const value = JSON.parse(text);
            if (res.statusCode >= 400) reject(new Error(value.error));
            else resolve(value);
          } catch (e) {
            reject(e);
          }
        });
      });
      req.on('error', reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  // Entries of the portal's request log: {since, host, path, method}.
  requests(filter = {}) {
    const q = new URLSearchParams(Object.entries(filter).filter(([, v]) => v !== undefined && v !== null).map(([k, v]) => [k, String(v)]));
    return this.portal('GET', `/log?${q}`);
  }

  // Waits for log entries that match the filter and the predicate; resolves with them all.
  waitRequests(what, filter, pred = () => true, options) {
    return waitFor(what, async () => {
      const found = (await this.requests(filter)).filter(pred);
      return found.length ? found : null;
    }, options);
  }

  async lastSeq() {
    const all = await this.requests();
    return all.length ? all.at(-1).seq : 0;
  }

  // --- the desktop ---

  // Runs an X client to its end. Inside the namespace, where the abstract X socket of its
  // display number can only be ours (another X server outside may use the same number).
  x(cmd, args) {
    const procEnv = { PATH: SYSTEM_PATH, ...this.xEnv() };
    return run('ip', ['netns', 'exec', this.ns, cmd, ...args.map(String)], { env: procEnv }).trim();
  }

  // What an X client needs to reach the session's display.
  xEnv() {
    return this.xauthority ? { DISPLAY: this.display, XAUTHORITY: this.xauthority } : { DISPLAY: this.display };
  }

  // An outside program's window, mapped and given the keyboard by the window manager, which it
  // keeps `ms` before it goes, or with no `ms` until `release()`. Resolves once it has the
  // keyboard, with `gone`: the number of key presses it got, once it is destroyed and the window
  // manager has been told.
  async outsideWindow(ms) {
    const held = ms === undefined;
    const proc = this.spawn('outside-window', PYTHON, [XWIN, 'take-keyboard', held ? 'stdin' : ms], {
      env: this.xEnv(),
      stdio: [held ? 'pipe' : 'ignore', 'pipe', 'pipe'],
    });
    await firstLine(proc.child.stdout, proc, 'the outside window');
    const gone = proc.exited.then(({ code }) => {
      if (code !== 0) throw new Error(`the outside window failed (${code}): ${proc.stderr.trim()}`);
      return JSON.parse(proc.stdout.trim().split('\n').at(-1)).keys;
    });
    // Once only, and not to a window that failed: its end of the pipe is gone.
    proc.child.stdin?.on('error', () => {});
    const release = () => {
      if (held && !proc.child.stdin.writableEnded) proc.child.stdin.end('go\n');
      return gone;
    };
    return { gone, release };
  }

  // Runs a shell script inside the namespace, to change its routes and rules.
  inNamespace(script) {
    return run('ip', ['netns', 'exec', this.ns, 'sh', '-ec', script]);
  }

  xdotool(...args) {
    return this.x('xdotool', args);
  }

  // Whether a key held down repeats, on the whole display.
  autoRepeat(on) {
    this.x(PYTHON, [XWIN, 'autorepeat', on ? 'on' : 'off']);
  }

  // Closes a window as its close button does: the window manager asks it to.
  closeWindow(xid) {
    this.x(PYTHON, [XWIN, 'close', xid]);
  }

  // Where the X server has put a window's inside ({x, y, width, height}, screen pixels): within
  // whatever frame the window manager drew around it.
  windowGeometry(xid) {
    return JSON.parse(this.x(PYTHON, [XWIN, 'inside', xid]));
  }

  // A picture of the whole screen in the artifacts directory.
  screenshot(name) {
    const file = path.join(this.artifacts, `${name}.png`);
    this.x('import', ['-window', 'root', file]);
    return file;
  }

  // Pixels of a region of a picture: {width, height, at(x, y) -> [r, g, b]}.
  pixels(file, { x = 0, y = 0, width, height }) {
    const ppm = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-depth', '8', 'ppm:-'], { maxBuffer: 64 << 20 });
    // P6 header: magic, width, height, maximum, each after white space.
    let pos = 0;
    const fields = [];
    while (fields.length < 4) {
      while (/\s/.test(String.fromCharCode(ppm[pos]))) pos++;
      let start = pos;
      while (!/\s/.test(String.fromCharCode(ppm[pos]))) pos++;
      fields.push(ppm.subarray(start, pos).toString());
    }
    pos++;
    const w = Number(fields[1]);
    const h = Number(fields[2]);
    const data = ppm.subarray(pos);
    return {
      width: w,
      height: h,
      at: (px, py) => [...data.subarray((py * w + px) * 3, (py * w + px) * 3 + 3)],
      colours: () => {
        const seen = new Set();
        for (let i = 0; i < w * h * 3; i += 3) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
        return seen.size;
      },
    };
  }

  // --- what the application left behind ---

  readJson(file) {
    try {
      return JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch {
      return null;
    }
  }

  // Installs the application under test as the running version `version` of a tree that it
  // manages itself (versions side by side, a `current` link), as self-update needs; returns the
  // tree's folder.
  installManaged(version, exe = APP) {
    const root = this.path('home', '.local', 'lib', 'orvane');
    const dir = path.join(root, 'versions', version);
    fs.mkdirSync(dir, { recursive: true });
    fs.copyFileSync(exe, path.join(dir, 'orvane'));
    fs.chmodSync(path.join(dir, 'orvane'), 0o755);
    fs.writeFileSync(path.join(dir, 'VERSION'), version + '\n');
    fs.symlinkSync(path.join('versions', version), path.join(root, 'current'));
    return root;
  }

  navigationFile() {
    return this.readJson(path.join(this.dataDir, 'navigation.json'));
  }

  windowStateFile() {
    return this.readJson(path.join(this.dataDir, '.window-state.json'));
  }

  readLines(file) {
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // Calls seen by the notification service and the file manager, and launcher-entry signals: [{kind, ...}].
  busRecord() {
    return this.readLines(this.recordFile);
  }

  // Arguments of each call of the system opener.
  opened() {
    return this.readLines(this.openedFile);
  }

  // Acts as the user on a notification: {"invoke": id, "action": ...} or {"dismiss": id}.
  notificationAction(command) {
    this.recorder.child.stdin.write(JSON.stringify(command) + '\n');
  }

  // --- the end ---

  async close() {
    if (this.closed) return;
    for (const p of this.procs) p.signal('SIGTERM');
    await within(Promise.all([...this.procs].map((p) => p.exited)), 3000);
    this.closeNow();
  }

  closeNow() {
    if (this.closed) return;
    this.closed = true;
    for (const p of this.procs) p.signal('SIGKILL');
    destroyNamespace(this.ns);
    fs.rmSync(this.dir, { recursive: true, force: true });
    openSessions.delete(this);
  }
}

// One run of the application.
export class AppRun {
  constructor(session, proc, controlPath) {
    this.session = session;
    this.proc = proc;
    this.controlPath = controlPath;
  }

  get exited() {
    return this.proc.exited;
  }

  // The application's windows that the X server shows, by id: menus and lists included.
  shownWindows() {
    return this.session.xdotool('search', '--onlyvisible', '--pid', this.proc.child.pid).split('\n').filter(Boolean);
  }

  get stderr() {
    return this.proc.stderr;
  }

  // One request to the test control socket.
  request(body, timeout = 15000) {
    if (!this.controlPath) throw new Error('this run has no test control');
    return new Promise((resolve, reject) => {
      const socket = net.createConnection(this.controlPath);
      let text = '';
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error(`test control: no answer to ${JSON.stringify(body).slice(0, 200)} within ${timeout} ms`));
      }, timeout);
      socket.on('connect', () => socket.write(JSON.stringify(body) + '\n'));
      socket.on('data', (chunk) => {
        text += chunk;
        const end = text.indexOf('\n');
        if (end < 0) return;
        clearTimeout(timer);
        socket.destroy();
        try {
          resolve(JSON.parse(text.slice(0, end)));
        } catch (e) {
          reject(e);
        }
      });
      socket.on('error', (e) => {
        clearTimeout(timer);
        reject(e);
      });
    });
  }

  // Runs `body` (an async function body) in the page world of a view; its value, or a failure.
  async js(label, body, timeout) {
    // Plain data back, whatever the body returns.
    const wrapped = `const value = await (async () => {\n${body}\n})();\nreturn value === undefined ? null : JSON.parse(JSON.stringify(value));`;
    const answer = await this.request({ eval: label, js: wrapped }, timeout);
    if (!answer.ok) throw new Error(`script in ${label} failed: ${answer.error}`);
    return answer.value;
  }

  // Calls the bridge from a view's page: {ok: true, value} or {ok: false, error}.
  invoke(label, name, args = {}) {
    return this.js(label, `return window.__ovInvoke(${JSON.stringify(name)}, ${JSON.stringify(args)}).then(
      (value) => ({ok: true, value: value === undefined ? null : value}),
      (error) => ({ok: false, error: String(error)}));`);
  }

  // The state map, as the chrome page gets it.
  async state() {
    // Just after a start the chrome page may not have replaced the window's first empty
    // document yet: that one has no bridge.
    const answer = await waitFor('the chrome page\'s bridge', async () => {
      try {
        return await this.invoke('main', 'ov_hello');
      } catch (error) {
        if (/__ovInvoke/.test(String(error))) return null;
        throw error;
      }
    }, { timeout: 10000 });
    if (!answer.ok) throw new Error(`ov_hello refused: ${answer.error}`);
    return answer.value;
  }

  async views() {
    return (await this.request({ views: 1 })).views;
  }

  // Resolves once the application's main loop has run on for `ms` since the call: what it had
  // set itself to do within `ms` by then (a save a moment after a change, a second look at the
  // keyboard) is done. The chrome page's timer counts the time; the request after its answer
  // comes on a later turn of the loop than any of the application's timers due before it.
  async loopPast(ms) {
    await this.js('main', `await new Promise((resolve) => setTimeout(resolve, ${ms}));`);
    await this.windows();
  }

  async view(label) {
    return (await this.views()).find((v) => v.label === label) ?? null;
  }

  async windows() {
    return this.request({ windows: 1 });
  }

  // Where a view's top left corner is on the screen: its place in its window's inside, which the
  // X server places inside the window manager's frame.
  async viewOrigin(label) {
    const view = await this.view(label);
    const inside = this.session.windowGeometry((await this.window(view.window)).xid);
    return { x: inside.x + view.allocation.x, y: inside.y + view.allocation.y };
  }

  // Clicks a point of a view with the pointer (screen pixels from its top left corner).
  async clickAt(label, x, y, button = 1) {
    const at = await this.viewOrigin(label);
    this.session.xdotool('mousemove', Math.round(at.x + x), Math.round(at.y + y), 'click', button);
  }

  // Clicks the first element that matches the selector in the view, with the pointer.
  async click(label, selector) {
    const at = await this.js(label, `
      const el = document.querySelector(${JSON.stringify(selector)});
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    await this.clickAt(label, at.x, at.y);
  }

  // Gives the keyboard to the page of a view, as the user does: a click on a spot of it that
  // does nothing else (no link, control, overlay or scroll bar there), near its bottom right.
  // The file choosers on screen.
  async choosers() {
    return (await this.request({ file_choosers: 1 })).choosers.filter((c) => c.visible);
  }

  // Picks `file` in the chooser on screen by typing its path, once the chooser has the keyboard.
  async pickInChooser(chooser, file) {
    const xdotool = (...args) => this.session.xdotool(...args);
    await waitFor('the chooser with the keyboard', () => xdotool('getactivewindow') === String(chooser.xid));
    xdotool('key', 'ctrl+l');
    await waitFor('the location field', async () => (await this.choosers())[0]?.typed === '');
    xdotool('type', '--delay', '20', file);
    await waitFor('the path typed', async () => (await this.choosers())[0]?.typed === file);
    // The first Return may only take the field's completion, which pops up as the path is typed.
    await waitFor('the chooser gone', async () => {
      if ((await this.choosers()).length === 0) return true;
      xdotool('key', 'Return');
      return false;
    }, { interval: 1000 });
  }

  async focusPage(label = 'content') {
    // A navigation an earlier step started may still be replacing the document.
    const spot = await waitFor(`a quiet spot in the page of ${label}`, () => this.js(label, `
      if (!document.body || document.readyState !== 'complete') return null;
      const busy = 'a, button, input, select, textarea, label, summary, iframe, [contenteditable], [data-act], [data-tab], [data-theme-set], [data-beacon], ' +
        '[tabindex]:not([tabindex="-1"]), [role=button], [role=link], [role=tab], [role=menuitem], [role=option], [role=dialog]';
      const quiet = (el) => {
        if (!el || el.closest(busy)) return false;
        for (let at = el; at; at = at.parentElement) if (['fixed', 'sticky'].includes(getComputedStyle(at).position)) return false;
        return true;
      };
      for (let y = innerHeight - 40; y > 20; y -= 37) {
        for (let x = innerWidth - 60; x > 20; x -= 53) {
          if (quiet(document.elementFromPoint(x, y))) return { x, y, width: innerWidth };
        }
      }
      return null;`));
    // Page pixels to screen pixels, for a zoomed page too.
    const scale = (await this.view(label)).allocation.width / spot.width;
    await this.clickAt(label, spot.x * scale, spot.y * scale);
    await waitFor(`the page of ${label} to have the keyboard`, () => this.js(label, 'return document.hasFocus();'));
  }

  async window(label = 'main') {
    return (await this.windows()).windows.find((w) => w.label === label) ?? null;
  }

  // The title that the X server holds for the window.
  xTitle(xid) {
    return this.session.xdotool('getwindowname', xid);
  }

  // Loads the page in the view, as the program would and with no user's gesture (a link to
  // another space that the user follows goes to that space's view), and waits until it has loaded
  // with the page script.
  async go(label, url, { timeout = 20000 } = {}) {
    // The page shown now is marked: going to the address it has already waits for the new one.
    await this.js(label, 'window.__ovLeft = true;').catch(() => {});
    const answer = await this.request({ navigate: label, url });
    if (!answer.ok) throw new Error(`navigate ${label}: ${answer.error}`);
    await this.waitPage(label, url, { timeout, fresh: true });
  }

  waitPage(label, url, { timeout = 20000, fresh = false } = {}) {
    return waitFor(`${url} in ${label}`, async () => {
      const v = await this.view(label);
      if (!v || v.url !== url) return null;
      // The page itself, not only the view: the view names an address it was asked to load
      // before that page replaces the one it shows.
      return this.js(label, `return location.href === ${JSON.stringify(url)} && document.readyState === "complete" &&
        window.__ovDesktop === true${fresh ? ' && !window.__ovLeft' : ''};`);
    }, { timeout });
  }

  async waitReady({ timeout = 30000 } = {}) {
    await waitFor('the main window and the start page', async () => {
      if (this.proc.result) throw new Error(`the application ended (${JSON.stringify(this.proc.result)}): ${this.proc.stderr.slice(-2000)}`);
      const w = await this.window('main');
      if (!w || !w.visible || w.xid === null) return null;
      const content = await this.view('content');
      if (!content || content.url !== HOME_URL) return null;
      return this.js('content', 'return document.readyState === "complete" && window.__ovDesktop === true;');
    }, { timeout, interval: 200 });
  }

  // Closes the main window as the user would and waits for the process to end.
  async quit({ timeout = 15000 } = {}) {
    const w = await this.window('main');
    this.session.closeWindow(w.xid);
    const result = await this.proc.waitExit(timeout);
    if (!result) throw new Error(`the application did not end within ${timeout} ms of closing its window`);
    return result;
  }
}
