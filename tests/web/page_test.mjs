// The page in headless Chromium, served from a sub-path by a plain static
// server: the title's picture, what the page loads and a resize, a 4K
// screen, Enter, card 1's length and the draws while it stands, a stall, the
// keys left to the browser, fullscreen and the pointer, a phone's taps, a bad
// ?time= and a second run asked for by script. The whole show is
// whole_show_test.mjs.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { drawLogScript, enlarged, launch, pictureDifference, record, rgbOf, screenHash, serve, waitForPicture } from './support/page.mjs';

const time = '12:00:00.00';
let server, browser, recorded;

before(async () => {
  recorded = record(time);
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// `prepare(context, page)` runs before the page is loaded.
async function open(options, query = `?time=${time}`, initScript = null, prepare = async () => {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const consoleLines = [], requests = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => consoleLines.push(`page error: ${error.message}`));
  await page.addInitScript(drawLogScript());
  if (initScript) await page.addInitScript(initScript);
  await prepare(context, page);
  await page.goto(server.url + query);
  return { page, context, consoleLines, requests };
}

// A picture of RGBA pixels from the page as one of rgbOf's.
function rgbOfRgba({ width, height, data }) {
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    for (let channel = 0; channel < 3; ++channel) rgb[i * 3 + channel] = data[i * 4 + channel];
  }
  return { width, height, data: rgb };
}

const titleTwice = () => enlarged(recorded.pictures.get('01-title'), 2);
// Card 1 stands for its delay, 600000 steps of 5 us of the period machine.
const cardOneS = 3.0;

test('at 1280x960 device pixels the title is the recorder\'s enlarged twice', async () => {
  const { page, context, consoleLines, requests } = await open({ viewport: { width: 1280, height: 960 } });
  assert.equal(await waitForPicture(page, titleTwice(), 'title-1280x960'), null);
  assert.deepEqual(consoleLines, []);
  assert.equal(await page.locator('#hint').isVisible(), false, 'a tap\'s hint without a touch screen');
  // Everything from the page's own folder, nothing from the site's root or elsewhere.
  assert.deepEqual(requests.filter((url) => !url.startsWith(server.url)), []);
  assert.deepEqual(await page.evaluate(() => [window.crossOriginIsolated, typeof SharedArrayBuffer]),
    [false, 'undefined']);
  // A smaller window while the show waits: the title is drawn again to fit.
  await page.setViewportSize({ width: 640, height: 480 });
  assert.equal(await waitForPicture(page, enlarged(recorded.pictures.get('01-title'), 1), 'title-resized'), null);
  await context.close();
});

// A screenshot taken at the load event (as firefox --screenshot takes its
// own) shows the title: the canvas holds it by then, on a slow machine too
// (the CPU throttled to a sixth).
test('at the load event the canvas already holds the title', async (t) => {
  for (const [name, slowdown] of [['at full speed', 1], ['six times slower', 6]]) {
    await t.test(name, async () => {
      const { page, context } = await open({ viewport: { width: 1280, height: 960 } }, `?time=${time}`, () => {
        window.addEventListener('load', () => {
          const canvas = document.getElementById('picture');
          const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
          window.nimbrelAtLoad = { width: canvas.width, height: canvas.height, data: Array.from(data) };
        });
      }, async (context, page) => {
        const session = await context.newCDPSession(page);
        await session.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
      });
      await page.waitForFunction(() => window.nimbrelAtLoad !== undefined, null, { timeout: 30000 });
      const atLoad = rgbOfRgba(await page.evaluate(() => window.nimbrelAtLoad));
      assert.equal(pictureDifference(atLoad, recorded.pictures.get('01-title'), `title-at-load-${slowdown}`), null);
      await context.close();
    });
  }
});

test('at devicePixelRatio 2 in 640x480 the title is the same picture', async () => {
  const { page, context } = await open({ viewport: { width: 640, height: 480 }, deviceScaleFactor: 2 });
  assert.equal(await waitForPicture(page, titleTwice(), 'title-dpr2'), null);
  await context.close();
});

// A 4K screen at devicePixelRatio 2: the canvas of the title is 2880x2160
// device pixels, 24 MiB, past the program's first 16 MiB of memory.
test('on a 4K screen the title and then the fade-in are drawn', async () => {
  const { page, context, consoleLines } = await open({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 2 });
  await page.waitForFunction(() => window.nimbrelDraws.some((draw) => draw.width === 2880 && draw.height === 2160),
    null, { timeout: 15000 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.nimbrelDraws.some((draw) => draw.width === 320 && draw.height === 2160),
    null, { timeout: 15000 });
  assert.deepEqual(consoleLines, []);
  await context.close();
});

// Presses Enter on the title and, `duringCard` milliseconds into card 1, runs
// `stall`; card 1's length in seconds of page time, and the draws.
async function cardOne(page, duringCard = 0, stall = async () => {}) {
  await page.keyboard.press('Enter');
  const afterEnter = () => {
    const draws = window.nimbrelDraws;
    const enterAt = draws.find((entry) => entry.enterAt !== undefined).enterAt;
    return draws.filter((draw) => draw.width !== undefined && draw.at > enterAt);
  };
  await page.waitForFunction(`(${afterEnter})().length > 0`, null, { timeout: 5000 });
  await page.waitForTimeout(duringCard);
  await stall();
  await page.waitForFunction(`(${afterEnter})().some((draw) => draw.width === 320)`, null, { timeout: 15000 });
  const draws = await page.evaluate(afterEnter);
  const cardEnd = draws.find((draw) => draw.width === 320);
  return { lengthS: (cardEnd.at - draws[0].at) / 1000, draws };
}

test('Enter starts the show and card 1 lasts 3.0 s of page time, drawn when it changes', async () => {
  const { page, context } = await open({ viewport: { width: 1280, height: 960 } });
  assert.equal(await waitForPicture(page, titleTwice(), 'title-before-enter'), null);
  // The title stands still while the show waits for Enter, and so does the picture.
  const drawsOfTitle = await page.evaluate(() => window.nimbrelDraws.length);
  await page.waitForTimeout(1000);
  assert.equal(await page.evaluate(() => window.nimbrelDraws.length), drawsOfTitle);

  const { lengthS, draws } = await cardOne(page);
  assert.ok(Math.abs(lengthS - cardOneS) <= 0.05 * cardOneS,
    `card 1 lasted ${lengthS.toFixed(3)} s, not ${cardOneS} s`);
  // Card 1 is printed and then stands: a few draws.
  const cardDraws = draws.filter((draw) => draw.width === 640);
  assert.ok(cardDraws.length <= 5, `card 1 was drawn ${cardDraws.length} times`);
  // The fade-in changes the picture all the time: a draw a frame, never two.
  await page.waitForTimeout(1000);
  const frames = await page.evaluate(() =>
    window.nimbrelDraws.filter((draw) => draw.width === 320).map((draw) => draw.frame));
  assert.ok(frames.length >= 10, `the fade-in's first second had ${frames.length} draws`);
  assert.equal(new Set(frames).size, frames.length, 'two draws in one animation frame');
  await context.close();
});

// The show sleeps through a card's delay on one timer: a stall of the page
// within it is made up by the sleep, and the card lasts its own length.
test('a stall within a card\'s delay costs the card no time', async () => {
  const { page, context } = await open({ viewport: { width: 640, height: 480 } });
  assert.equal(await waitForPicture(page, enlarged(recorded.pictures.get('01-title'), 1), 'title-before-stall'), null);
  const stallS = 1.5;
  const { lengthS } = await cardOne(page, 500, () => page.evaluate((ms) => {
    for (const end = performance.now() + ms; performance.now() < end;) {}
  }, stallS * 1000));
  assert.ok(Math.abs(lengthS - cardOneS) <= 0.05 * cardOneS,
    `card 1 with a ${stallS} s stall lasted ${lengthS.toFixed(3)} s, not about ${cardOneS} s`);
  await context.close();
});

test('the browser keeps its own shortcuts; the show takes its keys', async () => {
  const { page, context } = await open({ viewport: { width: 640, height: 480 } });
  await page.waitForFunction(() => window.nimbrelDraws.length > 0);
  // Whether the page's handler cancels each key press (true: the show took it).
  const taken = await page.evaluate(() => [
    ['KeyW', 'w', { ctrlKey: true }], ['F5', 'F5', {}], ['F11', 'F11', {}], ['KeyR', 'r', { ctrlKey: true }],
    ['KeyD', 'd', { altKey: true }], ['KeyL', 'l', { metaKey: true }], ['Tab', 'Tab', {}], ['KeyA', 'a', {}],
    ['Space', ' ', {}], ['ArrowUp', 'ArrowUp', {}],
  ].map(([code, key, modifiers]) => {
    const event = new KeyboardEvent('keydown', { code, key, ...modifiers, bubbles: true, cancelable: true });
    return [code, !document.body.dispatchEvent(event)];
  }));
  assert.deepEqual(Object.fromEntries(taken), {
    KeyW: false, F5: false, F11: false, KeyR: false, KeyD: false, KeyL: false,
    Tab: true, KeyA: true, Space: true, ArrowUp: true,
  });
  await context.close();
});

test('Alt+Enter and a double click toggle fullscreen; the pointer hides when still', async () => {
  const { page, context } = await open({ viewport: { width: 640, height: 480 } });
  await page.waitForFunction(() => window.nimbrelDraws.length > 0);
  const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);
  const cursor = () => page.evaluate(() => getComputedStyle(document.getElementById('picture')).cursor);
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 2000 });
  await page.mouse.dblclick(320, 240);
  await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 2000 });
  assert.equal(await fullscreen(), false);
  await page.mouse.dblclick(320, 240);
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 2000 });

  await page.mouse.move(300, 200);
  assert.notEqual(await cursor(), 'none');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('picture')).cursor === 'none',
    null, { timeout: 4000 });
  await page.mouse.move(310, 210);
  assert.notEqual(await cursor(), 'none');
  await context.close();
});

// In the page, after the draw log: animation frames held back once
// nimbrelHeld is an array (the show then stands where it is), and a copy of
// the last picture put into the canvas, every row of it.
function holdFrames() {
  window.nimbrelHeld = null;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    if (!window.nimbrelHeld) return request(callback);
    window.nimbrelHeld.push(callback);
    return 0;
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    window.nimbrelLastPicture = { width: image.width, height: image.height, data: image.data.slice() };
    return put.call(this, image, ...rest);
  };
}

// The grey fade-in changes every row of the picture from one frame to the
// next: the page puts only the rows that changed into its canvas, and once
// the frames stop it shows the whole of the last picture. At 1600x1200 the
// browser enlarges the canvas five by six; at 1280x960 four across, and the
// program draws the 960 rows.
test('mid-effect the page shows every row of the last picture, exactly', async (t) => {
  const cases = [
    ['1600x1200', { width: 1600, height: 1200 }, [5, 6]],
    ['1280x960', { width: 1280, height: 960 }, [4, 1]],
  ];
  for (const [name, viewport, [factorX, factorY]] of cases) {
    await t.test(name, async () => {
      const { page, context } = await open({ viewport }, `?time=${time}`, holdFrames);
      await page.waitForFunction(() => window.nimbrelDraws.length > 0);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.nimbrelDraws.filter((draw) => draw.width === 320).length >= 20,
        null, { timeout: 15000 });
      await page.evaluate(() => { window.nimbrelHeld = []; });
      // Until no draw has come for half a second.
      await page.waitForFunction(() => {
        const last = window.nimbrelDraws.at(-1);
        return performance.now() - last.at > 500;
      }, null, { timeout: 10000, polling: 100 });
      const picture = rgbOfRgba(await page.evaluate(() => {
        const { width, height, data } = window.nimbrelLastPicture;
        return { width, height, data: Array.from(data) };
      }));
      assert.equal(pictureDifference(rgbOf(await page.screenshot()), enlarged(picture, factorX, factorY),
        `mid-effect-${name}`), null);
      await context.close();
    });
  }
});

// A phone's touches, from the browser's input like a finger's: `taps` taps
// at (x, y) in CSS pixels, sent at once.
async function tap(context, page, x, y, taps = 1) {
  const session = await context.newCDPSession(page);
  const touch = (type) => session.send('Input.dispatchTouchEvent',
    { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  const events = [];
  for (let i = 0; i < taps; ++i) events.push(touch('touchStart'), touch('touchEnd'));
  await Promise.all(events);
}

// The hashes of the text screens drawn so far, once each in order.
const textScreensDrawn = (page) => page.evaluate(() => [...new Set(
  window.nimbrelDraws.filter((draw) => draw.width === 640).map((draw) => draw.hash))]);

test('on a phone a double tap toggles fullscreen and types nothing; a tap goes on', async () => {
  // 640 device pixels across: the text screens' canvas holds their own pixels,
  // which the draw log's hashes are made from.
  const phone = { viewport: { width: 320, height: 568 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
  const { page, context, consoleLines } = await open(phone, `?time=${time}`, () => {
    window.nimbrelOrientationLocks = [];
    screen.orientation.lock = (orientation) => {
      window.nimbrelOrientationLocks.push(orientation);
      return Promise.reject(new DOMException('not here', 'NotSupportedError'));
    };
  });
  const title = screenHash(recorded.pictures.get('01-title').data, 3);
  await page.waitForFunction((title) => window.nimbrelDraws.some((draw) => draw.hash === title), title,
    { timeout: 5000 });
  const titleDrawn = await textScreensDrawn(page);
  assert.equal(titleDrawn.at(-1), title);

  // The hint stands below the picture, not over it.
  const hint = page.locator('#hint');
  assert.equal(await hint.isVisible(), true);
  assert.match(await hint.innerText(), /^Tap to go on/);
  const hintBox = await hint.boundingBox(), canvasBox = await page.locator('#picture').boundingBox();
  assert.ok(hintBox.y >= canvasBox.y + canvasBox.height, 'the hint is outside the picture');

  const fullscreen = (on) => page.waitForFunction((on) => (document.fullscreenElement !== null) === on, on,
    { timeout: 5000 });
  await tap(context, page, 160, 150, 2);
  await fullscreen(true);
  assert.deepEqual(await page.evaluate(() => window.nimbrelOrientationLocks), ['landscape']);
  assert.equal(await hint.isVisible(), false, 'the hint in fullscreen');
  // Well past a tap's wait for a second one, the title still stands.
  await page.waitForTimeout(1500);
  assert.deepEqual(await textScreensDrawn(page), titleDrawn);
  await tap(context, page, 160, 150, 2);
  await fullscreen(false);
  await page.waitForTimeout(1500);
  assert.deepEqual(await textScreensDrawn(page), titleDrawn);

  // One tap is Enter: card 1 follows the title.
  await tap(context, page, 160, 150);
  await page.waitForFunction((count) => new Set(window.nimbrelDraws.filter((draw) => draw.width === 640)
    .map((draw) => draw.hash)).size > count, titleDrawn.length, { timeout: 5000 });
  assert.deepEqual(consoleLines, [], 'a refused orientation lock is not an error');
  await context.close();
});

test('a bad ?time= is said once on the console, escaped, and the clock is read', async () => {
  const cases = [
    ['an hour past the day', '25:00:00.00', '"25:00:00.00"'],
    ['anything after the time', '12:00:00.00%00junk', '"12:00:00.00\\x00junk"'],
    ['a line break and an escape sequence', '25:00:00.00%0A%1B[2Jx', '"25:00:00.00\\n\\x1b[2Jx"'],
  ];
  for (const [index, [name, value, quoted]] of cases.entries()) {
    const { page, context, consoleLines } = await open({ viewport: { width: 1280, height: 960 } }, `?time=${value}`);
    assert.equal(await waitForPicture(page, titleTwice(), `title-bad-time-${index}`), null, name);
    assert.equal(consoleLines.length, 1, `${name}: ${consoleLines.join('\n')}`);
    assert.ok(consoleLines[0].includes(`?time= wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not ${quoted};`),
      `${name}: ${JSON.stringify(consoleLines[0])}`);
    await context.close();
  }
});

test('running the show again while it runs is refused, and the show goes on', async () => {
  const { page, context, consoleLines } = await open({ viewport: { width: 640, height: 480 } });
  const title = screenHash(recorded.pictures.get('01-title').data, 3);
  await page.waitForFunction((title) => window.nimbrelDraws.some((draw) => draw.hash === title), title,
    { timeout: 5000 });
  // While the show waits for a key (suspended until the next frame), by the
  // hidden control and by the page's export; and while it runs, from inside
  // the draw that a resize brings.
  await page.evaluate(() => {
    document.getElementById('again').click();
    Module._nimbrel_run();
    const draw = Module.nimbrelDraw;
    Module.nimbrelDraw = (...picture) => {
      Module.nimbrelDraw = draw;
      Module._nimbrel_run();
      draw(...picture);
    };
  });
  await page.setViewportSize({ width: 1280, height: 960 });
  await page.waitForFunction(() => !Module.nimbrelDraw.toString().includes('_nimbrel_run'), null, { timeout: 5000 });
  const refusal = 'nimbrel: the show is still running; it can be run again once it has ended';
  assert.deepEqual(consoleLines, [refusal, refusal, refusal]);

  // The run under way goes on: Enter gives card 1 and then the first effect.
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.nimbrelDraws.some((draw) => draw.width === 320), null, { timeout: 15000 });
  assert.deepEqual(consoleLines, [refusal, refusal, refusal]);
  assert.equal(await page.locator('#again').isVisible(), false);
  await context.close();
});
