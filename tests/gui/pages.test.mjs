// Portal pages in the views: the windows a page opens, and the page script's sheets against the
// page's own. Every click is a real pointer click through the X server.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { DOMAIN, HOME_URL, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

before(async () => {
  session = await openSession({ name: 'pages' });
  app = await session.startApp();
});

after(async () => {
  await session?.close();
});

// The application's windows on screen, by X id.
const shownWindows = () => app.shownWindows();

// Runs `open`, which makes the home page open a window, waits for that window and closes it
// again: it may lie over the main window, in the way of later clicks.
async function inWindow(open) {
  if ((await app.view('content')).url !== HOME_URL) await app.go('content', HOME_URL);
  const known = shownWindows();
  const toplevels = (await app.windows()).toplevels;
  await open();
  const fresh = await waitFor('the new window', () => {
    const list = shownWindows().filter((w) => !known.includes(w));
    return list.length ? list : null;
  });
  assert.equal((await app.windows()).toplevels, toplevels + 1);
  for (const xid of fresh) session.closeWindow(xid);
  await waitFor('the window closed', async () => (await app.windows()).toplevels === toplevels);
}

test("the page script's minimum font size wins over the page's own sheet", async () => {
  await app.go('content', pageUrl('vex', '/projects'));
  // The page's sheet sets 10px; the script's sheet, filled at the first report, says 11px.
  let size;
  await waitFor('the hint at 11px', async () => (size = await app.js('content',
    'return getComputedStyle(document.querySelector(".hint")).fontSize;')) === '11px', { timeout: 5000 }).catch(() => {});
  assert.equal(size, '11px');
});

test('a link into another space with target=_blank opens a window and leaves the spaces as they were', async () => {
  const target = pageUrl('lun', '/projects');
  const since = await session.lastSeq();
  await inWindow(async () => {
    await app.js('content', `const a = document.createElement('a');
      a.id = 't-blank'; a.target = '_blank'; a.href = ${JSON.stringify(target)}; a.textContent = 'window';
      document.querySelector('main').prepend(a);`);
    await app.click('content', '#t-blank');
  });
  await session.waitRequests('the lun page', { since, host: `lun.${DOMAIN}`, path: '/projects', method: 'GET' });
  assert.equal((await app.view('content')).url, HOME_URL);
  assert.deepEqual((await app.views()).filter((v) => v.label.startsWith('sp-')).map((v) => v.url), []);
  assert.equal((await app.state()).space, 'home');
});

test('a window that goes to an identity page leaves its opener free to route links into other spaces', async () => {
  // A window of the page's own origin, which the page then sends to the sign-in page.
  const since = await session.lastSeq();
  await inWindow(async () => {
    await app.js('content', `const b = document.createElement('button');
      b.id = 't-open'; b.textContent = 'sign in';
      b.addEventListener('click', () => {
        const w = window.open('about:blank', '_blank');
        w.location.href = ${JSON.stringify(`https://accounts.${DOMAIN}/ui/login/login`)};
      });
      document.querySelector('main').prepend(b);`);
    await app.click('content', '#t-open');
    await session.waitRequests('the sign-in page in the window', { since, host: `accounts.${DOMAIN}`, path: '/ui/login/login' });
  });

  const target = pageUrl('vex', '/projects/7');
  await app.click('content', `a[href="${target}"]`);
  const view = await waitFor('a space view with the page', async () =>
    (await app.views()).find((v) => v.label.startsWith('sp-') && v.url === target));
  await app.waitPage(view.label, target);
  assert.equal((await app.view('content')).url, HOME_URL, 'the home view stays on its page');
});

test("the portal's own look controls stay hidden, also those it renders later, and the frame's theme still reaches them through inner groups", async () => {
  // The vex space, in whichever view serves it.
  assert.ok((await app.invoke('main', 'ov_go', { to: 'vex' })).ok);
  const { label } = await waitFor('the vex view shown', async () => (await app.views()).find((v) =>
    !v.frame && !v.parked && v.label !== 'veille' && v.url.startsWith(`https://vex.${DOMAIN}/`)));
  await app.go(label, pageUrl('vex', '/dashboard'));
  const shown = (selector) => app.js(label,
    `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.getClientRects().length > 0);`);
  await waitFor('the look controls hidden', async () =>
    JSON.stringify([await shown('.theme-group'), await shown('[data-lang-select]')]) === '[[false],[false]]');
  // The page's framework draws another group later, its buttons wrapped.
  await app.js(label, `const g = document.createElement('div');
    g.setAttribute('role', 'group'); g.setAttribute('aria-label', 'Thème'); g.className = 'late-group';
    g.innerHTML = '<span><button>Clair</button></span><span><button>Sombre</button></span>';
    document.querySelector('main').append(g);`);
  await waitFor('the late group hidden', async () => JSON.stringify(await shown('.late-group')) === '[false]');
  // The framework renders the page's own buttons again, each in a labelled group of its own.
  await app.js(label, `for (const b of document.querySelectorAll('.theme-group button')) {
      const g = document.createElement('div');
      g.setAttribute('role', 'group'); g.setAttribute('aria-label', b.textContent);
      b.replaceWith(g); g.append(b);
    }`);
  // The dark theme from the frame clicks the portal's own (hidden) button.
  const answer = await app.invoke('main', 'ov_go', { to: 'theme:dark' });
  assert.ok(answer.ok, answer.error);
  await waitFor('the portal in its dark theme', async () =>
    (await app.js(label, 'return document.documentElement.getAttribute("data-theme");')) === 'dark');
});
