import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load, MAC_UA } from './harness.mjs';

// Presses a key and tells what the script did with it and whether the page still saw it.
async function press(p, init) {
  const done = [];
  p.window.__ovFind = (d) => done.push(`find ${d}`);
  p.window.__ovKeys = () => done.push('keys');
  let reached = false;
  const mark = () => (reached = true);
  p.document.addEventListener('keydown', mark);
  const n = p.calls.length;
  const e = new p.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  p.document.body.dispatchEvent(e);
  p.document.removeEventListener('keydown', mark);
  await p.clock.tick(0);
  for (const c of p.calls.slice(n)) done.push(c.name === 'ov_go' ? c.args.to : c.name);
  return { done, cancelled: e.defaultPrevented, reached };
}

const C = { ctrlKey: true };
const CS = { ctrlKey: true, shiftKey: true };

test('outside macOS the shortcuts act once, in place of the page', async () => {
  const p = await load();
  await p.settle();
  for (const [init, expect] of [
    [{ key: '1', ...C }, 'home'],
    [{ key: '2', ...C }, 'vex'],
    [{ key: '3', ...C }, 'lun'],
    [{ key: '4', ...C }, 'tors'],
    [{ key: ',', ...C }, 'prefs'],
    [{ key: '=', ...C }, 'zoom_in'],
    [{ key: '+', ...CS }, 'zoom_in'],
    [{ key: '-', ...C }, 'zoom_out'],
    [{ key: '0', ...C }, 'zoom_reset'],
    [{ key: 'k', ...C }, 'palette'],
    [{ key: 'D', ...C }, 'fav'],
    [{ key: 'n', ...C }, 'act:new'],
    [{ key: 'N', ...CS }, 'win'],
    [{ key: 'e', ...C }, 'act:export'],
    [{ key: 'S', ...CS }, 'side'],
    [{ key: 'f', ...C }, 'find 0'],
    [{ key: 'g', ...C }, 'find 1'],
    [{ key: 'G', ...CS }, 'find -1'],
    [{ key: 'F3' }, 'find 1'],
    [{ key: 'F3', shiftKey: true }, 'find -1'],
    [{ key: '/', ...C }, 'keys'],
    // Left to the page:
    [{ key: 's', ...C }, null],
    [{ key: '2', ctrlKey: true, altKey: true }, null],
    [{ key: '2', ctrlKey: true, metaKey: true }, null],
    [{ key: '2' }, null],
    [{ key: 'F3', ctrlKey: true }, null],
    [{ key: 'F3', altKey: true }, null],
    [{ key: 'x', ...C }, null],
  ]) {
    const r = await press(p, init);
    const name = JSON.stringify(init);
    assert.deepEqual(r, expect ? { done: [expect], cancelled: true, reached: false } : { done: [], cancelled: false, reached: true }, name);
  }
  p.close();
});

test('on macOS the native menus own the shortcuts', async () => {
  const p = await load({ userAgent: MAC_UA });
  await p.settle();
  for (const init of [{ key: '2', ...C }, { key: 'F3' }, { key: 'f', ...C }]) {
    assert.deepEqual(await press(p, init), { done: [], cancelled: false, reached: true });
  }
  p.close();
});
