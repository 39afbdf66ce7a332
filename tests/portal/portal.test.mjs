// Checks the test portal itself: it answers for every host over TLS with a fresh CA, its switches
// change its answers, and its log records what it was asked.
//
//   node --test tests/portal/
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, beforeEach, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const D = 'orvane.test';
const CALLBACK = '/ui/login/login/externalidp/callback';

let dir;
let portal;
let ca;
const children = [];

// Starts server.mjs with the given arguments; resolves with its ready line.
async function startServer(args) {
  const child = spawn(process.execPath, [path.join(HERE, 'server.mjs'), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(child);
  const lines = readline.createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    new Promise((resolve) => lines.once('line', (l) => resolve([l]))),
    new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`server exited with ${code}`)))),
  ]);
  return JSON.parse(line);
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'portal-test-'));
  execFileSync('bash', [path.join(HERE, 'make-ca.sh'), path.join(dir, 'certs')], { stdio: 'ignore' });
  fs.mkdirSync(path.join(dir, 'releases'));
  fs.writeFileSync(path.join(dir, 'releases', 'orvane-1.15.0-linux-x86_64.tar.gz'), Buffer.alloc(200000, 7));
  portal = await startServer([
    '--listen', '127.0.0.1:0',
    '--control', path.join(dir, 'control.sock'),
    '--certs', path.join(dir, 'certs'),
    '--log', path.join(dir, 'requests.jsonl'),
    '--releases', path.join(dir, 'releases'),
  ]);
  ca = fs.readFileSync(portal.ca);
});

after(() => {
  for (const child of children) child.kill();
  fs.rmSync(dir, { recursive: true, force: true });
});

beforeEach(async () => {
  await control('POST', '/reset');
});

// An HTTPS request to the portal under a host name: SNI and Host both carry it, and the
// certificate must be valid for it under the test CA.
function request(host, target, { method = 'GET', headers = {}, body, sni = host, port = portal.port } = {}) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const req = https.request(
      { host: '127.0.0.1', port, servername: sni, ca, method, path: target, headers: { host, ...headers }, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () =>
          resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString(), ms: Date.now() - started }),
        );
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

// A call to the control server (a Unix socket here, as in a test namespace; or a TCP address).
function control(method, target, body, at = portal.control) {
  const where = at.startsWith('/') ? { socketPath: at } : { host: at.slice(0, at.lastIndexOf(':')), port: Number(at.slice(at.lastIndexOf(':') + 1)) };
  return new Promise((resolve, reject) => {
    const req = http.request({ ...where, method, path: target }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => {
        const value = JSON.parse(text);
        if (res.statusCode >= 400) reject(Object.assign(new Error(value.error), { status: res.statusCode }));
        else resolve(value);
      });
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

const origin = (host) => `https://${host}:${portal.port}`;
const bearer = (token) => ({ authorization: `Bearer ${token}` });

test('every host answers over TLS under its own name', async () => {
  const cases = [
    [`app.${D}`, '/', 200, /id="bell"/],
    [`app.${D}`, '/compte', 200, /end_session/],
    [`app-staging.${D}`, '/', 200, /id="bell"/],
    [`vex.${D}`, '/dashboard', 200, /<aside class="w-64/],
    [`vex.${D}`, '/', 302, null],
    [`lun.${D}`, '/projects', 200, /<header class="h-16/],
    [`tors.${D}`, '/', 200, /class="app-shell"/],
    [`tors.${D}`, '/projects/1042', 200, /data-ov-full/],
    [`accounts.${D}`, '/ui/login/login', 200, /\/signin\?idp=google/],
    ['accounts.idp.test', `/o/oauth2/v2/auth?redirect_uri=${encodeURIComponent(origin(`accounts.${D}`) + CALLBACK)}`, 200, /id="continue"/],
    ['outside.test', '/', 200, /Outside site/],
    [D, '/', 200, /<nav>/],
    [`vex.${D}`, '/no/such/page', 404, null],
  ];
  for (const [host, target, status, marker] of cases) {
    const res = await request(host, target);
    assert.equal(res.status, status, `${host}${target}`);
    if (marker) assert.ok(marker.test(res.body), `${host}${target} lacks ${marker}`);
  }
  // A host the portal does not serve, reached over a valid connection.
  assert.equal((await request('elsewhere.example', '/', { sni: `app.${D}` })).status, 421);
  // The page's language follows the portal's own cookie.
  const pt = await request(`vex.${D}`, '/projects', { headers: { cookie: 'ov_lang=pt' } });
  assert.ok(pt.body.includes('<html lang="pt-PT">'));
  assert.ok(pt.body.includes('>+ Novo projeto</button>'));
});

test('entry addresses sign in silently, or send to the sign-in page when a session is required', async () => {
  for (const [host, entry, dashboard] of [
    [`vex.${D}`, '/api/auth/zitadel/login', '/dashboard'],
    [`lun.${D}`, '/api/auth/zitadel/login', '/dashboard'],
    [`tors.${D}`, '/?sso=1', '/'],
  ]) {
    const auto = await request(host, entry);
    assert.equal(auto.status, 302);
    assert.equal(auto.headers.location, origin(host) + dashboard);
    assert.match(auto.headers['set-cookie'][0], new RegExp(`^ov_session=s-\\d+; Domain=${D}; `));

    await control('POST', '/config', { session: 'required' });
    const required = await request(host, entry);
    assert.equal(new URL(required.headers.location).host, `accounts.${D}:${portal.port}`);
    assert.equal(new URL(required.headers.location).searchParams.get('return'), origin(host) + dashboard);
    assert.equal(required.headers['set-cookie'], undefined);
    const signedIn = await request(host, entry, { headers: { cookie: 'ov_session=s-1' } });
    assert.equal(signedIn.headers.location, origin(host) + dashboard);
    assert.equal(signedIn.headers['set-cookie'], undefined);
    await control('POST', '/reset');
  }
  await control('POST', '/config', { session: 'required' });
  assert.equal((await request(`lun.${D}`, '/projects')).status, 302);
  assert.equal((await request(`lun.${D}`, '/projects', { headers: { cookie: 'ov_session=s-1' } })).status, 200);
});

test('sign-in runs from a page link through an authorize endpoint, the hand-off and the callback', async () => {
  const back = `https://vex.${D}/projects/7`;
  for (const [idp, authorizeHost, authorizePath] of [
    ['google', 'accounts.idp.test', '/o/oauth2/v2/auth'],
    ['orvane', `accounts.${D}`, '/oauth/v2/authorize'],
  ]) {
    const link = await request(`vex.${D}`, `/signin?idp=${idp}&return=${encodeURIComponent(back)}`);
    assert.equal(link.status, 302);
    const authorize = new URL(link.headers.location);
    assert.equal(authorize.hostname, authorizeHost);
    assert.equal(authorize.pathname, authorizePath);
    const redirectUri = new URL(authorize.searchParams.get('redirect_uri'));
    assert.equal(redirectUri.hostname, `accounts.${D}`);
    assert.equal(redirectUri.pathname, CALLBACK);
    const state = authorize.searchParams.get('state');

    // What the system browser opens; it ends in the application's deep link.
    const handoff = await request(redirectUri.hostname, `/ov-app-idp/${idp}${authorize.search}`);
    assert.equal(handoff.status, 302);
    const deepLink = new URL(handoff.headers.location);
    assert.equal(deepLink.href.split('?')[0], 'com.orvane.desk://idp');
    assert.equal(deepLink.searchParams.get('state'), state);
    assert.match(deepLink.searchParams.get('code'), new RegExp(`^code-${idp}-`));

    // The application loads the callback with the deep link's query.
    const callback = await request(redirectUri.hostname, `${CALLBACK}${deepLink.search}`);
    assert.equal(callback.status, 302);
    assert.equal(callback.headers.location, back);
    assert.match(callback.headers['set-cookie'][0], /^ov_session=s-\d+;/);
  }
  assert.equal((await request(`accounts.${D}`, CALLBACK)).status, 400);

  // An authorize request that reaches the server shows a page that goes on to the redirect address.
  const authorize = await request('accounts.idp.test', `/o/oauth2/v2/auth?state=x&redirect_uri=${encodeURIComponent('https://outside.test/cb')}`);
  assert.ok(/href="https:\/\/outside\.test\/cb\?code=code-google-\d+&#38;state=x"/.test(authorize.body));

  const signOut = await request(`accounts.${D}`, `/oidc/v1/end_session?post_logout_redirect_uri=${encodeURIComponent(`https://app.${D}/`)}`);
  assert.equal(signOut.headers.location, `https://app.${D}/`);
  assert.match(signOut.headers['set-cookie'][0], /^ov_session=; .*Max-Age=0/);
  const offPortal = await request(`accounts.${D}`, '/oidc/v1/end_session?post_logout_redirect_uri=https%3A%2F%2Foutside.test%2F');
  assert.equal(offPortal.headers.location, `${origin(`accounts.${D}`)}/ui/login/login`);
});

test('the watch endpoints need the bearer token and follow the data switches', async () => {
  const home = `app.${D}`;
  assert.equal((await request(home, '/api/notifications?lang=fr')).status, 401);
  assert.equal((await request(home, '/api/notifications?lang=fr', { headers: bearer('wrong') })).status, 401);
  assert.equal((await request(home, '/api/home/index?lang=fr')).status, 401);

  let notes = JSON.parse((await request(home, '/api/notifications?lang=en', { headers: bearer('hub-token') })).body);
  assert.equal(notes.unread, 2);
  assert.deepEqual(notes.items.map((i) => Boolean(i.read_at)), [false, false, true]);
  assert.deepEqual(notes.items[0].text, ['New comment 1', 'A colleague commented on the project 1001']);
  assert.equal(notes.items[0].url, `${origin(`vex.${D}`)}/projects/1001`);

  await control('POST', '/config', { token: 'other', notifications: { count: 30, read: 0, unread: 31 } });
  assert.equal((await request(home, '/api/notifications?lang=en', { headers: bearer('hub-token') })).status, 401);
  notes = JSON.parse((await request(home, '/api/notifications?lang=pt', { headers: bearer('other') })).body);
  assert.equal(notes.items.length, 30);
  assert.equal(notes.unread, 31);
  assert.equal(notes.items[0].text[0], 'Novo comentário 1');

  await control('POST', '/config', { token: 'other', homeIndex: { size: 1500 } });
  const index = JSON.parse((await request(home, '/api/home/index?lang=en', { headers: bearer('other') })).body);
  assert.equal(index.items.length, 1500);
  assert.deepEqual(index.items[1], { t: 'Project 2', s: 'lun', u: `${origin(`lun.${D}`)}/projects/2` });

  await control('POST', '/config', { desktop: { version: '1.15.0' } });
  const manifest = JSON.parse((await request(home, '/desktop.json')).body);
  assert.equal(manifest.version, '1.15.0');
  assert.equal(manifest.platforms['linux-x86_64'].url, `${origin(home)}/releases/orvane-1.15.0-linux-x86_64.tar.gz`);
});

test('the usage endpoints answer per space, the billing one with the tors token', async () => {
  for (const space of ['vex', 'lun']) {
    const usage = JSON.parse((await request(`${space}.${D}`, '/api/usage')).body);
    assert.equal(usage.items[0].key, 'projects');
  }
  assert.equal((await request(`tors.${D}`, '/api/usage')).status, 404);
  assert.equal((await request(`tors.${D}`, '/api/billing/usage')).status, 401);
  const billing = await request(`tors.${D}`, '/api/billing/usage', { headers: bearer('tors-token') });
  assert.equal(JSON.parse(billing.body).items[0].key, 'invoices');
  await control('POST', '/config', { usage: { items: [] } });
  assert.deepEqual(JSON.parse((await request(`vex.${D}`, '/api/usage')).body).items, []);
});

test('the fault switches act on every endpoint', async () => {
  const endpoints = [
    ['usage', `vex.${D}`, '/api/usage', {}],
    ['billingUsage', `tors.${D}`, '/api/billing/usage', bearer('tors-token')],
    ['notifications', `app.${D}`, '/api/notifications?lang=fr', bearer('hub-token')],
    ['homeIndex', `app.${D}`, '/api/home/index?lang=fr', bearer('hub-token')],
    ['desktop', `app.${D}`, '/desktop.json', {}],
  ];
  const faults = [
    [{ status: 500 }, (res) => assert.equal(res.status, 500)],
    [{ status: 401 }, (res) => assert.equal(res.status, 401)],
    [{ malformed: true }, (res) => (assert.equal(res.status, 200), assert.throws(() => JSON.parse(res.body)))],
    [{ body: '<html>' }, (res) => assert.equal(res.body, '<html>')],
    [{ body: { items: 'no list' } }, (res) => assert.deepEqual(JSON.parse(res.body), { items: 'no list' })],
    [{ delayMs: 300 }, (res) => (assert.equal(res.status, 200), assert.ok(res.ms >= 290, `${res.ms} ms`))],
  ];
  for (const [key, host, target, headers] of endpoints) {
    for (const [sw, check] of faults) {
      await control('POST', '/config', { [key]: sw });
      const res = await request(host, target, { headers });
      try {
        check(res);
      } catch (e) {
        e.message = `${key} ${JSON.stringify(sw)}: ${e.message}`;
        throw e;
      }
      await control('POST', '/reset');
    }
  }
});

test('the control server refuses unknown switches and resets to the defaults', async () => {
  await assert.rejects(control('POST', '/config', { notifications: { cuont: 3 } }), /unknown switch notifications\.cuont/);
  await assert.rejects(control('POST', '/config', { nope: 1 }), /unknown switch nope/);
  // A refused patch changes nothing, not even its valid part.
  await assert.rejects(control('POST', '/config', { token: 'x', nope: 1 }));
  assert.equal((await control('GET', '/config')).token, 'hub-token');
  await control('POST', '/config', { home: { openNotifs: false } });
  assert.ok((await request(`app.${D}`, '/')).body.includes('"openNotifs":false'));
  await control('POST', '/reset');
  assert.ok((await request(`app.${D}`, '/')).body.includes('"openNotifs":true'));
});

test('downloads and release archives', async () => {
  const csv = await request(`lun.${D}`, '/download/report.csv');
  assert.equal(csv.headers['content-disposition'], 'attachment; filename="report.csv"');
  const named = await request(`lun.${D}`, `/download-as?name=${encodeURIComponent('été 1.csv')}`);
  assert.equal(named.headers['content-disposition'], "attachment; filename*=UTF-8''%C3%A9t%C3%A9%201.csv");

  const name = '/releases/orvane-1.15.0-linux-x86_64.tar.gz';
  const sized = await request(`app.${D}`, name);
  assert.equal(sized.headers['content-length'], '200000');
  await control('POST', '/config', { releases: { contentLength: false } });
  const unsized = await request(`app.${D}`, name);
  assert.equal(unsized.headers['content-length'], undefined);
  assert.equal(unsized.headers['transfer-encoding'], 'chunked');
  assert.equal((await request(`app.${D}`, '/releases/missing.tar.gz')).status, 404);
});

test('the log records every request with the headers that matter, in memory and in its file', async () => {
  await control('DELETE', '/log');
  const mark = (await control('GET', '/log')).length;
  assert.equal(mark, 0);
  await request(`tors.${D}`, '/api/billing/usage?x=1', {
    headers: { ...bearer('tors-token'), cookie: 'ov_session=s-9', origin: origin(`tors.${D}`), referer: origin(`tors.${D}`) + '/', 'user-agent': 'probe/1 OrvaneApp/1.14.2 (linux)' },
  });
  await request(`app.${D}`, '/__test/beacon?event=openNotifs&n=1', { method: 'POST', body: 'hello' });

  const all = await control('GET', '/log');
  assert.equal(all.length, 2);
  const [usage, beacon] = all;
  assert.equal(usage.sni, `tors.${D}`);
  assert.equal(usage.host, `tors.${D}`);
  assert.equal(usage.method, 'GET');
  assert.equal(usage.path, '/api/billing/usage');
  assert.equal(usage.query, 'x=1');
  assert.deepEqual(usage.headers, {
    'user-agent': 'probe/1 OrvaneApp/1.14.2 (linux)',
    authorization: 'Bearer tors-token',
    cookie: 'ov_session=s-9',
    origin: origin(`tors.${D}`),
    referer: origin(`tors.${D}`) + '/',
  });
  assert.equal(beacon.body, 'hello');
  assert.equal(new URLSearchParams(beacon.query).get('event'), 'openNotifs');

  // Filters, and a wait for an entry that comes later.
  assert.deepEqual((await control('GET', `/log?host=app.${D}`)).map((e) => e.seq), [beacon.seq]);
  assert.deepEqual(await control('GET', `/log?path=/api/&since=${usage.seq}`), []);
  const waiting = control('GET', `/log?path=/__test/beacon&since=${beacon.seq}&wait=5000`);
  setTimeout(() => request(`vex.${D}`, '/__test/beacon?event=late'), 100);
  const [late] = await waiting;
  assert.equal(late.query, 'event=late');
  assert.deepEqual(await control('GET', `/log?path=/nothing&wait=100`), []);

  const lines = fs.readFileSync(path.join(dir, 'requests.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.ok(lines.some((l) => l.cleared));
  assert.deepEqual(lines.at(-1), late);
});

test('a second portal makes its own certificates, takes a TCP control port and serves plain HTTP', async () => {
  const certs = path.join(dir, 'own-certs');
  const second = await startServer(['--listen', '127.0.0.1:0', '--control', '127.0.0.1:0', '--certs', certs, '--domain', 'other.test', '--http', '127.0.0.1:0']);
  assert.equal(portal.httpPort, null);
  assert.ok(fs.existsSync(path.join(certs, 'ca.pem')));
  assert.equal((await control('GET', '/health', undefined, second.control)).hosts.home, 'app.other.test');
  const res = await new Promise((resolve, reject) =>
    https
      .get({ host: '127.0.0.1', port: second.port, servername: 'tors.other.test', ca: fs.readFileSync(second.ca), headers: { host: 'tors.other.test' } }, resolve)
      .on('error', reject),
  );
  res.resume();
  assert.equal(res.statusCode, 200);
  // The same page over plain HTTP, logged as such.
  const plain = await new Promise((resolve, reject) =>
    http.get({ host: '127.0.0.1', port: second.httpPort, path: '/projects', headers: { host: 'vex.other.test' } }, resolve).on('error', reject),
  );
  plain.resume();
  assert.equal(plain.statusCode, 200);
  const [entry] = await control('GET', '/log?path=/projects&host=vex.other.test', undefined, second.control);
  assert.equal(entry.scheme, 'http');
  assert.equal(entry.sni, null);
});
