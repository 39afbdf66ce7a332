// What the portal benchmarks share: the programs they compare, how they start and stop them under
// the GUI tests' harness, and how they read the memory and CPU time of a program's process tree.
// See bench/README.md.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { HOME_URL, ROOT, commOf, freshHome, procStat, processTree, waitFor } from '../tests/gui/harness.mjs';

export const BUILD = process.env.OV_BENCH_BUILD || path.join(ROOT, 'build-bench-portal');
export const STAMP = path.join(BUILD, 'ov_exec_stamp');
export const TICKS_PER_S = 100; // USER_HZ on Linux
export const MB = 1024; // smaps figures are in kB

// The programs. `bare` has the application's views: the frame page, the content view on the home
// space, the 1x1 watch view added once the content view has loaded, and one more content view per
// space opened, the one shown in place of the last. `shared` is `bare` with its portal views in one
// web process, as related views, and its hidden views unmapped: what the engine itself allows.
// `bare-1` shows the frame page alone.
export const PROGRAMS = {
  app: { exe: path.join(BUILD, 'orvane'), args: [], control: true },
  bare: {
    exe: path.join(BUILD, 'minimal_webview'),
    args: ['--view', HOME_URL, '--watch', HOME_URL, '--stdin-views'],
  },
  shared: {
    exe: path.join(BUILD, 'minimal_webview'),
    args: ['--shared', '--view', HOME_URL, '--watch', HOME_URL, '--stdin-views'],
  },
  'bare-1': { exe: path.join(BUILD, 'minimal_webview'), args: [], frameOnly: true },
};

export function checkBuilt() {
  for (const p of [STAMP, PROGRAMS.app.exe, PROGRAMS.bare.exe]) {
    if (!fs.existsSync(p)) throw new Error(`missing ${p}: run bench/spaces/run.sh or bench/memory/run.sh`);
  }
}

// --- processes ---

export function kindOf(pid, root) {
  if (pid === root) return 'program';
  const comm = commOf(pid);
  if (comm.startsWith('WebKitWebProces')) return 'web';
  if (comm.startsWith('WebKitNetworkPr')) return 'network';
  return 'helpers'; // the sandbox's bwrap and D-Bus proxy processes
}

// PSS and anonymous PSS (kB) of the tree, in all, by kind of process, and per process.
export function memory(root) {
  const out = { pss: 0, anon: 0, web: 0, kinds: {}, procs: [] };
  for (const pid of processTree(root)) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
    const kind = kindOf(pid, root);
    const pss = field('Pss');
    const anon = field('Pss_Anon');
    out.pss += pss;
    out.anon += anon;
    out.kinds[kind] = (out.kinds[kind] ?? 0) + pss;
    out.procs.push({ pid, kind, pss, anon });
    if (kind === 'web') out.web++;
  }
  out.procs.sort((a, b) => a.pid - b.pid);
  return out;
}

export function ticks(root) {
  const out = new Map();
  for (const pid of processTree(root)) {
    const st = procStat(pid);
    if (st) out.set(pid, { ticks: st.ticks, kind: kindOf(pid, root) });
  }
  return out;
}

// CPU time of the whole tree over `seconds`, in ticks per minute: {total, kinds, perWeb}.
export async function idleCpu(root, seconds) {
  const before = ticks(root);
  await sleep(seconds * 1000);
  const after = ticks(root);
  const perMinute = 60 / seconds;
  const out = { total: 0, kinds: {}, perWeb: [] };
  for (const [pid, { ticks: t, kind }] of after) {
    const used = (t - (before.get(pid)?.ticks ?? 0)) * perMinute;
    out.total += used;
    out.kinds[kind] = (out.kinds[kind] ?? 0) + used;
    if (kind === 'web') out.perWeb.push(Math.round(used));
  }
  out.perWeb.sort((a, b) => a - b);
  return out;
}

// --- runs ---

export function marks(proc) {
  const out = {};
  for (const m of proc.stderr.matchAll(/^ov-mark (\S+) (\d+)$/gm)) (out[m[1]] ??= []).push(BigInt(m[2]));
  return out;
}

export function start(session, name) {
  const program = PROGRAMS[name];
  const env = freshHome(session.path(`run-${session.launches + 1}`));
  // The engine's own switches (WEBKIT_*), given to every program alike, to compare its modes.
  for (const [k, v] of Object.entries(process.env)) if (k.startsWith('WEBKIT_')) env[k] = v;
  const run = session.launch({
    exe: STAMP, args: [program.exe, ...program.args], env, control: !!program.control, stdin: true, name,
  });
  return { proc: run.proc, app: program.control ? run : null };
}

export async function stop(proc) {
  const root = proc.pid;
  proc.signal('SIGTERM');
  if (!(await proc.waitExit(5000))) proc.signal('SIGKILL');
  for (const pid of processTree(root)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  await proc.waitExit(5000);
}

export const haveMarks = (proc, ...names) => waitFor(`${proc.name}: ${names.join(', ')}`, () => {
  if (proc.result) throw new Error(`${proc.name} ended: ${proc.stderr.slice(-1000)}`);
  const m = marks(proc);
  return names.every((n) => m[n]) && m;
}, { timeout: 60000 });

// A page of the portal loaded in the view (of the application) on that host, with its script.
export async function appPageLoaded(app, host, label = null) {
  await waitFor(`a view on ${host}`, async () => {
    const views = await app.views();
    const view = views.find((v) => (label ? v.label === label : true) && v.url?.startsWith(`https://${host}/`));
    if (!view) return null;
    // The watch view runs a script of its own, not the page script.
    const script = view.label === 'veille' ? '' : ' && window.__ovDesktop === true';
    return app.js(view.label, `return document.readyState === "complete"${script};`);
  }, { timeout: 60000, interval: 100 });
}

// The median of a list of numbers.
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
