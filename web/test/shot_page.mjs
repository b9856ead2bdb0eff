// Takes the README's picture of the page: the player in headless chromium,
// a song dropped on it and playing on FM in real time.
// Usage: node shot_page.mjs PAGE_DIR SONG.MID OUT.png
import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { servePage } from './serve_page.mjs';

const [pageDir, songPath, out] = process.argv.slice(2).map((a) => resolve(a));
const { server, address } = await servePage(pageDir);
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
                                         headless: true, args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 760 });
  await page.goto(`${address}index.html`);
  await page.waitForFunction(() => window.zeltan && window.zeltan.started, { timeout: 60000 });
  const bytes = Array.from(readFileSync(songPath));
  await page.evaluate((name, bytes) => window.zeltan.addFile(name, new Uint8Array(bytes)),
                      basename(songPath).toUpperCase(), bytes);
  await page.click('#screen');
  for (const key of ['l', 's', 'Enter']) {
    await new Promise((r) => setTimeout(r, 1500));
    await page.keyboard.press(key === 'l' ? 'KeyL' : key === 's' ? 'KeyS' : key);
  }
  await new Promise((r) => setTimeout(r, 6000));
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.kill();
}
