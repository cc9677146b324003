// Level files of the common form given to the page, through the picker and
// by dropping: converted by the same code as quibrox-levels --import (the
// same bytes), stored on the card, kept across a reload, exported with the
// card, and listed by the game as the native program lists them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import {
  ROOT, cardCopy, launch, removeTemps, runNative, runPage, startServer, tempDir, watchErrors,
} from './harness.mjs';

const LEVELS = join(process.env.QBX_BUILD_DIR || join(ROOT, 'build'),
                    'tools/levelcheck/quibrox-levels');

let server;
let url;

before(async () => {
  ({ server, url } = await startServer());
});

after(async () => {
  server?.close();
  removeTemps();
});

// A collection as players keep them: blank lines between levels, "-"
// floors, a run-length row and one board on a line with bars.
const COLLECTION = '; My Set\n\n; One\n\n#####\n#@$.#\n#####\n\n; Two\n\n######\n#.$-@#\n' +
                   '######\n\n; Three\n\n7#|#.$-$.#|#--@--#|7#\n';

function sourceFile() {
  const dir = tempDir('qbx-source-');
  const path = join(dir, 'My Set.txt');
  writeFileSync(path, COLLECTION);
  return path;
}

// What quibrox-levels --import writes for the same file.
function nativeImport(source, written = 'MySet.qbl') {
  const out = tempDir('qbx-import-');
  execFileSync(LEVELS, ['--import', '--out', out, source]);
  return readFileSync(join(out, written));
}

const pick = async (page, source) => {
  await page.setInputFiles('#add-levels', [source]);
};

// The page started and playing, then the file picked; done when the page says so.
const pickWhilePlaying = async (page, source) => {
  await page.goto(url);
  await page.locator('#state', { hasText: 'Playing' }).waitFor();
  await page.waitForFunction(() => Module._qbxWebFrames() > 5);
  await pick(page, source);
  await page.locator('#state', { hasText: `Added ${basename(source)}` }).waitFor();
};

const drop = async (page, source) => {
  const bytes = [...readFileSync(source)];
  await page.evaluate((b) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(b)], 'My Set.txt'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, bytes);
};

for (const [how, add] of [['the picker', pick], ['dropping', drop]]) {
  test(`a blank-line-separated collection added through ${how} is converted and listed`,
       async () => {
    const source = sourceFile();
    const expected = nativeImport(source);
    const card = cardCopy();
    writeFileSync(join(card, 'system', 'MySet.qbl'), expected);
    const listed = await runNative({ keys: 'idle.keys', maxTicks: 300, card });

    // A browser of its own: an empty stored card.
    const { context } = await launch();
    try {
      const page = await context.newPage();
      const errors = watchErrors(page);
      const web = await runPage(page, url, { keys: 'idle.keys', 'max-ticks': 300, fast: 1,
                                             hold: 1, card: 'stored' }, async (p) => {
        await p.locator('#start').waitFor();
        await add(p, source);
        await p.locator('#state', { hasText: 'Added My Set.txt' }).waitFor();
        assert.match(await p.locator('#messages').textContent(),
                     /added MySet\.qbl \(3 levels from My Set\.txt\): the level list shows them/);
        await p.click('#start');
      });
      const stored = await page.evaluate(() => Array.from(FS.readFile('/card/system/MySet.qbl')));
      assert.deepEqual(Buffer.from(stored), expected, 'the bytes quibrox-levels --import writes');
      assert.equal(web.log, listed.log, 'the list as the native program shows it');
      const [download] = await Promise.all([page.waitForEvent('download'),
                                            page.click('#export')]);
      // The card's ZIP file stores its entries as they are.
      const zipped = readFileSync(await download.path());
      assert.ok(zipped.includes('system/MySet.qbl'), 'exported with the card');
      assert.ok(zipped.includes(expected), 'exported as it is stored');
      assert.deepEqual(errors, []);

      // Kept in the browser's storage: there after a reload.
      await page.reload();
      await page.locator('#start').waitFor();
      const names = await page.evaluate(() => FS.readdir('/card/system'));
      assert.ok(names.includes('MySet.qbl'), names.join(' '));
    } finally {
      await context.close();
    }
  });
}

// While the game runs: the import is a plain call into the game's module,
// which must not disturb the run (no wait inside it for the browser's
// storage, which would have to suspend the module mid-call).
test('a collection added during play goes in and the game runs on', async () => {
  const source = sourceFile();
  const { context } = await launch();
  try {
    const page = await context.newPage();
    const errors = watchErrors(page);
    await pickWhilePlaying(page, source);
    const frames = await page.evaluate(() => Module._qbxWebFrames());
    await page.waitForFunction((n) => Module._qbxWebFrames() > n + 20, frames);
    const stored = await page.evaluate(() => Array.from(FS.readFile('/card/system/MySet.qbl')));
    assert.deepEqual(Buffer.from(stored), nativeImport(source));
    const names = await page.evaluate(() => FS.readdir('/card/system'));
    assert.ok(!names.some((n) => n.startsWith('.quibrox-import')), names.join(' '));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// UTF-16 with a byte-order mark, as Windows tools save text, and rows with
// run-length groups: the page writes the bytes the command writes.
test('a UTF-16 collection with groups in its rows is converted as the command converts it',
     async () => {
  const dir = tempDir('qbx-source-');
  const source = join(dir, 'Wide Set.txt');
  const text = '; Wide Set \u00e9\n\n; One\n\n9#|#@2(-$)2.#|9#\n\n; Two\n\n6#|#.$-@#|1(6#)\n';
  writeFileSync(source, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]));
  const expected = nativeImport(source, 'WideSet.qbl');
  assert.equal(expected.toString(), '; from Wide Set.txt\n; Wide Set \u00e9\n; One\n' +
               '#########\n#@ $ $..#\n#########\n; Two\n######\n#.$ @#\n######\n');
  const { context } = await launch();
  try {
    const page = await context.newPage();
    const errors = watchErrors(page);
    await pickWhilePlaying(page, source);
    assert.match(await page.locator('#messages').textContent(),
                 /added WideSet\.qbl \(2 levels from Wide Set\.txt\)/);
    const stored = await page.evaluate(() => Array.from(FS.readFile('/card/system/WideSet.qbl')));
    assert.deepEqual(Buffer.from(stored), expected);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
