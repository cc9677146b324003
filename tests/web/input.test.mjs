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

// Runs first, while the page still shows the level list it starts with.
test('Enter chooses only in the level list, as its label says; Backspace is no key',
     async () => {
  const label = page.locator('.key[data-key="23"] .pc');
  await page.waitForFunction(() => Module._qbxWebListShown() === 1);
  assert.equal(await label.textContent(), 'Z ENTER');
  await expectEvents(() => page.keyboard.press('Backspace'), []);
  await expectEvents(() => page.keyboard.down('Enter'), ['press softleft']);
  await expectEvents(() => page.keyboard.up('Enter'), ['release softleft']);
  // That chose the first level: in a game Enter does nothing.
  await page.waitForFunction(() => Module._qbxWebListShown() === 0);
  await page.locator('.key[data-key="23"] .pc', { hasText: /^Z$/ }).waitFor();
  await expectEvents(async () => {
    await page.keyboard.press('Enter');
    await page.keyboard.press('Backspace');
  }, []);
});

test('keyboard keys press and release their camera keys', async () => {
  const table = [
    ['ArrowUp', 'up'], ['ArrowDown', 'down'], ['ArrowLeft', 'left'], ['ArrowRight', 'right'],
    ['z', 'softleft'], ['x', 'softright'],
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
    await page.keyboard.down('Escape');
    await page.keyboard.down('m');
    await page.keyboard.up('Escape');
  }, ['press menu']);
  await expectEvents(() => page.keyboard.up('m'), ['release menu']);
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

const LIT = 'rgb(242, 194, 58)';
const UNLIT = 'rgb(74, 80, 87)';

// The camera keys whose drawn buttons are lit.
function litKeys(on = page) {
  return on.$$eval('#camera .key.down-now', (bs) => bs.map((b) => b.dataset.key));
}

function colourOf(id, on = page) {
  return on.$eval(`.key[data-key="${id}"]`, (b) => getComputedStyle(b).backgroundColor);
}

async function waitLit(id, lit, on = page) {
  await on.waitForFunction(([k, l]) =>
    document.querySelector(`.key[data-key="${k}"]`).classList.contains('down-now') === l,
  [id, lit], { timeout: 5000 });
}

async function centreOf(id, on = page) {
  const box = await on.locator(`.key[data-key="${id}"]`).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

function setPad(kind, index, value) {
  return page.evaluate(([k, i, v]) => {
    if (k === 'button') window.fakePad.buttons[i] = { pressed: v !== 0, value: v };
    else window.fakePad.axes[i] = v;
  }, [kind, index, value]);
}

test('a drawn button is lit while its key is held, from any input', async () => {
  const sources = [
    ['keyboard', '20', () => page.keyboard.down('ArrowRight'), () => page.keyboard.up('ArrowRight')],
    ['pointer', '21', async () => {
      const [x, y] = await centreOf('21');
      await page.mouse.move(x, y);
      await page.mouse.down();
    }, () => page.mouse.up()],
    ['gamepad button', '9', () => setPad('button', 1, 1), () => setPad('button', 1, 0)],
    ['gamepad stick', '19', () => setPad('axis', 0, -1), () => setPad('axis', 0, 0)],
  ];
  for (const [what, id, down, up] of sources) {
    assert.deepEqual(await litKeys(), [], `${what}: nothing lit before`);
    await down();
    await waitLit(id, true);
    assert.deepEqual(await litKeys(), [id], what);
    assert.equal(await colourOf(id), LIT, what);
    await up();
    await waitLit(id, false);
    assert.equal(await colourOf(id), UNLIT, what);
  }
  // Held from two inputs, the button stays lit until the last lets go.
  await page.keyboard.down('Escape');
  const [x, y] = await centreOf('0');
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.keyboard.up('Escape');
  await page.waitForTimeout(60);
  assert.deepEqual(await litKeys(), ['0']);
  await page.mouse.up();
  await waitLit('0', false);
  assert.deepEqual(await litKeys(), []);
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
    // A finger held down: pressed and lit until it lifts.
    const cdp = await touch.context.newCDPSession(tablet);
    const [x, y] = await centreOf('20', tablet);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await waitLit('20', true, tablet);
    await tablet.waitForTimeout(100);
    assert.deepEqual((await recorded(tablet)).slice(2), ['press right']);
    assert.equal(await colourOf('20', tablet), LIT);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitLit('20', false, tablet);
    await tablet.waitForFunction(() =>
      FS.readFile('/out/record.keys', { encoding: 'utf8' }).includes('release right'));
    assert.deepEqual((await recorded(tablet)).slice(2), ['press right', 'release right']);
  } finally {
    await touch.context.close();
  }
});

test('gamepad buttons and the left stick press camera keys', async () => {
  const table = [
    ['button', 12, 'up'], ['button', 13, 'down'], ['button', 14, 'left'],
    ['button', 15, 'right'], ['button', 0, 'softleft'], ['button', 1, 'softright'],
    ['button', 9, 'menu'], ['axis', 0, 'left', -1], ['axis', 0, 'right', 1],
    ['axis', 1, 'up', -1], ['axis', 1, 'down', 1],
  ];
  for (const [kind, index, camera, value = 1] of table) {
    await expectEvents(() => setPad(kind, index, value), [`press ${camera}`]);
    await expectEvents(() => setPad(kind, index, 0), [`release ${camera}`]);
  }
  // A stick barely moved is no press.
  await expectEvents(() => setPad('axis', 0, 0.3), []);
  await setPad('axis', 0, 0);
});

test('Ctrl+Q is power: the game ends with exit status 0', async () => {
  await expectEvents(() => page.keyboard.press('Control+q'), ['press power', 'release power']);
  const end = await waitForEnd(page);
  assert.equal(end.status, 0);
  assert.deepEqual(errors, []);
});
