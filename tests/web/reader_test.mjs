// What a screen reader meets on the page, in headless Chromium: the live
// region holds the text of the text screen shown, line for line as the
// show's source holds it (show/texts.h, read by the test), and the picture's
// label names what it shows; the region is hidden from sight; axe-core finds
// no violation at the title and in an effect. The credits, the end and the
// control that runs the show again are in whole_show_test.mjs.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { axeViolations, launch, screenDescription, serve, showTexts } from './support/page.mjs';

let server, browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Until the picture's label is `shows`, and what is said then.
async function awaitShown(page, shows) {
  await page.waitForFunction((shows) => document.getElementById('picture').getAttribute('aria-label') === shows,
    shows, { timeout: 15000 });
  return screenDescription(page);
}

test('the live region reads each text screen as it is shown, and an effect is named', async () => {
  const texts = showTexts();
  const page = await browser.newPage({ viewport: { width: 1280, height: 960 } });
  try {
    await page.goto(`${server.url}?time=12:00:00.00`);
    assert.deepEqual(await awaitShown(page, 'the title and the mock sound-card menu'),
      { shows: 'the title and the mock sound-card menu', text: texts.get('titleScreenRows').join('\n') });
    const region = page.locator('#screen-text');
    assert.equal(await region.getAttribute('aria-live'), 'polite');
    const box = await region.boundingBox();
    assert.ok(box === null || (box.width <= 1 && box.height <= 1), `the region is seen: ${JSON.stringify(box)}`);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.deepEqual(await axeViolations(page), [], 'at the title');

    await page.keyboard.press('Enter');
    assert.deepEqual(await awaitShown(page, 'intro card 1'),
      { shows: 'intro card 1', text: texts.get('introCard1Rows').join('\n') });
    // In the fade-in no text screen is shown.
    assert.deepEqual(await awaitShown(page, 'the grey fade-in'), { shows: 'the grey fade-in', text: '' });
    assert.deepEqual(await axeViolations(page), [], 'in the grey fade-in');
  } finally {
    await page.close();
  }
});
