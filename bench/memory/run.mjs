// Memory over a long day: the application against the bare WebKitGTK program with the same views,
// through N page navigations and space switches, with the idle CPU before them. See
// bench/README.md.
//
//   bench/memory/run.sh [--ops 2000] [--every 250] [--warmup 250] [--switch-every 5]
//                       [--pause 100] [--settle 2] [--idle 120] [--quiet 50] [--programs LIST]
//                       [--together]
//
// run.sh builds the programs as bench/spaces does, then runs this under the GUI tests' harness:
// one network namespace with the test portal, one Xvfb and one private session bus for every run;
// each run gets a fresh HOME and XDG directories. Needs root.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { HOME_URL, hostOf, openSession, waitFor } from '../../tests/gui/harness.mjs';
import { DASHBOARD } from '../../tests/portal/pages.mjs';
import {
  BUILD, MB, PROGRAMS, appPageLoaded, checkBuilt, haveMarks, idleCpu, marks, memory, start, stop,
} from '../programs.mjs';

const { values: opts } = parseArgs({
  options: {
    ops: { type: 'string', default: '2000' },
    every: { type: 'string', default: '250' },
    warmup: { type: 'string', default: '250' },
    'switch-every': { type: 'string', default: '5' },
    pause: { type: 'string', default: '100' },
    settle: { type: 'string', default: '2' },
    idle: { type: 'string', default: '120' },
    quiet: { type: 'string', default: '50' },
    programs: { type: 'string', default: 'app,shared' },
    together: { type: 'boolean', default: false },
  },
});
const OPS = Number(opts.ops);
const EVERY = Number(opts.every);
const WARMUP = Number(opts.warmup);
const SWITCH_EVERY = Number(opts['switch-every']);
const PAUSE_MS = Number(opts.pause);
const SETTLE_MS = Number(opts.settle) * 1000;
const IDLE_S = Number(opts.idle);
const QUIET_MS = Number(opts.quiet) * 1000;

// Spaces in the order they are switched to, and the pages visited in each, in turn.
const SPACES = ['vex', 'lun', 'tors', 'home'];
const PAGES = ['/projects', '/imports', '/settings', '/rootwatch'];
// The home space is on the home host.
const hostName = (space) => (space === 'home' ? new URL(HOME_URL).hostname : hostOf(space));
const pagesOf = (space) => [DASHBOARD[space], ...PAGES].map((p) => `https://${hostName(space)}${p}`);

const count = (proc, name) => (marks(proc)[name] ?? []).length;
const waitMark = (proc, name, n, what) => waitFor(`${proc.name}: ${what}`, () => {
  if (proc.result) throw new Error(`${proc.name} ended: ${proc.stderr.slice(-1000)}`);
  return count(proc, name) >= n;
}, { timeout: 60000, interval: 20 });

// One program's way of doing the two operations; each resolves once the operation has shown.
function driver(proc, app) {
  const opened = new Set(['home']);
  let label = 'content'; // the application's view shown, on the home space at first
  if (app) {
    return {
      async navigate(url) {
        const n = count(proc, 'page-loaded');
        const answer = await app.request({ navigate: label, url });
        if (!answer.ok) throw new Error(`navigate ${label}: ${answer.error}`);
        await waitMark(proc, 'page-loaded', n + 1, url);
      },
      async switchTo(space) {
        const n = count(proc, 'page-loaded');
        const first = !opened.has(space);
        const answer = await app.invoke('main', 'ov_go', { to: space });
        if (!answer.ok) throw new Error(`ov_go ${space}: ${answer.error}`);
        if (first) await waitMark(proc, 'page-loaded', n + 1, `${space} opened`);
        const view = await waitFor(`${space} shown`, async () => (await app.views()).find((v) =>
          !v.frame && !v.parked && v.label !== 'veille' && v.url.startsWith(`https://${hostName(space)}/`)));
        label = view.label;
        opened.add(space);
      },
    };
  }
  const send = (line) => proc.child.stdin.write(line + '\n');
  return {
    async navigate(url) {
      const n = count(proc, 'page-loaded');
      send(`go ${url}`);
      await waitMark(proc, 'page-loaded', n + 1, url);
    },
    async switchTo(space) {
      if (!opened.has(space)) {
        const n = count(proc, 'page-loaded');
        send(pagesOf(space)[0]);
        await waitMark(proc, 'page-loaded', n + 1, `${space} opened`);
        opened.add(space);
        return;
      }
      const n = count(proc, 'shown');
      // A content view is named by the address it was opened on.
      send(`show ${space === 'home' ? HOME_URL : pagesOf(space)[0]}`);
      await waitMark(proc, 'shown', n + 1, `${space} shown`);
    },
  };
}

// Memory per process: the program, the network process, each web process by order of start
// (pid), and the sandbox's helpers together.
function sample(root, ops) {
  const m = memory(root);
  let webs = 0;
  const procs = {};
  for (const p of m.procs) {
    const key = p.kind === 'web' ? `web ${++webs}` : p.kind;
    procs[key] ??= { pss: 0, anon: 0 };
    procs[key].pss += p.pss;
    procs[key].anon += p.anon;
  }
  return { ops, pss: m.pss, anon: m.anon, procs };
}

async function runOnce(session, name) {
  const { proc, app } = start(session, name);
  const result = { name, samples: [] };
  try {
    await haveMarks(proc, 'exec', 'main-loaded', 'content-loaded');
    if (app) await appPageLoaded(app, hostOf('app'), 'veille');
    else await haveMarks(proc, 'watch-loaded');
    // Idle first, in the steady state: one watch cycle from after the first watch poll.
    await sleep(QUIET_MS);
    result.cpu = await idleCpu(proc.pid, IDLE_S);
    const drive = driver(proc, app);
    const shown = { space: 'home', page: { home: 0, vex: 0, lun: 0, tors: 0 } };
    let switches = 0;
    await sleep(SETTLE_MS);
    result.samples.push(sample(proc.pid, 0));
    const t0 = Date.now();
    for (let op = 1; op <= OPS; op++) {
      if (op % SWITCH_EVERY === 0) {
        shown.space = SPACES[switches++ % SPACES.length];
        await drive.switchTo(shown.space);
      } else {
        const pages = pagesOf(shown.space);
        const i = (shown.page[shown.space] = (shown.page[shown.space] + 1) % pages.length);
        await drive.navigate(pages[i]);
      }
      if (PAUSE_MS) await sleep(PAUSE_MS);
      if (op % EVERY === 0) {
        await sleep(SETTLE_MS);
        const s = sample(proc.pid, op);
        result.samples.push(s);
        process.stdout.write(`  ${name} ${op} ops, ${((Date.now() - t0) / 1000).toFixed(0)} s: ` +
          `PSS ${(s.pss / MB).toFixed(0)} MB, anonymous ${(s.anon / MB).toFixed(0)} MB\n`);
      }
    }
    return result;
  } finally {
    await stop(proc);
  }
}

// --- report ---

// Least-squares slope of MB against thousands of operations, over the samples after the warm-up.
function slope(samples, value) {
  const pts = samples.filter((s) => s.ops >= WARMUP).map((s) => [s.ops / 1000, value(s) / MB]);
  if (pts.length < 2) return NaN;
  const mx = pts.reduce((a, [x]) => a + x, 0) / pts.length;
  const my = pts.reduce((a, [, y]) => a + y, 0) / pts.length;
  const sxy = pts.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const sxx = pts.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return sxy / sxx;
}

const signed = (x) => `${x >= 0 ? '+' : ''}${x.toFixed(1)}`;

function report(results) {
  const lines = [];
  const say = (s = '') => lines.push(s);
  say(`${OPS} operations (a space switch every ${SWITCH_EVERY}th, page navigations between), memory read ` +
    `${SETTLE_MS / 1000} s after every ${EVERY}th; slopes in MB per 1,000 operations from ${WARMUP} on`);
  say('processes: "web 1" is the web process started first (the frame page\'s), "web 2" the next (the portal\'s)');
  say();
  for (const r of results) {
    say(`${r.name}: PSS / anonymous PSS, MB`);
    const keys = [...new Set(r.samples.flatMap((s) => Object.keys(s.procs)))].sort();
    say(`  ${'ops'.padEnd(6)}${'all'.padEnd(12)}${keys.map((k) => k.padEnd(12)).join('')}`);
    for (const s of r.samples) {
      const cell = (v) => (v ? `${(v.pss / MB).toFixed(0)} / ${(v.anon / MB).toFixed(0)}` : '-').padEnd(12);
      say(`  ${String(s.ops).padEnd(6)}${cell(s)}${keys.map((k) => cell(s.procs[k])).join('')}`);
    }
    const sl = (pick) => `${signed(slope(r.samples, (s) => pick(s)?.pss ?? 0))} / ${signed(slope(r.samples, (s) => pick(s)?.anon ?? 0))}`;
    say(`  slope ${sl((s) => s).padEnd(16)}${keys.map((k) => `${k} ${sl((s) => s.procs[k])}`).join(', ')}`);
    say();
  }
  const app = results.find((r) => r.name === 'app');
  const bare = results.find((r) => r.name !== 'app');
  if (app && bare) {
    for (const key of ['pss', 'anon']) {
      const a = slope(app.samples, (s) => s[key]);
      const b = slope(bare.samples, (s) => s[key]);
      say(`slope of ${key === 'pss' ? 'PSS' : 'anonymous PSS'}: app ${signed(a)}, ${bare.name} ${signed(b)}, ` +
        `difference ${signed(a - b)} (target ≤ 10: ${a - b <= 10 ? 'met' : 'NOT met'})`);
    }
    say();
  }
  say(`idle CPU before the operations, ticks per minute over ${IDLE_S} s from ${QUIET_MS / 1000} s after the watch view loaded`);
  for (const r of results) {
    const kinds = Object.keys(r.cpu.kinds).sort();
    say(`  ${r.name.padEnd(8)} ${r.cpu.total.toFixed(0)}; ${kinds.map((k) => `${k} ${r.cpu.kinds[k].toFixed(0)}`).join(', ')}; ` +
      `per web process [${r.cpu.perWeb.join(' ')}]`);
  }
  if (app && bare) {
    const ratio = app.cpu.total / bare.cpu.total;
    say(`  app / ${bare.name} ${ratio.toFixed(2)} (target ≤ 1.20: ${ratio <= 1.2 ? 'met' : 'NOT met'})`);
  }
  return lines.join('\n');
}

async function main() {
  checkBuilt();
  const names = opts.programs.split(',');
  for (const n of names) {
    if (!PROGRAMS[n] || PROGRAMS[n].frameOnly) throw new Error(`no program ${n} with portal views`);
  }
  // The application paints on the CPU when the machine has no GPU render node; the bare program
  // is given the same mode.
  const gpu = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  if (!gpu) process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ??= '1';
  const session = await openSession({ name: 'memory-bench' });
  let results = [];
  try {
    if (opts.together) {
      results = await Promise.all(names.map((name) => runOnce(session, name)));
    } else {
      for (const name of names) {
        process.stdout.write(`${name}\n`);
        results.push(await runOnce(session, name));
      }
    }
  } finally {
    await session.close();
  }
  fs.writeFileSync(path.join(BUILD, 'memory.json'), JSON.stringify(results, null, 1));
  console.log('');
  console.log(report(results));
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
