// The recorder's shared films in headless Chromium: a <video> element plays
// the MP4 and the WebM, says their length, and a frame drawn to a canvas is
// the recorder's picture of the scene within the films' PSNR bound.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { enlarged, launch, record } from './support/page.mjs';

const time = '12:00:00.00', scene = '02-card1', fps = 10;
let browser, recorded, folder;

before(async () => {
  recorded = record(time);
  folder = mkdtempSync(join(tmpdir(), 'nimbrel-films-'));
  browser = await launch();
});
after(async () => {
  await browser?.close();
  if (folder) rmSync(folder, { recursive: true });
});

// Full-range luma of 8-bit red, green and blue, as a player shows it.
const luma = (red, green, blue) => 0.2126 * red + 0.7152 * green + 0.0722 * blue;

function lumaPsnr(actualLuma, expected) {
  let squares = 0;
  for (let i = 0; i < actualLuma.length; ++i) {
    const at = i * 3;
    const difference = actualLuma[i] - luma(expected.data[at], expected.data[at + 1], expected.data[at + 2]);
    squares += difference * difference;
  }
  const mse = squares / actualLuma.length;
  return mse === 0 ? 99 : 10 * Math.log10(255 * 255 / mse);
}

for (const [name, type] of [['card.mp4', 'video/mp4'], ['card.webm', 'video/webm']]) {
  test(`Chromium plays ${name}: its length, and card 1 within 45 dB`, async (t) => {
    const film = join(folder, name);
    execFileSync(process.env.NIMBREL_RECORD,
      ['--time', time, '--scene', scene, '--fps', String(fps), '--film', film]);
    const body = readFileSync(film);
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.route('http://films.test/**', (route) => {
      if (route.request().url().endsWith(name)) return route.fulfill({ body, contentType: type });
      return route.fulfill({ body: '<!doctype html><title>films</title>', contentType: 'text/html' });
    });
    await page.goto('http://films.test/');
    const shown = await page.evaluate(async (src) => {
      const video = document.createElement('video');
      video.muted = true;
      video.src = src;
      await new Promise((resolve, reject) => {
        video.onloadeddata = resolve;
        video.onerror = () => reject(new Error(`the video cannot be played: error ${video.error?.code}`));
      });
      video.currentTime = 1.5;  // card 1 stands from the start for 3 s
      await new Promise((resolve) => { video.onseeked = resolve; });
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext('2d');
      context.drawImage(video, 0, 0);
      const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
      const lumas = new Uint8Array(canvas.width * canvas.height);
      for (let i = 0; i < lumas.length; ++i) {
        lumas[i] = Math.round(0.2126 * data[i * 4] + 0.7152 * data[i * 4 + 1] + 0.0722 * data[i * 4 + 2]);
      }
      let text = '';
      for (let i = 0; i < lumas.length; i += 8192) text += String.fromCharCode(...lumas.subarray(i, i + 8192));
      return { duration: video.duration, width: canvas.width, height: canvas.height, luma: btoa(text) };
    }, `http://films.test/${name}`);
    await context.close();

    // Card 1's 3 s, and its last picture held 2 s.
    const lengthS = 5;
    assert.ok(Math.abs(shown.duration - lengthS) <= 1 / fps + 0.01,
      `${name} lasts ${shown.duration} s, not ${lengthS}`);
    assert.equal(shown.width, 1280);
    assert.equal(shown.height, 960);
    const psnr = lumaPsnr(Buffer.from(shown.luma, 'base64'), enlarged(recorded.pictures.get(scene), 2));
    t.diagnostic(`${name}: ${shown.duration} s, luma PSNR ${psnr.toFixed(2)} dB`);
    assert.ok(psnr >= 45, `the frame drawn is ${psnr.toFixed(2)} dB from card 1`);
  });
}
