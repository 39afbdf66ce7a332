// A press of the user's still buys its sign-in hand-off when its navigation comes late or from an
// unusual place: a page busy for a while between the press and the load, frames of the page
// navigating in between, a form whose fields shadow its own properties, a named window not open
// yet, a window that a page opened, a link into another space's view, and a key pressed while the
// application was held as the keyboard came back to it. Every press is a real pointer click or
// key through the X server.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { ACCOUNTS, atProvider as atProviderSince, handOffTurn, handedOff, openedSince, outcome as outcomeOf } from './hand_off.mjs';
import { HOME_URL, OUTSIDE_HOST, openSession, pageUrl, procStat, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'press_wait' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

const signIn = (idp, host = 'app', back = HOME_URL) =>
  pageUrl(host, '/signin?' + new URLSearchParams({ idp, return: back }));
const SIGN_IN = signIn('orvane');
const handOffOf = (idp) => `${ACCOUNTS}/ov-app-idp/${idp}?`;
const atProvider = (seq) => atProviderSince(session, seq);

// The application's windows on screen, by X id.
const shownWindows = () => app.shownWindows();

// A home page of its own for each case: nothing an earlier case left running (a frame's rotation
// say) goes on in it.
let pages = 0;
const freshHome = () => app.go('content', `${HOME_URL}?t=${++pages}`);

// Puts `html` at the top of the page in the view, then runs `script` there with `box` (its
// holder) and `busy()` (1.5 s of work) at hand.
const build = (html, script = '') => app.js('content', `const box = document.createElement('div');
  box.id = 't-box'; box.innerHTML = ${JSON.stringify(html)};
  (document.querySelector('main') || document.body).prepend(box);
  const busy = () => { const end = performance.now() + 1500; while (performance.now() < end) {} };
  ${script}`);

const link = (href, target = '') => `<a id="t-link" href="${href.replaceAll('&', '&amp;')}"${target ? ` target="${target}"` : ''}>Sign in</a>`;
// A GET form to the sign-in, sent by Enter in its one text field (no button) or by its button.
const getForm = ({ target = '', button = false } = {}) =>
  `<form id="t-form" method="get" action="/signin"${target ? ` target="${target}"` : ''}>` +
  `<input type="hidden" name="idp" value="orvane"><input type="hidden" name="return" value="${HOME_URL}">` +
  (button ? '<button id="t-send" type="submit">Sign in</button>' : '<input id="t-field" name="hint" value="me">') +
  '</form>';
// Ad frames beside the press, on the outside host and on the portal: each rotates every few tens
// of milliseconds, and reloads at once on the user's every click or key in the page, as ad slots
// that count engagement do; so another frame's navigation comes between the press and its own,
// and more come while the sign-in loads.
const rotating = `for (const [k, page] of ${JSON.stringify([`https://${OUTSIDE_HOST}/embed`, pageUrl('app', '/embed'), `https://${OUTSIDE_HOST}/embed`])}.entries()) {
    const frame = document.createElement('iframe');
    frame.title = 't-ad'; frame.style.cssText = 'width: 160px; height: 40px; border: 0';
    box.append(frame);
    let n = 0;
    const rotate = () => { frame.src = page + '?ad=' + k + '-' + (n++); };
    rotate();
    setInterval(rotate, 30 + 10 * k);
    for (const kind of ['click', 'keydown']) addEventListener(kind, rotate);
  }`;
// The portal's page script sends every form of a space page itself: this one goes to the server.
const sentByEngine = `document.getElementById('t-form').addEventListener('submit', (event) => event.stopPropagation());`;

const clickOn = (selector) => () => app.click('content', selector);
// Enter in the form's field, which a click gave the keyboard.
const enterIn = (selector) => async () => {
  await app.click('content', selector);
  await waitFor('the field focused', () => app.js('content', `return document.activeElement?.matches(${JSON.stringify(selector)});`));
  session.xdotool('key', 'Return');
};

const outcome = (act, options) => outcomeOf(session, act, { timeout: 12000, settle: 800, ...options });

// Runs `act` and checks that its sign-in was handed off exactly once, to `idp`, and never loaded
// at the provider.
async function handsOffOnce(what, idp, act, options) {
  const { opened, asked } = await outcome(act, options);
  assert.equal(opened.length, 1, `one hand-off: ${what}: opened ${JSON.stringify(opened)}, provider asked ${asked.length}`);
  assert.ok(opened[0].startsWith(handOffOf(idp)), `${what}: ${opened[0]}`);
  assert.deepEqual(asked, [], `nothing asked of the provider: ${what}`);
}

// Runs the case and closes any window of the application it left open, which may lie over the
// main window in the way of later clicks; `left` gets the windows left before they are closed.
async function inCase(run, left = () => {}) {
  const windows = shownWindows();
  const toplevels = (await app.windows()).toplevels;
  try {
    await run();
    await waitFor('no window left', async () => (await app.windows()).toplevels === toplevels, { timeout: 3000 })
      .catch(() => {});
    left((await app.windows()).toplevels - toplevels);
  } finally {
    for (const xid of shownWindows().filter((w) => !windows.includes(w))) session.closeWindow(xid);
    await waitFor('the windows closed', async () => (await app.windows()).toplevels <= toplevels, { timeout: 5000 }).catch(() => {});
  }
}

test('controls: a plain click on a sign-in link hands off once; the page going there alone hands nothing off', async () => {
  await freshHome();
  await build(link(SIGN_IN));
  await handsOffOnce('a plain click', 'orvane', clickOn('#t-link'));

  await freshHome();
  const { opened, asked } = await outcome(() => app.js('content', `setTimeout(() => { location.href = ${JSON.stringify(SIGN_IN)}; }, 300);`));
  assert.deepEqual(opened, [], 'nothing handed off for the page\'s own navigation');
  assert.equal(asked.length, 1, 'it loads at the provider');
});

// Each case on a page of its own: `page` loads it (a fresh home page by default), `html` and
// `script` build the fixture, `press` is the user's press, `repeat` how many times in a row (the
// frames' navigations fall differently around each sign-in's steps). A script's 1.5 s of work anywhere between
// the click and the engine's own navigation (the link's handler, or a task queued by the click)
// holds that navigation back.
const IDENTITY = (n) => `${ACCOUNTS}/ui/login/login?` + new URLSearchParams({ return: HOME_URL, case: n });
const providerField = (name) => `const field = document.createElement('input');
  field.type = 'hidden'; field.name = ${JSON.stringify(name)}; field.value = 'login';
  document.getElementById('sign-in-idp-form').prepend(field);`;
const CASES = [
  { what: 'a link whose own click handler works 1.5 s before it goes', html: link(SIGN_IN),
    script: `document.getElementById('t-link').addEventListener('click', busy);`, press: clickOn('#t-link') },
  { what: 'a page that works 1.5 s right after the click', html: link(SIGN_IN),
    script: `addEventListener('click', () => setTimeout(busy, 0));`, press: clickOn('#t-link') },
  { what: 'a GET form sent by Enter, its submit handler working 1.5 s', html: getForm(),
    script: `${sentByEngine} document.getElementById('t-form').addEventListener('submit', busy);`, press: enterIn('#t-field') },
  { what: 'a link beside rotating frames', html: link(SIGN_IN), script: rotating, press: clickOn('#t-link'), repeat: 3 },
  { what: 'a GET form sent by Enter beside rotating frames', html: getForm(), script: sentByEngine + rotating, press: enterIn('#t-field'),
    repeat: 3 },
  { what: 'a target=_blank link beside rotating frames', html: link(SIGN_IN, '_blank'), script: rotating,
    press: clickOn('#t-link'), repeat: 3 },
  { what: 'the provider\'s button of a form with a field named "action"', page: IDENTITY, script: providerField('action'),
    press: clickOn('#sign-in-idp-button'), idp: 'google' },
  { what: 'the provider\'s button of a form with a field named "target"', page: IDENTITY, script: providerField('target'),
    press: clickOn('#sign-in-idp-button'), idp: 'google' },
  { what: 'a link to a window named _new, not open yet', html: link(SIGN_IN, '_new'), press: clickOn('#t-link') },
  { what: 'a form to a window named _new, not open yet', html: getForm({ target: '_new', button: true }), script: sentByEngine,
    press: clickOn('#t-send') },
];

test('a press hands off once however late or odd its navigation: busy pages, rotating frames, shadowed form fields, a new named window', async (t) => {
  for (const [i, c] of CASES.entries()) {
    await t.test(c.what, async () => {
      for (let round = 1; round <= (c.repeat ?? 1); round++) {
        const what = c.repeat ? `${c.what} (round ${round})` : c.what;
        // Built once the view's turn has come: the frames rotate no longer than they need to.
        await inCase(() => handsOffOnce(what, c.idp ?? 'orvane', async () => {
          if (c.page) await app.go('content', c.page(`${i}-${round}`));
          else await freshHome();
          await build(c.html ?? '', c.script);
          await c.press();
        }), (left) => assert.equal(left, 0, `no window left: ${what}`));
      }
    });
  }
});

// The user opens a portal page in a window of its own, and there clicks a sign-in link: the link
// fills that page (the portal's embed page), so a click in the middle of the window lands on it.
test('a sign-in link in a window that a page opened hands off once, and the window stays', async () => {
  await freshHome();
  const framed = pageUrl('app', '/embed?' + new URLSearchParams({ link: SIGN_IN }));
  await build(link(framed, '_blank'));
  const windows = shownWindows();
  try {
    const seq = await session.lastSeq();
    await app.click('content', '#t-link');
    const [xid] = await waitFor('the page\'s window on screen', () => {
      const added = shownWindows().filter((w) => !windows.includes(w));
      return added.length ? added : null;
    });
    // Its script has run once the link is in the page: the probe it sends last.
    await session.waitRequests('the page in its window', { since: seq, path: '/__test/beacon' },
      (e) => new URLSearchParams(e.query).get('event') === 'frame-probe');
    const toplevels = (await app.windows()).toplevels;
    await handsOffOnce('the link in the opened window', 'orvane', () => {
      const inside = session.windowGeometry(xid);
      session.xdotool('mousemove', inside.x + Math.round(inside.width / 2), inside.y + Math.round(inside.height / 2), 'click', 1);
    });
    await sleep(1000);
    assert.ok(shownWindows().includes(xid), 'the window stays');
    assert.equal((await app.windows()).toplevels, toplevels, 'no window opened or closed');
  } finally {
    for (const xid of shownWindows().filter((w) => !windows.includes(w))) session.closeWindow(xid);
  }
});

// A busy machine: the application is held (stopped) while the keyboard comes back to its window
// from an outside one, and the user's key goes down during that hold and comes up once the
// application, let go, has seen the keyboard back. That key is a new press, not one held from
// before: its use, whether the engine's Enter on a focused link or a keydown handler of the page
// asking for the browser, is admitted once.
test('a key pressed while the application is held as the keyboard comes back is a new press', async () => {
  const OUTSIDE = `https://${OUTSIDE_HOST}/x`;
  const ways = [
    { what: 'Enter on a focused sign-in link', html: link(SIGN_IN), script: '', focus: '#t-link' },
    { what: 'a keydown handler asking for the browser', html: '<p>keys</p>',
      script: `window.__answer = null;
        addEventListener('keydown', () => {
          if (window.__answer !== null) return;
          window.__answer = 'asked';
          window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} }).then(
            () => { window.__answer = 'admitted'; }, (error) => { window.__answer = String(error); });
        });`,
      asks: true },
  ];
  const pid = app.proc.child.pid;
  const seen = {};
  // The key stays down as long as the application takes to see it, however loaded the machine:
  // a repeat of Enter would follow the link a second time.
  session.autoRepeat(false);
  try {
    for (const way of ways) {
      await freshHome();
      await build(way.html, way.script);
      await app.focusPage('content');
      // The click that gave the page the keyboard is spent, here on the clipboard: only the key
      // can admit anything.
      assert.deepEqual(await app.invoke('content', 'ov_go', { to: 'copy:spent' }), { ok: true, value: null });
      if (way.focus) await app.js('content', `document.querySelector(${JSON.stringify(way.focus)}).focus();`);
      await handOffTurn();
      const xid = String((await app.window('main')).xid);
      const before = session.opened().length;
      const seq = await session.lastSeq();
      // The outside window keeps the keyboard until the application has seen it go.
      const outside = await session.outsideWindow();
      let focusBack = false;
      let pressedInHold = false;
      try {
        await waitFor('the keyboard gone from the main window', async () => !(await app.window('main')).active);
        process.kill(pid, 'SIGSTOP');
        await waitFor('the application held', () => procStat(pid)?.state === 'T');
        await outside.release();
        focusBack = await waitFor('the keyboard back in the main window', () => session.xdotool('getwindowfocus') === xid,
          { interval: 20 }).catch(() => false);
        session.xdotool('keydown', 'Return');
        pressedInHold = procStat(pid)?.state === 'T';
      } finally {
        process.kill(pid, 'SIGCONT');
        outside.release().catch(() => {});
      }
      // Up once the application has taken the keyboard back, with the key down then.
      await waitFor('the main window with the keyboard again', async () => (await app.window('main')).active).catch(() => {});
      session.xdotool('keyup', 'Return');
      // The key's use: a hand-off, the sign-in at the provider, or the page's answer.
      const used = async () => {
        if (!way.asks) return openedSince(session, before).length > 0 || (await atProvider(seq)).length > 0;
        const answer = await app.js('content', 'return window.__answer;');
        return answer !== null && answer !== 'asked' && (answer !== 'admitted' || openedSince(session, before).length > 0);
      };
      await waitFor('what the key did', used, { timeout: 12000 }).catch(() => {});
      // Long enough for a second one, or one that comes late.
      await sleep(800);
      const opened = openedSince(session, before);
      if (opened.length) handedOff();
      seen[way.what] = {
        focusBack,
        pressedInHold,
        opened: opened.length,
        ok: way.asks ? opened[0] === OUTSIDE : Boolean(opened[0]?.startsWith(handOffOf('orvane'))),
        ...(way.asks ? { answer: await app.js('content', 'return window.__answer;') } : { asked: (await atProvider(seq)).length }),
      };
    }
  } finally {
    session.autoRepeat(true);
  }
  for (const way of ways) {
    const s = seen[way.what];
    assert.ok(s.focusBack && s.pressedInHold, `the keyboard came back and the key went down while held: ${JSON.stringify(seen)}`);
    assert.ok(s.opened === 1 && s.ok && (way.asks ? s.answer === 'admitted' : s.asked === 0),
      `${way.what}: admitted once: ${JSON.stringify(seen)}`);
  }
});

// Last: the space view it goes to becomes the one shown.
test('a sign-in link into another space\'s host hands off once and never loads the provider', async () => {
  await freshHome();
  const vexSignIn = signIn('google', 'vex', pageUrl('vex', '/dashboard'));
  await build(link(vexSignIn));
  const seq = await session.lastSeq();
  await handsOffOnce('the link to the vex sign-in', 'google', clickOn('#t-link'));
  await sleep(1500);
  assert.deepEqual(await atProvider(seq), [], 'the provider is never asked');
});
