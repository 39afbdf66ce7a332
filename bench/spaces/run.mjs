// Start-up, memory per open space and idle CPU of the application against a bare WebKitGTK
// program with the same views on the same portal pages. See bench/README.md.
//
//   bench/spaces/run.sh [--runs N] [--idle S] [--settle S] [--quiet S] [--programs LIST]
//
// run.sh builds the programs, then runs this under the GUI tests' harness: one network namespace
// with the test portal, one Xvfb and one private session bus for every run; each run gets a fresh
// HOME and XDG directories. Needs root.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { hostOf, openSession, pageUrl, waitFor } from '../../tests/gui/harness.mjs';
import { DASHBOARD } from '../../tests/portal/pages.mjs';
import {
  BUILD, MB, PROGRAMS, TICKS_PER_S, appPageLoaded, checkBuilt, haveMarks, idleCpu, marks, median,
  memory, start, stop,
} from '../programs.mjs';

const { values: opts } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    idle: { type: 'string', default: '120' },
    settle: { type: 'string', default: '5' },
    quiet: { type: 'string', default: '50' },
    programs: { type: 'string', default: 'app,bare,shared,bare-1' },
  },
});
const RUNS = Number(opts.runs);
const IDLE_S = Number(opts.idle);
const SETTLE_MS = Number(opts.settle) * 1000;
const QUIET_MS = Number(opts.quiet) * 1000;
const SPACES = ['vex', 'lun', 'tors'];
const spaceUrl = (space) => pageUrl(space, DASHBOARD[space]);

const sinceExec = (m, name, i = 0) => Number(m[name][i] - m.exec[0]) / 1e6;

async function runOnce(session, name, { counted = true } = {}) {
  const { proc, app } = start(session, name);
  const program = PROGRAMS[name];
  const result = { name };
  try {
    const m = await haveMarks(proc, 'exec', 'main-loaded', ...(program.frameOnly ? [] : ['content-loaded']));
    result.frame = sinceExec(m, 'main-loaded');
    if (!program.frameOnly) result.content = sinceExec(m, 'content-loaded');
    if (!counted) return result;
    if (program.frameOnly) {
      await sleep(SETTLE_MS);
      result.mem = [memory(proc.pid)];
      return result;
    }
    // The watch view, made once the content page has loaded.
    if (app) await appPageLoaded(app, hostOf('app'), 'veille');
    else await haveMarks(proc, 'watch-loaded');
    await sleep(SETTLE_MS);
    result.mem = [memory(proc.pid)];
    // Idle is the steady state: after the engine's own start-up work, which goes on for seconds
    // after a load, and after the application's first watch poll; one watch cycle long.
    await sleep(Math.max(0, QUIET_MS - SETTLE_MS));
    result.cpu = await idleCpu(proc.pid, IDLE_S);
    for (const [i, space] of SPACES.entries()) {
      if (app) {
        const answer = await app.invoke('main', 'ov_go', { to: space });
        if (!answer.ok) throw new Error(`ov_go ${space}: ${answer.error}`);
        await appPageLoaded(app, hostOf(space));
      } else {
        proc.child.stdin.write(spaceUrl(space) + '\n');
        await waitFor(`${proc.name}: ${space} loaded`, () => (marks(proc)['view-loaded'] ?? []).length > i, { timeout: 60000 });
      }
      await sleep(SETTLE_MS);
      result.mem.push(memory(proc.pid));
    }
    return result;
  } finally {
    await stop(proc);
  }
}

// --- report ---

const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;
const fig = (xs, unit = '') => `${median(xs).toFixed(0)}${unit} (${range(xs)})`;
const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
const verdict = (ok) => (ok ? 'met' : 'NOT met');

function report(results, names) {
  const of = (name) => results.filter((r) => r.name === name);
  const mb = (kb) => kb / MB;
  const lines = [];
  const say = (s = '') => lines.push(s);
  const has = (name) => of(name).length > 0;
  const full = names.filter((n) => !PROGRAMS[n].frameOnly);
  const col = (text, width = 18) => String(text).padEnd(width);

  say(`runs per program: ${results.length / names.length}; memory read ${SETTLE_MS / 1000} s after each load; ` +
    `idle CPU over ${IDLE_S} s from ${QUIET_MS / 1000} s after the home page loaded`);
  say('figures: median (range)');
  say();
  say(`start-up from exec, ms    ${names.map((n) => col(n)).join('')}`);
  say(`  frame page loaded       ${names.map((n) => col(fig(of(n).map((r) => r.frame)))).join('')}`);
  say(`  content page loaded     ${full.map((n) => col(fig(of(n).map((r) => r.content)))).join('')}`);
  const frame = (n) => of(n).map((r) => r.frame);
  const content = (n) => of(n).map((r) => r.content);
  if (has('app') && has('bare-1')) {
    say(`  frame: app / bare-1 ${ratio(frame('app'), frame('bare-1'))} ` +
      `(target ≤ 1.10: ${verdict(median(frame('app')) <= 1.1 * median(frame('bare-1')))})`);
  }
  if (has('app') && has('bare')) {
    say(`  frame: app / bare ${ratio(frame('app'), frame('bare'))}; content: app / bare ${ratio(content('app'), content('bare'))}`);
  }
  say();
  say(`memory, MB: PSS / anonymous PSS / web processes`);
  say(`                          ${full.map((n) => col(n)).join('')}`);
  const steps = ['home', ...SPACES.map((sp) => `+ ${sp}`)];
  const at = (n, i, key) => of(n).map((r) => (key === 'web' ? r.mem[i].web : mb(r.mem[i][key])));
  for (const [i, step] of steps.entries()) {
    say(`  ${step.padEnd(24)}${full.map((n) => col(['pss', 'anon', 'web'].map((k) => median(at(n, i, k)).toFixed(0)).join(' / '))).join('')}`);
  }
  if (has('bare-1')) say(`  frame page alone (bare-1) ${median(at('bare-1', 0, 'pss')).toFixed(0)} / ${median(at('bare-1', 0, 'anon')).toFixed(0)}`);
  const increment = (n, key) => of(n).flatMap((r) => SPACES.map((_, i) => mb(r.mem[i + 1][key] - r.mem[i][key])));
  say(`  increment per space     ${full.map((n) => col(`${median(increment(n, 'pss')).toFixed(0)} / ${median(increment(n, 'anon')).toFixed(0)}`)).join('')}`);
  say(`  increment range (PSS)   ${full.map((n) => col(range(increment(n, 'pss')))).join('')}`);
  if (has('app')) {
    say(`  target ≤ 40 MB PSS per space: ${verdict(median(increment('app', 'pss')) <= 40)}`);
  }
  if (has('app') && has('bare')) {
    const all4 = at('app', 3, 'pss');
    const three = at('bare', 0, 'pss');
    say(`  all four spaces, app ${fig(all4)} against bare with three views ${fig(three)}: ${ratio(all4, three)} ` +
      `(target ≤ 1.00: ${verdict(median(all4) <= median(three))})`);
    for (const i of [0, 3]) say(`  app / bare, ${steps[i]}: PSS ${ratio(at('app', i, 'pss'), at('bare', i, 'pss'))}, anonymous ${ratio(at('app', i, 'anon'), at('bare', i, 'anon'))}`);
  }
  say('  PSS by kind of process, MB, home / all four:');
  for (const n of full) {
    const kinds = [...new Set(of(n).flatMap((r) => Object.keys(r.mem[0].kinds).concat(Object.keys(r.mem[3].kinds))))].sort();
    say(`    ${n.padEnd(8)} ${kinds.map((k) => `${k} ${median(of(n).map((r) => mb(r.mem[0].kinds[k] ?? 0))).toFixed(0)} / ${median(of(n).map((r) => mb(r.mem[3].kinds[k] ?? 0))).toFixed(0)}`).join(', ')}`);
  }
  say();
  say(`idle CPU with the home space, ticks per minute (${TICKS_PER_S} per s)`);
  for (const n of full) {
    const kinds = [...new Set(of(n).flatMap((r) => Object.keys(r.cpu.kinds)))].sort();
    say(`  ${n.padEnd(8)} ${fig(of(n).map((r) => r.cpu.total))}; ${kinds.map((k) => `${k} ${median(of(n).map((r) => r.cpu.kinds[k] ?? 0)).toFixed(0)}`).join(', ')}; ` +
      `per web process ${of(n).map((r) => `[${r.cpu.perWeb.join(' ')}]`).join(' ')}`);
  }
  if (has('app') && has('bare')) {
    const cpu = (n) => of(n).map((r) => r.cpu.total);
    say(`  app / bare ${ratio(cpu('app'), cpu('bare'))} (target ≤ 1.20: ${verdict(median(cpu('app')) <= 1.2 * median(cpu('bare')))})`);
  }
  return lines.join('\n');
}

async function main() {
  checkBuilt();
  const session = await openSession({ name: 'spaces-bench' });
  const results = [];
  let names;
  try {
    names = opts.programs.split(',');
    for (const n of names) if (!PROGRAMS[n]) throw new Error(`no program ${n}; there are ${Object.keys(PROGRAMS).join(', ')}`);
    console.log('warm-up run of each program (not counted)');
    for (const name of names) await runOnce(session, name, { counted: false });
    for (let run = 0; run < RUNS; run++) {
      // The order turns from run to run, so no program always goes first.
      for (let k = 0; k < names.length; k++) {
        const name = names[(run + k) % names.length];
        process.stdout.write(`run ${run + 1}/${RUNS}: ${name}\n`);
        results.push(await runOnce(session, name));
      }
    }
  } finally {
    await session.close();
  }
  fs.writeFileSync(path.join(BUILD, 'spaces.json'), JSON.stringify(results, null, 1));
  console.log('');
  console.log(report(results, names));
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
