// The page in headless Chromium, served from a sub-path by a plain static
// server: the title's picture, Enter and a tap, card 1's length and a bad
// ?time=. The whole show is whole_show_test.mjs.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { drawLogScript, enlarged, launch, record, serve, waitForPicture } from './support/page.mjs';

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

async function open(options, query = `?time=${time}`) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => consoleLines.push(`page error: ${error.message}`));
  await page.addInitScript(drawLogScript);
  await page.goto(server.url + query);
  return { page, context, consoleLines };
}

const titleTwice = () => enlarged(recorded.pictures.get('01-title'), 2);

test('at 1280x960 device pixels the title is the recorder\'s enlarged twice', async () => {
  const { page, context, consoleLines } = await open({ viewport: { width: 1280, height: 960 } });
  assert.equal(await waitForPicture(page, titleTwice(), 'title-1280x960'), null);
  assert.deepEqual(consoleLines, []);
  await context.close();
});

test('at devicePixelRatio 2 in 640x480 the title is the same picture', async () => {
  const { page, context } = await open({ viewport: { width: 640, height: 480 }, deviceScaleFactor: 2 });
  assert.equal(await waitForPicture(page, titleTwice(), 'title-dpr2'), null);
  await context.close();
});

test('Enter starts the show and card 1 lasts 3.0 s of page time', async () => {
  const { page, context } = await open({ viewport: { width: 1280, height: 960 } });
  assert.equal(await waitForPicture(page, titleTwice(), 'title-before-enter'), null);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.nimbrelDraws.some((draw) => draw.width === 320),
    null, { timeout: 10000 });
  const draws = await page.evaluate(() => window.nimbrelDraws);
  const enter = draws.findIndex((entry) => entry.enterAt !== undefined);
  const cardStart = draws.slice(enter).find((draw) => draw.width === 640 && draw.at > draws[enter].enterAt);
  const cardEnd = draws.find((draw) => draw.width === 320);
  const lengthS = (cardEnd.at - cardStart.at) / 1000;
  const expectedS = recorded.scenes.get('02-card1').lengthS;
  assert.ok(Math.abs(lengthS - expectedS) <= 0.05 * expectedS,
    `card 1 lasted ${lengthS.toFixed(3)} s, the recorder's ${expectedS} s`);
  await context.close();
});

test('a tap on the picture types Enter', async () => {
  const { page, context } = await open({ viewport: { width: 640, height: 480 }, hasTouch: true, isMobile: true });
  assert.equal(await waitForPicture(page, enlarged(recorded.pictures.get('01-title'), 1), 'title-touch'), null);
  await page.touchscreen.tap(320, 240);
  assert.equal(await waitForPicture(page, enlarged(recorded.pictures.get('02-card1'), 1), 'card1-after-tap'), null);
  await context.close();
});

test('a bad ?time= is said once on the console and the clock is read', async () => {
  const { page, context, consoleLines } = await open({ viewport: { width: 1280, height: 960 } }, '?time=25:00:00.00');
  assert.equal(await waitForPicture(page, titleTwice(), 'title-bad-time'), null);
  assert.equal(consoleLines.length, 1, consoleLines.join('\n'));
  assert.match(consoleLines[0], /\?time= wants HH:MM:SS\.cc .* not 25:00:00\.00/);
  await context.close();
});
