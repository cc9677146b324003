// The page's inputs reach the game as camera keys: the keyboard as in the
// window, the drawn buttons, a gamepad. Seen in the run's key record, which
// the page keeps with ?record=1.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, removeTemps, startServer, waitForEnd, watchErrors } from './harness.mjs';

let server;
let url;
let browser;
let page;
let errors;

// A stand-in for the Gamepad API: one standard pad whose state the test sets.
function fakeGamepad() {
  window.fakePad = {
    index: 0, mapping: 'standard', connected: true, axes: [0, 0, 0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
  };
  Object.defineProperty(navigator, 'getGamepads', { value: () => [window.fakePad] });
}

before(async () => {
  ({ server, url } = await startServer());
  browser = await launch();
  page = await browser.context.newPage();
  errors = watchErrors(page);
  await page.addInitScript(fakeGamepad);
  await page.goto(url + '?record=1');
  await page.locator('#state', { hasText: 'Playing' }).waitFor();
});

after(async () => {
  await browser?.context.close();
  server?.close();
  removeTemps();
});

// The key events recorded so far, as "press up", "release softleft".
async function recorded(on = page) {
  const text = await on.evaluate(() => FS.readFile('/out/record.keys', { encoding: 'utf8' }));
  return text.split('\n').filter((l) => l !== '' && !l.startsWith('#'))
    .map((l) => l.split(' ').slice(1).join(' '));
}

// Runs act, then waits until the record has grown by the expected events.
async function expectEvents(act, expected) {
  const before = (await recorded()).length;
  await act();
  await page.waitForFunction((n) =>
    FS.readFile('/out/record.keys', { encoding: 'utf8' }).split('\n')
      .filter((l) => l !== '' && !l.startsWith('#')).length >= n,
  before + expected.length);
  // A moment more: nothing beyond what was expected may follow.
  await page.waitForTimeout(60);
  assert.deepEqual((await recorded()).slice(before), expected);
}

test('keyboard keys press and release their camera keys', async () => {
  const table = [
    ['ArrowUp', 'up'], ['ArrowDown', 'down'], ['ArrowLeft', 'left'], ['ArrowRight', 'right'],
    ['Enter', 'softleft'], ['z', 'softleft'], ['Backspace', 'softleft'], ['x', 'softright'],
    ['Escape', 'menu'], ['m', 'menu'],
  ];
  for (const [key, camera] of table) {
    await expectEvents(() => page.keyboard.down(key), [`press ${camera}`]);
    await expectEvents(() => page.keyboard.up(key), [`release ${camera}`]);
  }
  // Q alone is no key of the camera; only Ctrl+Q is power (tried last).
  await expectEvents(async () => { await page.keyboard.press('q'); await page.keyboard.press('a'); },
                     []);
});

test('a camera key held by two keyboard keys goes up with the last of them', async () => {
  await expectEvents(async () => {
    await page.keyboard.down('Enter');
    await page.keyboard.down('z');
    await page.keyboard.up('Enter');
  }, ['press softleft']);
  await expectEvents(() => page.keyboard.up('z'), ['release softleft']);
});

test('the drawn buttons press while held', async () => {
  const table = [['18', 'up'], ['21', 'down'], ['19', 'left'], ['20', 'right'],
                 ['23', 'softleft'], ['9', 'softright'], ['0', 'menu']];
  for (const [id, camera] of table) {
    const box = await page.locator(`.key[data-key="${id}"]`).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await expectEvents(() => page.mouse.down(), [`press ${camera}`]);
    await expectEvents(() => page.mouse.up(), [`release ${camera}`]);
  }
});

test('a touch on a drawn button presses and releases its key', async () => {
  const touch = await launch(undefined, { hasTouch: true });
  try {
    const tablet = await touch.context.newPage();
    await tablet.goto(url + '?record=1');
    await tablet.locator('#state', { hasText: 'Playing' }).waitFor();
    await tablet.locator('.key[data-key="21"]').tap();
    await tablet.waitForFunction(() =>
      FS.readFile('/out/record.keys', { encoding: 'utf8' }).includes('release down'));
    assert.deepEqual(await recorded(tablet), ['press down', 'release down']);
  } finally {
    await touch.context.close();
  }
});

test('gamepad buttons and the left stick press camera keys', async () => {
  const set = (kind, index, value) => page.evaluate(([k, i, v]) => {
    if (k === 'button') window.fakePad.buttons[i] = { pressed: v !== 0, value: v };
    else window.fakePad.axes[i] = v;
  }, [kind, index, value]);
  const table = [
    ['button', 12, 'up'], ['button', 13, 'down'], ['button', 14, 'left'],
    ['button', 15, 'right'], ['button', 0, 'softleft'], ['button', 1, 'softright'],
    ['button', 9, 'menu'], ['axis', 0, 'left', -1], ['axis', 0, 'right', 1],
    ['axis', 1, 'up', -1], ['axis', 1, 'down', 1],
  ];
  for (const [kind, index, camera, value = 1] of table) {
    await expectEvents(() => set(kind, index, value), [`press ${camera}`]);
    await expectEvents(() => set(kind, index, 0), [`release ${camera}`]);
  }
  // A stick barely moved is no press.
  await expectEvents(() => set('axis', 0, 0.3), []);
  await set('axis', 0, 0);
});

test('Ctrl+Q is power: the game ends with exit status 0', async () => {
  await expectEvents(() => page.keyboard.press('Control+q'), ['press power', 'release power']);
  const end = await waitForEnd(page);
  assert.equal(end.status, 0);
  assert.deepEqual(errors, []);
});
