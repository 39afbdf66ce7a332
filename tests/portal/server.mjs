#!/usr/bin/env node
// Local stand-in for the Orvane portal, for tests. One HTTPS server answers, by Host header, for
// the home host app.DOMAIN, the space hosts vex., lun. and tors.DOMAIN, the identity host
// accounts.DOMAIN, a stand-in for the external identity provider and one outside site. Tests
// switch its answers and read its request log through a plain-HTTP control server. README.md
// beside this file lists the options, the switches and the log format.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { DASHBOARD, authorizePage, barePage, embedPage, esc, moverPage, overlayPage, plantPage, signInPage, spacePage } from './pages.mjs';
import { LANGS, TEXTS, pickLang } from './texts.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const CALLBACK_PATH = '/ui/login/login/externalidp/callback';
const BODY_LIMIT = 32 * 1024 * 1024;
const LOG_LIMIT = 100000;
const LOGGED_HEADERS = ['user-agent', 'authorization', 'cookie', 'origin', 'referer', 'content-type', 'cache-control'];

// ---- switches ---------------------------------------------------------------------------------

// Answer switches shared by every endpoint: a forced status, a delay before answering, a body
// that is not JSON, or a body of the test's own (a text sent as is, anything else as JSON).
const fault = () => ({ status: 200, delayMs: 0, malformed: false, body: null });

export function defaultConfig() {
  return {
    // "auto": an entry address signs in silently; "required": pages of the spaces send a visitor
    // without a session to the identity host's sign-in page.
    session: 'auto',
    // Bearer token of /api/notifications and /api/home/index; home pages keep it in
    // sessionStorage "ov_hub_idt". An empty text leaves it out.
    token: 'hub-token',
    // Bearer token of /api/billing/usage; tors pages keep it in localStorage "orvane_token".
    torsToken: 'tors-token',
    // The home page's global openNotifs: defined at all, and after how long.
    home: { openNotifs: true, openNotifsDelayMs: 0 },
    // Delay of every HTML page.
    pages: { delayMs: 0 },
    // Delay of the sign-in links' answer (/signin).
    signIn: { delayMs: 0 },
    usage: {
      ...fault(),
      items: [
        { key: 'projects', used: 12, limit: 20, unit: 'count', measurable: true, enforced: true },
        { key: 'storage', used: 2.5, limit: 10, unit: 'GB', measurable: true, enforced: true },
        { key: 'seats', used: 9, limit: 10, unit: 'count', measurable: false, enforced: true },
      ],
    },
    billingUsage: {
      ...fault(),
      items: [{ key: 'invoices', used: 40, limit: 50, unit: 'count', measurable: true, enforced: true }],
    },
    // `count` unread items followed by `read` read ones, unless `items` is given; `unread` is
    // the number of unread items unless given.
    notifications: { ...fault(), count: 2, read: 1, unread: null, items: null },
    // `size` generated entries, unless `items` is given.
    homeIndex: { ...fault(), size: 12, items: null },
    // The update manifest. `platforms` defaults to one archive per platform under /releases/.
    desktop: {
      ...fault(),
      version: '1.14.2',
      notes: 'Test release',
      pub_date: '2025-01-01T00:00:00Z',
      signature: '',
      platforms: null,
    },
    // Archives served from the --releases directory.
    releases: { ...fault(), contentLength: true },
  };
}

// Members whose value is replaced whole by a switch, never merged.
const LEAVES = new Set(['items', 'platforms', 'body']);

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Merges a patch into the configuration; an unknown name is an error, so a misspelt switch in a
// test fails at once instead of silently changing nothing.
function mergeConfig(target, patch, where = '') {
  if (!isPlainObject(patch)) throw new Error(`${where || 'config'} must be an object`);
  for (const [key, value] of Object.entries(patch)) {
    if (!Object.hasOwn(target, key)) throw new Error(`unknown switch ${where}${key}`);
    if (!LEAVES.has(key) && isPlainObject(target[key]) && isPlainObject(value)) {
      mergeConfig(target[key], value, `${where}${key}.`);
    } else {
      target[key] = value;
    }
  }
}

// ---- request log ------------------------------------------------------------------------------

function requestLog(file) {
  const entries = [];
  const events = new EventEmitter();
  events.setMaxListeners(0);
  let seq = 0;
  const write = (obj) => file && fs.appendFileSync(file, JSON.stringify(obj) + '\n');

  const matches = (e, f) =>
    e.seq > f.since &&
    (!f.host || e.host === f.host) &&
    (!f.method || e.method === f.method) &&
    (!f.path || e.path.startsWith(f.path));

  return {
    add(entry) {
      const e = { seq: ++seq, time: new Date().toISOString(), ...entry };
      entries.push(e);
      if (entries.length > LOG_LIMIT) entries.shift();
      write(e);
      events.emit('entry', e);
      return e;
    },
    clear() {
      entries.length = 0;
      write({ cleared: true, seq, time: new Date().toISOString() });
    },
    // Entries that match the filter; with waitMs, waits that long at most for a first match.
    async find(filter, waitMs = 0) {
      const found = entries.filter((e) => matches(e, filter));
      if (found.length || waitMs <= 0) return found;
      return new Promise((resolve) => {
        const done = (list) => {
          clearTimeout(timer);
          events.off('entry', onEntry);
          resolve(list);
        };
        const onEntry = (e) => matches(e, filter) && done([e]);
        const timer = setTimeout(() => done([]), waitMs);
        events.on('entry', onEntry);
      });
    },
  };
}

// ---- HTTP helpers -----------------------------------------------------------------------------

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...headers });
  res.end(body);
}

const json = (res, status, value, headers) => send(res, status, 'application/json', JSON.stringify(value), headers);
const html = (res, status, text, headers) => send(res, status, 'text/html; charset=utf-8', text, headers);

function redirect(res, location, headers = {}) {
  res.writeHead(302, { location, 'cache-control': 'no-store', ...headers });
  res.end();
}

async function readBody(req) {
  const chunks = [];
  let bytes = 0;
  for await (const chunk of req) {
    if (bytes + chunk.length <= BODY_LIMIT) chunks.push(chunk);
    bytes += chunk.length;
  }
  return { buffer: Buffer.concat(chunks), bytes };
}

function cookiesOf(req) {
  const out = {};
  for (const part of (req.headers.cookie || '').split(';')) {
    const i = part.indexOf('=');
    if (i > 0) out[part.slice(0, i).trim()] = part.slice(i + 1).trim();
  }
  return out;
}

// "ADDR:PORT" ("[::1]:PORT" for IPv6) to {host, port}.
function parseAddress(text, what) {
  const i = text.lastIndexOf(':');
  const port = Number(text.slice(i + 1));
  if (i < 0 || !Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad ${what} address: ${text}`);
  return { host: text.slice(0, i).replace(/^\[(.*)\]$/, '$1'), port };
}

// ---- the portal -------------------------------------------------------------------------------

// Starts the portal; resolves when both servers listen. Options (all optional):
//   domain, idpHost, outsideHost: the test domain and the two hosts off it
//   listen: "ADDR:PORT" of the HTTPS server; control: "ADDR:PORT", a Unix socket path, or "none"
//   http: "ADDR:PORT" of a plain-HTTP server with the same pages (none by default)
//   certs: directory with server.pem and server.key (made with make-ca.sh when missing)
//   log: file that receives every request as a JSON line
//   scheme: the desktop application's deep-link scheme; releases: directory of release archives
export async function startPortal(options = {}) {
  const o = {
    domain: 'orvane.test',
    idpHost: 'accounts.idp.test',
    outsideHost: 'outside.test',
    listen: '127.0.0.1:8443',
    control: '127.0.0.1:8444',
    http: null,
    certs: null,
    log: null,
    scheme: 'com.orvane.desk',
    releases: null,
    ...Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined && v !== null && v !== '')),
  };
  o.certs ??= path.join(os.tmpdir(), `orvane-portal-certs-${o.domain}`);
  const d = o.domain;
  const hosts = {
    domain: d,
    home: `app.${d}`,
    staging: `app-staging.${d}`,
    vex: `vex.${d}`,
    lun: `lun.${d}`,
    tors: `tors.${d}`,
    accounts: `accounts.${d}`,
    idp: o.idpHost,
    outside: o.outsideHost,
  };

  const certFile = path.join(o.certs, 'server.pem');
  const keyFile = path.join(o.certs, 'server.key');
  if (!fs.existsSync(certFile) || !fs.existsSync(keyFile)) {
    execFileSync('bash', [path.join(HERE, 'make-ca.sh'), o.certs, d, o.idpHost, o.outsideHost], { stdio: ['ignore', 'ignore', 'inherit'] });
  }

  let config = defaultConfig();
  const log = requestLog(o.log);
  let port = 0; // the HTTPS port, once bound
  let counter = 0; // codes, sessions and sign-in states
  const states = new Map(); // sign-in state -> return address

  const origin = (host) => `https://${host}${port === 443 ? '' : ':' + port}`;
  const onPortal = (host) => host === d || host.endsWith('.' + d);
  // The staging home host serves the same home pages.
  const spaceOf = { [hosts.home]: 'home', [hosts.staging]: 'home', [hosts.vex]: 'vex', [hosts.lun]: 'lun', [hosts.tors]: 'tors' };

  function isPortalUrl(text) {
    try {
      const u = new URL(text);
      return u.protocol === 'https:' && onPortal(u.hostname);
    } catch {
      return false;
    }
  }

  // A return address that stays on the portal, else the portal root.
  const portalAddress = (text) => (isPortalUrl(text) ? new URL(text).href : origin(hosts.home) + '/');

  function pageContext(req, url, space) {
    const cookies = cookiesOf(req);
    const asked = url.searchParams.get('lang');
    const lang = LANGS.includes(asked) ? asked : pickLang(cookies.ov_lang);
    return {
      space,
      lang,
      t: TEXTS[lang],
      url,
      hosts,
      origin,
      cfg: config,
      signedIn: Boolean(cookies.ov_session),
      theme: ['light', 'dark'].includes(cookies.ov_theme) ? cookies.ov_theme : null,
    };
  }

  function sessionCookie(value, maxAge) {
    return `ov_session=${value}; Domain=${d}; Path=/; Max-Age=${maxAge}; Secure; HttpOnly; SameSite=Lax`;
  }

  // Answers an endpoint through its switches; `authorized` false gives 401.
  async function endpoint(res, sw, authorized, build) {
    if (sw.delayMs > 0) await sleep(sw.delayMs);
    if (sw.status !== 200) return json(res, sw.status, { error: `forced status ${sw.status}` });
    if (!authorized) return json(res, 401, { error: 'unauthorized' });
    if (sw.body !== null) return send(res, 200, 'application/json', typeof sw.body === 'string' ? sw.body : JSON.stringify(sw.body));
    if (sw.malformed) return send(res, 200, 'application/json', '{"items": [{"id": 1, "text": ');
    return json(res, 200, build(sw));
  }

  const bearer = (req, token) => Boolean(token) && req.headers.authorization === `Bearer ${token}`;

  function notificationsBody(sw, lang) {
    const t = TEXTS[lang];
    let items = sw.items;
    if (!items) {
      items = [];
      const add = (id, n, readAt) =>
        items.push({
          id,
          text: [`${t.note} ${n}`, `${t.noteBody} ${1000 + n}`],
          url: `${origin(hosts.vex)}/projects/${1000 + n}`,
          read_at: readAt,
          created_at: new Date(Date.UTC(2025, 0, 1, 0, n)).toISOString(),
        });
      for (let n = 1; n <= sw.count; n++) add(100 + n, n, null);
      for (let n = 1; n <= sw.read; n++) add(900 + n, n, '2025-01-01T12:00:00Z');
    }
    return { unread: sw.unread ?? items.filter((i) => i && !i.read_at).length, items };
  }

  function indexBody(sw, lang) {
    if (sw.items) return { items: sw.items };
    const spaces = ['vex', 'lun', 'tors'];
    const items = [];
    for (let n = 1; n <= sw.size; n++) {
      const s = spaces[(n - 1) % 3];
      items.push({ t: `${TEXTS[lang].item} ${n}`, s, u: `${origin(hosts[s])}/projects/${n}` });
    }
    return { items };
  }

  function manifest(sw) {
    const archive = (plat) => ({
      url: `${origin(hosts.home)}/releases/orvane-${sw.version}-${plat}.tar.gz`,
      signature: sw.signature,
    });
    return {
      version: sw.version,
      notes: sw.notes,
      pub_date: sw.pub_date,
      platforms: sw.platforms ?? { 'darwin-x86_64': archive('darwin-x86_64'), 'linux-x86_64': archive('linux-x86_64') },
    };
  }

  async function release(res, name) {
    const sw = config.releases;
    const file = o.releases && path.join(o.releases, path.basename(name));
    if (!file || !fs.existsSync(file)) return json(res, 404, { error: 'no such release' });
    if (sw.delayMs > 0) await sleep(sw.delayMs);
    if (sw.status !== 200) return json(res, sw.status, { error: `forced status ${sw.status}` });
    const data = fs.readFileSync(file);
    const headers = { 'content-type': 'application/gzip', 'cache-control': 'no-store' };
    if (sw.contentLength) headers['content-length'] = data.length;
    res.writeHead(200, headers);
    // Without a length the archive goes out chunked, in a few pieces.
    for (let i = 0; i < data.length; i += 64 * 1024) res.write(data.subarray(i, i + 64 * 1024));
    res.end();
  }

  // Routes every host of the portal domain shares: assets, beacons, sign-in, downloads.
  async function commonRoute(req, res, url) {
    const p = url.pathname;
    if (p === '/_portal/portal.js' || p === '/_portal/portal.css') {
      const type = p.endsWith('.js') ? 'text/javascript' : 'text/css';
      send(res, 200, `${type}; charset=utf-8`, fs.readFileSync(path.join(HERE, 'assets', path.basename(p))));
      return true;
    }
    if (p === '/__test/beacon') {
      res.writeHead(204, { 'cache-control': 'no-store' });
      res.end();
      return true;
    }
    // A site that sends its visitor to a local file, which ends the view's web process.
    if (p === '/__test/to-file') {
      redirect(res, 'file:///etc/hostname');
      return true;
    }
    if (!onPortal(url.hostname)) return false;

    // A portal page's sign-in link: on to the authorize endpoint of the chosen provider.
    if (p === '/signin') {
      if (config.signIn.delayMs > 0) await sleep(config.signIn.delayMs);
      const idp = url.searchParams.get('idp') === 'google' ? 'google' : 'orvane';
      const state = `st-${++counter}`;
      states.set(state, portalAddress(url.searchParams.get('return') || ''));
      const authorize = idp === 'google' ? `${origin(hosts.idp)}/o/oauth2/v2/auth` : `${origin(hosts.accounts)}/oauth/v2/authorize`;
      const query = new URLSearchParams({
        client_id: 'orvane-test',
        response_type: 'code',
        scope: 'openid email profile',
        redirect_uri: url.searchParams.get('redirect_uri') || origin(hosts.accounts) + CALLBACK_PATH,
        state,
      });
      redirect(res, `${authorize}?${query}`);
      return true;
    }
    // The hand-off address that the desktop application opens in the system browser. The browser
    // would sign in there; this stand-in answers at once with the deep link that ends it.
    const handoff = p.match(/^\/ov-app-idp\/(google|orvane)$/);
    if (handoff) {
      const back = new URLSearchParams({ code: `code-${handoff[1]}-${++counter}`, state: url.searchParams.get('state') || '' });
      redirect(res, `${o.scheme}://idp?${back}`);
      return true;
    }
    if (p === CALLBACK_PATH) {
      const code = url.searchParams.get('code');
      if (!code) {
        html(res, 400, barePage(pageContext(req, url, ''), { title: 'Missing code', body: '' }));
        return true;
      }
      const state = url.searchParams.get('state') || '';
      const back = states.get(state) || origin(hosts.home) + '/';
      states.delete(state);
      redirect(res, back, { 'set-cookie': sessionCookie(`s-${++counter}`, 86400) });
      return true;
    }
    // Any name, sent as UTF-8 (RFC 5987): long ones, accented ones.
    if (p === '/download-as') {
      const name = url.searchParams.get('name') || 'file';
      send(res, 200, 'text/csv; charset=utf-8', `name;value\n${name};1\n`, { 'content-disposition': `attachment; filename*=UTF-8''${encodeURIComponent(name)}` });
      return true;
    }
    const download = p.match(/^\/download\/([\w.-]+)$/);
    if (download) {
      const name = download[1];
      const type = name.endsWith('.pdf') ? 'application/pdf' : 'text/csv; charset=utf-8';
      send(res, 200, type, `name;value\n${name};1\n`, { 'content-disposition': `attachment; filename="${name}"` });
      return true;
    }
    return false;
  }

  async function accountsRoute(req, res, url) {
    const ctx = pageContext(req, url, '');
    const p = url.pathname;
    if (p === '/ui/login/login') return html(res, 200, signInPage(ctx, portalAddress(url.searchParams.get('return') || '')));
    if (p === '/oauth/v2/authorize') return authorize(res, ctx, url, 'orvane');
    if (p === '/oidc/v1/end_session') {
      const after = url.searchParams.get('post_logout_redirect_uri');
      const next = isPortalUrl(after) ? after : `${origin(hosts.accounts)}/ui/login/login`;
      return redirect(res, next, { 'set-cookie': sessionCookie('', 0) });
    }
    return notFound(res, ctx);
  }

  // An authorize request that reached the server (it was not handed to the system browser): a
  // consent page whose link goes on to the redirect address with a code.
  function authorize(res, ctx, url, name) {
    const redirectUri = url.searchParams.get('redirect_uri');
    if (!redirectUri) return html(res, 400, barePage(ctx, { title: 'Missing redirect_uri', body: '' }));
    let next;
    try {
      next = new URL(redirectUri);
    } catch {
      return html(res, 400, barePage(ctx, { title: 'Bad redirect_uri', body: '' }));
    }
    next.searchParams.set('code', `code-${name}-${++counter}`);
    next.searchParams.set('state', url.searchParams.get('state') || '');
    return html(res, 200, authorizePage(ctx, name, next.href));
  }

  function notFound(res, ctx) {
    return html(res, 404, barePage(ctx, { title: 'Not found', body: `<p>${esc(ctx.url.pathname)}</p>` }));
  }

  // Kind of space page at a path, or null.
  function pageKind(space, pathname) {
    const p = pathname.length > 1 ? pathname.replace(/\/$/, '') : pathname;
    if (p === DASHBOARD[space]) return { kind: space === 'home' ? 'home' : 'dashboard' };
    if (space === 'home' && p === '/compte') return { kind: 'account' };
    if (['/projects', '/imports', '/live', '/rootwatch', '/frame', '/settings'].includes(p)) return { kind: p.slice(1) };
    let m = p.match(/^\/projects\/([\w-]+)$/);
    if (m) return { kind: 'record', id: m[1] };
    m = p.match(/^\/projects\/([\w-]+)\/workspace$/);
    if (m) return { kind: 'workspace', id: m[1] };
    return null;
  }

  async function spaceRoute(req, res, url, space, body) {
    const ctx = pageContext(req, url, space);
    const p = url.pathname;
    const signIn = (back) => redirect(res, `${origin(hosts.accounts)}/ui/login/login?` + new URLSearchParams({ return: back }));

    // Entry addresses: straight to the dashboard with a session, else through the sign-in.
    const entry = (space === 'vex' || space === 'lun') && p === '/api/auth/zitadel/login';
    const torsEntry = space === 'tors' && p === '/' && url.searchParams.get('sso') === '1';
    if (entry || torsEntry) {
      const dashboard = origin(url.hostname) + DASHBOARD[space];
      if (ctx.signedIn) return redirect(res, dashboard);
      if (config.session === 'auto') return redirect(res, dashboard, { 'set-cookie': sessionCookie(`s-${++counter}`, 86400) });
      return signIn(dashboard);
    }

    if (p.startsWith('/api/')) {
      const session = ctx.signedIn || config.session === 'auto';
      const lang = pickLang(url.searchParams.get('lang'));
      if (space === 'home' && p === '/api/notifications') {
        return endpoint(res, config.notifications, bearer(req, config.token), (sw) => notificationsBody(sw, lang));
      }
      if (space === 'home' && p === '/api/home/index') {
        return endpoint(res, config.homeIndex, bearer(req, config.token), (sw) => indexBody(sw, lang));
      }
      if ((space === 'vex' || space === 'lun') && p === '/api/usage') {
        return endpoint(res, config.usage, session, (sw) => ({ plan: `${space}-pro`, items: sw.items }));
      }
      if (space === 'tors' && p === '/api/billing/usage') {
        return endpoint(res, config.billingUsage, bearer(req, config.torsToken), (sw) => ({ plan: 'tors-team', items: sw.items }));
      }
      if (req.method === 'POST' && (p === '/api/import' || /^\/api\/projects\/[\w-]+$/.test(p))) {
        if (!session) return json(res, 401, { error: 'unauthorized' });
        return json(res, 200, { ok: true, bytes: body.bytes });
      }
      return json(res, 404, { error: 'no such endpoint' });
    }

    if (space === 'home' && p === '/desktop.json') return endpoint(res, config.desktop, true, manifest);
    if (space === 'home' && p.startsWith('/releases/')) return release(res, p.slice('/releases/'.length));
    if (p === '/embed') return html(res, 200, embedPage(ctx, url.searchParams.get('link'), url.searchParams.get('target')));
    if ((space === 'vex' || space === 'lun') && p === '/') return redirect(res, '/dashboard');

    const page = pageKind(space, p);
    if (!page) return notFound(res, ctx);
    if (!ctx.signedIn && config.session === 'required') return signIn(url.href);
    if (config.pages.delayMs > 0) await sleep(config.pages.delayMs);
    return html(res, 200, spacePage({ ...ctx, ...page }));
  }

  async function handle(req, res) {
    const host = (req.headers.host || req.socket.servername || '').replace(/:\d+$/, '').toLowerCase();
    const url = new URL(req.url, origin(host || 'unknown.invalid'));
    const body = await readBody(req);
    const headers = {};
    for (const name of LOGGED_HEADERS) if (req.headers[name] !== undefined) headers[name] = req.headers[name];
    const entry = {
      scheme: req.socket.encrypted ? 'https' : 'http',
      sni: req.socket.servername || null,
      host,
      method: req.method,
      path: url.pathname,
      query: url.search.slice(1),
      headers,
      bodyBytes: body.bytes,
    };
    if (body.bytes > 0 && body.bytes <= 4096) entry.body = body.buffer.toString('utf8');
    log.add(entry);

    const ctx = () => pageContext(req, url, '');
    if (await commonRoute(req, res, url)) return;
    if (spaceOf[host]) return spaceRoute(req, res, url, spaceOf[host], body);
    if (host === hosts.accounts) return accountsRoute(req, res, url);
    if (host === hosts.idp) {
      if (url.pathname === '/o/oauth2/v2/auth') return authorize(res, ctx(), url, 'google');
      return notFound(res, ctx());
    }
    if (host === hosts.outside) {
      if (url.pathname === '/embed') return html(res, 200, barePage(ctx(), { title: 'Embedded outside page', kind: 'embed', body: '' }));
      if (url.pathname === '/plant') return html(res, 200, plantPage(ctx(), url.searchParams.get('state')));
      if (url.pathname === '/redirect') return redirect(res, url.searchParams.get('to') || '/');
      if (url.pathname === '/mover') {
        const q = url.searchParams;
        return html(res, 200, moverPage(ctx(), q.get('to') || '/', { click: q.has('click'), delayMs: q.get('delay') }));
      }
      if (url.pathname === '/overlay') return html(res, 200, overlayPage(ctx(), url.searchParams.get('frame') || '/'));
      return html(res, 200, barePage(ctx(), {
        title: 'Outside site',
        body: `<p><a href="${esc(origin(hosts.home))}/">Orvane</a></p>`,
      }));
    }
    // The domain itself and any other host under it: on the portal, in no space.
    if (onPortal(host)) {
      if (url.pathname !== '/') return notFound(res, ctx());
      return html(res, 200, barePage(ctx(), {
        title: `Orvane (${host})`,
        body: `<nav><a href="/">${esc(host)}</a></nav><p><a href="${esc(origin(hosts.home))}/">Orvane</a></p>`,
      }));
    }
    return send(res, 421, 'text/plain', `not served here: ${host}\n`);
  }

  async function control(req, res) {
    const url = new URL(req.url, 'http://control');
    const body = await readBody(req);
    const route = `${req.method} ${url.pathname}`;
    try {
      if (route === 'GET /health') {
        return json(res, 200, { ok: true, port, hosts, ca: path.join(o.certs, 'ca.pem'), log: o.log });
      }
      if (route === 'GET /config') return json(res, 200, config);
      if (route === 'POST /config') {
        const next = structuredClone(config);
        mergeConfig(next, JSON.parse(body.buffer.toString('utf8') || '{}'));
        config = next;
        return json(res, 200, config);
      }
      if (route === 'POST /reset') {
        config = defaultConfig();
        return json(res, 200, config);
      }
      if (route === 'GET /log') {
        const q = url.searchParams;
        const filter = {
          since: Number(q.get('since')) || 0,
          host: q.get('host'),
          method: q.get('method'),
          path: q.get('path'),
        };
        return json(res, 200, await log.find(filter, Number(q.get('wait')) || 0));
      }
      if (route === 'DELETE /log') {
        log.clear();
        return json(res, 200, { ok: true });
      }
      return json(res, 404, { error: `no such control route: ${route}` });
    } catch (e) {
      return json(res, 400, { error: e.message });
    }
  }

  const serve = (req, res) =>
    handle(req, res).catch((e) => {
      if (!res.headersSent) send(res, 500, 'text/plain', String(e.stack || e));
      else res.destroy();
    });
  const tlsServer = https.createServer(
    { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile), minVersion: 'TLSv1.2' },
    serve,
  );
  tlsServer.on('tlsClientError', () => {});
  const listenAt = parseAddress(o.listen, 'listen');
  await new Promise((resolve, reject) => {
    tlsServer.once('error', reject);
    tlsServer.listen(listenAt.port, listenAt.host, resolve);
  });
  port = tlsServer.address().port;

  // The same pages over plain HTTP, for tests of what a page loses without TLS. Its log entries
  // have no `sni`; addresses the pages write still name HTTPS.
  let plainServer = null;
  let httpPort = null;
  if (o.http) {
    plainServer = http.createServer(serve);
    const at = parseAddress(o.http, 'http');
    await new Promise((resolve, reject) => {
      plainServer.once('error', reject);
      plainServer.listen(at.port, at.host, resolve);
    });
    httpPort = plainServer.address().port;
  }

  let controlServer = null;
  let controlAt = null;
  if (o.control !== 'none') {
    controlServer = http.createServer((req, res) => control(req, res));
    await new Promise((resolve, reject) => {
      controlServer.once('error', reject);
      if (o.control.includes('/')) {
        fs.rmSync(o.control, { force: true });
        controlServer.listen(o.control, resolve);
      } else {
        const at = parseAddress(o.control, 'control');
        controlServer.listen(at.port, at.host, resolve);
      }
    });
    const a = controlServer.address();
    controlAt = typeof a === 'string' ? a : `${a.address.includes(':') ? `[${a.address}]` : a.address}:${a.port}`;
  }

  return {
    port,
    httpPort,
    address: tlsServer.address().address,
    control: controlAt,
    hosts,
    ca: path.join(o.certs, 'ca.pem'),
    async close() {
      await Promise.all(
        [tlsServer, plainServer, controlServer].filter(Boolean).map((s) => new Promise((resolve) => {
          s.close(() => resolve());
          s.closeAllConnections?.();
        })),
      );
      if (controlAt && o.control.includes('/')) fs.rmSync(o.control, { force: true });
    },
  };
}

async function main() {
  const env = process.env;
  const { values } = parseArgs({
    options: {
      domain: { type: 'string', default: env.PORTAL_DOMAIN },
      'idp-host': { type: 'string', default: env.PORTAL_IDP_HOST },
      'outside-host': { type: 'string', default: env.PORTAL_OUTSIDE_HOST },
      listen: { type: 'string', default: env.PORTAL_LISTEN },
      http: { type: 'string', default: env.PORTAL_HTTP },
      control: { type: 'string', default: env.PORTAL_CONTROL },
      certs: { type: 'string', default: env.PORTAL_CERTS },
      log: { type: 'string', default: env.PORTAL_LOG },
      scheme: { type: 'string', default: env.PORTAL_SCHEME },
      releases: { type: 'string', default: env.PORTAL_RELEASES },
      help: { type: 'boolean', short: 'h' },
    },
  });
  if (values.help) {
    console.log('usage: node server.mjs [--domain D] [--listen ADDR:PORT] [--http ADDR:PORT] [--control ADDR:PORT|SOCKET|none]\n' +
      '       [--certs DIR] [--log FILE] [--idp-host H] [--outside-host H] [--scheme S] [--releases DIR]\n' +
      'See README.md beside this file.');
    return;
  }
  const portal = await startPortal({
    domain: values.domain,
    idpHost: values['idp-host'],
    outsideHost: values['outside-host'],
    listen: values.listen,
    http: values.http,
    control: values.control,
    certs: values.certs,
    log: values.log,
    scheme: values.scheme,
    releases: values.releases,
  });
  // One line on stdout tells a harness where everything is.
  const { close, ...info } = portal;
  console.log(JSON.stringify({ ready: true, ...info }));
  const stop = () => close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  main().catch((e) => {
    console.error(`test portal: ${e.message}`);
    process.exit(1);
  });
}
