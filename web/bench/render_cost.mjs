// What the WebAssembly player costs to render a song, a build against
// another in the same run: the page's zeltan.js runs under node (no
// browser, no screen: only the program, its emulated PC and its mixer) on
// the virtual clock, playing the dense song of page_cost.mjs on FM into a
// WAV for the same stretch of machine time. The builds take turns, a few
// rounds, each run in a node process of its own; each run's CPU time (all
// its threads, start-up included) and its CPU thread's (the busiest, which
// renders: the emulated PC, the chips and the mixer) are printed, then the
// medians of each build and their ratios.
// Every WAV must be byte for byte the first one: a build that sounds
// different is not the same work done faster.
//
// Usage: node --no-experimental-fetch render_cost.mjs PAGE_DIR WORK_DIR
//   (NODE_PATH=/usr/share/nodejs, as for emscripten's output)
// ZELTAN_BENCH_BEFORE=DIR: the other build's page folder (a copy of
// build-web/page made before a change); without it only PAGE_DIR runs.
// ZELTAN_BENCH_ROUNDS (5), ZELTAN_BENCH_SECONDS (60): rounds, and the
// machine time each run renders.
// Exits 1 when the WAVs differ, 2 when a run could not be made.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { denseSong, kPlayScript } from './dense_song.mjs';

const [pageArg, workArg] = process.argv.slice(2);
if (!pageArg || !workArg) {
  console.error('usage: node --no-experimental-fetch render_cost.mjs PAGE_DIR WORK_DIR');
  process.exit(2);
}
const work = resolve(workArg);
const kTick = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const rounds = Number(process.env.ZELTAN_BENCH_ROUNDS ?? 5);
const seconds = Number(process.env.ZELTAN_BENCH_SECONDS ?? 60);
const builds = [{ label: 'new', dir: resolve(pageArg) }];
if (process.env.ZELTAN_BENCH_BEFORE) builds.push({ label: 'before', dir: resolve(process.env.ZELTAN_BENCH_BEFORE) });

// The settings as the page's URL would give them (page.js makes each key k
// the setting ZELTAN_K), less the screen: nothing shows it here.
const kEnv = {
  ZELTAN_DISPLAY: 'none', ZELTAN_DATA: '/data', ZELTAN_CLOCK: 'virtual', ZELTAN_MIDI_OUT: 'none',
  ZELTAN_AUDIO: 'wav:/songs/out.wav', ZELTAN_SCRIPT: '/script.txt', ZELTAN_TIMEOUT: String(seconds),
};

// The page's zeltan.js with a Module of our own before it, as page.js makes
// one: the settings into its ENV and the song and the script into its file
// system before main(); at the exit, the WAV out to the host and the
// process's CPU time on the last line of standard output. The workers load
// this same file, where a Module exists already and the prefix does nothing.
function runner(build) {
  const dir = join(work, build.label);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  for (const name of ['zeltan.wasm', 'zeltan.worker.js', 'zeltan.data']) symlinkSync(join(build.dir, name), join(dir, name));
  const prefix = `var Module = (typeof Module != 'undefined') ? Module : {
  arguments: ['1', '1'],
  print: () => {},
  printErr: (text) => process.stderr.write(text + '\\n'),
  preRun: [() => {
    Object.assign(Module.ENV, ${JSON.stringify(kEnv)});
    Module.FS.mkdir('/songs');
    Module.FS.chdir('/songs');
    Module.FS.writeFile('/songs/DENSE.MID', Uint8Array.from(${JSON.stringify(Array.from(denseSong()))}));
    Module.FS.writeFile('/script.txt', ${JSON.stringify(kPlayScript)});
  }],
};
if (require('worker_threads').isMainThread) {
  // Each thread's CPU time, looked at every 10 ms while it lives: the
  // busiest is the CPU thread, which renders.
  const fs = require('fs');
  const threads = new Map();
  const tick = ${kTick};
  const look = () => {
    for (const tid of fs.readdirSync('/proc/self/task')) {
      try {
        const stat = fs.readFileSync('/proc/self/task/' + tid + '/stat', 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        threads.set(tid, (Number(f[11]) + Number(f[12])) / tick);
      } catch {}
    }
  };
  setInterval(look, 10).unref();
  process.on('exit', (code) => {
    look();
    fs.writeFileSync(process.env.ZELTAN_BENCH_WAV, Module.FS.readFile('/songs/out.wav'));
    const cpu = process.cpuUsage();
    process.stdout.write(JSON.stringify({ code, cpu: (cpu.user + cpu.system) / 1e6,
                                          busiest: Math.max(...threads.values()) }) + '\\n');
  });
}
`;
  const script = join(dir, 'zeltan.js');
  writeFileSync(script, prefix + readFileSync(join(build.dir, 'zeltan.js'), 'utf8'));
  return script;
}

function run(build, round) {
  const wav = join(work, `${build.label}-${round}.wav`);
  const t0 = performance.now();
  // The file packager's loader opens zeltan.data from the current folder.
  const done = spawnSync(process.execPath, ['--no-experimental-fetch', build.script], {
    cwd: dirname(build.script), env: { ...process.env, ZELTAN_BENCH_WAV: wav }, encoding: 'utf8', maxBuffer: 1 << 24,
  });
  const wall = (performance.now() - t0) / 1000;
  const last = done.stdout?.trim().split('\n').pop() ?? '';
  let result;
  try {
    result = JSON.parse(last);
  } catch {
    throw new Error(`${build.label} made no run (status ${done.status}): ${done.stderr}`);
  }
  // The timeout ends the run: status 124.
  if (result.code !== 124) throw new Error(`${build.label} ended with ${result.code}: ${done.stderr}`);
  return { cpu: result.cpu, busiest: result.busiest, wall, wav: readFileSync(wav) };
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

let status = 0;
try {
  mkdirSync(work, { recursive: true });
  for (const b of builds) Object.assign(b, { script: runner(b), cpu: [], busiest: [] });
  let reference = null;
  for (let round = 0; round < rounds; ++round) {
    // Each round in the other order, so neither build always runs first.
    const order = round % 2 ? [...builds].reverse() : builds;
    for (const b of order) {
      const r = run(b, round);
      reference ??= r.wav;
      const same = r.wav.equals(reference);
      if (!same) status = 1;
      b.cpu.push(r.cpu);
      b.busiest.push(r.busiest);
      console.log(`round ${round + 1} ${b.label.padEnd(6)} cpu ${r.cpu.toFixed(3)} s  CPU thread ${r.busiest.toFixed(2)} s  ` +
                  `wall ${r.wall.toFixed(3)} s  ` +
                  `wav ${r.wav.length} bytes${same ? '' : ', DIFFERS from the first run'}`);
    }
  }
  for (const b of builds) {
    console.log(`${b.label.padEnd(6)} median cpu ${median(b.cpu).toFixed(3)} s over ${b.cpu.length} runs ` +
                `(min ${Math.min(...b.cpu).toFixed(3)}, max ${Math.max(...b.cpu).toFixed(3)}), ` +
                `CPU thread ${median(b.busiest).toFixed(2)} s, ${seconds} s rendered`);
  }
  if (builds.length === 2) {
    const [now, before] = builds;
    console.log(`ratio new/before: cpu median ${(median(now.cpu) / median(before.cpu)).toFixed(3)}, ` +
                `min ${(Math.min(...now.cpu) / Math.min(...before.cpu)).toFixed(3)}; CPU thread median ` +
                `${(median(now.busiest) / median(before.busiest)).toFixed(3)}`);
  }
  console.log(status ? 'the WAVs differ' : 'every WAV is byte for byte the same');
} catch (e) {
  console.error(`render_cost: ${e.message}`);
  status = 2;
}
process.exit(status);
