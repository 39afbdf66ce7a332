// What a portal page does to the windows without its user: it takes no keyboard from the window
// the user types in and brings no window forward when it switches spaces, and it opens one window
// per press of its user, none without. The user's own flows (the rail, a link into another space,
// a window opened by a click) go on as before. Every click and key goes through the X server.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

const PROJECTS = pageUrl('vex', '/projects');
const OUTSIDE = `https://${OUTSIDE_HOST}/x`;

before(async () => {
  session = await openSession({ name: 'page_alone' });
  app = await session.startApp();
  await app.waitReady();
  await app.go('content', PROJECTS);
});

after(async () => {
  await session?.close();
});

const pageWindows = async () => (await app.views()).filter((v) => v.label.startsWith('page-')).map((v) => v.label);
const spaceViews = async () => (await app.views()).filter((v) => v.label.startsWith('sp-'));
// The letters typed into a view's page since the spy was set.
const spyTyped = (label) => app.js(label, `window.__typed = [];
  if (!window.__typedSpy) addEventListener('keydown', (e) => { if (e.key.length === 1 && !e.ctrlKey) window.__typed.push(e.key); }, true);
  window.__typedSpy = true;`);
const typedIn = (label) => app.js(label, 'return (window.__typed || []).join("");');

// A page window opened with the key, which takes the keyboard from the main window.
async function openPageWindow() {
  const known = await pageWindows();
  await app.focusPage();
  session.xdotool('key', 'ctrl+shift+n');
  const label = await waitFor('the page window with the keyboard', async () => {
    const found = (await pageWindows()).find((l) => !known.includes(l));
    const shown = found && (await app.window(found));
    return shown?.visible && shown.active ? found : null;
  });
  await app.waitPage(label, PROJECTS);
  return label;
}

async function closePageWindows() {
  for (const label of await pageWindows()) session.closeWindow((await app.window(label)).xid);
  await waitFor('the page windows closed', async () => (await pageWindows()).length === 0);
}

// The main window's page switches away to lun and back on a timer while the user works in a page
// window, with whatever its user's last press in it still buys.
test('a page switching spaces away and back takes no keyboard from the window the user types in', async () => {
  const cases = [
    // The click and the key in the main window's page that opened the page window are too old to
    // admit anything by now.
    ['long after the click in the main window', () => sleep(5500)],
    // The click is fresh, but the user has typed in the page window since.
    ['soon after the click, the user having typed in the page window since', async (label, clicked) => {
      session.xdotool('type', '--delay', '50', 'ab');
      await waitFor('the letters in the page window', async () => (await typedIn(label)) === 'ab');
      await spyTyped(label);
      const age = Date.now() - clicked;
      assert.ok(age < 4000, `the page switches while the click would still count on its own (${age} ms after it)`);
    }],
  ];
  for (const [what, meanwhile] of cases) {
    const clicked = Date.now(); // just before the click of openPageWindow()
    const label = await openPageWindow();
    await spyTyped(label);
    // Each key the main window's page gets buys a system browser, as a page that spends presses does.
    await app.js('content', `window.__spend = () => window.__ovInvoke('ov_go', { to: ${JSON.stringify(`ext:${OUTSIDE}`)} });
      addEventListener('keydown', window.__spend, true);`);
    await spyTyped('content');
    const opened = session.opened().length;
    await meanwhile(label, clicked);
    // On a timer: away to lun, and back.
    await app.js('content', `setTimeout(async () => {
        await window.__ovInvoke('ov_go', { to: 'lun' });
        setTimeout(() => window.__ovInvoke('ov_go', { to: 'vex' }), 700);
      }, 300);`);
    const lun = await waitFor('the lun view made', async () => (await spaceViews())[0]);
    await waitFor('back on vex', async () => {
      const views = await app.views();
      return (await app.state()).space === 'vex' && views.find((v) => v.label === 'content' && !v.parked)
        && views.find((v) => v.label === lun.label && v.parked);
    });
    await sleep(1000); // time for a window brought forward to take the keyboard
    const active = { window: (await app.window(label)).active, main: (await app.window('main')).active };
    assert.deepEqual(active, { window: true, main: false }, `${what}: the page window keeps the keyboard`);
    session.xdotool('type', '--delay', '50', 'cd');
    await waitFor('the letters in the page window', async () => (await typedIn(label)) === 'cd', { timeout: 3000 }).catch(() => {});
    await sleep(700);
    assert.deepEqual({ window: await typedIn(label), page: await typedIn('content'), opened: session.opened().length - opened },
      { window: 'cd', page: '', opened: 0 }, what);
    await app.js('content', `removeEventListener('keydown', window.__spend, true);`);
    await closePageWindows();
  }
});

test("the user's rail click and link into another space bring the keyboard to that space", async () => {
  await app.go('content', PROJECTS);
  await app.click('main', '#rail [data-go="lun"]');
  const lun = await waitFor('the lun view shown', async () => (await app.views()).find((v) =>
    v.label.startsWith('sp-') && !v.parked && v.url.startsWith(pageUrl('lun'))));
  await app.waitPage(lun.label, lun.url);
  await spyTyped(lun.label);
  session.xdotool('type', '--delay', '50', 'ab');
  await waitFor('the letters in the lun view', async () => (await typedIn(lun.label)) === 'ab');

  // A link of the page into another space: its view comes with the keyboard.
  await app.click('main', '#rail [data-go="vex"]');
  await waitFor('vex shown', async () => (await app.state()).space === 'vex');
  const link = pageUrl('tors', '/projects');
  await app.js('content', `const a = document.createElement('a');
    a.id = 't-tors'; a.href = ${JSON.stringify(link)}; a.textContent = 'tors';
    a.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;padding:20px;background:#fff';
    document.body.append(a);`);
  await app.click('content', '#t-tors');
  const tors = await waitFor('the tors view shown', async () => (await app.views()).find((v) =>
    v.label.startsWith('sp-') && !v.parked && v.url === link));
  await app.waitPage(tors.label, link);
  await spyTyped(tors.label);
  session.xdotool('type', '--delay', '50', 'ef');
  await waitFor('the letters in the tors view', async () => (await typedIn(tors.label)) === 'ef');
});

// A spot of the page whose click runs `body`, the page's own handler.
const arm = (body) => app.js('content', `document.getElementById('ov-click-here')?.remove();
  const spot = document.createElement('div');
  spot.id = 'ov-click-here';
  spot.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:2147483647';
  spot.addEventListener('click', () => { ${body} });
  document.body.append(spot);`);
// Ten windows asked for at once, kept by the page to close them later.
const tenOpens = (address) => `window.__opened = window.__opened || [];
  for (let i = 0; i < 10; i++) window.__opened.push(window.open(${JSON.stringify(address)} + (${JSON.stringify(address)}.includes('?') ? '&' : '?') + 'n=' + i, '_blank'));`;

test('one click opens one window of the page, and the page alone opens none', async () => {
  await app.click('main', '#rail [data-go="vex"]');
  await waitFor('the vex view shown', async () => !(await app.view('content')).parked);
  await app.go('content', PROJECTS);
  const toplevels = async () => (await app.windows()).toplevels;
  const before = await toplevels();
  // The pages of the windows asked for, as the portal saw their loads.
  const windowPages = async (since) => (await session.requests({ since, host: new URL(PROJECTS).host, path: '/projects' }))
    .filter((r) => /^w=1&n=/.test(r.query));

  // Alone: on a timer, and from a script of its own.
  let since = await session.lastSeq();
  const opened = session.opened().length;
  for (const address of [`${PROJECTS}?w=1`, OUTSIDE]) {
    await app.js('content', `setTimeout(() => { ${tenOpens(address)} }, 100);`);
    await app.js('content', tenOpens(address));
  }
  await sleep(2000);
  assert.equal(await toplevels(), before, 'no window without a press');
  assert.deepEqual(await windowPages(since), []);
  assert.equal(session.opened().length, opened, 'no browser without a press');

  // One click: the system browser, once.
  await arm(tenOpens(OUTSIDE));
  await app.clickAt('content', 60, 60);
  await waitFor('the browser opened', () => session.opened().length > opened);
  await sleep(1500);
  assert.equal(session.opened().length, opened + 1);

  // One click: one window, its page loaded once.
  since = await session.lastSeq();
  await arm(tenOpens(`${PROJECTS}?w=1`));
  await app.clickAt('content', 60, 60);
  await waitFor('its page', async () => (await windowPages(since)).length > 0);
  await sleep(2000);
  assert.equal(await toplevels(), before + 1, 'one window');
  assert.equal((await windowPages(since)).length, 1);
  await app.js('content', `document.getElementById('ov-click-here').remove();
    for (const w of window.__opened) w?.close();`);
  await waitFor('the window closed', async () => (await toplevels()) === before);
});

test('one click hands one address to the mail program, and the page alone none', async () => {
  await app.go('content', PROJECTS);
  // Ten mail links followed at once by the page's own script.
  const tenMails = `for (let i = 0; i < 10; i++) {
      const a = document.createElement('a'); a.href = 'mailto:m' + i + '@example.net'; a.click();
    }`;
  const opened = session.opened().length;
  await app.js('content', `setTimeout(() => { ${tenMails} }, 100);`);
  await sleep(1500);
  assert.equal(session.opened().length, opened, 'nothing without a press');
  await arm(tenMails);
  await app.clickAt('content', 60, 60);
  await waitFor('the mail program', () => session.opened().length > opened);
  await sleep(1500);
  assert.equal(session.opened().length, opened + 1);
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
});

test('one click shows one print dialog, and the page alone none', async () => {
  await app.go('content', PROJECTS);
  const dialogs = async () => (await app.request({ print_dialogs: 1 })).dialogs;
  // Alone: on a timer, and through a frame of its own, whose print() is the engine's.
  await app.js('content', `setTimeout(() => print(), 100);
    const frame = document.createElement('iframe'); document.body.append(frame);
    setTimeout(() => frame.contentWindow.print(), 200);`);
  await sleep(1500);
  assert.deepEqual(await dialogs(), [], 'no dialog without a press');

  // One click asking three times: one dialog, for the main window.
  await arm('print(); print(); print();');
  await app.clickAt('content', 60, 60);
  const dialog = await waitFor('the print dialog', async () => (await dialogs())[0]);
  assert.equal(dialog.parent, 'main');
  session.xdotool('key', 'Escape');
  await waitFor('the dialog closed', async () => (await dialogs()).length === 0);
  await sleep(1500);
  assert.deepEqual(await dialogs(), [], 'one dialog for the click');
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
});
