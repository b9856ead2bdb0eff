// The web build's smoke test: serves the page on 127.0.0.1, opens it in
// Debian's chromium (headless, through puppeteer-core), drops a generated
// song on it, plays it on FM and on the General MIDI synth through a script
// on the virtual clock, and compares the trace and the canvas with the
// native build's run of the same script: the trace byte for byte, the canvas
// pixel for pixel against the native screenshot. The synth's run is also
// heard: what reaches the AudioWorklet is neither silent nor clipped.
//
// Usage: node smoke.mjs PAGE_DIR NATIVE_ZELTAN WORK_DIR
// Exits 0 when both agree; otherwise says what differs and exits 1.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { servePage } from './serve_page.mjs';

const [pageArg, zeltanArg, workArg] = process.argv.slice(2);
if (!pageArg || !zeltanArg || !workArg) {
  console.error('usage: node smoke.mjs PAGE_DIR NATIVE_ZELTAN WORK_DIR');
  process.exit(2);
}
const pageDir = resolve(pageArg);
const nativeZeltan = resolve(zeltanArg);
const work = resolve(workArg);
const kChromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A small format 0 song: a program change and a few notes, about 2 s.
function smokeSong() {
  const events = [0x00, 0xc0, 0x13];
  for (const note of [60, 64, 67, 72]) {
    events.push(0x00, 0x90, note, 0x64, 0x60, 0x80, note, 0x00);
  }
  events.push(0x00, 0xff, 0x2f, 0x00);
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96];
  const length = events.length;
  const track = [0x4d, 0x54, 0x72, 0x6b, length >>> 24, (length >>> 16) & 255, (length >>> 8) & 255,
                 length & 255];
  return Uint8Array.from([...header, ...track, ...events]);
}

// The runs compared: zeltan plays the songs folder on FM (L, S, Enter; the
// shot once the song has ended; the timeout ends the run with the panel at
// rest), and instmap shows its map.
const kCases = [
  {
    name: 'zeltan', program: 'zeltan', page: 'index.html', args: ['1', '1'], files: { 'SMOKE.MID': smokeSong() },
    script: ['@1 key l', '+0.5 key s', '+0.5 key Enter', '@6 shot shot.png', ''].join('\n'),
    settings: { clock: 'virtual', midi_out: 'none', audio: 'none', timeout: '7' },
  },
  {
    // A page that drew nothing while the program ran (a slow or hidden one),
    // whose first copies of the last frame at the end are torn (the CPU
    // thread still writing one): the canvas still ends with the last
    // picture the program drew, whole.
    name: 'zeltan-late', program: 'zeltan', page: 'index.html', args: ['1', '1'], files: { 'SMOKE.MID': smokeSong() },
    script: ['@1 key l', '+0.5 key s', '+0.5 key Enter', '@6 shot shot.png', ''].join('\n'),
    settings: { clock: 'virtual', midi_out: 'none', audio: 'none', timeout: '7' }, late: true,
  },
  {
    // Device 3, the General MIDI synth: the page sends what the native
    // player sends (the native run, on a machine without a sound card, makes
    // no sound).
    name: 'synth', program: 'zeltan', page: 'index.html', args: ['3', '1'], files: { 'SMOKE.MID': smokeSong() },
    script: ['@1 key l', '+0.5 key s', '+0.5 key Enter', '@6 shot shot.png', ''].join('\n'),
    settings: { clock: 'virtual', timeout: '7' }, nativeSettings: { midi_out: 'none', audio: 'none' },
  },
  {
    // The same heard: on the real clock the whole song reaches the worklet
    // (the virtual clock runs ahead of the sound card, whose ring drops what
    // it cannot hold). Real time has no native twin to compare with.
    name: 'synth-heard', program: 'zeltan', page: 'index.html', args: ['3', '1'],
    files: { 'SMOKE.MID': smokeSong() },
    script: ['@1 key l', '+0.5 key s', '+0.5 key Enter', ''].join('\n'),
    settings: { timeout: '5' }, listen: true, webOnly: true,
  },
  {
    // Heard after a silence: the audio context sleeps while the panel waits
    // (the worklet played only zeros for 2 s) and wakes with the song.
    name: 'synth-heard-after-sleep', program: 'zeltan', page: 'index.html', args: ['3', '1'],
    files: { 'SMOKE.MID': smokeSong() },
    script: ['@3.5 key l', '+0.5 key s', '+0.5 key Enter', ''].join('\n'),
    settings: { timeout: '8' }, listen: true, webOnly: true, asleepAt: 3000,
  },
  {
    // And after a song on FM: the chip at rest leaves a few units of its
    // silent operators, which count as silence.
    name: 'fm-heard-then-asleep', program: 'zeltan', page: 'index.html', args: ['1', '1'],
    files: { 'SMOKE.MID': smokeSong() },
    script: ['@1 key l', '+0.5 key s', '+0.5 key Enter', ''].join('\n'),
    settings: { timeout: '9' }, listen: true, webOnly: true, asleepAt: 8000,
  },
  {
    // D: the page says on the message line that the shell cannot start, as
    // the native player does with no terminal to open it in (a TERMINAL that
    // cannot start, and no other tried), and says why.
    name: 'dos', program: 'zeltan', page: 'index.html', args: ['1', '1'], files: {},
    // The MIDI recording is offered as a download once the run has ended.
    script: ['@1 key d', '@2 shot shot.png', ''].join('\n'),
    settings: { clock: 'virtual', midi_out: 'smf:rec.mid', audio: 'none', timeout: '3' },
    nativeEnv: { TERMINAL: '/nonexistent/terminal' }, webSays: 'there is no DOS shell in a browser',
    downloads: ['rec.mid'],
  },
  {
    name: 'instmap', program: 'instmap', page: 'instmap.html', args: [], files: {},
    script: ['@1 key Down', '+0.2 key Down', '@2 shot shot.png', ''].join('\n'),
    settings: { clock: 'virtual', timeout: '3' },
  },
];

// The native program of the case, on drive C: of its own whose songs folder
// is the current directory, as on the page. Its environment is the case's
// alone: PATH, HOME and XDG_RUNTIME_DIR empty folders of the test's, no
// display, terminal emulator, desktop session or sound server of the
// machine's, so that what else the machine has installed (an
// x-terminal-emulator for the DOS shell) takes no part.
function runNative(run) {
  const c = join(work, run.name);
  const path = join(work, 'native-path'), home = join(work, 'native-home');
  const runtime = join(work, 'native-runtime');
  for (const folder of [c, path, home, runtime]) rmSync(folder, { recursive: true, force: true });
  for (const folder of [join(c, 'songs'), path, home]) mkdirSync(folder, { recursive: true });
  mkdirSync(runtime, { mode: 0o700 });
  const files = { ...run.files, ...(run.nativeFiles ?? {}) };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(c, 'songs', name), bytes);
  writeFileSync(join(c, 'script.txt'), run.script);
  const env = { PATH: path, HOME: home, XDG_RUNTIME_DIR: runtime, ZELTAN_DISPLAY: 'none',
                ZELTAN_DRIVE_C: c, ZELTAN_SCRIPT: join(c, 'script.txt'), ZELTAN_TRACE: join(c, 'trace.txt') };
  for (const [k, v] of Object.entries({ ...run.settings, ...run.nativeSettings })) {
    env['ZELTAN_' + k.toUpperCase()] = v;
  }
  Object.assign(env, run.nativeEnv ?? {});
  const program = join(dirname(nativeZeltan), run.program);
  const done = spawnSync(program, run.args, { cwd: join(c, 'songs'), env, encoding: 'utf8' });
  if (done.status !== (run.status ?? 124)) {
    throw new Error(`native ${run.name} ended with ${done.status}: ${done.stderr ?? done.error}`);
  }
  const shot = run.script.includes(' shot ') ? readFileSync(join(c, 'songs', 'shot.png')) : null;
  return { trace: readFileSync(join(c, 'trace.txt')), shot, folder: join(c, 'songs') };
}

// Run in the page before its scripts: its wait for a new frame never ends,
// and once the program has ended the frame slot's sequence word (word 0 of
// the slot's six) reads odd, a frame being written, three times.
function lateFrames() {
  Atomics.waitAsync = () => ({ async: true, value: new Promise(() => {}) });
  let torn = 0;
  const load = Atomics.load;
  Atomics.load = (array, index) => {
    const value = load(array, index);
    if (torn > 0 && index === 0 && array instanceof Int32Array && array.length === 6) {
      --torn;
      return value | 1;
    }
    return value;
  };
  Object.defineProperty(window, 'Module', {
    configurable: true,
    set(module) {
      const onExit = module.onExit;
      module.onExit = (code) => {
        torn = 3;
        onExit(code);
      };
      Object.defineProperty(window, 'Module', { value: module, writable: true, configurable: true });
    },
  });
}

// The same run on the page: the files arrive as dropped files do.
async function runWeb(browser, address, run) {
  const page = await browser.newPage();
  const said = [];
  page.on('console', (m) => said.push(m.text()));
  page.on('pageerror', (e) => said.push(String(e)));
  const query = new URLSearchParams({ autostart: '0', args: run.args.join(' '), script: '/script.txt',
                                      trace: '/trace.txt', ...run.settings });
  if (run.late) await page.evaluateOnNewDocument(lateFrames);
  await page.goto(`${address}${run.page}?${query}`);
  await page.waitForFunction(() => window.zeltan && window.zeltan.ready, { timeout: 60000 });
  const files = Object.entries(run.files).map(([name, bytes]) => [name, Array.from(bytes)]);
  await page.evaluate((files, script) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
    window.zeltan.writeFile('/script.txt', new TextEncoder().encode(script));
  }, files, run.script);
  await page.waitForFunction((names) => names.every((n) => window.zeltan.files().includes(n)),
                             { timeout: 10000 }, Object.keys(run.files));
  if (run.listen) await page.evaluate(() => window.zeltan.startAudio());
  await page.evaluate(() => window.zeltan.start());
  let stateAt = null;
  if (run.asleepAt) {
    await new Promise((done) => setTimeout(done, run.asleepAt));
    stateAt = await page.evaluate(() => window.zeltan.audioState());
  }
  await page.waitForFunction(() => window.zeltan.exitStatus !== null, { timeout: 120000 });
  // The worklet tells what it played a few times a second.
  if (run.listen) await new Promise((done) => setTimeout(done, 500));
  const heard = await page.evaluate(() => window.zeltan.audio);
  const soundFont = await page.evaluate(() => window.zeltan.soundFont);
  const status = await page.evaluate(() => window.zeltan.exitStatus);
  if (status !== (run.status ?? 124)) throw new Error(`web ${run.name} ended with ${status}:\n${said.join('\n')}`);
  await page.evaluate(() => window.zeltan.saved);
  const trace = Buffer.from(await page.evaluate(() => Array.from(window.zeltan.readFile('/trace.txt'))));
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('screen');
    return { width: c.width, height: c.height,
             pixels: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) };
  });
  const log = await page.evaluate(() => document.getElementById('log').textContent);
  const downloads = await page.evaluate(() => window.zeltan.downloads());
  return { page, trace, canvas, log, heard, soundFont, downloads, stateAt };
}

// What the worklet played: the song at a level to hear (its peak above
// -40 dBFS; the smoke song peaks near -29), and no sample at full scale.
// Returns the failures.
function checkHeard(run, heard, log) {
  if (!heard || heard.frames === 0) {
    console.error(`smoke: ${run.name}: nothing reached the worklet:\n${log}`);
    return 1;
  }
  const seconds = heard.frames / 48000;
  const peak = 20 * Math.log10(Math.max(heard.peak, 1) / 32768);
  const rms = 10 * Math.log10(Math.max(heard.squares / (2 * heard.frames), 1e-12));
  const figures = `${seconds.toFixed(2)} s, peak ${peak.toFixed(1)} dBFS, rms ${rms.toFixed(1)} dBFS, ` +
                  `${heard.clipped} samples at full scale`;
  if (peak < -40 || heard.clipped > 0) {
    console.error(`smoke: ${run.name}: the worklet's sound is ${peak < -40 ? 'silent' : 'clipped'} (${figures})`);
    return 1;
  }
  console.log(`smoke: ${run.name}: the worklet played ${figures}`);
  return 0;
}

// The native screenshot's pixels, decoded by the same browser.
async function decodePng(page, png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = c.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return { width: c.width, height: c.height,
             pixels: Array.from(context.getImageData(0, 0, c.width, c.height).data) };
  }, png.toString('base64'));
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

function checkSoundFont(name, got, expected) {
  if (!expected || (got?.name === expected.name && got?.own === expected.own)) return 0;
  console.error(`smoke: ${name}: the page plays the SoundFont ${JSON.stringify(got)}, ` +
                `not ${JSON.stringify(expected)}`);
  return 1;
}

// A page of the player, loaded and not started, with what it says.
async function openPlayer(browser, address) {
  const page = await browser.newPage();
  await page.goto(`${address}index.html?autostart=0`);
  await page.waitForFunction(() => window.zeltan && window.zeltan.ready, { timeout: 60000 });
  const said = () => page.evaluate(() => ({ label: document.getElementById('soundfont').textContent,
                                            log: document.getElementById('log').textContent }));
  return { page, said };
}

// The user's SoundFont: a file that is not one is refused; one that is is
// kept, and the next page plays it (heard); back to the page's own, the
// next page plays the default again.
async function soundFontCases(browser, address) {
  const dir = join(work, 'soundfont');
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'NOTSF.SF2'), smokeSong());
  writeFileSync(join(dir, 'MINE.SF2'), readFileSync(join(pageDir, 'default.sf2')));
  let failures = 0;
  const pick = async (file, waitFor) => {
    const { page, said } = await openPlayer(browser, address);
    await (await page.$('#soundfont-file')).uploadFile(join(dir, file));
    await page.waitForFunction((text) => document.body.textContent.includes(text), { timeout: 10000 }, waitFor);
    const what = await said();
    await page.close();
    return what;
  };
  const refused = await pick('NOTSF.SF2', 'NOTSF.SF2: not a SoundFont 2 file');
  if (refused.label.includes('NOTSF')) {
    console.error(`smoke: soundfont: a file that is no SoundFont was taken: ${refused.label}`);
    failures++;
  }
  await pick('MINE.SF2', 'SoundFont: MINE.SF2');
  failures += await compare(browser, address, {
    ...kCases.find((c) => c.name === 'synth-heard'), name: 'soundfont-own', soundFont: { name: 'MINE.SF2', own: true },
  });
  const { page } = await openPlayer(browser, address);
  await page.click('#soundfont-default');
  await page.waitForFunction(() => document.getElementById('soundfont').textContent.includes('TimGM6mb'));
  await page.close();
  const again = await openPlayer(browser, address);
  failures += checkSoundFont('soundfont-default', await again.page.evaluate(() => window.zeltan.soundFont),
                             { name: 'TimGM6mb.sf2', own: false });
  if (!(await again.said()).label.includes('TimGM6mb.sf2')) {
    console.error('smoke: soundfont-default: the page does not show the SoundFont in use');
    failures++;
  }
  await again.page.close();
  if (!failures) console.log('smoke: soundfont: a non-SoundFont refused, the own one kept and played, the default back');
  return failures;
}

// Compares one case; returns how many of its checks failed.
async function compare(browser, address, run) {
  const web = await runWeb(browser, address, run);
  let failures = 0;
  if (run.listen) failures += checkHeard(run, web.heard, web.log);
  if (run.asleepAt && web.stateAt !== 'suspended') {
    console.error(`smoke: ${run.name}: the audio context is ${web.stateAt} after ${run.asleepAt} ms of silence`);
    failures++;
  } else if (run.asleepAt) {
    console.log(`smoke: ${run.name}: the audio context slept through the silence after ${run.asleepAt} ms`);
  }
  const kDefault = { name: 'TimGM6mb.sf2', own: false };
  failures += checkSoundFont(run.name, web.soundFont, run.soundFont ?? (run.program === 'zeltan' ? kDefault : null));
  if (run.webOnly) {
    await web.page.close();
    return failures;
  }
  const native = runNative(run);
  writeFileSync(join(work, run.name, 'web-trace.txt'), web.trace);
  const at = firstDifference(native.trace, web.trace);
  if (at >= 0) {
    const line = native.trace.subarray(0, at).toString().split('\n').length;
    console.error(`smoke: ${run.name}: the traces differ from line ${line} ` +
                  `(native ${native.trace.length} bytes, web ${web.trace.length})`);
    failures++;
  } else {
    console.log(`smoke: ${run.name}: trace byte-identical (${native.trace.length} bytes)`);
  }
  if (run.webSays && !web.log.includes(run.webSays)) {
    console.error(`smoke: ${run.name}: the page did not say "${run.webSays}":\n${web.log}`);
    failures++;
  }
  for (const name of run.downloads ?? []) {
    if (!web.downloads.includes(name)) {
      console.error(`smoke: ${run.name}: ${name} is not offered as a download (${web.downloads})`);
      failures++;
    }
  }
  const shot = await decodePng(web.page, native.shot);
  const px = firstDifference(shot.pixels, web.canvas.pixels);
  if (shot.width !== web.canvas.width || shot.height !== web.canvas.height || px >= 0) {
    const pixel = px >> 2;
    console.error(`smoke: ${run.name}: the canvas (${web.canvas.width}x${web.canvas.height}) differs from ` +
                  `the native screenshot (${shot.width}x${shot.height}) at x ${pixel % shot.width}, ` +
                  `y ${Math.floor(pixel / shot.width)}`);
    failures++;
  } else {
    console.log(`smoke: ${run.name}: canvas pixel-identical to the native screenshot (${shot.width}x${shot.height})`);
  }
  await web.page.screenshot({ path: join(work, run.name, 'page.png') });
  await web.page.close();
  return failures;
}

// A song that changes to program 1 and plays a note, on the MPU-401.
function programSong() {
  const events = [0x00, 0xc0, 0x00, 0x00, 0x90, 60, 0x64, 0x60, 0x80, 60, 0x00, 0x00, 0xff, 0x2f, 0x00];
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96];
  return Uint8Array.from([...header, 0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, events.length, ...events]);
}

// A map made on the instmap page (program 1 sends 41, every other itself)
// is kept by the browser and read by the player page (`3 1 5`: the map
// INST.DAT with the IRQ argument): the player sends
// program 41 (28 hex) for the song's program 1, as the native player does
// with the native instmap's map.
async function mapCase(browser, address) {
  let typed = '041';
  for (let i = 2; i <= 128; ++i) typed += String(i).padStart(3, '0');
  const editor = {
    name: 'map-instmap', program: 'instmap', page: 'instmap.html', args: [], files: {},
    script: `@1 type ${typed}\n+0.5 key F10\n`, settings: { clock: 'virtual', timeout: '30' }, status: 0,
  };
  const native = runNative(editor);
  const map = readFileSync(join(native.folder, 'INST.DAT'));
  const web = await runWeb(browser, address, editor);
  await web.page.close();
  const player = {
    name: 'map-zeltan', program: 'zeltan', page: 'index.html', args: ['3', '1', '5'],
    files: { 'PROGRAM.MID': programSong() }, nativeFiles: { 'INST.DAT': map },
    script: ['@1 key l', '+0.5 key s', '+0.5 key Enter', '@4 shot shot.png', ''].join('\n'),
    settings: { clock: 'virtual', midi_out: 'none', audio: 'none', timeout: '5' },
  };
  let failures = await compare(browser, address, player);
  // The same on a page that drew nothing while it ran: the player ends in
  // text mode, a frame the window does not show, and the canvas still ends
  // with the last picture.
  failures += await compare(browser, address, { ...player, name: 'map-zeltan-late', late: true });
  const trace = readFileSync(join(work, player.name, 'web-trace.txt'), 'utf8');
  if (!/ midi c0\n\d+ midi 28\n/.test(trace)) {
    console.error('smoke: map: the player page did not send program 41 for program 1');
    failures++;
  } else {
    console.log('smoke: map: the map saved on the instmap page changes the program the player page sends');
  }
  return failures;
}

// While the program runs, before it ends: the playlist it writes when the
// song is chosen (SONGS.LST) is in the browser's store, and the picture
// Print Screen makes (ZELTAN01.PNG) is offered as a download.
async function asItGoesCase(browser, address) {
  const { page: before } = await openPlayer(browser, address);
  await before.evaluate(() => new Promise((ok) => {
    const open = indexedDB.open('zeltan', 1);
    open.onsuccess = () => {
      const tx = open.result.transaction('kept-files', 'readwrite');
      tx.objectStore('kept-files').delete('SONGS.LST');
      tx.oncomplete = () => {
        open.result.close();
        ok();
      };
    };
  }));
  await before.close();
  const page = await browser.newPage();
  const query = new URLSearchParams({ autostart: '0', args: '1 1', script: '/script.txt', clock: 'real',
                                      midi_out: 'none', audio: 'none', timeout: '30' });
  await page.goto(`${address}index.html?${query}`);
  await page.waitForFunction(() => window.zeltan && window.zeltan.ready, { timeout: 60000 });
  await page.evaluate((song) => {
    window.zeltan.addFile('SMOKE.MID', new Uint8Array(song));
    window.zeltan.writeFile('/script.txt', new TextEncoder().encode(
      ['@0.5 key PrintScreen', '@1 key l', '+0.3 key s', '+0.3 key Enter', ''].join('\n')));
    window.zeltan.start();
  }, Array.from(smokeSong()));
  let state = null;
  for (let waited = 0; waited < 20000; waited += 100) {
    state = await page.evaluate(async () => ({
      ended: window.zeltan.exitStatus !== null, downloads: window.zeltan.downloads(),
      kept: await new Promise((ok, fail) => {
        const open = indexedDB.open('zeltan', 1);
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction('kept-files', 'readonly').objectStore('kept-files').get('SONGS.LST');
          get.onsuccess = () => {
            open.result.close();
            ok(get.result ? get.result.length : null);
          };
          get.onerror = () => fail(get.error);
        };
      }),
    }));
    if (state.ended || (state.downloads.includes('ZELTAN01.PNG') && state.kept)) break;
    await new Promise((done) => setTimeout(done, 100));
  }
  await page.close();
  if (state.ended || !state.downloads.includes('ZELTAN01.PNG') || !state.kept) {
    console.error(`smoke: as-it-goes: ${state.ended ? 'the run ended' : 'after 20 s'} with downloads ` +
                  `[${state.downloads}] and SONGS.LST ${state.kept ? 'kept' : 'not kept'}`);
    return 1;
  }
  console.log(`smoke: as-it-goes: while the run goes on, SONGS.LST kept (${state.kept} bytes) and ` +
              'ZELTAN01.PNG offered');
  return 0;
}

mkdirSync(work, { recursive: true });
const { server, address } = await servePage(pageDir);
// The browser too sees no display, desktop session or sound server of the
// machine's: a home and a runtime folder of the test's own (where the sound
// libraries leave their runtime files), and the PATH it was found by.
for (const folder of ['home', 'runtime']) {
  mkdirSync(join(work, folder), { recursive: true, mode: 0o700 });
}
const browser = await puppeteer.launch({
  executablePath: kChromium, headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
  env: { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: join(work, 'home'),
         XDG_RUNTIME_DIR: join(work, 'runtime'),
         ...(process.env.TMPDIR ? { TMPDIR: process.env.TMPDIR } : {}) },
});
let failures = 0;
try {
  failures += await asItGoesCase(browser, address);
  for (const run of kCases) failures += await compare(browser, address, run);
  failures += await soundFontCases(browser, address);
  failures += await mapCase(browser, address);
} finally {
  await browser.close();
  server.kill();
}
process.exit(failures ? 1 : 0);
