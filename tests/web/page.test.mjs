// The browser build in the system's Chromium, against the native program:
// the same frames for the same keys, the card kept in the browser, and the
// LCD on the canvas pixel for pixel.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  FIXTURES, canvasRgb, cardCopy, firstDifference, launch, removeTemps, resizeTo, runNative,
  runPage, startServer, waitForEnd, watchErrors,
} from './harness.mjs';

let server;
let url;
let browser;

before(async () => {
  ({ server, url } = await startServer());
  browser = await launch();
});

after(async () => {
  await browser?.context.close();
  server?.close();
  removeTemps();
});

// Line by line, naming the first line that differs.
function assertSameLog(web, native, what) {
  const a = web.split('\n');
  const b = native.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); ++i)
    assert.equal(a[i], b[i], `${what}: line ${i + 1} of the frame log differs`);
}

async function addThroughPicker(page, names) {
  await page.locator('#start').waitFor();
  await page.setInputFiles('#add-levels', names.map((n) => join(FIXTURES, n)));
  await page.locator('#state', { hasText: 'Added' }).waitFor();
  await page.click('#start');
}

// As a file manager drops files on the page.
async function addByDropping(page, names) {
  await page.locator('#start').waitFor();
  const files = names.map((n) => ({ name: n, bytes: [...readFileSync(join(FIXTURES, n))] }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, files);
  await page.locator('#state', { hasText: 'Added' }).waitFor();
  await page.click('#start');
}

describe('the page', () => {
  test('loads and plays with no console errors and no requests after loading', async () => {
    const page = await browser.context.newPage();
    const errors = watchErrors(page);
    await page.goto(url);
    await page.locator('#state', { hasText: 'Playing' }).waitFor();
    const late = [];
    page.on('request', (r) => late.push(r.url()));
    // A few frames at the camera's pace, and the keys reach the game.
    await page.waitForFunction(() => Module._qbxWebFrames() > 5);
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => Module._qbxWebFrames() > 30);
    assert.deepEqual(errors, []);
    assert.deepEqual(late, []);
    assert.ok(await page.locator('#help').isVisible());
    await page.close();
  });

  test('shows the LCD at whole scales with unsmoothed pixels', async () => {
    const page = await browser.context.newPage();
    await page.goto(url);
    await page.locator('#state', { hasText: 'Playing' }).waitFor();
    assert.equal(await page.$eval('#lcd', (c) => getComputedStyle(c).imageRendering),
                 'pixelated');
    for (const [width, height] of [[360, 640], [800, 600], [1280, 800], [1920, 1080],
                                   [1000, 300]]) {
      await resizeTo(page, width, height);
      const box = await page.$eval('#lcd', (c) => [c.clientWidth, c.clientHeight]);
      const scale = box[0] / 288;
      assert.ok(Number.isInteger(scale) && scale >= 1, `${width} x ${height}: ${box}`);
      assert.equal(box[1], 216 * scale, `${width} x ${height}: ${box}`);
      if (width >= 328) assert.ok(box[0] <= width - 40, `${width} x ${height}: ${box}`);
    }
    await page.close();
  });
});

// The drawn parts as the page lays them out: boxes in CSS pixels, labels.
function cameraParts(page) {
  return page.evaluate(() => {
    const box = (n) => { const r = n.getBoundingClientRect();
                         return { x: r.left, y: r.top, w: r.width, h: r.height }; };
    const keys = {};
    for (const b of document.querySelectorAll('#camera .key')) {
      keys[b.dataset.key] = { ...box(b), caption: b.querySelector('.caption')?.textContent ?? null,
                              pc: b.querySelector('.pc')?.textContent ?? null,
                              name: b.getAttribute('aria-label') };
    }
    return { lcd: box(document.getElementById('lcd')), led: box(document.getElementById('led')),
             camera: box(document.getElementById('camera')), keys };
  });
}

const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
const centreX = (b) => b.x + b.w / 2;
const centreY = (b) => b.y + b.h / 2;

describe('the camera around the LCD', () => {
  // The window's labels: the camera's name over the PC keys; the arrows are
  // drawn as arrows. In the level list the left soft key also names Enter.
  const labels = [['23', 'LEFT SOFT', 'Z ENTER'], ['9', 'RIGHT SOFT', 'X'],
                  ['24', 'POWER', 'CTRL+Q'], ['0', 'MENU', 'ESC M']];
  const arrows = [['18', 'up'], ['19', 'left'], ['20', 'right'], ['21', 'down']];
  const UP = '18', LEFT = '19', RIGHT = '20', DOWN = '21', POWER = '24', MENU = '0';

  test('the buttons sit where the window draws them, labelled with their PC keys', async () => {
    const page = await browser.context.newPage();
    await page.goto(url);
    // The program loads after the page's first paint: ask it once it plays.
    await page.locator('#state', { hasText: 'Playing' }).waitFor();
    await page.waitForFunction(() => Module._qbxWebListShown() === 1);
    for (const [width, height, layout] of [[1280, 800, 'wide'], [1920, 1080, 'wide'],
                                           [360, 640, 'narrow'], [700, 1000, 'narrow']]) {
      const what = `${width} x ${height}`;
      await resizeTo(page, width, height);
      assert.equal(await page.$eval('#camera', (c) => c.dataset.layout), layout, what);
      const { lcd, led, camera, keys } = await cameraParts(page);
      const s = lcd.w / 288;
      for (const [id, caption, pc] of labels)
        assert.deepEqual([keys[id].caption, keys[id].pc], [caption, pc], `${what}: key ${id}`);
      for (const [id, name] of arrows)
        assert.deepEqual([keys[id].name, keys[id].pc], [name, null], `${what}: key ${id}`);
      // The soft keys under the places where the requesters write their
      // answers: centred 64 LCD pixels in from each edge.
      for (const [id, x] of [['23', lcd.x + 64 * s], ['9', lcd.x + lcd.w - 64 * s]]) {
        assert.ok(keys[id].y >= lcd.y + lcd.h, `${what}: key ${id} under the LCD`);
        assert.ok(Math.abs(centreX(keys[id]) - x) < 1, `${what}: key ${id} at ${x}`);
      }
      const soft = keys['23'];
      // The panel: beside the LCD in the wide layout, under the soft keys in
      // the narrow one; the LED over power over MENU, the arrows as a cross.
      for (const part of [led, keys[POWER], keys[MENU], keys[UP], keys[DOWN], keys[LEFT],
                          keys[RIGHT]]) {
        if (layout === 'wide') assert.ok(part.x >= lcd.x + lcd.w, `${what}: beside the LCD`);
        else assert.ok(part.y >= soft.y + soft.h, `${what}: under the soft keys`);
      }
      assert.ok(led.y + led.h <= keys[POWER].y && keys[POWER].y + keys[POWER].h <= keys[MENU].y,
                `${what}: the LED, power, MENU from the top`);
      if (layout === 'wide') assert.ok(keys[MENU].y + keys[MENU].h <= keys[UP].y, what);
      assert.equal(centreX(keys[UP]), centreX(keys[DOWN]), what);
      assert.equal(centreY(keys[LEFT]), centreY(keys[RIGHT]), what);
      assert.ok(keys[UP].y + keys[UP].h <= centreY(keys[LEFT]) &&
                centreY(keys[LEFT]) <= keys[DOWN].y &&
                keys[LEFT].x + keys[LEFT].w <= centreX(keys[UP]) &&
                centreX(keys[UP]) <= keys[RIGHT].x, `${what}: the arrows' cross`);
      // Nothing on another part, everything on the camera and on the screen.
      const all = [lcd, led, ...Object.values(keys)];
      for (let i = 0; i < all.length; ++i) {
        for (let j = i + 1; j < all.length; ++j)
          assert.ok(!overlap(all[i], all[j]), `${what}: parts ${i} and ${j} overlap`);
        assert.ok(all[i].x >= camera.x && all[i].x + all[i].w <= camera.x + camera.w &&
                  all[i].y >= camera.y && all[i].y + all[i].h <= camera.y + camera.h,
                  `${what}: part ${i} on the camera`);
      }
      assert.ok(camera.x + camera.w <= width, `${what}: the camera fits across`);
    }
    await page.close();
  });

  test("the LED lamp follows the camera's LED", async () => {
    const page = await browser.context.newPage();
    const lamp = () => page.$eval('#led', (n) => [
      n.dataset.on, getComputedStyle(n.querySelector('.lamp')).backgroundColor]);
    // Held before the game starts: the camera has not lit its LED yet.
    await page.goto(url + '?hold=1');
    await page.locator('#start').waitFor();
    assert.equal(await page.evaluate(() => Module._qbxWebLed()), 0);
    assert.deepEqual(await lamp(), ['0', 'rgb(46, 60, 48)']);
    await page.click('#start');
    await page.waitForFunction(() => Module._qbxWebLed() !== 0);
    await page.waitForFunction(() => document.getElementById('led').dataset.on === '1',
                               null, { timeout: 5000 });
    assert.deepEqual(await lamp(), ['1', 'rgb(58, 224, 74)']);
    await page.close();
  });
});

describe('frame logs equal the native program', () => {
  const cases = [
    { name: 'a lesson solved', keys: 'lesson-solved.keys', maxTicks: 800 },
    { name: 'a master level with undo and the help requester',
      keys: 'master-undo-help.keys', maxTicks: 1400 },
    { name: 'browsing with held keys, power inside a requester',
      keys: 'browse-held-power.keys', maxTicks: 1200 },
    { name: 'a level file added through the picker', keys: 'added-level.keys', maxTicks: 700,
      added: ['microban.qbl'], add: addThroughPicker },
    { name: 'a level file dropped on the page', keys: 'added-level.keys', maxTicks: 700,
      added: ['microban.qbl'], add: addByDropping },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const extra = Object.fromEntries((c.added || []).map((n) => [n, join(FIXTURES, n)]));
      const native = await runNative({ keys: c.keys, maxTicks: c.maxTicks, card: cardCopy(extra) });
      const page = await browser.context.newPage();
      const errors = watchErrors(page);
      const query = { keys: c.keys, 'max-ticks': c.maxTicks, fast: 1 };
      if (c.added) query.hold = 1;
      const web = await runPage(page, url, query,
                                c.added ? (p) => c.add(p, c.added) : undefined);
      await page.close();
      // A run that drew next to nothing would compare equal too easily.
      assert.ok(native.log.split('\n').length > 50, 'the native run drew its frames');
      assert.equal(web.status, native.status, 'exit status');
      assertSameLog(web.log, native.log, c.keys);
      assert.deepEqual(errors, []);
    });
  }
});

test('the canvas shows the native snapshot of the same tick, pixel for pixel', async () => {
  const native = await runNative({ keys: 'master-undo-help.keys', maxTicks: 700,
                                   snapshotTick: 700 });
  const page = await browser.context.newPage();
  const web = await runPage(page, url, { keys: 'master-undo-help.keys', 'max-ticks': 700,
                                         fast: 1 });
  assert.equal(web.status, 3);
  const rgb = await canvasRgb(page);
  await page.close();
  assert.equal(firstDifference(rgb, native.rgb, 288), null);
});

// Stored entries of a ZIP file, by name.
function unzip(buffer) {
  const entries = {};
  let pos = 0;
  while (buffer.readUInt32LE(pos) === 0x04034b50) {
    const size = buffer.readUInt32LE(pos + 18);
    const nameLength = buffer.readUInt16LE(pos + 26);
    const extra = buffer.readUInt16LE(pos + 28);
    const name = buffer.toString('utf8', pos + 30, pos + 30 + nameLength);
    const start = pos + 30 + nameLength + extra;
    entries[name] = buffer.subarray(start, start + size);
    pos = start + size;
  }
  return entries;
}

test('the export holds the archive and the added level files, not the bundled ones',
     async () => {
  const card = cardCopy({ 'microban.qbl': join(FIXTURES, 'microban.qbl') });
  const native = await runNative({ keys: 'lesson-solved.keys', maxTicks: 800, card });
  const page = await browser.context.newPage();
  const web = await runPage(page, url, { keys: 'lesson-solved.keys', 'max-ticks': 800, fast: 1,
                                         hold: 1 },
                            (p) => addThroughPicker(p, ['microban.qbl']));
  assert.equal(web.status, native.status);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
  const entries = unzip(readFileSync(await download.path()));
  await page.close();
  assert.deepEqual(Object.keys(entries).sort(), ['system/microban.qbl', 'system/qbxlevel.dat']);
  assert.deepEqual(entries['system/qbxlevel.dat'],
                   readFileSync(join(card, 'system/qbxlevel.dat')));
  assert.deepEqual(entries['system/microban.qbl'], readFileSync(join(FIXTURES, 'microban.qbl')));
});

test('a level solved in play is marked and the next unlocked after a restart; reset forgets it',
     async () => {
  // Native: the card after the same solve, and the list it then shows.
  const solvedCard = cardCopy();
  const solve = await runNative({ keys: 'lesson-solved.keys', maxTicks: 800, card: solvedCard });
  const listAfter = await runNative({ keys: 'idle.keys', maxTicks: 300, card: solvedCard,
                                      snapshotTick: 300 });
  const listFresh = await runNative({ keys: 'idle.keys', maxTicks: 300 });
  assert.notEqual(listAfter.log, listFresh.log, 'the solved mark shows in the frames');

  // The browser plays the same keys at the camera's pace on its stored card.
  const browsers = [];
  try {
    const first = await launch();
    browsers.push(first);
    let page = await first.context.newPage();
    const errors = watchErrors(page);
    const played = await runPage(page, url, { keys: 'lesson-solved.keys', 'max-ticks': 800 });
    assert.equal(played.status, 0);
    // Paced to the wall clock, the frames are still those of the native run.
    assertSameLog(played.log, solve.log, 'the solve in play');
    assert.deepEqual(errors, []);
    await first.context.close();

    // A new browser on the same profile: the stored card has the solve.
    const second = await launch(first.profile);
    browsers.push(second);
    page = await second.context.newPage();
    const stored = await runPage(page, url, { keys: 'idle.keys', 'max-ticks': 300, fast: 1,
                                              card: 'stored' });
    assertSameLog(stored.log, listAfter.log, 'the list after the restart');
    assert.equal(firstDifference(await canvasRgb(page), listAfter.rgb, 288), null);

    // Reset, after its confirmation, puts the bundled card back.
    page.once('dialog', (d) => d.accept());
    await Promise.all([page.waitForEvent('load'), page.click('#reset')]);
    const reset = await runPage(page, url, { keys: 'idle.keys', 'max-ticks': 300, fast: 1,
                                             card: 'stored' });
    assertSameLog(reset.log, listFresh.log, 'the list after a reset');
  } finally {
    // A failed check must not leave a browser keeping the test runner alive.
    for (const b of browsers) await b.context.close().catch(() => {});
  }
});

test('the game waits in an archive save until the browser has stored the card', async () => {
  const page = await browser.context.newPage();
  await page.goto(url + '?' + new URLSearchParams({ keys: 'lesson-solved.keys',
                                                   'max-ticks': 800 }));
  // Hold the browser's answer back until the test lets it through.
  await page.waitForFunction(() => typeof Module.persistCard === 'function');
  await page.evaluate(() => {
    const store = Module.persistCard;
    Module.persistCard = (done) => { window.releaseStore = () => store(done); };
  });
  await page.waitForFunction(() => typeof window.releaseStore === 'function', null,
                             { timeout: 20000 });
  const held = await page.evaluate(() => Module._qbxWebTick());
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => Module._qbxWebTick()), held, 'no tick while storing');
  await page.evaluate(() => window.releaseStore());
  await page.waitForFunction((t) => Module._qbxWebTick() > t + 10, held);
  assert.equal((await waitForEnd(page)).status, 0);
  await page.close();
});

test('a bad key script gives the native exit status 2', async () => {
  const page = await browser.context.newPage();
  const web = await runPage(page, url, { keys: 'no-such-script.keys', fast: 1 });
  assert.equal(web.status, 2);
  await page.close();
});
