// Loads the real dist/ov-desktop.js into a jsdom window with a recording bridge, a recording
// fetch, a hand-driven clock and a minimal layout; and the real frame pages of dist/ with a
// recording bridge, the same clock, hand-driven display frames and system settings.
import { readFileSync } from 'node:fs';
import { JSDOM, VirtualConsole } from 'jsdom';

export const DOMAIN = 'orvane.test';

// A dist/ script with the built-in settings of the test domain, as the build embeds it.
const distScript = (name) =>
  readFileSync(new URL(`../../dist/${name}`, import.meta.url), 'utf8')
    .replaceAll('@OV_PORTAL_DOMAIN@', DOMAIN)
    .replaceAll('@OV_HOME_HOST@', 'app.' + DOMAIN)
    .replaceAll('@OV_STAGING_HOME_HOST@', 'app-staging.' + DOMAIN);

export const SCRIPT = distScript('ov-desktop.js');
export const VEILLE = distScript('ov-veille.js');

export const MAC_UA =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
export const LINUX_UA =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) OrvaneApp/1.14.2 (linux)';

// Everything the page awaits (bridge replies, fetch answers, mutation records) settles before a
// macrotask runs.
export const flush = () => new Promise((r) => setImmediate(r));

// Copies a value out of the window's realm, so node's deep equality compares plain data.
const plain = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

function installClock(w) {
  let now = 1_700_000_000_000;
  let seq = 0;
  const timers = new Map();
  w.setTimeout = (fn, ms = 0, ...args) => {
    timers.set(++seq, { at: now + Math.max(0, Number(ms) || 0), fn, args });
    return seq;
  };
  w.clearTimeout = (id) => timers.delete(id);
  // The script has no business with intervals: a leaked one would keep a real page busy.
  w.setInterval = () => {
    throw new Error('setInterval used');
  };
  w.Date.now = () => now;
  return {
    get now() {
      return now;
    },
    pending: () => timers.size,
    // Runs every timer due within ms, in time order, settling the page after each.
    async tick(ms) {
      await flush();
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) {
          if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
        }
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn(...next[1].args);
        await flush();
      }
      now = end;
      await flush();
    },
  };
}

// The bridge's invoke function: records every call; answers what `answer` gives (a value or a
// promise), or fails when it throws.
function recordingBridge(calls, clock, answer) {
  return (name, args) => {
    calls.push({ name, args: plain(args), at: clock.now });
    try {
      return Promise.resolve(answer(name, plain(args)));
    } catch (e) {
      return Promise.reject(e);
    }
  };
}

// The arguments of the calls of one command, from call index `from`.
const argsOf = (calls, name, from = 0) =>
  calls
    .slice(from)
    .filter((c) => c.name === name)
    .map((c) => c.args);

// Elements have boxes unless they, or an ancestor, carry `hidden`.
function installLayout(w) {
  w.Element.prototype.getClientRects = function () {
    return this.isConnected && !this.closest('[hidden]') ? [{}] : [];
  };
}

/**
 * Opens `html` at `url` with the script injected at document start (before the root element
 * exists, as some engines do).
 *   cookies: cookie strings set before the script runs; local: localStorage entries;
 *   session: sessionStorage entries; flags: window globals (__ovPane, __ovSolo);
 *   answer(url, init): the fetch answer, { status, body } (default 404);
 *   script: the script to inject (default: the page integration script).
 */
export async function load({
  url = `https://vex.${DOMAIN}/projects`,
  html = '<main><h1>Projects</h1></main>',
  lang = 'fr',
  cookies = [],
  local = {},
  session = {},
  flags = {},
  userAgent = LINUX_UA,
  answer = () => ({ status: 404, body: null }),
  script = SCRIPT,
} = {}) {
  const calls = [];
  const fetches = [];
  const errors = [];
  const unimplemented = []; // what the page asked of jsdom that it cannot do (navigations)
  let clock;
  let fakeFetch;
  let rootAtInjection;

  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => {
    // jsdom cannot navigate; links that the script leaves to the page end up there.
    if (/^Not implemented/.test(e.message)) unimplemented.push(e.message);
    else errors.push(e);
  });

  const dom = new JSDOM(`<!doctype html><html lang="${lang}"><head><title>Orvane</title></head><body>${html}</body></html>`, {
    url,
    runScripts: 'outside-only',
    virtualConsole: vc,
    beforeParse(w) {
      clock = installClock(w);
      installLayout(w);
      Object.defineProperty(w.navigator, 'userAgent', { value: userAgent });
      for (const c of cookies) w.document.cookie = c;
      for (const [k, v] of Object.entries(local)) w.localStorage.setItem(k, v);
      for (const [k, v] of Object.entries(session)) w.sessionStorage.setItem(k, v);
      Object.assign(w, flags);
      w.__ovInvoke = recordingBridge(calls, clock, () => null);
      fakeFetch = w.fetch = (input, init) => {
        fetches.push({ url: String(input), init: plain(init) });
        const { status = 200, body = null } = answer(String(input), init) || {};
        return Promise.resolve({
          ok: status >= 200 && status < 300,
          status,
          json: () => Promise.resolve(w.JSON.parse(JSON.stringify(body))),
        });
      };
      rootAtInjection = !!w.document.documentElement;
      w.eval(script);
    },
  });
  const w = dom.window;
  await flush();
  await flush();

  return {
    window: w,
    document: w.document,
    clock,
    calls,
    fetches,
    errors,
    unimplemented,
    rootAtInjection,
    fakeFetch,
    // The `s` records of every ov_state sent so far, from index `from`.
    states: (from = 0) => argsOf(calls, 'ov_state', from).map((a) => a.s),
    sent: (name) => calls.filter((c) => c.name === name).map((c) => c.args),
    // Lets the pending report go out.
    settle: () => clock.tick(250),
    close() {
      w.close();
      if (errors.length) throw errors[0];
    },
  };
}

/**
 * Opens the frame page dist/`file` as the application serves it.
 *   answer(name, args): the bridge's answer, a value or a promise (default null);
 *   language: the browser language; dark: the system appearance; width: the window's width;
 *   online: the network as the browser sees it; flags: window globals set before the page runs.
 * Returns the page with `go()` (the action ids sent so far), `frame()` (runs one display
 * frame), `setDark(b)`, `setOnline(b)`, the recording bridge's `calls`, and `navigations`, one
 * entry per navigation away from the page (jsdom cannot carry them out).
 */
export async function loadPage(
  file,
  { answer = () => null, language = 'fr-FR', dark = false, width = 1280, online = true, flags = {} } = {}
) {
  const calls = [];
  const errors = [];
  const navigations = [];
  let clock;
  let frames = [];
  const media = { matches: dark, listeners: [] };

  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => {
    if (/^Not implemented: navigation/.test(e.message)) navigations.push(e.message);
    else errors.push(e);
  });
  const html = readFileSync(new URL(`../../dist/${file}`, import.meta.url), 'utf8');
  const dom = new JSDOM(html, {
    url: `ovapp://local/${file}`,
    runScripts: 'dangerously',
    virtualConsole: vc,
    beforeParse(w) {
      clock = installClock(w);
      Object.defineProperty(w.navigator, 'language', { get: () => language });
      Object.defineProperty(w.navigator, 'onLine', { get: () => online });
      Object.defineProperty(w, 'innerWidth', { get: () => width });
      w.matchMedia = () => ({
        get matches() {
          return media.matches;
        },
        addEventListener: (type, fn) => media.listeners.push(fn),
      });
      w.requestAnimationFrame = (fn) => frames.push(fn);
      w.__ovInvoke = recordingBridge(calls, clock, answer);
      Object.assign(w, flags);
    },
  });
  const w = dom.window;
  await flush();
  await flush();

  return {
    window: w,
    document: w.document,
    $: (selector) => w.document.querySelector(selector),
    clock,
    calls,
    navigations,
    // The action ids sent with ov_go, from call index `from`.
    go: (from = 0) => argsOf(calls, 'ov_go', from).map((a) => a.to),
    async frame() {
      const due = frames;
      frames = [];
      for (const fn of due) fn(clock.now);
      await flush();
    },
    setDark(on) {
      media.matches = on;
      for (const fn of media.listeners) fn({ matches: on });
    },
    setOnline(on) {
      online = on;
      w.dispatchEvent(new w.Event(on ? 'online' : 'offline'));
    },
    // Patches the page's state as the native side does.
    async patch(p) {
      w.ov(w.JSON.parse(JSON.stringify(p)));
      await flush();
    },
    close() {
      w.close();
      if (errors.length) throw errors[0];
    },
  };
}
