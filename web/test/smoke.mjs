// The web build's smoke test: serves the page on 127.0.0.1, opens it in
// Debian's chromium (headless, through puppeteer-core), drops a generated
// song on it, plays it on FM through a script on the virtual clock, and
// compares the trace and the canvas with the native build's run of the same
// script: the trace byte for byte, the canvas pixel for pixel against the
// native screenshot.
//
// Usage: node smoke.mjs PAGE_DIR NATIVE_ZELTAN WORK_DIR
// Exits 0 when both agree; otherwise says what differs and exits 1.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';

const [pageArg, zeltanArg, workArg] = process.argv.slice(2);
if (!pageArg || !zeltanArg || !workArg) {
  console.error('usage: node smoke.mjs PAGE_DIR NATIVE_ZELTAN WORK_DIR');
  process.exit(2);
}
const pageDir = resolve(pageArg);
const nativeZeltan = resolve(zeltanArg);
const work = resolve(workArg);
const here = new URL('.', import.meta.url).pathname;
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

// L, S, Enter plays the songs folder; the shot is taken once the song has
// ended; the timeout ends the run with the panel at rest.
const kScript = ['@1 key l', '+0.5 key s', '+0.5 key Enter', '@6 shot smoke.png', ''].join('\n');
const kSettings = { clock: 'virtual', midi_out: 'none', audio: 'none', timeout: '7' };

function runNative() {
  const c = join(work, 'native');
  rmSync(c, { recursive: true, force: true });
  mkdirSync(join(c, 'songs'), { recursive: true });
  writeFileSync(join(c, 'songs', 'SMOKE.MID'), smokeSong());
  writeFileSync(join(c, 'script.txt'), kScript);
  const env = { ...process.env, ZELTAN_DISPLAY: 'none', ZELTAN_DRIVE_C: c,
                ZELTAN_SCRIPT: join(c, 'script.txt'), ZELTAN_TRACE: join(c, 'trace.txt') };
  for (const [k, v] of Object.entries(kSettings)) env['ZELTAN_' + k.toUpperCase()] = v;
  const run = spawnSync(nativeZeltan, ['1', '1'], { cwd: join(c, 'songs'), env, encoding: 'utf8' });
  if (run.status !== 124) throw new Error(`native run ended with ${run.status}: ${run.stderr}`);
  return { trace: readFileSync(join(c, 'trace.txt')), shot: readFileSync(join(c, 'songs', 'smoke.png')) };
}

function serve() {
  return new Promise((ok, fail) => {
    const server = spawn(process.execPath, [join(here, '..', 'serve.mjs'), pageDir, '0'],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (text) => {
      const m = /serving (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (m) ok({ server, address: m[1] });
    });
    server.on('exit', (code) => fail(new Error(`the server ended with ${code}`)));
  });
}

async function runWeb(address) {
  const browser = await puppeteer.launch({
    executablePath: kChromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const page = await browser.newPage();
    const said = [];
    page.on('console', (m) => said.push(m.text()));
    page.on('pageerror', (e) => said.push(String(e)));
    const query = new URLSearchParams({ autostart: '0', script: '/script.txt', trace: '/trace.txt',
                                        ...kSettings });
    await page.goto(`${address}index.html?${query}`);
    await page.waitForFunction(() => window.zeltan && window.zeltan.ready, { timeout: 60000 });
    // The song arrives as a dropped file does.
    const song = Array.from(smokeSong());
    await page.evaluate((bytes, script) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'SMOKE.MID'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
      window.zeltan.writeFile('/script.txt', new TextEncoder().encode(script));
    }, song, kScript);
    await page.waitForFunction(() => window.zeltan.files().includes('SMOKE.MID'), { timeout: 10000 });
    await page.evaluate(() => window.zeltan.start());
    await page.waitForFunction(() => window.zeltan.exitStatus !== null, { timeout: 120000 });
    const status = await page.evaluate(() => window.zeltan.exitStatus);
    if (status !== 124) throw new Error(`web run ended with ${status}:\n${said.join('\n')}`);
    const trace = Buffer.from(await page.evaluate(() => Array.from(window.zeltan.readFile('/trace.txt'))));
    const canvas = await page.evaluate(() => {
      const c = document.getElementById('screen');
      return { width: c.width, height: c.height,
               pixels: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) };
    });
    return { page, browser, trace, canvas };
  } catch (e) {
    await browser.close();
    throw e;
  }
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

mkdirSync(work, { recursive: true });
const native = runNative();
const { server, address } = await serve();
let failures = 0;
try {
  const web = await runWeb(address);
  try {
    writeFileSync(join(work, 'web-trace.txt'), web.trace);
    const at = firstDifference(native.trace, web.trace);
    if (at >= 0) {
      const line = native.trace.subarray(0, at).toString().split('\n').length;
      console.error(`smoke: the traces differ from line ${line} (native ${native.trace.length} bytes, web ${web.trace.length})`);
      failures++;
    } else {
      console.log(`smoke: trace byte-identical (${native.trace.length} bytes, ` +
                  `${native.trace.toString().split('\n').length - 1} lines)`);
    }
    const shot = await decodePng(web.page, native.shot);
    const px = firstDifference(shot.pixels, web.canvas.pixels);
    if (shot.width !== web.canvas.width || shot.height !== web.canvas.height || px >= 0) {
      const pixel = px >> 2;
      console.error(`smoke: the canvas (${web.canvas.width}x${web.canvas.height}) differs from the native ` +
                    `screenshot (${shot.width}x${shot.height}) at x ${pixel % shot.width}, y ${Math.floor(pixel / shot.width)}`);
      failures++;
    } else {
      console.log(`smoke: canvas pixel-identical to the native screenshot (${shot.width}x${shot.height})`);
    }
    await web.page.screenshot({ path: join(work, 'page.png') });
  } finally {
    await web.browser.close();
  }
} finally {
  server.kill();
}
process.exit(failures ? 1 : 0);
