// The page as an app, in headless Chromium with a profile of its own (as a
// user's browser: an off-the-record one installs nothing): Chromium finds it
// installable, with the recorder's icons; after one visit it runs with the
// network off; and a second build, made here by the build's own step with
// one file changed, is taken whole at the next visit, while a server caught
// between two builds leaves the first whole. The whole show offline is in
// whole_show_test.mjs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { enlarged, launchWithProfile, pictureDifference, record, rgbOf, serve, waitForPicture, webDir }
  from './support/page.mjs';

const time = '12:00:00.00';
const viewport = { width: 1280, height: 960 };
let server, recorded, scratch;

before(async () => {
  recorded = record(time);
  scratch = mkdtempSync(join(tmpdir(), 'nimbrel-app-'));
  server = await serve();
});
after(async () => {
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// Runs `use` with a browser of a new profile, its page, and every file the
// page got (by name, without the query) and where from, the page's folder
// served at first; the browser is closed however it ends.
async function withBrowser(use) {
  server.setFolder(webDir);
  const context = await launchWithProfile(mkdtempSync(join(scratch, 'profile-')), { viewport });
  try {
    const page = context.pages()[0] ?? await context.newPage();
    const responses = [];
    page.on('response', (response) => {
      const name = new URL(response.url()).pathname.split('/').pop() || 'index.html';
      responses.push({ name, fromWorker: response.fromServiceWorker(), status: response.status() });
    });
    await use({ context, page, responses });
  } finally {
    await context.close();
  }
}

// Until the page's worker is active and holds the cache of the build whose
// sw.js is in `folder`, and no other of this folder's.
async function awaitCachedBuild(page, folder) {
  const build = readFileSync(join(folder, 'sw.js'), 'utf8').match(/const build = '([0-9a-f]+)'/)[1];
  const cached = () => page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    return (await caches.keys()).filter((key) => key.startsWith('nimbrel '));
  });
  const end = Date.now() + 20000;
  let keys = await cached();
  while (!(keys.length === 1 && keys[0].endsWith(` ${build}`))) {
    assert.ok(Date.now() < end, `the caches are ${JSON.stringify(keys)}, not build ${build}'s alone`);
    await new Promise((resolve) => setTimeout(resolve, 100));
    keys = await cached();
  }
}

const titleTwice = () => enlarged(recorded.pictures.get('01-title'), 2);

test('Chromium finds the page installable, its icons the recorder\'s', async () => {
  await withBrowser(async ({ context, page }) => {
    await page.goto(`${server.url}?time=${time}`);
    await awaitCachedBuild(page, webDir);
    const session = await context.newCDPSession(page);
    assert.deepEqual((await session.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    const manifest = await session.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);

    // The manifest's icons, as the browser gets them, are the recorder's.
    const icons = mkdtempSync(join(scratch, 'icons-'));
    execFileSync(required('NIMBREL_RECORD'), ['--time', time, '--icons', icons]);
    const listed = JSON.parse(manifest.data).icons;
    assert.deepEqual(listed.map((icon) => icon.sizes), ['192x192', '512x512']);
    for (const icon of listed) {
      const size = icon.sizes.split('x')[0];
      const fetched = await page.evaluate(async (url) =>
        Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), new URL(icon.src, manifest.url).href);
      const difference = pictureDifference(rgbOf(Buffer.from(fetched)),
        rgbOf(readFileSync(join(icons, `nimbrel-${size}.png`))), `icon-${size}`);
      assert.equal(difference, null);
    }
  });
});

test('after one visit the page runs with the network off', async () => {
  await withBrowser(async ({ context, page, responses }) => {
    await page.goto(`${server.url}?time=${time}`);
    await awaitCachedBuild(page, webDir);
    await context.setOffline(true);
    responses.length = 0;
    await page.reload();
    assert.equal(await waitForPicture(page, titleTwice(), 'offline-title'), null);
    await page.keyboard.press('Enter');
    assert.equal(await waitForPicture(page, enlarged(recorded.pictures.get('02-card1'), 2), 'offline-card1'), null);
    // Every file from the worker, every file of the folder's build.
    const names = new Set(responses.map((response) => response.name));
    assert.ok(responses.every((response) => response.fromWorker && response.status === 200),
      JSON.stringify(responses));
    for (const file of readdirSync(webDir).filter((name) => /\.(js|wasm)$/.test(name) && name !== 'sw.js')) {
      assert.ok(names.has(file), `${file} was not loaded offline`);
    }
  });
});

// A second build of the page, made by the build's own step from the same
// files but page.js, to which a line is added.
function secondBuild() {
  const changed = join(mkdtempSync(join(scratch, 'source-')), 'page.js');
  const files = required('NIMBREL_PAGE_FILES').split('|');
  const pageJs = files.find((file) => basename(file) === 'page.js');
  writeFileSync(changed, `${readFileSync(pageJs, 'utf8')}// the second build\n`);
  const folder = mkdtempSync(join(scratch, 'build-b-'));
  execFileSync('cmake', [`-DOUT=${folder}`, `-DFILES=${files.map((file) => (file === pageJs ? changed : file)).join('|')}`,
    `-DINDEX=${required('NIMBREL_PAGE_INDEX')}`, `-DWORKER=${required('NIMBREL_PAGE_WORKER')}`,
    '-P', required('NIMBREL_PAGE_FOLDER_SCRIPT')]);
  return folder;
}

// The files of the page's visit (the page, its scripts, its program), by name.
const pageFiles = (responses) => new Set(responses.map((response) => response.name)
  .filter((name) => name === 'index.html' || /\.(js|wasm)$/.test(name)));
const filesOf = (folder) => new Set(readdirSync(folder));

test('a new build is taken whole at the next visit, and offline after it', async () => {
  const buildB = secondBuild();
  const onlyA = [...filesOf(webDir)].filter((name) => !filesOf(buildB).has(name));
  assert.ok(onlyA.some((name) => name.startsWith('page.')), `the second build renamed page.js: ${onlyA}`);
  await withBrowser(async ({ context, page, responses }) => {
    await page.goto(`${server.url}?time=${time}`);
    await awaitCachedBuild(page, webDir);

    server.setFolder(buildB);
    responses.length = 0;
    await page.goto(`${server.url}?time=${time}`);
    assert.equal(await waitForPicture(page, titleTwice(), 'second-build-title'), null);
    const index = await page.evaluate(() => document.documentElement.outerHTML);
    assert.ok(index.includes([...filesOf(buildB)].find((name) => name.startsWith('page.'))), 'the second build\'s page');
    for (const name of pageFiles(responses)) assert.ok(filesOf(buildB).has(name), `${name} is not the second build's`);
    await awaitCachedBuild(page, buildB);

    await context.setOffline(true);
    responses.length = 0;
    await page.reload();
    assert.equal(await waitForPicture(page, titleTwice(), 'second-build-offline-title'), null);
    const offline = pageFiles(responses);
    assert.ok(offline.has('index.html'));
    for (const name of offline) assert.ok(filesOf(buildB).has(name), `${name} is not the second build's`);
  });
});

test('a server caught between two builds leaves the first whole', async () => {
  // The first build's folder with the second build's worker and files: its
  // index.html is not the second build's.
  const buildB = secondBuild();
  const between = mkdtempSync(join(scratch, 'between-'));
  for (const name of filesOf(webDir)) copyFileSync(join(webDir, name), join(between, name));
  for (const name of filesOf(buildB)) {
    if (name !== 'index.html') copyFileSync(join(buildB, name), join(between, name));
  }

  await withBrowser(async ({ context, page, responses }) => {
    await page.goto(`${server.url}?time=${time}`);
    await awaitCachedBuild(page, webDir);
    server.setFolder(between);
    await page.goto(`${server.url}?time=${time}`);
    // What becomes of the second build's worker once the browser tries it.
    const outcome = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      const worker = registration.installing ?? await new Promise((resolve) => {
        registration.addEventListener('updatefound', () => resolve(registration.installing), { once: true });
        registration.update().catch(() => {});
      });
      if (worker.state === 'redundant') return worker.state;
      return new Promise((resolve) => worker.addEventListener('statechange', () => {
        if (worker.state !== 'installing') resolve(worker.state);
      }));
    });
    assert.equal(outcome, 'redundant', 'the second build\'s worker took a page not its own');
    await awaitCachedBuild(page, webDir);

    await context.setOffline(true);
    responses.length = 0;
    await page.reload();
    assert.equal(await waitForPicture(page, titleTwice(), 'between-builds-offline-title'), null);
    for (const name of pageFiles(responses)) assert.ok(filesOf(webDir).has(name), `${name} is not the first build's`);
  });
});
