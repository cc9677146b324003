// Two tabs of one browser on the one stored card keep what two programs on
// one card folder keep: every solve and every added level file, whichever
// tab saves last; and a tab's level list, when it is next built, shows what
// the other tab stored.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  FIXTURES, cardCopy, launch, removeTemps, runNative, startServer, waitForEnd, watchErrors,
} from './harness.mjs';

const { server, url } = await startServer();
const browsers = [];
after(async () => {
  for (const b of browsers) await b.context.close().catch(() => {});
  server.close();
  removeTemps();
});

async function browser() {
  const b = await launch();
  browsers.push(b);
  return b;
}

const linesFrom = (log, tick) => log.split('\n').filter((l) => l && Number(l.split(' ')[0]) >= tick);
const linesBefore = (log, tick) => log.split('\n').filter((l) => l && Number(l.split(' ')[0]) < tick);

// The stored card as a page of the site sees it: its file names and the
// archive's records as "name:level".
async function storedCard(page) {
  return page.evaluate(() => {
    const dir = '/card/system';
    const names = FS.readdir(dir).filter((n) => n !== '.' && n !== '..').sort();
    const data = FS.readFile(dir + '/qbxlevel.dat');
    const records = [];
    for (let at = 8; at + 14 <= data.length; at += 14) {
      const name = String.fromCharCode(...data.subarray(at, at + 13)).replace(/\0.*$/s, '');
      records.push(name + ':' + data[at + 13]);
    }
    return { names, records: records.sort() };
  });
}

// A page plays at the camera's pace only in front (the others get an
// animation frame a second); fast runs go on behind it.
test('two tabs solving different levels at once keep both solves and the added file',
     async () => {
  const { context } = await browser();
  const a = await context.newPage();
  const b = await context.newPage();
  const errors = [...watchErrors(a), ...watchErrors(b)];
  await a.goto(url + '?' + new URLSearchParams({ keys: 'lesson-solved.keys', 'max-ticks': 800,
                                                 fast: 1, card: 'stored', hold: 1 }));
  await b.goto(url + '?' + new URLSearchParams({ keys: 'lesson2-solved.keys', 'max-ticks': 900,
                                                 hold: 1 }));
  await Promise.all([a.locator('#start').waitFor(), b.locator('#start').waitFor()]);
  // b builds its list and plays; meanwhile a adds a level file and solves
  // another level: b's copy of the card lacks both when b saves its solve.
  await b.bringToFront();
  await b.click('#start');
  await b.waitForFunction(() => Module._qbxWebTick() > 20);
  await a.setInputFiles('#add-levels', join(FIXTURES, 'microban.qbl'));
  await a.locator('#state', { hasText: 'Added' }).waitFor();
  await a.click('#start');
  await b.bringToFront();
  const endA = await waitForEnd(a);
  assert.ok(await b.evaluate(() => Module._qbxWebTick()) < 280, 'a saved before b');
  const endB = await waitForEnd(b);
  assert.deepEqual([endA.status, endB.status], [0, 0]);
  assert.deepEqual(errors, []);

  const check = await context.newPage();
  await check.goto(url + '?' + new URLSearchParams({ keys: 'idle.keys', 'max-ticks': 300,
                                                     fast: 1, card: 'stored' }));
  const shown = await waitForEnd(check);
  const stored = await storedCard(check);
  assert.ok(stored.names.includes('microban.qbl'), `stored: ${stored.names}`);
  assert.deepEqual(stored.records, ['lesson.qbl:0', 'lesson.qbl:1']);
  // The list the native program shows after both solves on a card with the file.
  const card = cardCopy({ 'microban.qbl': join(FIXTURES, 'microban.qbl') });
  await runNative({ keys: 'lesson-solved.keys', maxTicks: 800, card });
  await runNative({ keys: 'lesson2-solved.keys', maxTicks: 900, card });
  const native = await runNative({ keys: 'idle.keys', maxTicks: 300, card });
  assert.equal(shown.log, native.log);
});

test("a tab's rebuilt level list shows a level another tab solved meanwhile", async () => {
  const { context } = await browser();
  const p = await context.newPage();
  const errors = watchErrors(p);
  await p.goto(url + '?' + new URLSearchParams({ keys: 'leave-level.keys', 'max-ticks': 600,
                                                 hold: 1 }));
  await p.click('#start');
  await p.waitForFunction(() => Module._qbxWebTick() > 20);
  // Another tab solves the first lesson while p plays in it (p leaves it
  // unsolved at tick 300 and builds the list again).
  const q = await context.newPage();
  await q.goto(url + '?' + new URLSearchParams({ keys: 'lesson-solved.keys', 'max-ticks': 800,
                                                 fast: 1, card: 'stored' }));
  await p.bringToFront();
  assert.equal((await waitForEnd(q)).status, 0);
  assert.ok(await p.evaluate(() => Module._qbxWebTick()) < 290, 'the other tab was in time');
  const played = await waitForEnd(p);
  assert.equal(played.status, 3);
  assert.deepEqual(errors, []);
  const fresh = await runNative({ keys: 'leave-level.keys', maxTicks: 600 });
  const card = cardCopy();
  await runNative({ keys: 'lesson-solved.keys', maxTicks: 800, card });
  const solved = await runNative({ keys: 'leave-level.keys', maxTicks: 600, card });
  assert.deepEqual(linesBefore(played.log, 300), linesBefore(fresh.log, 300),
                   'the first list, before the other solve');
  assert.deepEqual(linesFrom(played.log, 350), linesFrom(solved.log, 350),
                   'the rebuilt list, with the other solve');
});

test('level files added in two tabs are both kept', async () => {
  const { context } = await browser();
  const pages = [await context.newPage(), await context.newPage()];
  for (const page of pages) {
    await page.goto(url + '?hold=1');
    await page.locator('#start').waitFor();
  }
  // Each tab read the stored card before the other added its file.
  const bytes = readFileSync(join(FIXTURES, 'microban.qbl'));
  for (const [page, name] of [[pages[0], 'first.qbl'], [pages[1], 'second.qbl']]) {
    await page.setInputFiles('#add-levels', { name, mimeType: 'text/plain', buffer: bytes });
    await page.locator('#state', { hasText: 'Added' }).waitFor();
  }
  const check = await context.newPage();
  await check.goto(url + '?hold=1');
  await check.locator('#start').waitFor();
  const { names } = await check.evaluate(() => ({
    names: FS.readdir('/card/system').filter((n) => n.endsWith('.qbl')).sort() }));
  assert.deepEqual(names, ['first.qbl', 'lesson.qbl', 'master.qbl', 'second.qbl', 'warehse.qbl',
                           'yard.qbl']);
});
