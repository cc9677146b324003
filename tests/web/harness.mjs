// What the browser tests share: the page served from build-web/ with the
// test key scripts beside it, the system's Chromium driven by playwright,
// and runs of the native program on a copy of the bundled card to compare
// with.
import { execFile } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { serve } from '../../web/serve.mjs';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const WEB_DIR = process.env.QBX_WEB_DIR || join(ROOT, 'build-web');
export const NATIVE = process.env.QBX_NATIVE ||
  join(process.env.QBX_BUILD_DIR || join(ROOT, 'build'), 'frontend/quibrox');
export const KEYS_DIR = join(ROOT, 'tests/web/keys');
export const FIXTURES = join(ROOT, 'tests/web/fixtures');
const CHROMIUM = process.env.QBX_CHROMIUM || '/usr/bin/chromium';

const temps = [];
export function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  temps.push(dir);
  return dir;
}
export function removeTemps() {
  for (const dir of temps.splice(0)) rmSync(dir, { recursive: true, force: true });
}

// ---------------------------------------------------------------- browser

export async function startServer() {
  for (const file of ['index.html', 'quibrox.js', 'quibrox.wasm', 'quibrox.data'])
    if (!existsSync(join(WEB_DIR, file)))
      throw new Error(`${join(WEB_DIR, file)} is missing: build it with scripts/web --build`);
  return serve([WEB_DIR, KEYS_DIR]);
}

// A browser with a profile of its own, empty at the start; the same folder
// again gives the same stored card. options go to playwright (hasTouch).
export async function launch(profile = tempDir('qbx-profile-'), options = {}) {
  const context = await chromium.launchPersistentContext(profile, {
    ...options,
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return { context, profile };
}

// Console errors and uncaught exceptions of a page, as they happen.
export function watchErrors(page) {
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  return errors;
}

// A new viewport, once the page has laid itself out for it: the browser
// sends the resize event with the next frame, not at once.
export async function resizeTo(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.evaluate(() => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(done))));
}

export async function waitForEnd(page, timeout = 90000) {
  const log = page.locator('#frame-log[data-status]');
  await log.waitFor({ state: 'attached', timeout });
  return {
    status: Number(await log.getAttribute('data-status')),
    log: await log.textContent(),
  };
}

// The test mode of the page: the run's frame log and exit status.
export async function runPage(page, url, query, before) {
  await page.goto(url + '?' + new URLSearchParams(query).toString());
  if (before) await before(page);
  return waitForEnd(page);
}

// The LCD canvas as RGB bytes, row by row.
export async function canvasRgb(page) {
  const rgba = await page.evaluate(() => {
    const c = document.getElementById('lcd');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

// ----------------------------------------------------------------- native

// A fresh copy of the bundled card, with extra files in its system/ folder.
export function cardCopy(extra = {}) {
  const dir = tempDir('qbx-card-');
  cpSync(join(ROOT, 'card'), dir, { recursive: true });
  for (const [name, data] of Object.entries(extra)) cpSync(data, join(dir, 'system', name));
  return dir;
}

// quibrox --headless --card CARD --keys KEYS --max-ticks N --frame-log F
// [--snapshot TICK:PNG]: resolves to the log, the exit status, and the
// snapshot's pixels when one was asked for.
export function runNative({ keys, maxTicks, card = cardCopy(), snapshotTick }) {
  const out = tempDir('qbx-native-');
  const log = join(out, 'frames.log');
  const png = join(out, 'shot.png');
  const args = ['--headless', '--card', card, '--keys', join(KEYS_DIR, keys),
                '--max-ticks', String(maxTicks), '--frame-log', log];
  if (snapshotTick !== undefined) args.push('--snapshot', `${snapshotTick}:${png}`);
  return new Promise((resolveRun, reject) => {
    execFile(NATIVE, args, (error, stdout, stderr) => {
      if (error && typeof error.code !== 'number') {
        reject(new Error(`cannot run ${NATIVE}: ${error.message}`));
        return;
      }
      resolveRun({
        status: error ? error.code : 0,
        stderr,
        log: readFileSync(log, 'utf8'),
        card,
        rgb: snapshotTick !== undefined ? decodePng(readFileSync(png)).rgb : null,
      });
    });
  });
}

// ------------------------------------------------------------------- PNG

// The 8-bit RGB, non-interlaced PNG files the native program writes.
export function decodePng(file) {
  if (file.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG file');
  let pos = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (pos < file.length) {
    const length = file.readUInt32BE(pos);
    const type = file.toString('latin1', pos + 4, pos + 8);
    const body = file.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0)
        throw new Error('only 8-bit RGB PNG without interlace is read here');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, rgb };
}

// The first differing pixel of two RGB pictures of one width, or null.
export function firstDifference(a, b, width) {
  if (a.length !== b.length) return `sizes differ: ${a.length} and ${b.length} bytes`;
  for (let i = 0; i < a.length; i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
      const p = i / 3;
      return `pixel (${p % width}, ${Math.floor(p / width)}): ` +
             `${[...a.subarray(i, i + 3)]} against ${[...b.subarray(i, i + 3)]}`;
    }
  }
  return null;
}
