// What the page's tests share: a plain static server, the machine's Chromium
// driven by playwright-core, the native recorder's pictures and report, and
// exact picture comparison with actual/expected/difference images on failure.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { delimiter, extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

export const webDir = required('NIMBREL_WEB_DIR');
// The page is served from a sub-path, as on a shared static host.
export const subPath = '/demos/nimbrel/';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves webDir, or the folder given to setFolder, at subPath on 127.0.0.1
// with nothing but a content type.
export async function serve() {
  let folder = webDir;
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let file = null;
    if (path.startsWith(subPath)) {
      const relative = normalize(path.slice(subPath.length) || 'index.html');
      if (!relative.startsWith('..')) file = join(folder, relative);
    }
    try {
      if (!file || !statSync(file).isFile()) throw new Error('no such file');
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}${subPath}`;
  return {
    url,
    setFolder: (dir) => { folder = dir; },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (or set CHROMIUM)');
}

const sandboxArgs = () => (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []);

// Headless Chromium; its sandbox needs a user other than root.
export function launch() {
  return chromium.launch({ executablePath: chromiumPath(), args: sandboxArgs() });
}

// Headless Chromium with a profile of its own in userDataDir, as a user's
// browser: what a page may install, it installs only here (a context of
// launch() is off the record).
export function launchWithProfile(userDataDir, options) {
  return chromium.launchPersistentContext(userDataDir,
    { executablePath: chromiumPath(), args: sandboxArgs(), ...options });
}

// Records every draw of the page's picture, before the page's own scripts run:
// the time, the animation frame it falls in (the callbacks of one frame share
// its timestamp), the mode picture's size and, for the text screens unless
// `withoutHashes`, a hash of it. nimbrelLongestSliceMs is the longest stretch
// of script from the start of a frame's callback to the show's next wait, for
// a frame or a timer: the show's share of a frame, its drawing included;
// nimbrelLongestFrameGapMs the longest time between two frames where the
// second was asked for in the first (the page's own frames, back to back,
// with no frames asked for here). A wait for a key ends no slice: the spans
// measured end before one.
function drawLog(screenHash, withoutHashes) {
  const log = [];
  window.nimbrelDraws = log;
  window.nimbrelLongestSliceMs = 0;
  window.nimbrelLongestFrameGapMs = 0;
  let frameAt, frameStartMs;
  const endSlice = () => {
    if (frameStartMs === undefined) return;
    window.nimbrelLongestSliceMs = Math.max(window.nimbrelLongestSliceMs, performance.now() - frameStartMs);
    frameStartMs = undefined;
  };
  const setTimer = window.setTimeout.bind(window);
  window.setTimeout = (...args) => {
    endSlice();
    return setTimer(...args);
  };
  const requestFrame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    const askedIn = frameStartMs === undefined ? undefined : frameAt;
    endSlice();
    return requestFrame((timestamp) => {
      if (askedIn !== undefined) {
        window.nimbrelLongestFrameGapMs = Math.max(window.nimbrelLongestFrameGapMs, timestamp - askedIn);
      }
      frameAt = timestamp;
      frameStartMs = performance.now();
      callback(timestamp);
    });
  };
  window.addEventListener('keydown', (event) => {
    if (event.code === 'Enter') log.push({ enterAt: performance.now() });
  }, { capture: true });
  const putImageData = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    const hash = image.width === 640 && !withoutHashes ? screenHash(image.data, 4) : 0;
    log.push({ at: performance.now(), frame: frameAt, width: image.width, height: image.height, hash });
    return putImageData.call(this, image, ...rest);
  };
}

// The draw log's hash of a text screen: its pixels' red values in order, from
// `bytesPerPixel` bytes a pixel (4 in the page, 3 in a picture of rgbOf).
export function screenHash(data, bytesPerPixel) {
  let hash = 0;
  for (let i = 0; i < data.length; i += bytesPerPixel) hash = (Math.imul(hash, 31) + data[i]) | 0;
  return hash;
}

// The draw log as a script for page.addInitScript.
export const drawLogScript = (withoutHashes = false) =>
  ({ content: `(${drawLog})(${screenHash}, ${withoutHashes});` });

// In the page (evaluated there, after drawLogScript): when the credits were
// first drawn, or null. The credits are the text screen after the fifth
// effect: the draws, taken in runs of one size, are the title and card 1, then
// an effect and a card five times over, the last of them the credits.
export function creditsDrawnAt() {
  const draws = window.nimbrelDraws.filter((entry) => entry.width !== undefined);
  let runs = 0;
  for (let i = 0; i < draws.length; ++i) {
    if (i > 0 && draws[i].width === draws[i - 1].width) continue;
    if (++runs === 11) return draws[i].at;
  }
  return null;
}

// The recorder's pictures and report for a time of day.
export function record(time) {
  const dir = mkdtempSync(join(tmpdir(), 'nimbrel-page-'));
  const report = execFileSync(required('NIMBREL_RECORD'), ['--time', time, '--out', dir, '--report'], { encoding: 'utf8' });
  const scenes = new Map();
  for (const line of report.trim().split('\n')) {
    const [name, start, length] = line.split(' ');
    scenes.set(name, { startS: Number(start), lengthS: Number(length) });
  }
  const pictures = new Map();
  for (const name of scenes.keys()) pictures.set(name, rgbOf(readFileSync(join(dir, `${name}.png`))));
  rmSync(dir, { recursive: true });
  return { scenes, pictures };
}

// The show's texts as the show's source holds them (show/texts.h), read here
// apart from the program: each table of rows by its name, and each single
// line (closingLine) as one row.
export function showTexts() {
  const source = readFileSync(new URL('../../../show/texts.h', import.meta.url), 'utf8');
  const literals = (text) => [...text.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((match) => JSON.parse(`"${match[1]}"`));
  const texts = new Map();
  for (const [, name, rows] of source.matchAll(/std::array<std::string_view, \d+> (\w+) = \{([^}]*)\};/g)) {
    texts.set(name, literals(rows));
  }
  for (const [, name, line] of source.matchAll(/std::string_view (\w+) = ("(?:[^"\\]|\\.)*");/g)) {
    texts.set(name, literals(line));
  }
  return texts;
}

// axe-core's accessibility check in the page: its violations, by rule.
export async function axeViolations(page) {
  await page.addScriptTag({ path: fileURLToPath(new URL('../node_modules/axe-core/axe.min.js', import.meta.url)) });
  const violations = await page.evaluate(async () => (await window.axe.run()).violations);
  return violations.map((violation) => `${violation.id}: ${violation.help} (${violation.nodes.map((node) => node.target).join(', ')})`);
}

// What a screen reader is given: the picture's label and the live region's text.
export const screenDescription = (page) => page.evaluate(() => ({
  shows: document.getElementById('picture').getAttribute('aria-label'),
  text: document.getElementById('screen-text').textContent,
}));

// A PNG as 8-bit RGB pixels.
export function rgbOf(png) {
  const size = execFileSync('identify', ['-format', '%w %h', 'png:-'], { input: png, encoding: 'utf8' });
  const [width, height] = size.split(' ').map(Number);
  const data = execFileSync('convert', ['png:-', '-depth', '8', 'rgb:-'], { input: png, maxBuffer: 1 << 26 });
  return { width, height, data };
}

// Every pixel a factorX x factorY block.
export function enlarged(picture, factorX, factorY = factorX) {
  const width = picture.width * factorX, height = picture.height * factorY;
  const data = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = ((Math.floor(y / factorY) * picture.width) + Math.floor(x / factorX)) * 3;
      picture.data.copy(data, (y * width + x) * 3, from, from + 3);
    }
  }
  return { width, height, data };
}

function differences(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    return { count: Infinity, first: `size ${actual.width}x${actual.height}, not ${expected.width}x${expected.height}` };
  }
  let count = 0, first = '';
  for (let i = 0; i < actual.data.length; i += 3) {
    if (actual.data[i] !== expected.data[i] || actual.data[i + 1] !== expected.data[i + 1] ||
        actual.data[i + 2] !== expected.data[i + 2]) {
      if (count++ === 0) {
        const pixel = i / 3;
        first = `first at (${pixel % actual.width}, ${Math.floor(pixel / actual.width)}): ` +
          `${[...actual.data.subarray(i, i + 3)]} instead of ${[...expected.data.subarray(i, i + 3)]}`;
      }
    }
  }
  return { count, first };
}

function writeRgb(path, picture) {
  execFileSync('convert', ['-size', `${picture.width}x${picture.height}`, '-depth', '8', 'rgb:-', path],
    { input: picture.data });
}

// Null when the pictures are the same; otherwise a description, with the
// actual, expected and difference images written to test-pictures/.
export function pictureDifference(actual, expected, name) {
  const { count, first } = differences(actual, expected);
  if (count === 0) return null;
  const dir = join(process.cwd(), 'test-pictures');
  mkdirSync(dir, { recursive: true });
  const actualPath = join(dir, `${name}-actual.png`), expectedPath = join(dir, `${name}-expected.png`);
  writeRgb(actualPath, actual);
  writeRgb(expectedPath, expected);
  if (count !== Infinity) {
    try {
      execFileSync('compare', [actualPath, expectedPath, join(dir, `${name}-difference.png`)]);
    } catch {}  // compare's status is 1 when the images differ
  }
  return `${name}: ${count} pixels differ, ${first}; images in ${dir}`;
}

// Screenshots until the page shows `expected` or `timeoutMs` has passed; the
// difference, or null.
export async function waitForPicture(page, expected, name, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const actual = rgbOf(await page.screenshot());
    if (differences(actual, expected).count === 0) return null;
    if (Date.now() > end) return pictureDifference(actual, expected, name);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

