// Main-loop delay while a portal page floods the native side with `ov_go`. See bench/README.md.
//
//   node bench/flood/run.mjs [--rate CALLS_PER_S] [--seconds S] [--probe-ms MS]
//
// Runs the test build (OV_GUI_APP, default build-test/orvane) under the GUI tests' harness: its
// own network namespace with the test portal, Xvfb and a private session bus. Needs root.
//
// The page in `content` calls `ov_go` at the given rate for the given time, with a target that
// no action id matches. Meanwhile a probe sends `{"windows": 1}` to the test control socket again
// and again, each one after the last answer and a short pause, and times the round trip: the
// request is answered on the main loop, so its delay is how long the main loop kept it waiting.
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { APP, openSession, waitFor } from '../../tests/gui/harness.mjs';

const { values: opts } = parseArgs({
  options: {
    rate: { type: 'string', default: '6000' },
    seconds: { type: 'string', default: '10' },
    'probe-ms': { type: 'string', default: '10' },
  },
});
const RATE = Number(opts.rate);
const SECONDS = Number(opts.seconds);
const PROBE_PAUSE = Number(opts['probe-ms']);
const TARGET = 'bench-no-such-action';
const GOAL_MS = 100;
const PROBE_TIMEOUT = 120000;

// The flood, in the page: as many calls as the rate asks for by now, sent from a timer, so a
// late timer catches up rather than lowering the rate. Each call's answer is counted.
const FLOOD = `
  const rate = ${RATE}, ms = ${SECONDS * 1000}, to = ${JSON.stringify(TARGET)};
  const f = window.__ovFlood = {sent: 0, ok: 0, refused: 0, start: performance.now(), end: 0,
                                lastAnswer: 0, errors: {}};
  const answered = () => { f.lastAnswer = performance.now(); };
  function tick() {
    const now = performance.now();
    const due = Math.min(rate * ms / 1000, Math.floor(rate * (now - f.start) / 1000));
    while (f.sent < due) {
      f.sent++;
      window.__ovInvoke('ov_go', {to}).then(() => { f.ok++; answered(); }, (e) => {
        f.refused++;
        f.errors[String(e)] = (f.errors[String(e)] || 0) + 1;
        answered();
      });
    }
    if (now - f.start < ms) setTimeout(tick, 4); else f.end = now;
  }
  tick();
  return true;`;

function quantile(sorted, q) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN;
}

function summary(delays) {
  const sorted = [...delays].sort((a, b) => a - b);
  return {
    probes: sorted.length,
    median: quantile(sorted, 0.5),
    p99: quantile(sorted, 0.99),
    worst: sorted.at(-1) ?? NaN,
  };
}

// Times probes until `stop()` says so; a probe that is still waiting then is waited for.
async function probe(app, stop) {
  const delays = [];
  while (!(await stop())) {
    const t0 = performance.now();
    const answer = await app.request({ windows: 1 }, PROBE_TIMEOUT);
    delays.push(performance.now() - t0);
    if (!answer.ok) throw new Error(`probe failed: ${JSON.stringify(answer)}`);
    await sleep(PROBE_PAUSE);
  }
  return delays;
}

const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : '-');

async function main() {
  console.log(`app: ${APP}`);
  console.log(`flood: ${RATE} ov_go per second for ${SECONDS} s from content; probe pause ${PROBE_PAUSE} ms`);
  const session = await openSession({ name: 'flood-bench' });
  try {
    const app = await session.startApp();
    await sleep(1000);

    const idleEnd = performance.now() + 2000;
    const idle = summary(await probe(app, async () => performance.now() >= idleEnd));

    const floodStart = performance.now();
    await app.js('content', FLOOD);
    // Until every call has been answered and the page has been quiet for a second.
    let flood = null;
    let stateAt = 0;
    const during = summary(await probe(app, async () => {
      if (performance.now() - stateAt < 250) return false;
      stateAt = performance.now();
      flood = await app.js('content', 'return window.__ovFlood;', PROBE_TIMEOUT);
      const settled = flood.end > 0 && flood.ok + flood.refused === flood.sent;
      return settled && performance.now() - floodStart > SECONDS * 1000 &&
        flood.lastAnswer > 0 && (await app.js('content', 'return performance.now();')) - flood.lastAnswer > 1000;
    }));
    const total = (performance.now() - floodStart) / 1000;

    // Still alive and answering.
    await waitFor('the application after the flood', async () => (await app.windows()).ok);

    console.log('');
    console.log(`calls sent ${flood.sent} in ${((flood.end - flood.start) / 1000).toFixed(1)} s ` +
      `(${Math.round(flood.sent / ((flood.end - flood.start) / 1000))}/s), answered null ${flood.ok}, ` +
      `refused ${flood.refused}; last answer ${((flood.lastAnswer - flood.start) / 1000).toFixed(1)} s after the first call`);
    for (const [error, n] of Object.entries(flood.errors)) console.log(`  refused ${n}x: ${error}`);
    console.log(`measured for ${total.toFixed(1)} s`);
    console.log('');
    console.log('main-loop delay (control request round trip)');
    console.log(`  idle:   ${idle.probes} probes, median ${ms(idle.median)}, p99 ${ms(idle.p99)}, worst ${ms(idle.worst)}`);
    console.log(`  flood:  ${during.probes} probes, median ${ms(during.median)}, p99 ${ms(during.p99)}, worst ${ms(during.worst)}`);
    console.log('');
    console.log(`worst main-loop delay under the flood: ${ms(during.worst)} ` +
      `(goal: under ${GOAL_MS} ms: ${during.worst < GOAL_MS ? 'met' : 'NOT met'})`);
  } finally {
    await session.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
