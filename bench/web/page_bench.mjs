// The page's size and start-up: the bytes a browser loads (index.html,
// page.js, nimbrel.js, nimbrel.wasm), raw and gzip-compressed, and the time
// from the start of the navigation until the title is fully drawn, in
// headless Chromium on a local static server, over several loads. Then the
// show from Enter to the credits: the longest share of a frame the show took
// (its running and drawing), the longest task of any kind over 50 ms, and the
// longest gap between animation frames.
//   NIMBREL_WEB_DIR=build/web node bench/web/page_bench.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { creditsDrawnAt, drawLogScript, launch, serve, webDir } from '../../tests/web/support/page.mjs';

const files = ['index.html', 'page.js', 'nimbrel.js', 'nimbrel.wasm'];
const loads = 7;

let raw = 0, gzipped = 0, gzipped9 = 0;
for (const file of files) {
  const bytes = readFileSync(join(webDir, file));
  raw += bytes.length;
  gzipped += gzipSync(bytes).length;
  gzipped9 += gzipSync(bytes, { level: 9 }).length;
}

const server = await serve();
const browser = await launch();
const times = [];
let running = [0, 0, 0];
try {
  for (let i = 0; i < loads; ++i) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 960 } });
    const page = await context.newPage();
    await page.addInitScript(drawLogScript(true));
    await page.goto(`${server.url}?time=12:00:00.00`);
    // The title is done when its screen has stood unchanged for half a second;
    // its time is that of the draw that completed it.
    const titleMs = await page.evaluate(() => new Promise((resolve) => {
      const check = () => {
        const draws = window.nimbrelDraws;
        const last = draws[draws.length - 1];
        if (last && performance.now() - last.at > 500) resolve(last.at);
        else setTimeout(check, 100);
      };
      check();
    }));
    times.push(titleMs);
    if (i === 0) {
      await page.evaluate(() => {
        window.longestTaskMs = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            window.longestTaskMs = Math.max(window.longestTaskMs, entry.duration);
          }
        }).observe({ type: 'longtask' });
        window.longestFrameGapMs = 0;
        let last = performance.now();
        const frame = (now) => {
          window.longestFrameGapMs = Math.max(window.longestFrameGapMs, now - last);
          last = now;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      await page.keyboard.press('Enter');
      await page.evaluate(() => { window.nimbrelLongestSliceMs = 0; });
      await page.waitForFunction(`(${creditsDrawnAt})() !== null`, null, { timeout: 120000, polling: 500 });
      running = await page.evaluate(() =>
        [window.nimbrelLongestSliceMs, window.longestTaskMs, window.longestFrameGapMs]);
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
// Rows of `make bench`'s table: figure, measured, against, goal.
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
console.log(`| page: ${files.join(', ')} | ${kib(raw)}, ${kib(gzipped)} gzip, ${kib(gzipped9)} gzip -9 |  |  |`);
console.log(`| page, Enter to the credits in headless Chromium: longest share of a frame the show took | ${running[0].toFixed(1)} ms | a frame at 60 Hz, 16.7 ms |  |`);
console.log(`| page, Enter to the credits: longest task over 50 ms, longest gap between frames | ${running[1] ? running[1].toFixed(0) + ' ms' : 'none'}, ${running[2].toFixed(0)} ms | a frame at 60 Hz, 16.7 ms |  |`);
console.log(`| page, time to the title drawn (median of ${loads} loads) | ${median.toFixed(0)} ms (${times[0].toFixed(0)} to ${times[times.length - 1].toFixed(0)}) | the navigation's start |  |`);
