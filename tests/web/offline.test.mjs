// The page as a static host serves it from a sub-folder (scripts/web
// --dist): it installs (a manifest with its icons, a service worker), plays
// after a reload with the server gone, and a new build's files replace the
// old ones in the browser.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { appendFileSync, cpSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve } from '../../web/serve.mjs';
import { ROOT, WEB_DIR, launch, removeTemps, tempDir, watchErrors } from './harness.mjs';

const BASE = '/games/quibrox/';
const browsers = [];
let server = null;
after(async () => {
  for (const b of browsers) await b.context.close().catch(() => {});
  stop();
  removeTemps();
});

function stop() {
  if (server === null) return;
  server.closeAllConnections();
  server.close();
  server = null;
}

function dist(dir) {
  return new Promise((done, fail) => {
    execFile('bash', [join(ROOT, 'scripts/web'), '--dist', dir],
             { env: { ...process.env, QBX_WEB_DIR: WEB_DIR } },
             (error, stdout, stderr) => (error ? fail(new Error(stderr || String(error)))
                                               : done(stdout)));
  });
}

// The names of the page's caches and the files the build's own cache holds.
const caches = (page) => page.evaluate(async () => {
  const names = await self.caches.keys();
  const files = {};
  for (const name of names) {
    const cache = await self.caches.open(name);
    files[name] = (await cache.keys()).map((r) => new URL(r.url).pathname).sort();
  }
  return { names, files };
});

// Until the page's caches are those named (the worker installs and
// activates on its own time).
async function cachesAre(page, names, timeout = 20000) {
  const end = Date.now() + timeout;
  let now;
  while ((now = await page.evaluate(() => self.caches.keys())).join() !== names.join()) {
    if (Date.now() > end) assert.fail(`the caches are ${now}, not ${names}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

// The project's one version, as the root CMakeLists.txt's project() has it.
const VERSION = /^project\(Quibrox VERSION ([0-9.]+)/m.exec(
  readFileSync(join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];

async function playing(page) {
  await page.locator('#state', { hasText: 'Playing' }).waitFor();
  const at = await page.evaluate(() => Module._qbxWebFrames());
  await page.keyboard.press('z');  // into the first level: new frames
  await page.waitForFunction((n) => Module._qbxWebFrames() > n + 20, at);
  // The files made by the build (the keys' identifiers, the version) came too.
  assert.equal(await page.locator('footer').textContent(), 'Quibrox ' + VERSION);
}

test('served from a sub-folder it installs, plays offline, and a new build replaces the old',
     { timeout: 120000 }, async () => {
  const first = tempDir('qbx-dist-');
  await dist(first);
  const listed = readFileSync(join(WEB_DIR, 'dist-files.txt'), 'utf8').trim().split('\n');
  for (const made of ['camera.js', 'version.js']) assert.ok(listed.includes(made), made);
  const manifest = JSON.parse(readFileSync(join(first, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.display, 'standalone');
  assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192', '512x512']);
  for (const icon of manifest.icons) {
    const png = readFileSync(join(first, icon.src));
    const side = Number(icon.sizes.split('x')[0]);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [side, side], icon.src);
  }
  const build = /const BUILD = '([0-9a-f]+)'/.exec(readFileSync(join(first, 'sw.js'), 'utf8'))[1];

  ({ server } = await serve([first], 0, BASE));
  const port = server.address().port;
  const url = `http://127.0.0.1:${port}${BASE}`;
  const b = await launch();
  browsers.push(b);
  const page = await b.context.newPage();
  const errors = watchErrors(page);
  await page.goto(url);
  await playing(page);
  // The worker takes the page over once it has kept the files.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
                             { timeout: 20000 });
  assert.equal(await page.evaluate(() => navigator.serviceWorker.controller.scriptURL),
               url + 'sw.js');
  // Every file the build lists but the worker itself, and the folder's address.
  const kept = listed.filter((f) => f !== 'sw.js').map((f) => BASE + f).concat([BASE]).sort();
  await cachesAre(page, ['quibrox-' + build]);
  assert.deepEqual(await caches(page), { names: ['quibrox-' + build],
                                         files: { ['quibrox-' + build]: kept } });
  assert.deepEqual(errors, []);

  // No server: the reload plays from the browser's copy.
  stop();
  await assert.rejects(fetch(url));
  await page.reload();
  await playing(page);
  assert.deepEqual(errors, []);

  // A new build on the same address: its files replace the old ones.
  const second = tempDir('qbx-dist-');
  cpSync(first, second, { recursive: true });
  appendFileSync(join(second, 'page.css'), '/* the second build */\n');
  const sw = join(second, 'sw.js');
  writeFileSync(sw, readFileSync(sw, 'utf8').replace(build, 'secondbuild'));
  ({ server } = await serve([second], port, BASE));
  await page.reload();
  await playing(page);
  await cachesAre(page, ['quibrox-secondbuild']);
  stop();
  const css = await page.evaluate(async (u) => {
    const hit = await (await self.caches.open('quibrox-secondbuild')).match(u + 'page.css');
    return hit ? hit.text() : null;
  }, url);
  assert.ok(css && css.includes('the second build'), 'the new build is kept');
});
