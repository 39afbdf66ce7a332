// What the application does for a page only after its user's own press in the view: a page opens
// the system browser, the mail program, windows and dialogs, writes the clipboard or updates the
// application only right after a real click, key or touch, once per press and only for the page
// it was made on; and the pop-up menus opened for a click are tied to that click's event.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { OUTSIDE_HOST, openSession, pageUrl, waitFor } from './harness.mjs';

let session;
let app;

const PROJECTS = pageUrl('vex', '/projects');
const OUTSIDE = `https://${OUTSIDE_HOST}/x`;
const NO_TRIGGER = 'no trigger event for menu popup';

before(async () => {
  session = await openSession({ name: 'user_input' });
  app = await session.startApp();
  await app.waitReady();
  await app.go('content', PROJECTS);
});

after(async () => {
  await session?.close();
});

const popups = async () => (await app.request({ popups: 1 })).menus;

// A real click of the X server's pointer at a point of a view (view pixels, unzoomed).
const click = (label, x, y, button = 1) => app.clickAt(label, x, y, button);

// Every target 30 times from the page, all at once, as a hostile page's loop would send them.
const flood = (targets) => `const calls = [];
  for (let i = 0; i < 30; i++) for (const to of ${JSON.stringify(targets)}) calls.push(window.__ovInvoke('ov_go', { to }));
  return (await Promise.allSettled(calls)).filter((r) => r.status === 'fulfilled').length;`;

const outsideTargets = [`ext:${OUTSIDE}`, 'help', 'mail', `win:${PROJECTS}`, 'win'];

// A click target of the page's own that asks for the targets when clicked (or tapped).
const arm = (targets) => app.js('content', `document.getElementById('ov-click-here')?.remove();
  const spot = document.createElement('div');
  spot.id = 'ov-click-here';
  spot.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:2147483647';
  window.__admitted = null;
  spot.addEventListener('click', async () => { window.__admitted = await (async () => { ${flood(targets)} })(); });
  document.body.append(spot);`);
const admitted = () => waitFor('the answers', () => app.js('content', 'return window.__admitted;'));

// How long the application waits, once the keyboard left its windows, before it takes it for gone.
const KEYBOARD_GONE_MS = 250;
// Repeats of a key held down: a couple of seconds' worth.
const HELD_DOWNS = 30;

// The page's count of keys once the key is up and every ask of theirs (`asks` for each keydown)
// has its answer, and the number of calls of the system opener since `opened`, once every call
// admitted has come.
async function answeredAll(keys, opened, asks) {
  const counts = await waitFor('the key up and every ask answered', async () => {
    const now = await keys();
    return now.ups > 0 && now.answered === asks * now.downs ? now : null;
  });
  await waitFor('the browser opened for each admitted', () => session.opened().length - opened >= counts.admitted).catch(() => {});
  // Time for an open that was never admitted, if one were coming.
  await sleep(500);
  return { ...counts, opened: session.opened().length - opened };
}

test('a page alone opens neither the browser, the mail program nor windows', async () => {
  const opened = session.opened().length;
  const toplevels = (await app.windows()).toplevels;
  assert.equal(await app.js('content', flood(outsideTargets)), 0, 'every call refused');
  await sleep(1500);
  assert.equal(session.opened().length, opened, 'the system opener was not called');
  assert.equal((await app.windows()).toplevels, toplevels, 'no new window');
});

test('a page alone neither updates, prints, copies, imports nor opens the settings, palette or recents', async () => {
  const copied = 'copied by the page alone';
  const opened = session.opened().length;
  const toplevels = (await app.windows()).toplevels;
  const targets = ['update', 'restart', 'prefs', 'print', 'palette', 'recents', `copy:${copied}`, 'act:import'];
  assert.equal(await app.js('content', flood(targets)), 0, 'every call refused');
  await sleep(1500);
  assert.equal(session.opened().length, opened, 'no download page in the browser');
  assert.equal((await app.windows()).toplevels, toplevels, 'no settings, palette or print window');
  assert.deepEqual(await popups(), [], 'no recents menu');
  assert.deepEqual((await app.request({ file_choosers: 1 })).choosers, [], 'no file chooser');
  // What the clipboard holds, pasted by the user into a field of the page.
  await app.js('content', `const field = document.createElement('input'); field.id = 'paste-here';
    field.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:40px;z-index:2147483647';
    document.body.append(field);`);
  await click('content', 100, 20);
  await waitFor('the field focused', () => app.js('content', `return document.activeElement?.id === 'paste-here';`));
  await app.js('content', `window.__pasted = null;
    document.getElementById('paste-here').addEventListener('paste', (event) => {
      window.__pasted = event.clipboardData.getData('text/plain');
    });`);
  session.xdotool('key', 'ctrl+v');
  const pasted = await waitFor('the paste', () => app.js('content', `const field = document.getElementById('paste-here');
    return window.__pasted === null ? null : { clipboard: window.__pasted, value: field.value };`));
  await app.js('content', `document.getElementById('paste-here').remove();`);
  assert.ok(pasted.clipboard !== copied && pasted.value !== copied, JSON.stringify(pasted));
});

test('after a real click in the page, one of its targets opens, once', async () => {
  const opened = session.opened().length;
  await arm([`ext:${OUTSIDE}`]);
  await click('content', 60, 60);
  assert.equal(await admitted(), 1);
  await waitFor('the browser opened', () => session.opened().length > opened);
  await sleep(1000);
  assert.deepEqual(session.opened().slice(opened).map((args) => args.at(-1)), [OUTSIDE]);

  const toplevels = (await app.windows()).toplevels;
  await arm(['win']);
  await click('content', 60, 60);
  assert.equal(await admitted(), 1);
  await waitFor('a page window', async () => (await app.windows()).toplevels === toplevels + 1);
  await sleep(1000);
  assert.equal((await app.windows()).toplevels, toplevels + 1, 'one window');
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
  // Out of the way of the clicks that follow, which it may lie over.
  session.closeWindow((await app.window('page-1')).xid);
  await waitFor('the page window closed', async () => (await app.windows()).toplevels === toplevels);
});

test('a key is one press: held down with its auto-repeat, while an outside window has the keyboard too, or handed back by the page unhandled', async () => {
  await app.go('content', `${PROJECTS}?keys`);
  // Each keydown asks for the browser at once and again a moment later, once the engine has
  // handed a key the page leaves unhandled back to the toolkit.
  await app.js('content', `window.__keys = { downs: 0, ups: 0, admitted: 0, answered: 0 };
    const ask = async () => {
      const n = await (async () => { ${flood([`ext:${OUTSIDE}`])} })();
      window.__keys.admitted += n;
      window.__keys.answered++;
    };
    window.addEventListener('keydown', () => { window.__keys.downs++; ask(); setTimeout(ask, 700); });
    window.addEventListener('keyup', () => window.__keys.ups++);`);
  await arm([]);
  await click('content', 60, 60); // the keyboard to the page
  const keys = () => app.js('content', 'return window.__keys;');
  const repeated = (what, more) => waitFor(what, async () => (await keys()).downs > more).catch(() => {});
  const away = 'a key held while an outside window has the keyboard';
  const cases = [
    ['an unhandled key', () => session.xdotool('key', 'x')],
    ['a key held down', async () => {
      session.xdotool('keydown', 'y');
      try {
        await repeated('the key repeating in the page', HELD_DOWNS);
      } finally {
        session.xdotool('keyup', 'y');
      }
    }],
    // Away for longer than the application waits before it takes the keyboard for gone, and back
    // while the key is still down: its auto-repeats that follow are still the one press.
    [away, async () => {
      session.xdotool('keydown', 'y');
      try {
        await repeated('the key repeating in the page', 1);
        const outside = await session.outsideWindow();
        let left;
        let repeatsAway;
        try {
          left = await waitFor('the keyboard gone from the main window', async () => !(await app.window('main')).active)
            .catch(() => false);
          await app.loopPast(KEYBOARD_GONE_MS * 2);
        } finally {
          repeatsAway = await outside.release();
        }
        await waitFor('the keyboard back in the main window', async () => (await app.window('main')).active);
        const downsBack = (await keys()).downs;
        await repeated('the key repeating in the page again', downsBack + HELD_DOWNS / 3);
        return { left, repeatsAway, downsBack };
      } finally {
        session.xdotool('keyup', 'y');
      }
    }],
  ];
  const seen = {};
  for (const [what, press] of cases) {
    await app.js('content', 'window.__keys = { downs: 0, ups: 0, admitted: 0, answered: 0 };');
    const opened = session.opened().length;
    const observed = await press();
    seen[what] = { ...observed, ...(await answeredAll(keys, opened, 2)) };
  }
  assert.ok(seen['an unhandled key'].downs === 1 && seen['a key held down'].downs > 2, JSON.stringify(seen));
  // The key went on repeating in the outside window, and in the page again once it was back.
  const { left, repeatsAway, downsBack, downs } = seen[away];
  assert.ok(left && repeatsAway > 0 && downs > downsBack, JSON.stringify(seen[away]));
  for (const [what] of cases) {
    assert.deepEqual({ admitted: seen[what].admitted, opened: seen[what].opened }, { admitted: 1, opened: 1 },
      `${what}: ${JSON.stringify(seen)}`);
  }
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
});

// The page takes the keyboard away and gives it back on each keydown, through space switches
// that need no press: the key's auto-repeats that follow are still the one press.
test('a key held is one press while the page moves the keyboard away and back', async () => {
  await app.go('content', `${PROJECTS}?moves`);
  await app.js('content', `window.__keys = { downs: 0, ups: 0, admitted: 0, answered: 0 };
    window.addEventListener('keydown', async () => {
      window.__keys.downs++;
      const asked = (async () => { ${flood([`ext:${OUTSIDE}`])} })();
      window.__ovInvoke('ov_go', { to: 'lun' });
      window.__ovInvoke('ov_go', { to: 'vex' });
      window.__keys.admitted += await asked;
      window.__keys.answered++;
    });
    window.addEventListener('keyup', () => window.__keys.ups++);`);
  await arm([]);
  await click('content', 60, 60); // the keyboard to the page
  const opened = session.opened().length;
  const keys = () => app.js('content', 'return window.__keys;');
  session.xdotool('keydown', 'y');
  try {
    // A good number of moves away and back while the key repeats.
    await waitFor('the key repeating in the page', async () => (await keys()).downs > HELD_DOWNS).catch(() => {});
  } finally {
    session.xdotool('keyup', 'y');
  }
  const seen = await answeredAll(keys, opened, 1);
  assert.ok(seen.downs > 2, JSON.stringify(seen));
  assert.deepEqual({ admitted: seen.admitted, opened: seen.opened }, { admitted: 1, opened: 1 }, JSON.stringify(seen));
  await app.js('content', `document.getElementById('ov-click-here').remove();`);
});

test("a click on a link is not the next page's to spend", async () => {
  await app.go('content', `${PROJECTS}?link`);
  const link = await app.js('content', `const a = document.querySelector('aside nav a[href="/dashboard"]');
    const r = a.getBoundingClientRect();
    return { href: a.href, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const opened = session.opened().length;
  await click('content', link.x, link.y);
  await app.waitPage('content', link.href);
  assert.equal(await app.js('content', flood([`ext:${OUTSIDE}`])), 0, 'every call refused');
  await sleep(1000);
  assert.equal(session.opened().length, opened);
});

test('a touch that begins on the page is one press', async () => {
  await app.go('content', `${PROJECTS}?touch`);
  // A touch alone: the engine makes a click of its tap for the page, but no button press for the
  // view. A touch that drives the pointer: the toolkit makes a button press of it as well.
  for (const pointer of [false, true]) {
    const opened = session.opened().length;
    await arm([`ext:${OUTSIDE}`]);
    const answer = await app.request({ touch: 'content', x: 60, y: 60, pointer });
    assert.ok(answer.ok, JSON.stringify(answer));
    assert.equal(await admitted(), 1, `pointer: ${pointer}`);
    await waitFor('the browser opened', () => session.opened().length > opened);
    await sleep(1000);
    assert.equal(session.opened().length, opened + 1, `pointer: ${pointer}`);
  }
  await app.js('content', `document.getElementById('ov-click-here').remove();`);

  // A long touch on a link: the context menu it asks for opens for that touch, and has the keys.
  const link = await app.js('content', `const r = document.querySelector('tr:nth-child(3) td:first-child a').getClientRects()[0];
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  assert.ok((await app.request({ touch: 'content', ...link, hold_ms: 1200 })).ok);
  const context = await waitFor('the context menu', async () => (await popups())[0]);
  assert.ok(context.items.some((i) => i.label === 'Ouvrir le lien'), JSON.stringify(context.items));
  session.xdotool('key', 'Escape');
  await waitFor('the menu closed', async () => (await popups()).length === 0);
  assert.ok(!app.stderr.includes(NO_TRIGGER));
});

test('a right click and the recents button open their menus for their click', async () => {
  await app.focusPage();
  const link = await app.js('content', `const r = document.querySelector('tr:nth-child(3) td:first-child a').getClientRects()[0];
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await click('content', link.x, link.y, 3);
  const context = await waitFor('the context menu', async () => (await popups())[0]);
  assert.ok(context.items.some((i) => i.label === 'Ouvrir le lien'), JSON.stringify(context.items));
  session.xdotool('key', 'Escape');
  await waitFor('the menu closed', async () => (await popups()).length === 0);

  const button = await app.js('main', `const r = document.getElementById('recents').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await click('main', button.x, button.y);
  const recents = await waitFor('the recents menu', async () => (await popups())[0]);
  assert.equal(recents.items[0].label, 'Favoris');
  session.xdotool('key', 'Escape');
  await waitFor('the menu closed', async () => (await popups()).length === 0);

  assert.ok(!app.stderr.includes(NO_TRIGGER), app.stderr.split('\n').filter((l) => l.includes(NO_TRIGGER)).join('\n'));
});
