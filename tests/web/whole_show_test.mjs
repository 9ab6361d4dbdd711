// The whole show in headless Chromium at a fixed ?time=, served from a
// sub-path with no special headers, with the network off after a first
// visit (the service worker, app_test.mjs): the credits come after the period
// machine's time and look as the recorder's, Enter then ends the
// program on the blank start-up screen with its cursor, and the control
// beside the picture, reached from the keyboard with a focus ring that
// shows, runs the show again. A screen reader is read the credits and, at
// the end, the closing line (as show/texts.h holds them), and axe-core finds
// no violation after the end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { axeViolations, creditsDrawnAt, drawLogScript, enlarged, launchWithProfile, record, rgbOf,
  screenDescription, serve, showTexts, waitForPicture } from './support/page.mjs';

const time = '00:00:01.70';

test('the page runs the whole show to its end and again', { timeout: 240000 }, async () => {
  const recorded = record(time);
  const server = await serve();
  const profile = mkdtempSync(join(tmpdir(), 'nimbrel-profile-'));
  const browser = await launchWithProfile(profile, { viewport: { width: 1280, height: 960 } });
  try {
    const page = browser.pages()[0] ?? await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.addInitScript(drawLogScript());
    await page.goto(`${server.url}?time=${time}`);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await browser.setOffline(true);
    await page.reload();
    const title = enlarged(recorded.pictures.get('01-title'), 2);
    assert.equal(await waitForPicture(page, title, 'whole-show-title'), null);
    await page.keyboard.press('Enter');

    // At this time of day the credits come 73.156 s after the Enter at the
    // period pace (the bouncing line ends in its 457th run, docs/quirks.md).
    const creditsS = 73.156;
    await page.waitForFunction(`(${creditsDrawnAt})() !== null`, null,
      { timeout: (creditsS + 30) * 1000, polling: 250 });
    const draws = await page.evaluate(() => window.nimbrelDraws);
    const enterAt = draws.find((entry) => entry.enterAt !== undefined).enterAt;
    const creditsAt = await page.evaluate(`(${creditsDrawnAt})()`);
    const pageS = (creditsAt - enterAt) / 1000;
    assert.ok(Math.abs(pageS - creditsS) <= 0.02 * creditsS,
      `the credits came after ${pageS.toFixed(3)} s, not ${creditsS} s`);
    assert.equal(await waitForPicture(page, enlarged(recorded.pictures.get('12-credits'), 2), 'whole-show-credits'), null);
    const texts = showTexts();
    assert.deepEqual(await screenDescription(page),
      { shows: 'the credits', text: texts.get('creditsScreenRows').join('\n') });

    // The end: the blank start-up screen, its light grey cursor in the
    // top-left cell, and the control to run the show again. Enter is typed
    // twice at once: the second is left unread at the end.
    await page.evaluate(() => {
      for (let i = 0; i < 2; ++i) {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { code: 'Enter', key: 'Enter', bubbles: true }));
      }
    });
    await page.locator('#again').waitFor({ state: 'visible', timeout: 5000 });
    const canvas = await page.locator('#picture').boundingBox();
    const end = rgbOf(await page.locator('#picture').screenshot());
    // The 4:3 picture in the canvas, and its first character cell.
    const pictureWidth = Math.min(end.width, Math.round(end.height * 4 / 3));
    const pictureHeight = Math.round(pictureWidth * 3 / 4);
    const left = Math.floor((end.width - pictureWidth) / 2), top = Math.floor((end.height - pictureHeight) / 2);
    const cellRight = left + Math.ceil(pictureWidth / 80) + 1, cellBottom = top + Math.ceil(pictureHeight / 25) + 1;
    let lit = 0, stray = 0, brightest = [0, 0, 0];
    for (let y = 0; y < end.height; ++y) {
      for (let x = 0; x < end.width; ++x) {
        const at = (y * end.width + x) * 3;
        if (end.data[at] === 0) continue;
        if (x >= left && x < cellRight && y >= top && y < cellBottom) ++lit;
        else ++stray;
        if (end.data[at] > brightest[0]) brightest = [...end.data.subarray(at, at + 3)];
      }
    }
    assert.ok(canvas.height < 960, 'the control stands outside the picture');
    assert.ok(lit > 0, 'the cursor shows in row 1, column 1');
    assert.deepEqual(brightest, [170, 170, 170], 'the cursor is light grey');
    assert.equal(stray, 0, 'the start-up screen is otherwise blank');
    assert.deepEqual(await screenDescription(page),
      { shows: 'the blank start-up screen', text: texts.get('closingLine').join('\n') });
    assert.deepEqual(await axeViolations(page), [], 'after the end');

    // Now the keys are the browser's: Tab reaches the control and Enter runs
    // the show again, which starts at its title and waits there.
    await page.keyboard.press('Tab');
    assert.deepEqual(await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [document.activeElement.id, style.outlineStyle, parseFloat(style.outlineWidth) >= 2];
    }), ['again', 'solid', true], 'the control has the focus, and its ring shows');
    await page.keyboard.press('Enter');
    await page.locator('#again').waitFor({ state: 'hidden', timeout: 5000 });
    assert.equal(await waitForPicture(page, title, 'whole-show-title-again'), null);
    await page.waitForTimeout(1000);
    assert.equal(await waitForPicture(page, title, 'whole-show-title-stays', 0), null);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
});
