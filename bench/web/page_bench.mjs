// The page's size and start-up: the bytes a browser loads to show the title
// (index.html, page.js and its modules, nimbrel.js, nimbrel_wasm.js, each named
// by its content),
// and those of the whole folder with the app's own (the manifest, its icons,
// the service worker), raw and gzip-compressed; and the time
// from the start of the navigation until the title is fully drawn, in
// headless Chromium on a local static server, over several loads. Then, on
// the first load, the page's own callbacks (animation frames and timers), how
// many a second and their share of a core, over 2 s at the title and 2 s of
// card 1; and the show from card 1 to the credits: the longest share of a
// frame the show took (its running and drawing), the longest task of any kind
// over 50 ms, the longest gap between the show's animation frames, and the
// CPU time of Chromium's renderer and GPU processes over the show's wall time
// (from /proc, every process of the browser whose --type= is one of the two).
// Beside it, what Chromium itself costs at the same size: a page of one
// canvas like the show's, still, with an animation frame asked for every
// frame and nothing drawn, and with one pixel drawn a frame; and the show
// with its drawing left out (putImageData made to do nothing).
//   NIMBREL_WEB_DIR=build/web node bench/web/page_bench.mjs
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { creditsDrawnAt, drawLogScript, launch, serve, webDir } from '../../tests/web/support/page.mjs';

const allFiles = readdirSync(webDir).sort();
const pageFiles = allFiles.filter((file) => file === 'index.html' || /\.[0-9a-f]{16}\.(js|wasm)$/.test(file));
const loads = 7;
const stillMs = 2000;

// In the page, before its own scripts: every animation-frame and timer
// callback counted, and the time they take.
function pageTasks() {
  const tasks = { frames: 0, timers: 0, busyMs: 0 };
  window.nimbrelTasks = tasks;
  const wrap = (name, kind) => {
    const original = window[name].bind(window);
    window[name] = (callback, ...rest) => original((...args) => {
      const startMs = performance.now();
      tasks[kind] += 1;
      try {
        if (typeof callback === 'function') callback(...args);
      } finally {
        tasks.busyMs += performance.now() - startMs;
      }
    }, ...rest);
  };
  wrap('requestAnimationFrame', 'frames');
  wrap('setTimeout', 'timers');
  wrap('setInterval', 'timers');
}

// The page's own callbacks while it stands still for stillMs; the bench's
// wait is Playwright's, outside the page.
async function standStill(page) {
  await page.evaluate(() => { Object.assign(window.nimbrelTasks, { frames: 0, timers: 0, busyMs: 0 }); });
  await page.waitForTimeout(stillMs);
  return page.evaluate(() => ({ ...window.nimbrelTasks }));
}

// The CPU seconds so far of the browser's renderer and GPU processes: the
// descendants of `rootPid` (this process, which started the browser) by their --type=.
function processSeconds(rootPid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(name), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {}  // gone meanwhile
  }
  const seconds = { renderer: 0, gpu: 0 };
  const ticksPerSecond = 100;  // USER_HZ on Linux
  const visit = (pid) => {
    for (const child of children.get(pid) ?? []) {
      let type = '';
      try {
        type = readFileSync(`/proc/${child.pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/)?.[1] ?? '';
      } catch {}
      if (type === 'renderer') seconds.renderer += child.ticks / ticksPerSecond;
      if (type === 'gpu-process') seconds.gpu += child.ticks / ticksPerSecond;
      visit(child.pid);
    }
  };
  visit(rootPid);
  return seconds;
}

// Renderer and GPU processes' share of a core while `span` runs.
async function cpuOver(span) {
  const start = processSeconds(process.pid), startMs = Date.now();
  await span();
  const end = processSeconds(process.pid), wallS = (Date.now() - startMs) / 1000;
  return { wallS, renderer: (end.renderer - start.renderer) / wallS, gpu: (end.gpu - start.gpu) / wallS };
}

// A page of one canvas of mode 13h's at 1280x960, 320x960 enlarged four
// times across as the show's: still, or every animation frame either nothing
// drawn or one pixel.
function canvasPage(perFrame) {
  return `<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
canvas { position: absolute; width: 1280px; height: 960px; image-rendering: pixelated; }
</style></head><body><canvas width="320" height="960"></canvas><script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
const pixel = new ImageData(1, 1);
let frames = 0;
const frame = () => {
  if (${perFrame === 'pixel'}) {
    pixel.data.fill(frames++ % 2 * 255);
    context.putImageData(pixel, 0, 0);
  }
  requestAnimationFrame(frame);
};
if (${perFrame !== 'still'}) requestAnimationFrame(frame);
</script></body></html>`;
}
const floorMs = 10000;

// The show from card 1 until the credits are drawn; `prepare` runs in the
// page before its scripts.
async function wholeShow(context, prepare = null) {
  const page = await context.newPage();
  if (prepare) await page.addInitScript(prepare);
  await page.addInitScript(drawLogScript(true));
  await page.goto(`${server.url}?time=12:00:00.00`);
  await page.waitForFunction(() => window.nimbrelDraws.length > 0);
  await page.keyboard.press('Enter');
  await page.waitForTimeout(500);  // card 1 printed
  return page;
}
const untilCredits = (page) => () =>
  page.waitForFunction(`(${creditsDrawnAt})() !== null`, null, { timeout: 120000, polling: 500 });

function sizes(files) {
  let raw = 0, gzipped = 0, gzipped9 = 0;
  for (const file of files) {
    const bytes = readFileSync(join(webDir, file));
    raw += bytes.length;
    gzipped += gzipSync(bytes).length;
    gzipped9 += gzipSync(bytes, { level: 9 }).length;
  }
  return { raw, gzipped, gzipped9 };
}

const server = await serve();
const browser = await launch();
const times = [];
let running = [0, 0, 0];
let cpu = null;
const still = {}, floor = {};
try {
  for (let i = 0; i < loads; ++i) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 960 } });
    const page = await context.newPage();
    await page.addInitScript(drawLogScript(true));
    await page.addInitScript(pageTasks);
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
      // Past the pointer's idle timer, 2 s after the start, which hides it.
      await page.waitForTimeout(1500);
      still.title = await standStill(page);
      await page.keyboard.press('Enter');
      await page.waitForTimeout(500);  // card 1 printed
      still.card = await standStill(page);
      // No frames asked for here: they would cost the renderer as much as
      // the show's own, also while it rests on a card.
      await page.evaluate(() => {
        window.longestTaskMs = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            window.longestTaskMs = Math.max(window.longestTaskMs, entry.duration);
          }
        }).observe({ type: 'longtask' });
        window.nimbrelLongestSliceMs = 0;
        window.nimbrelLongestFrameGapMs = 0;
      });
      cpu = await cpuOver(untilCredits(page));
      running = await page.evaluate(() =>
        [window.nimbrelLongestSliceMs, window.longestTaskMs, window.nimbrelLongestFrameGapMs]);
    }
    await context.close();
  }
  for (const perFrame of ['still', 'frame', 'pixel']) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 960 } });
    const page = await context.newPage();
    await page.setContent(canvasPage(perFrame));
    await page.waitForTimeout(500);
    floor[perFrame] = await cpuOver(() => page.waitForTimeout(floorMs));
    await context.close();
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 960 } });
  const page = await wholeShow(context, () => {
    CanvasRenderingContext2D.prototype.putImageData = () => {};
  });
  floor.undrawn = await cpuOver(untilCredits(page));
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
// Rows of `make bench`'s table: figure, measured, against, goal.
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const said = ({ raw, gzipped, gzipped9 }) => `${kib(raw)}, ${kib(gzipped)} gzip, ${kib(gzipped9)} gzip -9`;
const named = (files) => files.map((file) => file.replace(/\.[0-9a-f]{16}\./, '.')).join(', ');
console.log(`| page, to the title: ${named(pageFiles)} | ${said(sizes(pageFiles))} |  |  |`);
console.log(`| page, the whole folder: ${named(allFiles)} | ${said(sizes(allFiles))} | | at most 64 KiB gzip |`);
for (const [where, tasks] of [['at the title', still.title], ['in card 1', still.card]]) {
  const seconds = stillMs / 1000;
  console.log(`| page ${where}, headless Chromium | ${((tasks.frames + tasks.timers) / seconds).toFixed(1)} wake-ups/s (${tasks.frames} animation frames, ${tasks.timers} timers), ${(tasks.busyMs / stillMs * 100).toFixed(3)} % of a core | the page's own callbacks over ${seconds} s | no animation frame and no task of its own |`);
}
console.log(`| page, card 1 to the credits in headless Chromium: longest share of a frame the show took | ${running[0].toFixed(1)} ms | a frame at 60 Hz, 16.7 ms |  |`);
console.log(`| page, card 1 to the credits: longest task over 50 ms, longest gap between the show's frames | ${running[1] ? running[1].toFixed(0) + ' ms' : 'none'}, ${running[2].toFixed(0)} ms | a frame at 60 Hz, 16.7 ms |  |`);
const load = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
const shares = ({ renderer, gpu }) => `renderer ${renderer.toFixed(3)} + GPU process ${gpu.toFixed(3)} = ${(renderer + gpu).toFixed(3)} of a core`;
console.log(`| page, card 1 to the credits at 1280x960 in headless Chromium | ${shares(cpu)} | the show's wall time, ${cpu.wallS.toFixed(1)} s (load average ${load}) | at most 0.10 |`);
console.log(`| the same show with its drawing left out | ${shares(floor.undrawn)} | the show's wall time, ${floor.undrawn.wallS.toFixed(1)} s |  |`);
for (const [perFrame, what] of [['still', 'still'], ['frame', 'an animation frame asked for every frame, nothing drawn'], ['pixel', 'one pixel drawn every animation frame']]) {
  console.log(`| a page of one 320x960 canvas at 1280x960 in headless Chromium, ${what} | ${shares(floor[perFrame])} | ${floor[perFrame].wallS.toFixed(1)} s |  |`);
}
console.log(`| page, time to the title drawn (median of ${loads} loads) | ${median.toFixed(0)} ms (${times[0].toFixed(0)} to ${times[times.length - 1].toFixed(0)}) | the navigation's start |  |`);
