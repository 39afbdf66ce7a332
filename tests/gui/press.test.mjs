// A press of the user's buys one sign-in hand-off: the one its own navigation starts at once, from
// a portal document over https whose every ancestor frame is one too. Nothing that a page's script
// does, nothing that an outside frame arranges, and no later load to the same address spends it;
// what is not handed off loads where it was asked. Every click is a real pointer click through the
// X server.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { ACCOUNTS, CALLBACK_PATH, atHome, atProvider as atProviderSince, outcome as outcomeOf, signInFile } from './hand_off.mjs';
import { HOME_URL, IDP_HOST, OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'press' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

// A sign-in through the portal's own provider, whose authorize endpoint is on the portal's site: the
// engine lets a frame of another site move the top frame there without a click (it stops such a
// move at a redirect to another site), so a later load of a press's address gets as far as the
// application's decision.
const SIGN_IN = pageUrl('app', '/signin?' + new URLSearchParams({ idp: 'orvane', return: HOME_URL }));
const atProvider = (seq) => atProviderSince(session, seq);

const embed = (query) => pageUrl('app', '/embed?' + new URLSearchParams(query));
// An outside frame that moves the top frame to `to`, `delay` ms after it has loaded.
const mover = (to, delay = 0) => `https://${OUTSIDE_HOST}/mover?` + new URLSearchParams({ to, delay });

// Puts a frame of `src` at the top of the home page and waits for it (and its own frames) to load.
async function addFrame(src, title = 't-frame') {
  await app.js('content', `const frame = document.createElement('iframe');
    frame.title = ${JSON.stringify(title)}; frame.src = ${JSON.stringify(src)};
    frame.style.cssText = 'width: 320px; height: 120px; border: 0';
    const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    document.querySelector('main').prepend(frame);
    await loaded;`);
  await sleep(200);
}

// The application's windows on screen, by X id.
const shownWindows = () => app.shownWindows();

const outcome = (act, options) => outcomeOf(session, act, options);

async function handsNothingOff(what, act, options) {
  const kept = signInFile(session);
  const { opened } = await outcome(act, options);
  assert.deepEqual(opened, [], `nothing opened: ${what}`);
  assert.equal(signInFile(session), kept, `nothing recorded: ${what}`);
}

// An outside widget in a portal page frames a portal page, invisible, over its own button: the
// user's click on the button lands on that page's sign-in link, which moves the top frame. The
// press was made in a portal document, but one inside an outside frame.
test('a click on a portal page that an outside frame lays over its button hands nothing off', async () => {
  await atHome(app);
  const framed = embed({ link: SIGN_IN, target: '_top' });
  await addFrame(`https://${OUTSIDE_HOST}/overlay?` + new URLSearchParams({ frame: framed }));
  await handsNothingOff('the click on the widget', () => app.click('content', 'iframe[title="t-frame"]'));
});

// A press that started no main-frame load of its own leaves nothing for a later one to the same
// address, whoever starts it; and a frame's own load is no hand-off, wherever it goes.
test('a press hands off only the main-frame load it started, not a later load of the same address', async () => {
  const authorize = `https://${IDP_HOST}/o/oauth2/v2/auth?` +
    new URLSearchParams({ redirect_uri: ACCOUNTS + CALLBACK_PATH, state: 'FRAMED' });
  const later = () => addFrame(mover(SIGN_IN, 1500), 't-mover');
  // A link whose click the page handles itself, going there by script `after` ms later if at all.
  const routed = (after) => () => app.js('content', `const a = document.createElement('a');
    a.id = 't-routed'; a.href = ${JSON.stringify(SIGN_IN)}; a.textContent = 'Sign in';
    a.addEventListener('click', (event) => {
      event.preventDefault();
      if (${after} >= 0) setTimeout(() => { location.href = a.href; }, ${after});
    });
    document.querySelector('main').prepend(a);`);
  const cases = [
    {
      what: 'the page handles the link\'s click itself; an outside frame moves the top there later',
      setUp: routed(-1),
      click: '#t-routed',
      then: later,
      loads: 1,
    },
    {
      what: 'the page handles the link\'s click itself and goes there by script a moment later',
      setUp: routed(200),
      click: '#t-routed',
      loads: 1,
    },
    {
      what: 'the link loads in a portal frame; an outside frame moves the top there later',
      setUp: () => addFrame(embed({ link: SIGN_IN })),
      click: 'iframe[title="t-frame"]',
      then: later,
      loads: 2,
    },
    {
      what: 'a link of a portal frame straight to the provider loads in that frame',
      setUp: () => addFrame(embed({ link: authorize })),
      click: 'iframe[title="t-frame"]',
      loads: 1,
    },
  ];
  for (const c of cases) {
    await atHome(app);
    await c.setUp();
    await handsNothingOff(c.what, async () => {
      await app.click('content', c.click);
      await c.then?.();
    }, { loads: c.loads });
  }
});

// Submit events that the page's script causes are trusted ones to the engine; a click of the user
// on the page a moment before makes them no press of the user's.
test('a script sending the provider\'s form on the identity service\'s page after a click hands nothing off', async () => {
  const cases = [
    ['requestSubmit()', `document.getElementById('sign-in-idp-form').requestSubmit()`],
    ['the button\'s click()', `document.getElementById('sign-in-idp-button').click()`],
    ['the label\'s click()', `document.getElementById('sign-in-idp-label').click()`],
  ];
  for (const [i, [what, send]] of cases.entries()) {
    // A page of its own each time: the view may still show the one before.
    await app.go('content', `${ACCOUNTS}/ui/login/login?` + new URLSearchParams({ return: HOME_URL, case: i }));
    await app.js('content', `addEventListener('click', () => setTimeout(() => ${send}, 300), { once: true });`);
    await handsNothingOff(what, () => app.focusPage('content'));
  }
});

// The user's own sign-in link, however the page makes it, is handed off once: in a shadow root, as
// an SVG link, and with target=_blank, which leaves no window of the application behind. The
// press is spent then: an outside frame moving the top to that address after the view's interval
// between hand-offs hands nothing off.
test('the user\'s sign-in link in a shadow root, in SVG, with target=_blank or tapped hands off once', async () => {
  const cases = [
    { way: 'a link in a shadow root', shadow: true, html: `<a href="${SIGN_IN}">Sign in</a>`, inside: '' },
    { way: 'an SVG link', html: `<svg width="160" height="40"><a href="${SIGN_IN}"><rect width="160" height="40" fill="#36c"/></a></svg>`,
      inside: ' rect' },
    { way: 'a link with target=_blank', html: `<a href="${SIGN_IN}" target="_blank">Sign in</a>`, inside: ' a' },
    { way: 'a tap on a link', html: `<a href="${SIGN_IN}">Sign in</a>`, inside: ' a', tap: true },
  ];
  // A touch of one finger on the element, as a touch screen gives it; the engine makes a click of
  // the tap for the page.
  const tap = async (selector) => {
    const at = await app.js('content', `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    assert.ok((await app.request({ touch: 'content', ...at })).ok);
  };
  for (const [i, { way, shadow = false, html, inside, tap: byTouch = false }] of cases.entries()) {
    await atHome(app);
    await app.js('content', `const el = document.createElement('t-sign-in');
      el.id = 't-way-${i}';
      (${shadow} ? el.attachShadow({ mode: 'open' }) : el).innerHTML = ${JSON.stringify(html)};
      document.querySelector('main').prepend(el);`);
    const windows = shownWindows();
    const toplevels = (await app.windows()).toplevels;
    try {
      const at = `#t-way-${i}${inside}`;
      const { opened, asked } = await outcome(() => (byTouch ? tap(at) : app.click('content', at)));
      assert.equal(opened.length, 1, `one hand-off: ${way}: ${JSON.stringify(opened)}`);
      assert.ok(opened[0].startsWith(`${ACCOUNTS}/ov-app-idp/orvane?`), `${way}: ${opened[0]}`);
      assert.deepEqual(asked, [], `nothing asked of the provider: ${way}`);
      await waitFor(`no window left (${way})`, async () => (await app.windows()).toplevels === toplevels, { timeout: 3000 });
    } finally {
      // A window left open may lie over the main window, in the way of later clicks.
      for (const xid of shownWindows().filter((w) => !windows.includes(w))) session.closeWindow(xid);
    }
    await handsNothingOff(`the same address after ${way}`, () => addFrame(mover(SIGN_IN, 300), 't-mover'));
  }
});
