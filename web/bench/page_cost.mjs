// What the player's page costs, each figure beside its native peer in the
// same run:
//
//   - CPU while a dense song plays on FM on the real clock: the whole
//     chromium process tree against the native player in its window, over
//     the same 10 s of the same song (goal: the page at most 1.5x);
//   - CPU of an idle page, on the panel with nothing playing (goal: under
//     1 % of a core), against the native window idle;
//   - the download: each file of the page gzipped at level 9 (goal: each
//     .wasm at most 4 MB), against the native programs stripped and gzipped;
//   - how soon a dropped song is heard: from the drop to the first sound
//     the program makes (goal: within 1 s), against the native player's
//     time from the keys to its first note-on in the trace.
//
// Both run on one virtual X server of the script's own (Xvfb; Mesa's
// software GL is the only GL there, and chromium takes what it finds): the
// native player in its SDL window, chromium as a window too, not headless,
// so each pays for putting its frames on a screen and the X server's own
// CPU can be compared. Headless chromium would skip presenting to a
// display, which the native window cannot skip.
//
// Usage: node page_cost.mjs PAGE_DIR NATIVE_ZELTAN WORK_DIR
// Prints one line a figure: the figure, its goal, its peer, the ratio.
// ZELTAN_BENCH_PAGE_BEFORE=DIR measures another build of the page too (an
// older one, to see what a change gained), beside the others in the run;
// ZELTAN_BENCH_ONLY=playing,idle,... runs only the cases named;
// ZELTAN_BENCH_CHROMIUM_ARGS adds chromium flags (--disable-gpu, ...);
// ZELTAN_BENCH_THREADS=N prints the N busiest threads of each tree measured;
// ZELTAN_BENCH_MEASURE_S=N measures each case for N s rather than 10 (a finer
// figure at rest, where a thread's 0.1 % is one clock tick in 10 s).
// Exits 1 when a goal is missed, 2 when a run could not be made.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { denseSong, kPlayScript } from './dense_song.mjs';

// puppeteer-core is the browser tests' package (web/test/package.json).
const require = createRequire(new URL('../test/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const { servePage } = await import('../test/serve_page.mjs');

const [pageArg, zeltanArg, workArg] = process.argv.slice(2);
if (!pageArg || !zeltanArg || !workArg) {
  console.error('usage: node page_cost.mjs PAGE_DIR NATIVE_ZELTAN WORK_DIR');
  process.exit(2);
}
const pageDir = resolve(pageArg);
const nativeZeltan = resolve(zeltanArg);
const work = resolve(workArg);
const kChromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

const kSettleMs = 4000;  // start-up, and the song under way
const kMeasureMs = 1000 * Number(process.env.ZELTAN_BENCH_MEASURE_S ?? 10);
const kTick = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// ---- CPU time from /proc ------------------------------------------------

// User and system time of every process of the tree under root, in
// seconds, with what its members' reaped children spent.
function treeCpuSeconds(root) {
  const children = new Map();
  const cpu = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // The fields after the command name (which may hold spaces), from field 3.
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const pid = Number(name);
    const ppid = Number(f[1]);
    cpu.set(pid, (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / kTick);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  let total = 0;
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    total += cpu.get(pid) ?? 0;
    todo.push(...(children.get(pid) ?? []));
  }
  return total;
}

// Every thread of the tree under root: its process's kind (chromium's
// --type=, or the program's name), its own name and its CPU seconds.
function treeThreads(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  const threads = new Map();
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    todo.push(...(children.get(pid) ?? []));
    try {
      // Chromium rewrites its command line into one string; its processes
      // say their kind with --type= (and a utility's with its sub-type).
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      const kind = [/--type=(\S+)/.exec(cmd)?.[1] ?? basename(cmd.split(' ')[0]),
                    /--utility-sub-type=(\S+)/.exec(cmd)?.[1]].filter(Boolean).join(' ');
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        threads.set(`${pid}/${tid}`, { kind, name, cpu: (Number(f[11]) + Number(f[12])) / kTick });
      }
    } catch {
      // ended meanwhile
    }
  }
  return threads;
}

// ZELTAN_BENCH_THREADS=N prints the N busiest threads of each measured
// tree over the stretch, to see where its time went.
const kShowThreads = Number(process.env.ZELTAN_BENCH_THREADS ?? 0);

// Percent of a core each tree spent over the measured stretch.
async function measure(roots) {
  const before = roots.map(treeCpuSeconds);
  const threadsBefore = kShowThreads ? treeThreads(roots[0]) : null;
  const t0 = performance.now();
  await sleep(kMeasureMs);
  const after = roots.map(treeCpuSeconds);
  const wall = (performance.now() - t0) / 1000;
  if (kShowThreads) {
    const rows = [...treeThreads(roots[0])].map(([id, t]) =>
      ({ ...t, pct: (100 * (t.cpu - (threadsBefore.get(id)?.cpu ?? 0))) / wall }));
    rows.sort((a, b) => b.pct - a.pct);
    for (const t of rows.slice(0, kShowThreads)) {
      console.log(`${''.padEnd(34)}   ${t.pct.toFixed(2).padStart(6)} %  ${t.kind}: ${t.name}`);
    }
  }
  return after.map((a, i) => (100 * (a - before[i])) / wall);
}

// ---- The virtual X server -----------------------------------------------

// Xvfb on a display number it picks (it writes it on fd 3), 1024x768x24.
function startXvfb() {
  return new Promise((ok, fail) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    x.stdio[3].setEncoding('utf8');
    x.stdio[3].on('data', (t) => {
      text += t;
      if (text.includes('\n')) ok({ x, display: `:${text.trim()}` });
    });
    x.on('error', (e) => fail(new Error(`Xvfb did not start (${e.message}; scripts/setup installs it)`)));
    x.on('exit', (code) => fail(new Error(`Xvfb ended with ${code}`)));
  });
}

// ---- The native player --------------------------------------------------

// A drive C: of the run's own whose songs folder holds the song, as on the
// page; the player runs there in its window, on the real clock.
function nativeFolder(name, files) {
  const c = join(work, name);
  rmSync(c, { recursive: true, force: true });
  mkdirSync(join(c, 'songs'), { recursive: true });
  for (const [file, bytes] of Object.entries(files)) writeFileSync(join(c, 'songs', file), bytes);
  return c;
}

function startNative(c, display, settings) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('ZELTAN_')) env[k] = v;
  Object.assign(env, { DISPLAY: display, ZELTAN_DISPLAY: 'window', ZELTAN_CLOCK: 'real', ZELTAN_DRIVE_C: c,
                       ZELTAN_MIDI_OUT: 'none' });
  for (const [k, v] of Object.entries(settings)) env[`ZELTAN_${k.toUpperCase()}`] = v;
  if (settings.audio === 'device') {
    // No sound card here: SDL's disk driver takes the frames at about a
    // card's pace, so the mixer and the chips run as they would.
    Object.assign(env, { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: '/dev/null' });
  }
  const run = spawn(nativeZeltan, ['1', '1'], { cwd: join(c, 'songs'), env, stdio: ['ignore', 'ignore', 'pipe'] });
  run.said = '';
  run.stderr.setEncoding('utf8');
  run.stderr.on('data', (t) => { run.said += t; });
  run.ended = new Promise((done) => run.on('exit', (code) => done(code ?? 128)));
  return run;
}

async function nativeCpu(name, display, xPid, { script, audio }) {
  const c = nativeFolder(name, script ? { 'DENSE.MID': denseSong() } : {});
  const settings = { audio };
  if (script) {
    writeFileSync(join(c, 'script.txt'), script);
    settings.script = join(c, 'script.txt');
  }
  const run = startNative(c, display, settings);
  await sleep(kSettleMs);
  const [cpu, server] = await measure([run.pid, xPid]);
  if (run.exitCode !== null || run.signalCode !== null) throw new Error(`the native player ended early: ${run.said}`);
  run.kill('SIGTERM');
  await run.ended;
  return { cpu, server, note: '' };
}

// ---- The page -----------------------------------------------------------

async function openBrowser(display) {
  const browser = await puppeteer.launch({
    executablePath: kChromium, headless: false, defaultViewport: null,
    env: { ...process.env, DISPLAY: display },
    args: ['--no-sandbox', '--no-first-run', '--window-position=0,0', '--window-size=1024,768',
           '--autoplay-policy=no-user-gesture-required', ...(process.env.ZELTAN_BENCH_CHROMIUM_ARGS ?? '')
             .split(/\s+/).filter(Boolean)],
  });
  const [page] = await browser.pages();
  const said = [];
  page.on('console', (m) => said.push(m.text()));
  page.on('pageerror', (e) => said.push(String(e)));
  return { browser, page, said };
}

// Opens the player page with the settings given and waits until it can
// take files.
async function loadPlayer(page, address, settings) {
  const query = new URLSearchParams({ args: '1 1', autostart: '0', clock: 'real', ...settings });
  await page.goto(`${address}index.html?${query}`);
  await page.waitForFunction(() => window.zeltan && window.zeltan.ready, { timeout: 60000 });
}

// The song dropped on the page, as a file from the desktop arrives.
async function dropSong(page) {
  await page.evaluate(async (bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'DENSE.MID'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
    while (!window.zeltan.files().includes('DENSE.MID')) await new Promise((r) => setTimeout(r, 10));
  }, Array.from(denseSong()));
}

async function pageCpu(display, address, xPid, { script, audio, sound }) {
  const { browser, page, said } = await openBrowser(display);
  try {
    await loadPlayer(page, address, { ...(audio ? { audio } : {}), ...(script ? { script: '/script.txt' } : {}) });
    if (script) {
      await dropSong(page);
      await page.evaluate((text) => window.zeltan.writeFile('/script.txt', new TextEncoder().encode(text)), script);
    }
    if (sound) await page.evaluate(() => window.zeltan.startAudio());
    await page.evaluate(() => window.zeltan.start());
    await sleep(kSettleMs);
    const shown = () => page.evaluate(() => [window.zeltan.frames, window.zeltan.rows ?? 0, window.zeltan.rowsPut ?? 0]);
    const shown0 = await shown();
    const [cpu, server] = await measure([browser.process().pid, xPid]);
    const [frames, rows, rowsPut] = (await shown()).map((v, i) => v - shown0[i]);
    const heard = await page.evaluate(() => window.zeltan.audio);
    if ((await page.evaluate(() => window.zeltan.exitStatus)) !== null) {
      throw new Error(`the page's player ended early:\n${said.join('\n')}`);
    }
    if (sound && script && !(heard?.peak > 0)) throw new Error(`the page played no sound:\n${said.join('\n')}`);
    return { cpu, server, shown: { rate: Math.round((frames * 1000) / kMeasureMs),
                                   changed: frames ? Math.round(rows / frames) : 0,
                                   put: frames ? Math.max(1, Math.round(rowsPut / frames)) : 1, sound: !!sound },
             note: `${((frames * 1000) / kMeasureMs).toFixed(0)} canvas frames/s, ` +
                                `${frames ? (rows / frames).toFixed(0) : 0} rows changed and ${frames ? (rowsPut / frames).toFixed(0) : 0} put a frame` };
  } finally {
    await browser.close();
  }
}

// ---- The browser's own floor -------------------------------------------

// The least a page can cost that shows and plays as much as the player's
// page does while the song plays: a 640x480 canvas on which, at the
// player's frame rate, the same number of rows change and are put, and an
// AudioWorklet at the same rate and latency playing a tone it makes itself.
// No WebAssembly, no worker, no shared memory: what is left is chromium's
// own work for a frame and for sound (its compositor, its display
// compositor, its audio threads). `rate`, `changed` and `put` come from the
// page's own run.
function writeFloorPage(dir, { rate, changed, put, sound }) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'index.html'), `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="page.css"></head><body>
<div id="room"><canvas id="screen" width="640" height="480"></canvas></div>
<script src="floor.js"></script></body></html>`);
  writeFileSync(join(dir, 'page.css'), readFileSync(join(pageDir, 'page.css')));
  writeFileSync(join(dir, 'tone.js'), `class Tone extends AudioWorkletProcessor {
  constructor() { super(); this.phase = 0; }
  process(inputs, outputs) {
    for (const channel of outputs[0]) {
      let p = this.phase;
      for (let i = 0; i < channel.length; ++i) { channel[i] = 0.2 * Math.sin(p); p += 0.0576; }
    }
    this.phase = (this.phase + 0.0576 * outputs[0][0].length) % (2 * Math.PI);
    return true;
  }
}
registerProcessor('tone', Tone);`);
  writeFileSync(join(dir, 'floor.js'), `const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const image = context.createImageData(640, 480);
let n = 0;
window.floor = { frames: 0, startAudio: async () => {
  const audio = new AudioContext({ sampleRate: 48000, latencyHint: 'playback' });
  await audio.audioWorklet.addModule('tone.js');
  new AudioWorkletNode(audio, 'tone', { outputChannelCount: [2] }).connect(audio.destination);
  await audio.resume();
} };
// One animation frame for each new picture, as the player's page asks.
function frame() {
  ++n;
  const top = (n * 37) % (480 - ${put});
  for (let y = top; y < top + ${changed}; ++y) image.data.fill((n * 13) & 255, y * 2560, (y + 1) * 2560);
  context.putImageData(image, 0, 0, 0, top, 640, ${put});
  window.floor.frames++;
}
if (${rate} > 0) setInterval(() => requestAnimationFrame(frame), 1000 / ${rate});
`);
}

async function floorCpu(display, xPid, shown) {
  const dir = join(work, 'floor');
  writeFloorPage(dir, shown);
  const { server, address } = await servePage(dir);
  const { browser, page } = await openBrowser(display);
  try {
    await page.goto(`${address}index.html`);
    if (shown.sound) await page.evaluate(() => window.floor.startAudio());
    await sleep(kSettleMs);
    const frames0 = await page.evaluate(() => window.floor.frames);
    const [cpu, server2] = await measure([browser.process().pid, xPid]);
    const frames = (await page.evaluate(() => window.floor.frames)) - frames0;
    return { cpu, server: server2, note: `${((frames * 1000) / kMeasureMs).toFixed(0)} canvas frames/s` };
  } finally {
    await browser.close();
    server.kill();
  }
}

// ---- How soon a dropped song sounds -------------------------------------

// From the drop to the first sample above silence the program puts in its
// sound ring (host/web/web_audio.cpp), and when it is heard: when the
// worklet takes it from the ring (after the frames queued before it, and
// the context's waking when it slept through the silence before), plus the
// audio context's own latency (its buffers and the device's). L, S and Enter are pressed on the canvas
// as soon as the file is in the songs folder.
async function pageStart(display, address) {
  const { browser, page, said } = await openBrowser(display);
  try {
    await loadPlayer(page, address, {});
    await page.evaluate(() => window.zeltan.startAudio());
    await page.evaluate(() => window.zeltan.start());
    await sleep(3000);  // the panel up, the program waiting for keys
    const t = await page.evaluate(async (bytes) => {
      const ring = window.Module._zeltan_web_audio_ring();
      // Six words before the samples; five in pages before the ring's
      // `asleep` word (they have no audioState).
      const header = 'audioState' in window.zeltan ? 24 : 20;
      const words = new Uint32Array(window.Module.HEAPU8.buffer, ring, header / 4);
      const capacity = words[3];
      const samples = new Int16Array(window.Module.HEAPU8.buffer, ring + header, capacity * 2);
      let seen = Atomics.load(words, 0);
      const canvas = document.getElementById('screen');
      const t0 = performance.now();
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'DENSE.MID'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
      while (!window.zeltan.files().includes('DENSE.MID')) await new Promise((r) => setTimeout(r, 1));
      const inFolder = performance.now() - t0;
      for (const code of ['KeyL', 'KeyS', 'Enter']) {
        for (const type of ['keydown', 'keyup']) canvas.dispatchEvent(new KeyboardEvent(type, { code }));
      }
      while (performance.now() - t0 < 10000) {
        const written = Atomics.load(words, 0);
        for (; seen !== written; seen = (seen + 1) >>> 0) {
          const slot = seen % capacity;
          if (samples[2 * slot] !== 0 || samples[2 * slot + 1] !== 0) {
            const made = performance.now() - t0;
            // Taken by the worklet (after the frames before it, and after
            // the context woke if it was asleep), then the context's own
            // latency.
            while (((Atomics.load(words, 1) - seen) | 0) <= 0 && performance.now() - t0 < 10000) {
              await new Promise((r) => setTimeout(r, 1));
            }
            const taken = performance.now() - t0;
            const device = 1000 * (window.zeltan.audioLatency ?? 0);
            return { inFolder, made, taken, heard: taken + device, device };
          }
        }
        await new Promise((r) => setTimeout(r, 1));
      }
      return null;
    }, Array.from(denseSong()));
    if (!t) throw new Error(`the dropped song made no sound within 10 s:\n${said.join('\n')}`);
    return t;
  } finally {
    await browser.close();
  }
}

// The native player's time from L, S, Enter (typed at 3 s by its script) to
// its first note-on, an OPL2 write to B0h..B8h with the key-on bit, in the
// trace.
async function nativeStart(display) {
  const c = nativeFolder('native-start', { 'DENSE.MID': denseSong() });
  writeFileSync(join(c, 'script.txt'), '@3 key l\nkey s\nkey Enter\n');
  const run = startNative(c, display, { script: join(c, 'script.txt'), trace: join(c, 'trace.txt'),
                                        timeout: '5', audio: 'device' });
  const status = await run.ended;
  if (status !== 124) throw new Error(`the native player ended with ${status}: ${run.said}`);
  const trace = readFileSync(join(c, 'trace.txt'), 'utf8');
  const m = /^(\d+) opl b[0-8] ([0-9a-f]{2})$/gm;
  for (let line; (line = m.exec(trace));) {
    if (parseInt(line[2], 16) & 0x20) return (Number(line[1]) - 3e6) / 1000;
  }
  throw new Error('the native player played no note');
}

// ---- The download -------------------------------------------------------

// Every file of the page of 64 KB or more, with its size gzipped (level 9).
function pageFiles() {
  return readdirSync(pageDir)
    .filter((name) => statSync(join(pageDir, name)).size >= 65536)
    .map((name) => {
      const bytes = readFileSync(join(pageDir, name));
      return { name, size: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
    });
}

// A native program as it would be shipped: stripped, then gzipped.
function nativeGzipped(program) {
  const stripped = join(work, `${basename(program)}.stripped`);
  execFileSync('objcopy', ['--strip-all', program, stripped]);
  const size = gzipSync(readFileSync(stripped), { level: 9 }).length;
  rmSync(stripped);
  return size;
}

// ---- The report ---------------------------------------------------------

let missed = 0;
const pct = (v) => `${v.toFixed(2)} %`;
const mb = (v) => `${(v / 1e6).toFixed(2)} MB`;
const ms = (v) => `${v.toFixed(0)} ms`;
// One figure: its value, the goal it is held to, its peer and the ratio.
function report(what, value, goal, ok, peer, peerValue, show) {
  if (!ok) missed++;
  const ratio = peerValue > 0 ? `${(value / peerValue).toFixed(2)}x` : '-';
  console.log(`${what.padEnd(34)} ${show(value).padStart(10)}  goal ${goal.padEnd(12)} ` +
              `${ok ? 'met   ' : 'MISSED'}  peer ${peer}: ${show(peerValue)}  ratio ${ratio}`);
}

// The CPU cases: what the page does, and its native twin.
const kCpuCases = [
  {
    name: 'playing', what: 'page playing, heard', goal: '<= 1.5x peer', script: kPlayScript,
    native: { audio: 'device' }, page: { sound: true }, ok: (p, n) => p <= 1.5 * n, floor: true,
  },
  {
    // The native benchmark's own settings: no sound output, so the chips
    // render nothing on either side.
    name: 'playing-silent', what: 'page playing, audio none', goal: '<= 1.5x peer', script: kPlayScript,
    native: { audio: 'none' }, page: { audio: 'none' }, ok: (p, n) => p <= 1.5 * n, floor: true,
  },
  {
    // As the page first shows: no click yet, so nothing is heard, but the
    // program's mixer runs as the native one does with a sound card.
    name: 'idle', what: 'page idle', goal: '< 1 % core', native: { audio: 'device' }, page: {},
    ok: (p) => p < 1,
  },
  {
    // After the first click the worklet plays the mixer's silence.
    name: 'idle-sound', what: 'page idle, sound on', goal: '< 1 % core', native: { audio: 'device' },
    page: { sound: true }, ok: (p) => p < 1,
  },
  {
    // No mixer on either side: what the panel alone costs at rest.
    name: 'idle-silent', what: 'page idle, audio none', goal: '< 1 % core', native: { audio: 'none' },
    page: { audio: 'none' }, ok: (p) => p < 1, floor: true,
  },
];

mkdirSync(work, { recursive: true });
const only = process.env.ZELTAN_BENCH_ONLY?.split(',');
const wanted = (name) => !only || only.includes(name);
const { x, display } = await startXvfb();
const pages = [{ label: 'page', dir: pageDir }];
if (process.env.ZELTAN_BENCH_PAGE_BEFORE) pages.push({ label: 'before', dir: resolve(process.env.ZELTAN_BENCH_PAGE_BEFORE) });
try {
  for (const p of pages) Object.assign(p, await servePage(p.dir));
  for (const c of kCpuCases) {
    if (!wanted(c.name)) continue;
    const native = await nativeCpu(`native-${c.name}`, display, x.pid, { script: c.script, ...c.native });
    for (const p of pages) {
      const page = await pageCpu(display, p.address, x.pid, { script: c.script, ...c.page });
      const what = p.label === 'page' ? c.what : `${c.what} (before)`;
      report(what, page.cpu, c.goal, c.ok(page.cpu, native.cpu), 'native window', native.cpu, pct);
      console.log(`${''.padEnd(34)} Xvfb: ${pct(page.server)} page, ${pct(native.server)} native; ${page.note}`);
      if (p.label === 'page' && c.floor) {
        // The browser alone showing and playing as much: the goal's
        // budget against what chromium takes before the program runs.
        const floor = await floorCpu(display, x.pid, page.shown);
        report(`${c.what}: browser floor`, floor.cpu, c.goal, c.ok(floor.cpu, native.cpu), 'native window',
               native.cpu, pct);
        console.log(`${''.padEnd(34)} Xvfb: ${pct(floor.server)}; ${floor.note}; the page is ${pct(page.cpu - floor.cpu)} over it`);
      }
    }
  }
  if (wanted('size')) {
    const files = pageFiles();
    const native = { 'zeltan.wasm': nativeGzipped(nativeZeltan),
                     'instmap.wasm': nativeGzipped(join(resolve(nativeZeltan, '..'), 'instmap')) };
    for (const f of files) {
      const peer = native[f.name];
      if (peer) {
        report(`${f.name} gzipped`, f.gzipped, '<= 4 MB', f.gzipped <= 4e6, `native ${f.name.replace('.wasm', '')}`,
               peer, mb);
      }
    }
    const others = files.filter((f) => !native[f.name]).map((f) => `${f.name} ${mb(f.gzipped)}`);
    console.log(`${''.padEnd(34)} the page's other large files, gzipped: ${others.join(', ')}`);
  }
  if (wanted('start')) {
    const native = await nativeStart(display);
    for (const p of pages) {
      const runs = [];
      for (let i = 0; i < 3; ++i) runs.push(await pageStart(display, p.address));
      const worst = runs.reduce((a, b) => (b.heard > a.heard ? b : a));
      const what = `dropped song heard, worst of 3${p.label === 'page' ? '' : ' (before)'}`;
      report(what, worst.heard, '<= 1000 ms', worst.heard <= 1000, 'native keys to note-on', native, ms);
      console.log(`${''.padEnd(34)} each run: ${runs.map((r) => `in the folder ${ms(r.inFolder)}, ` +
                  `made ${ms(r.made)}, played ${ms(r.taken)}, heard ${ms(r.heard)}`).join('; ')}; the context's latency ${ms(runs[0].device)}`);
    }
  }
} catch (e) {
  console.error(`page_cost: ${e.message}`);
  missed = -1;
} finally {
  for (const p of pages) p.server?.kill();
  x.kill();
}
process.exit(missed < 0 ? 2 : missed ? 1 : 0);
