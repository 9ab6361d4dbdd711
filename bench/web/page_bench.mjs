// The page's size and start-up: the bytes a browser loads (index.html,
// page.js, nimbrel.js, nimbrel.wasm), raw and gzip-compressed, and the time
// from the start of the navigation until the title is fully drawn, in
// headless Chromium on a local static server, over several loads.
//   NIMBREL_WEB_DIR=build/web node bench/web/page_bench.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { drawLogScript, launch, serve, webDir } from '../../tests/web/support/page.mjs';

const files = ['index.html', 'page.js', 'nimbrel.js', 'nimbrel.wasm'];
const loads = 7;
const showWatchMs = 8000;

let raw = 0, gzipped = 0;
for (const file of files) {
  const bytes = readFileSync(join(webDir, file));
  raw += bytes.length;
  gzipped += gzipSync(bytes, { level: 9 }).length;
}

const server = await serve();
const browser = await launch();
const times = [];
let running = [0, 0];
try {
  for (let i = 0; i < loads; ++i) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 960 } });
    const page = await context.newPage();
    await page.addInitScript(drawLogScript, true);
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
      // The show's first seconds after Enter (card 1 and the fade-in): the
      // longest script task and the longest gap between animation frames.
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
      await page.waitForTimeout(showWatchMs);
      running = await page.evaluate(() => [window.longestTaskMs, window.longestFrameGapMs]);
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log('| measure | value |');
console.log('|---|---|');
console.log(`| page, script and module | ${(raw / 1024).toFixed(1)} KiB, ${(gzipped / 1024).toFixed(1)} KiB gzip -9 |`);
console.log(`| the first ${showWatchMs / 1000} s of the show: longest task over 50 ms, longest gap between frames | ${running[0] ? running[0].toFixed(0) + ' ms' : 'none'}, ${running[1].toFixed(0)} ms |`);
console.log(`| navigation start to the title drawn (median of ${loads}) | ${median.toFixed(0)} ms (${times[0].toFixed(0)} to ${times[times.length - 1].toFixed(0)}) |`);
