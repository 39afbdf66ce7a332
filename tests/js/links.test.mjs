import { test } from 'node:test';
import assert from 'node:assert/strict';
import { load } from './harness.mjs';

const URL0 = 'https://vex.orvane.test/projects/7';
const PAGE = `
  <header><a id="header" href="/projects/42">42</a></header>
  <nav><a id="nav" href="/projects/42">42</a></nav>
  <aside><a id="aside" href="/projects/42">42</a></aside>
  <main>
    <a id="number" href="/projects/42">42</a>
    <a id="uuid" href="tasks/0f8fad5b-d9cb-469f-a165-70867728950e?tab=1#c">t</a>
    <a id="token" href="/p/ABCDEFGHIJ0123456789">t</a>
    <a id="inner" href="/projects/43"><span><b>Projet 43</b></span></a>
    <a id="list" href="/projects/archive">list</a>
    <a id="short" href="/p/abcdefghij012345678">19 letters</a>
    <a id="self" href="/projects/7?tab=2">self</a>
    <a id="blank" target="_BLANK" href="/projects/42">42</a>
    <a id="download" download href="/projects/42/file">42</a>
    <a id="full" data-ov-full href="/projects/42">42</a>
    <div data-ov-full><a id="fullin" href="/projects/42">42</a></div>
    <dialog open><a id="dialog" href="/projects/42">42</a></dialog>
    <div role="dialog"><a id="roledialog" href="/projects/42">42</a></div>
    <a id="other" href="https://lun.orvane.test/projects/42">42</a>
    <a id="http" href="http://vex.orvane.test/projects/42">42</a>
    <a id="nohref">42</a>
  </main>
  <div class="page"><a id="page" href="/projects/44">44</a></div>
  <div><a id="outside" href="/projects/42">42</a></div>`;

function click(p, id, init = {}) {
  const target = p.document.getElementById(id);
  const el = id === 'inner' ? target.querySelector('b') : target;
  let reached = false;
  const mark = () => (reached = true);
  p.document.addEventListener('click', mark);
  const e = new p.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  el.dispatchEvent(e);
  p.document.removeEventListener('click', mark);
  return { prevented: e.defaultPrevented, reached };
}

test('a click on a record link opens it in the detail pane', async () => {
  const p = await load({ url: URL0, html: PAGE });
  await p.settle();
  const cases = [
    ['number', {}, 'https://vex.orvane.test/projects/42'],
    ['uuid', {}, 'https://vex.orvane.test/projects/tasks/0f8fad5b-d9cb-469f-a165-70867728950e?tab=1#c'],
    ['token', {}, 'https://vex.orvane.test/p/ABCDEFGHIJ0123456789'],
    ['inner', {}, 'https://vex.orvane.test/projects/43'],
    ['page', {}, 'https://vex.orvane.test/projects/44'],
    // Left to the page or the browser:
    ['number', { metaKey: true }, null],
    ['number', { ctrlKey: true }, null],
    ['number', { shiftKey: true }, null],
    ['number', { altKey: true }, null],
    ['number', { button: 1 }, null],
    ['list', {}, null],
    ['short', {}, null],
    ['self', {}, null],
    ['blank', {}, null],
    ['download', {}, null],
    ['full', {}, null],
    ['fullin', {}, null],
    ['dialog', {}, null],
    ['roledialog', {}, null],
    ['header', {}, null],
    ['nav', {}, null],
    ['aside', {}, null],
    ['outside', {}, null],
    ['other', {}, null],
    ['http', {}, null],
    ['nohref', {}, null],
  ];
  for (const [id, init, to] of cases) {
    const n = p.calls.length;
    const r = click(p, id, init);
    await p.clock.tick(0);
    const sent = p.calls.slice(n).filter((c) => c.name === 'ov_go');
    const name = `${id} ${JSON.stringify(init)}`;
    assert.deepEqual(sent.map((c) => c.args.to), to ? ['pane:' + to] : [], name);
    // A link taken for the pane must not also reach the page's own router.
    assert.deepEqual(r, to ? { prevented: true, reached: false } : { prevented: false, reached: true }, name);
  }
  p.close();
});

test('pane links are off without the pane setting, in the pane and in page windows', async () => {
  for (const opts of [
    { cookies: ['ov_desk_pane=0'] },
    { flags: { __ovPane: true } },
    { flags: { __ovSolo: true } },
  ]) {
    const p = await load({ url: URL0, html: PAGE, ...opts });
    await p.settle();
    const r = click(p, 'number');
    await p.clock.tick(0);
    assert.deepEqual(p.sent('ov_go'), [], JSON.stringify(opts));
    assert.equal(r.prevented, false);

    if (opts.cookies) {
      p.window.__ovApply({ pane: true });
      click(p, 'number');
      await p.clock.tick(0);
      assert.deepEqual(p.sent('ov_go'), [{ to: 'pane:https://vex.orvane.test/projects/42' }]);
    }
    p.close();
  }
});
