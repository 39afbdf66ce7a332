// Where links go, end to end: the sign-in handed to the system browser and its return through a
// deep link, mail and telephone links, refused schemes, outside windows, frames and links of
// another space, and downloads. Every click is a real pointer click through the X server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { ACCOUNTS, CALLBACK_PATH, atHome, handOffBy, openedSince, signInFile } from './hand_off.mjs';
import { DOMAIN, HOME_URL, IDP_HOST, OUTSIDE_HOST, SCHEME, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;
// The address the first test saw handed to the system browser.
let handOff;

before(async () => {
  session = await openSession({ name: 'signin' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

const click = (label, selector) => app.click(label, selector);

// Clicks a sign-in link of the home page; resolves with the address handed to the system browser.
async function handOffByClick() {
  await atHome(app);
  return handOffBy(session, () => click('content', 'a[href^="/signin?idp=google"]'));
}

// What the system browser would get from the hand-off page: the redirect to our scheme.
function returnLinkOf(address) {
  const headers = session.x('curl', ['-sk', '-o', '/dev/null', '-D', '-', address]);
  const link = /^location: (.*)$/im.exec(headers)?.[1].trim() ?? headers;
  assert.ok(link.startsWith(`${SCHEME}://idp?`), link);
  return link;
}

// Opens the link as the system would (a second launch) and resolves with the requests of the
// identity callback that follow within a while.
async function openLink(link, { expectCallback }) {
  const seq = await session.lastSeq();
  const second = session.launch({ args: [link], control: false });
  assert.deepEqual(await second.proc.waitExit(15000), { code: 0, signal: null });
  const filter = { since: seq, path: CALLBACK_PATH };
  if (expectCallback) return session.waitRequests('the identity callback', filter);
  await sleep(1500);
  return session.requests(filter);
}

const queryOf = (link) => link.slice(link.indexOf('?') + 1);

test('a return link that no sign-in of the application waits for loads nothing', async () => {
  await atHome(app);
  assert.deepEqual(await openLink(`${SCHEME}://idp?code=ATTACKER-CODE&state=x`, { expectCallback: false }), []);
  assert.equal((await app.view('content')).url, HOME_URL);
});

test('a sign-in link hands the exact authorize query to the system browser', async () => {
  await atHome(app);
  const seq = await session.lastSeq();
  const before = session.opened().length;
  handOff = await handOffByClick();
  const url = new URL(handOff);
  assert.equal(url.origin + url.pathname, `${ACCOUNTS}/ov-app-idp/google`);
  const state = url.searchParams.get('state');
  assert.match(state, /^st-\d+$/);
  // The query exactly as the portal wrote it into its redirect to the provider.
  const expected = new URLSearchParams({
    client_id: 'orvane-test',
    response_type: 'code',
    scope: 'openid email profile',
    redirect_uri: ACCOUNTS + CALLBACK_PATH,
    state,
  });
  assert.equal(url.search, `?${expected}`);

  await sleep(500);
  assert.deepEqual(await session.requests({ since: seq, host: IDP_HOST }), [], 'nothing asked of the provider');
  assert.equal((await app.view('content')).url, HOME_URL, 'the view stays where it was');
  assert.deepEqual(openedSince(session, before), [handOff], 'opened once');
});

// The return link of the test below, replayed after it.
let returned;

test('the deep link of a second launch completes the sign-in in the application', async () => {
  assert.ok(handOff, 'needs the hand-off of the test before');
  returned = returnLinkOf(handOff);
  const [callback] = await openLink(returned, { expectCallback: true });
  assert.equal(callback.host, `accounts.${DOMAIN}`);
  assert.equal(callback.query, queryOf(returned), 'the callback carries exactly the link\'s query');
  // The portal sends the signed-in user back to the page the sign-in started from. The view is
  // on that address already before: wait for the page that the callback's answer loads.
  const signOut = `${ACCOUNTS}/oidc/v1/end_session`;
  await waitFor('the signed-in home page', () => app.js('content', `return location.href === ${JSON.stringify(HOME_URL)} &&
    document.querySelector('a.session')?.href.startsWith(${JSON.stringify(signOut)});`));
});

test('the same return link a second time loads nothing', async () => {
  assert.ok(returned, 'needs the return of the test before');
  assert.deepEqual(await openLink(returned, { expectCallback: false }), []);
});

test('a sign-in handed off before a restart completes after it', async () => {
  const link = returnLinkOf(await handOffByClick());
  assert.deepEqual(await app.quit(), { code: 0, signal: null });
  app = await session.startApp();
  const [callback] = await openLink(link, { expectCallback: true });
  assert.equal(callback.query, queryOf(link));
  assert.deepEqual(await openLink(link, { expectCallback: false }), [], 'taken once');
});

// An outside page puts invisible frames on the provider's authorize endpoint (one straight, one
// through a redirect), returning to our sign-in callback, then goes there itself: all three load
// where they were asked, and no hand-off is made, kept or opened. The user's own sign-in, waiting
// meanwhile, still ends.
test('outside pages plant no sign-in, framed in a portal page or as the view\'s page, with or without a state', async () => {
  const link = returnLinkOf(await handOffByClick());
  const kept = signInFile(session);
  assert.ok(kept, 'the user\'s hand-off is kept');
  const before = session.opened().length;
  for (const where of ['framed', 'page']) {
    for (const state of ['EVIL', '']) {
      const what = `${where}, state "${state}"`;
      const seq = await session.lastSeq();
      const plant = where === 'framed'
        ? pageUrl('app', `/frame?plant=${state}`)
        : `https://${OUTSIDE_HOST}/plant${state ? `?state=${state}` : ''}`;
      assert.ok((await app.request({ navigate: 'content', url: plant })).ok);
      const asked = await waitFor(`the three plants at the provider (${what})`, async () => {
        const found = await session.requests({ since: seq, host: IDP_HOST, path: '/o/oauth2/v2/auth' });
        return found.length >= 3 ? found : null;
      });
      for (const r of asked) assert.equal(new URLSearchParams(r.query).get('state'), state || null, what);
    }
  }
  await sleep(500);
  assert.deepEqual(openedSince(session, before), [], 'nothing opened');
  assert.equal(signInFile(session), kept, 'nothing recorded');
  const [callback] = await openLink(link, { expectCallback: true });
  assert.equal(callback.query, queryOf(link));
});

// A frame of another site in a portal page moves the top frame into a sign-in: on its own to the
// portal's sign-in link, or to the identity host's sign-out that goes on to an authorize request
// with a state of its choosing, or after the user's click inside the frame. No press of the user
// in the portal's page started these loads: they load in the view, and nothing is handed off,
// recorded or opened.
test('a frame of another site moving the top frame into a sign-in hands nothing off', async () => {
  const authorize = `${ACCOUNTS}/oauth/v2/authorize?` +
    new URLSearchParams({ redirect_uri: ACCOUNTS + CALLBACK_PATH, state: 'EVIL' });
  const cases = [
    { what: 'the portal\'s sign-in link', to: pageUrl('app', '/signin?idp=orvane'),
      host: `accounts.${DOMAIN}`, path: '/oauth/v2/authorize' },
    { what: 'the sign-out, on to an authorize request',
      to: `${ACCOUNTS}/oidc/v1/end_session?` + new URLSearchParams({ post_logout_redirect_uri: authorize }),
      host: `accounts.${DOMAIN}`, path: '/oauth/v2/authorize', state: 'EVIL' },
    { what: 'the portal\'s sign-in link, after a click in the frame', to: pageUrl('app', '/signin?idp=google'),
      click: true, host: IDP_HOST, path: '/o/oauth2/v2/auth' },
  ];
  const kept = signInFile(session);
  const before = session.opened().length;
  for (const c of cases) {
    const mover = '/mover?' + new URLSearchParams({ to: c.to, ...(c.click ? { click: '1' } : {}) });
    const seq = await session.lastSeq();
    assert.ok((await app.request({ navigate: 'content', url: pageUrl('app', '/frame?' + new URLSearchParams({ outside: mover })) })).ok);
    if (c.click) {
      await session.waitRequests('the frame', { since: seq, host: OUTSIDE_HOST, path: '/mover' });
      await waitFor('the frame drawn', () => app.js('content', `return document.readyState === 'complete';`));
      await sleep(300);
      await click('content', 'iframe[title="outside"]');
    }
    const [asked] = await session.waitRequests(`the request at the provider (${c.what})`, { since: seq, host: c.host, path: c.path });
    if (c.state) assert.equal(new URLSearchParams(asked.query).get('state'), c.state, c.what);
  }
  await sleep(500);
  assert.deepEqual(openedSince(session, before), [], 'nothing opened');
  assert.equal(signInFile(session), kept, 'nothing recorded');
});

// A portal page over plain http is no page of the portal's: anyone on the way could have written it.
test('a sign-in link of a portal page over plain http hands nothing off', async () => {
  const page = `http://app.${DOMAIN}/`;
  await app.go('content', page);
  const kept = signInFile(session);
  const before = session.opened().length;
  const seq = await session.lastSeq();
  await click('content', 'a[href^="/signin?idp=google"]');
  await session.waitRequests('the request at the provider', { since: seq, host: IDP_HOST, path: '/o/oauth2/v2/auth' });
  await sleep(500);
  assert.deepEqual(openedSince(session, before), [], 'nothing opened');
  assert.equal(signInFile(session), kept, 'nothing recorded');
});

// The user's own ways in: the provider's button of the identity service's sign-in page, whose
// server takes longer to answer than a press admits anything else; and the portal's link, from
// the keyboard alone.
test('the identity service\'s provider button and the keyboard hand off, also from a slow server', async () => {
  await session.portal('POST', '/config', { signIn: { delayMs: 6000 } });
  try {
    await app.go('content', `${ACCOUNTS}/ui/login/login?` + new URLSearchParams({ return: HOME_URL }));
    const byButton = await handOffBy(session, () => click('content', '#sign-in-idp-button'), { timeout: 20000 });
    assert.ok(byButton.startsWith(`${ACCOUNTS}/ov-app-idp/google?`), byButton);
  } finally {
    await session.portal('POST', '/config', { signIn: { delayMs: 0 } });
  }
  await atHome(app);
  await app.focusPage('content');
  await app.js('content', `document.querySelector('a[href^="/signin?idp=google"]').focus();`);
  const byKey = await handOffBy(session, () => session.xdotool('key', 'Return'));
  assert.ok(byKey.startsWith(`${ACCOUNTS}/ov-app-idp/google?`), byKey);
});

// A link of a portal page to an outside site, which answers with a redirect to the provider: the
// user clicked, but the sign-in is the outside site's, not the portal's.
test('an outside link of a portal page redirecting to the provider hands nothing off', async () => {
  await atHome(app);
  const kept = signInFile(session);
  const before = session.opened().length;
  const authorize = `https://${IDP_HOST}/o/oauth2/v2/auth?redirect_uri=${encodeURIComponent(ACCOUNTS + CALLBACK_PATH)}&state=EVIL`;
  const link = `https://${OUTSIDE_HOST}/redirect?to=${encodeURIComponent(authorize)}`;
  await app.js('content', `const a = document.createElement('a');
    a.id = 't-outside-sign-in'; a.href = ${JSON.stringify(link)}; a.textContent = 'Sign in elsewhere';
    document.querySelector('main').prepend(a);`);
  const seq = await session.lastSeq();
  await click('content', '#t-outside-sign-in');
  const [asked] = await waitFor('the request at the provider', () =>
    session.requests({ since: seq, host: IDP_HOST, path: '/o/oauth2/v2/auth' }).then((r) => (r.length ? r : null)));
  assert.equal(new URLSearchParams(asked.query).get('state'), 'EVIL');
  await sleep(500);
  assert.deepEqual(openedSince(session, before), [], 'nothing opened');
  assert.equal(signInFile(session), kept, 'nothing recorded');
});

test('mail and telephone links reach the opener once each; file and deep-link links nothing', async () => {
  await atHome(app);
  const before = session.opened().length;
  await app.js('content', `
    const list = document.createElement('p');
    list.innerHTML = '<a id="t-file" href="file:///etc/hostname">file</a> ' +
      '<a id="t-deep" href="${SCHEME}://idp?code=forged&state=x">deep</a>';
    document.querySelector('main').prepend(list);`);
  await click('content', 'a[href^="mailto:"]');
  await click('content', 'a[href^="tel:"]');
  await click('content', '#t-file');
  await click('content', '#t-deep');
  // A page's own navigation without the user.
  await app.js('content', `location.href = ${JSON.stringify(`${SCHEME}://idp?code=forged2`)};`);
  await waitFor('mail and telephone in the opener', () => openedSince(session, before).length >= 2);
  await sleep(1000);
  assert.deepEqual(openedSince(session, before), [`mailto:support@${DOMAIN}`, 'tel:+351210000000']);
  assert.equal((await app.view('content')).url, HOME_URL);
});

test('an outside link with target=_blank opens in the system browser, not in a window', async () => {
  await atHome(app);
  const before = session.opened().length;
  const toplevels = (await app.windows()).toplevels;
  await click('content', 'a[target="_blank"]');
  await waitFor('the outside page in the system browser', () => openedSince(session, before).length >= 1);
  await sleep(500);
  assert.deepEqual(openedSince(session, before), ['https://outside.test/']);
  assert.equal((await app.windows()).toplevels, toplevels, 'no new window');
});

test('an iframe of another space stays in its iframe', async () => {
  const seq = await session.lastSeq();
  const framePage = pageUrl('app', '/frame');
  await app.go('content', framePage);
  await session.waitRequests('the embedded vex page', { since: seq, host: `vex.${DOMAIN}`, path: '/embed' });
  await sleep(1000);
  assert.equal((await app.view('content')).url, framePage);
  const spaceViews = (await app.views()).filter((v) => v.label.startsWith('sp-'));
  assert.deepEqual(spaceViews, [], 'no space view was made for the frame');
  assert.equal((await app.state()).space, 'home');
});

test('the same file downloaded twice gives two files, each shown in the file manager', async () => {
  await atHome(app);
  const dir = path.join(session.home, 'Downloads');
  await click('content', 'a[href="/download/report.csv"]');
  await waitFor('the first file', () => fs.existsSync(path.join(dir, 'report.csv')));
  await click('content', 'a[href="/download/report.csv"]');
  const files = [path.join(dir, 'report.csv'), path.join(dir, 'report (1).csv')];
  const shown = await waitFor('two show-items calls', () => {
    const calls = session.busRecord().filter((r) => r.kind === 'show-items');
    return calls.length >= 2 ? calls : null;
  });
  assert.deepEqual(shown.map((c) => c.uris), files.map((f) => [new URL(`file://${f}`).href]));
  for (const f of files) assert.equal(fs.readFileSync(f, 'utf8'), 'name;value\nreport.csv;1\n');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['report (1).csv', 'report.csv']);
});

// Last: the space view it opens becomes the active one.
test('a link into another space that the user follows opens in that space\'s view', async () => {
  await atHome(app);
  const target = pageUrl('vex', '/projects/7');
  await click('content', `a[href="${target}"]`);
  const view = await waitFor('a space view with the page', async () =>
    (await app.views()).find((v) => v.label.startsWith('sp-') && v.url === target));
  await app.waitPage(view.label, target);
  assert.equal((await app.view('content')).url, HOME_URL, 'the home view stays on its page');
  await waitFor('the vex view shown', async () => (await app.state()).space === 'vex');
  assert.equal((await app.view(view.label)).parked, false);
  assert.equal((await app.view('content')).parked, true);
});
