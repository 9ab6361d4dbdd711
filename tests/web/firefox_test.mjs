// The page in Firefox: `firefox-esr --headless --screenshot` takes its
// picture at the page's load event; the title must be on it, every time.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { enlarged, pictureDifference, record, rgbOf, serve } from './support/page.mjs';

const time = '12:00:00.00';
const runs = 10;

test(`firefox --screenshot shows the title in ${runs} of ${runs} runs`, { timeout: 240000 }, async () => {
  const title = enlarged(record(time).pictures.get('01-title'), 2);
  const server = await serve();
  const dir = mkdtempSync(join(tmpdir(), 'nimbrel-firefox-'));
  try {
    for (let run = 1; run <= runs; ++run) {
      const profile = join(dir, `profile-${run}`), shot = join(dir, `shot-${run}.png`);
      mkdirSync(profile);  // a fresh profile each run, as a first start
      await promisify(execFile)(process.env.FIREFOX ?? 'firefox-esr',
        ['--headless', '--no-remote', '--profile', profile, '--window-size=1280,960', '--screenshot', shot,
          `${server.url}?time=${time}`],
        { timeout: 60000, env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' } });
      assert.equal(pictureDifference(rgbOf(readFileSync(shot)), title, `firefox-title-${run}`), null, `run ${run}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await server.close();
  }
});
