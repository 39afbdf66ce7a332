// One press of the user's buys one action across the whole application, wherever it is carried:
// Enter held on a sign-in link in a window that a page opened, File › Export's key held while the
// page's export moves to another space, a click whose page asks for the browser and then follows a
// sign-in link into another space, and a key that went down while an outside program had the
// keyboard and is still held when the keyboard comes back. Beside each, the same press where it
// stays in one view, which buys its one action. Every press goes through the X server.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { ACCOUNTS, atProvider as atProviderSince, handOffTurn, handedOff, openedSince } from './hand_off.mjs';
import { HOME_URL, OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'press_once' });
  app = await session.startApp();
  await app.waitReady();
});

after(async () => {
  await session?.close();
});

const OUTSIDE = `https://${OUTSIDE_HOST}/x`;
const signIn = (idp, host = 'app', back = HOME_URL) =>
  pageUrl(host, '/signin?' + new URLSearchParams({ idp, return: back }));
const SIGN_IN = signIn('orvane');
const handOffOf = (idp) => `${ACCOUNTS}/ov-app-idp/${idp}?`;
const atProvider = (seq) => atProviderSince(session, seq);
const handOffs = (list) => list.filter((a) => a.startsWith(`${ACCOUNTS}/ov-app-idp/`));

// The application's windows on screen, by X id.
const shownWindows = () => app.shownWindows();

let pages = 0;
const freshHome = () => app.go('content', `${HOME_URL}?once=${++pages}`);

// Puts `html` at the top of the home page in the view, then runs `script` there.
const build = (html, script = '') => app.js('content', `const box = document.createElement('div');
  box.id = 't-box'; box.innerHTML = ${JSON.stringify(html)};
  (document.querySelector('main') || document.body).prepend(box);
  ${script}`);
const link = (href, target = '') => `<a id="t-link" href="${href.replaceAll('&', '&amp;')}"${target ? ` target="${target}"` : ''}>Sign in</a>`;

// The click that gives a page the keyboard is spent here, on the clipboard: only what follows can
// buy anything.
async function focusSpent(label) {
  await app.focusPage(label);
  assert.deepEqual(await app.invoke(label, 'ov_go', { to: 'copy:spent' }), { ok: true, value: null });
}

// Holds a key down `ms` (its auto-repeat on, as the X server's is by default).
async function hold(key, ms) {
  session.xdotool('keydown', key);
  try {
    await sleep(ms);
  } finally {
    session.xdotool('keyup', key);
  }
}

// Enter held 7 s on a focused sign-in link: its auto-repeat makes the engine follow the link again
// and again, and the view would hand off every 3 s if each repeat were a press. `focus` gives the
// link's window the keyboard and its link the focus, and names the view.
async function heldEnter(focus) {
  const label = await focus();
  await handOffTurn();
  const before = session.opened().length;
  const seq = await session.lastSeq();
  await hold('Return', 7000);
  await waitFor('the hand-off in the system browser', () => openedSince(session, before).length > 0, { timeout: 8000 });
  // Long enough for a hand-off that a late repeat would start, at the view's pace of one every 3 s.
  await sleep(3500);
  const opened = openedSince(session, before);
  handedOff();
  const signIns = (await session.requests({ since: seq, path: '/signin' })).length;
  return { label, opened, signIns, asked: (await atProvider(seq)).length };
}

test('Enter held on a sign-in link hands off once: in the main view, and in a window that a page opened', async (t) => {
  await t.test('control: the link in the main view', async () => {
    await freshHome();
    await build(link(SIGN_IN));
    const seen = await heldEnter(async () => {
      await focusSpent('content');
      await app.js('content', `document.getElementById('t-link').focus();`);
      return 'content';
    });
    t.diagnostic(`main view: ${seen.signIns} requests of the sign-in, ${seen.asked} at the provider`);
    assert.equal(seen.opened.length, 1, JSON.stringify(seen));
    assert.ok(seen.opened[0].startsWith(handOffOf('orvane')), JSON.stringify(seen));
  });

  await t.test('the link in a window that a page opened', async () => {
    await freshHome();
    // The portal page in the window is its link, from edge to edge; the page that opened the
    // window reaches into it (one origin), as the test cannot.
    const framed = pageUrl('app', '/embed?' + new URLSearchParams({ link: SIGN_IN }));
    await build('<button id="t-open">Open</button>',
      `document.getElementById('t-open').addEventListener('click', () => { window.__win = window.open(${JSON.stringify(framed)}); });`);
    const windows = shownWindows();
    const inWindow = (body) => app.js('content', `const w = window.__win; const d = w && !w.closed && w.document; ${body}`);
    try {
      await app.click('content', '#t-open');
      const [xid] = await waitFor("the page's window on screen", () => {
        const added = shownWindows().filter((w) => !windows.includes(w));
        return added.length ? added : null;
      });
      await waitFor('the portal page in the window', () => inWindow(`return d && d.readyState === 'complete' && d.getElementById('embed-link') !== null;`));
      const seen = await heldEnter(async () => {
        // The window manager gives a new window the keyboard; if it held it back, a click on the
        // window's title bar gives it, as the user would (a click inside would follow the link).
        if (session.xdotool('getactivewindow') !== xid) {
          const inside = session.windowGeometry(xid);
          session.xdotool('mousemove', inside.x + 40, inside.y - 8, 'click', 1);
        }
        await waitFor('the window with the keyboard', () => session.xdotool('getactivewindow') === xid);
        await inWindow(`d.getElementById('embed-link').focus();`);
        await waitFor('the link focused', () => inWindow(`return d.hasFocus() && d.activeElement?.id === 'embed-link';`));
        return 'window';
      });
      assert.equal(handOffs(seen.opened).length, 1, `one hand-off for the one press: ${JSON.stringify(seen)}`);
      assert.equal(seen.opened.length, 1, JSON.stringify(seen));
    } finally {
      for (const xid of shownWindows().filter((w) => !windows.includes(w))) session.closeWindow(xid);
    }
  });
});

// The vex and lun space views, each showing a projects page whose own Export control (which File ›
// Export and its key click) asks for the browser and then shows the other space: the next choice
// of the menu goes to the other view.
async function exportSwaps() {
  const label = {};
  for (const space of ['vex', 'lun']) {
    assert.ok((await app.invoke('content', 'ov_go', { to: space })).ok);
    const view = await waitFor(`the ${space} view`, async () =>
      (await app.views()).find((v) => v.label.startsWith('sp-') && new URL(v.url || 'about:blank').host.startsWith(`${space}.`)));
    label[space] = view.label;
    await app.go(view.label, pageUrl(space, `/projects?once=${++pages}`));
    const other = space === 'vex' ? 'lun' : 'vex';
    await app.js(view.label, `window.__exports = [];
      document.querySelector('main [data-act="export"]').addEventListener('click', async (event) => {
        event.stopPropagation();
        const asked = window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}?from=${space}`)} }).then(() => 'ok', (e) => String(e));
        window.__ovInvoke('ov_go', { to: ${JSON.stringify(other)} });
        window.__exports.push(await asked);
      });`);
  }
  return label;
}

// The space the main window shows.
const shownSpace = async () => (await app.state()).space;

// Back to the home space, where the other cases work.
async function showHome() {
  if ((await shownSpace()) === 'home') return;
  await app.invoke('content', 'ov_go', { to: 'home' });
  await waitFor('the home view shown', async () => (await shownSpace()) === 'home');
}

test('File › Export by its key buys one action, tapped or held, though the export moves to another space', async (t) => {
  const label = await exportSwaps();
  const cases = [
    { what: 'control: Ctrl+E tapped', press: () => session.xdotool('key', 'ctrl+e') },
    { what: 'Ctrl+E held 1.2 s', press: () => hold('ctrl+e', 1200) },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      // vex shown, its page with the keyboard.
      await app.invoke(label.lun, 'ov_go', { to: 'vex' });
      await waitFor('the vex view shown', async () => (await shownSpace()) === 'vex');
      await focusSpent(label.vex);
      for (const space of Object.keys(label)) await app.js(label[space], 'window.__exports = [];');
      const before = session.opened().length;
      await c.press();
      await waitFor('the system browser', () => openedSince(session, before).length > 0);
      await waitFor('the lun view shown', async () => (await shownSpace()) === 'lun', { timeout: 3000 }).catch(() => {});
      // Long enough for the choice that a later repeat makes in the other view to reach the browser.
      await sleep(1500);
      const opened = openedSince(session, before);
      assert.deepEqual(opened, [`${OUTSIDE}?from=vex`], 'one action, the first view\'s');
    });
  }
  await showHome();
});

// A sign-in link of the home page into another space's sign-in: its click hands off, unless the
// page's own click handler has spent the press on the browser first, in which case the sign-in
// loads in the view.
test('a click spent by the page before its link goes into another space hands nothing off', async (t) => {
  const vexSignIn = signIn('orvane', 'vex', pageUrl('vex', '/dashboard'));
  const ask = `document.getElementById('t-link').addEventListener('click', () => {
      window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} });
    });`;
  const cases = [
    { what: 'control: the link alone hands off', script: '', opened: (list) => list.length === 1 && list[0].startsWith(handOffOf('orvane')), loads: 0 },
    { what: 'the page asks for the browser first', script: ask, opened: (list) => list.length === 1 && list[0] === OUTSIDE, loads: 1 },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      await showHome();
      await freshHome();
      await build(link(vexSignIn), c.script);
      await handOffTurn();
      const before = session.opened().length;
      const seq = await session.lastSeq();
      await app.click('content', '#t-link');
      await waitFor('a hand-off or the provider', async () => handOffs(openedSince(session, before)).length > 0 ||
        (await atProvider(seq)).length > 0, { timeout: 12000 });
      // Long enough for a hand-off that comes after the sign-in reached the provider.
      await sleep(1500);
      const opened = openedSince(session, before);
      if (handOffs(opened).length) handedOff();
      const asked = (await atProvider(seq)).length;
      assert.ok(c.opened(opened) && asked === c.loads, `${c.what}: ${JSON.stringify({ opened, asked })}`);
    });
  }
  await showHome();
});

// A key that went down while an outside program had the keyboard is that program's press: held on
// as the keyboard comes back, its auto-repeats reach the page as keydowns, and none of them is a
// press of ours, however the pointer moves meanwhile or the key goes up and down again over there.
// How the keyboard comes back varies with the order of the X server's, the window manager's and the
// toolkit's events, and a repeat that slips in at the wrong moment is rare (a few runs in a
// hundred): the sequence runs many times, each way alike.
test('a key held since an outside program had the keyboard buys nothing when the keyboard comes back', async () => {
  await freshHome();
  await build('<p>keys</p>', `window.__keys = { downs: 0, answered: 0, admitted: 0 };
    addEventListener('keydown', (event) => {
      if (event.key !== 'y') return;
      window.__keys.downs++;
      window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} }).then(
        () => { window.__keys.admitted++; }, () => {}).finally(() => { window.__keys.answered++; });
    });`);
  await focusSpent('content');
  const main = await app.window('main');
  const inside = session.windowGeometry(main.xid);
  const keys = () => app.js('content', 'return window.__keys;');
  // A point of the screen off the main window (the outside window's or the desktop's), and one in
  // the middle of the page.
  const off = inside.x + inside.width + 40 < 1600 ? { x: inside.x + inside.width + 20, y: inside.y + 100 } : { x: inside.x + 100, y: inside.y + inside.height + 20 };
  const on = { x: inside.x + Math.round(inside.width / 2), y: inside.y + Math.round(inside.height / 2) };
  const crossing = async () => {
    for (const at of [off, on, off, on]) {
      session.xdotool('mousemove', at.x, at.y);
      await sleep(60);
    }
  };
  // What happens while the outside window has the keyboard, before the key goes down there and
  // while it is down.
  const WAYS = {
    still: {},
    // The pointer leaves the main window and comes back, before the key goes down or while it is.
    'pointer before the key': { before: crossing },
    'pointer during the key': { during: crossing },
    // The key goes up and down again in the outside window.
    'key pressed again': {
      during: async () => {
        await sleep(250);
        session.xdotool('keyup', 'y');
        await sleep(80);
        session.xdotool('keydown', 'y');
      },
    },
  };
  const runs = [];
  for (let i = 0; i < 36; i++) {
    const way = Object.keys(WAYS)[i % 4];
    await app.js('content', 'window.__keys = { downs: 0, answered: 0, admitted: 0 };');
    const before = session.opened().length;
    // Held until the key is down there: on a loaded machine the pointer's crossing alone may take
    // longer than any fixed time.
    const outside = await session.outsideWindow();
    await waitFor('the keyboard gone from the main window', async () => !(await app.window('main')).active, { timeout: 2000 });
    await WAYS[way].before?.();
    session.xdotool('keydown', 'y');
    let away;
    try {
      await WAYS[way].during?.();
      // Its repeats there, before the window goes.
      await sleep(300);
      away = await outside.release();
      await waitFor('the keyboard back in the main window', async () => (await app.window('main')).active, { timeout: 3000 });
      await waitFor('the key repeating in the page', async () => (await keys()).downs >= 3, { timeout: 3000 });
    } finally {
      session.xdotool('keyup', 'y');
      outside.release().catch(() => {});  // already answered, or the failure reported above
    }
    const seen = await waitFor('every ask answered', async () => {
      const k = await keys();
      return k.answered === k.downs && k;
    });
    // The opener runs after the answer: time for a call that was admitted to reach it.
    await sleep(seen.admitted ? 1000 : 300);
    runs.push({ way, away, ...seen, opened: openedSince(session, before).length });
    session.xdotool('mousemove', on.x, on.y);
  }
  const bought = runs.filter((r) => r.admitted || r.opened);
  assert.deepEqual(bought, [], `runs where a repeat bought something: ${bought.length} of ${runs.length}: ${JSON.stringify(runs)}`);
  assert.ok(runs.every((r) => r.away > 0), `the key went down in the outside window: ${JSON.stringify(runs)}`);
});
