// The page around the game: the card in the browser's storage, the LCD on
// a canvas, keys from the keyboard, the drawn buttons and gamepads, and the
// test mode (?keys=NAME&max-ticks=N&fast=1) that leaves the frame log in
// the element #frame-log.
'use strict';

// The camera's keys and LCD come from camera.js, made from the seam's header.
const KEY = CAMERA_KEYS;
const BUNDLED = '/bundled/system';
const STORED = '/card';
const FRESH = '/fresh';
const ARCHIVE = 'qbxlevel.dat';
const POWER = KEY.power;

const query = new URLSearchParams(location.search);
const testKeys = query.get('keys');
const fast = query.get('fast') === '1';
const maxTicks = Math.max(0, Math.floor(Number(query.get('max-ticks')) || 0));
// A fast run starts from the bundled card unless it is asked for the stored one.
const onStoredCard = !fast || query.get('card') === 'stored';
// Wait for the Start button, so that level files can be added first.
const hold = query.get('hold') === '1';
// Keep every key event of the run as a key script in /out/record.keys.
const record = query.get('record') === '1';

const el = (id) => document.getElementById(id);
let cardDir = STORED;
let running = false;
let framesShown = -1;
let noticeGeneration = -1;
let runStarted = 0;

function say(text) { el('state').textContent = text; }

function addMessage(line) {
  const box = el('messages');
  box.textContent += line + '\n';
  box.hidden = false;
}

var Module = {
  print: (line) => addMessage(line),
  printErr: (line) => { console.warn(line); addMessage(line); },
  // A task that runs past its stack ends here, as a host failure would end
  // the native program (exit status 1).
  onAbort: (what) => {
    running = false;
    say('The game stopped: ' + what + ' (a task may have overflowed its stack). ' +
        'Reload the page to start again.');
    const log = document.getElementById('frame-log');
    try { log.textContent = FS.readFile('/out/frame.log', { encoding: 'utf8' }); } catch (e) {}
    log.dataset.status = '1';
  },
  onRuntimeInitialized: () => { start().catch((e) => { console.error(e); say(String(e)); }); },
};

// ---------------------------------------------------------------- the card

function isDir(path) {
  try { return FS.isDir(FS.stat(path).mode); } catch (e) { return false; }
}

function filesIn(dir) {
  if (!isDir(dir)) return [];
  return FS.readdir(dir).filter((n) => n !== '.' && n !== '..' &&
                                       FS.isFile(FS.stat(dir + '/' + n).mode)).sort();
}

function copyCard(to) {
  if (!isDir(to)) FS.mkdir(to);
  if (!isDir(to + '/system')) FS.mkdir(to + '/system');
  for (const name of filesIn(BUNDLED))
    FS.writeFile(to + '/system/' + name, FS.readFile(BUNDLED + '/' + name));
}

function emptyCard(dir) {
  for (const name of filesIn(dir + '/system')) FS.unlink(dir + '/system/' + name);
}

function syncCard(populate) {
  return new Promise((resolve) => FS.syncfs(populate, (err) => resolve(!err)));
}

// The game waits in its save until the browser's storage has the card.
Module.persistCard = (done) => {
  syncCard(false).then((ok) => {
    done(ok);
    stepNow();  // cardshare.js: the lock is let go without waiting for a frame
  });
};

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// What is the player's own: the archive, and every file that the bundled
// card lacks or has otherwise.
function playerFiles() {
  const out = [];
  for (const name of filesIn(cardDir + '/system')) {
    const data = FS.readFile(cardDir + '/system/' + name);
    let bundled = null;
    try { bundled = FS.readFile(BUNDLED + '/' + name); } catch (e) { bundled = null; }
    if (name === ARCHIVE || bundled === null || !sameBytes(bundled, data))
      out.push({ name, data });
  }
  return out;
}

// A file given to the page goes through the game's import code: a level
// file of the common form (blank lines between levels, "-" floors,
// run-length rows and the rest) becomes one the game reads as meant, under
// a free name, never over a file there. What came of it goes to the
// messages; true when a level file was added.
const IMPORT_SOURCE = '/import-source';

function importLevelFile(name, data) {
  FS.writeFile(IMPORT_SOURCE, data);
  const said = UTF8ToString(Module.ccall('qbxWebImport', 'number', ['string', 'string', 'string'],
                                         [cardDir, IMPORT_SOURCE, name]));
  FS.unlink(IMPORT_SOURCE);
  for (const line of said.split('\n')) if (line) addMessage(line);
  return Module._qbxWebImportAdded() > 0;
}

async function addLevelFiles(files) {
  const added = [];
  const refused = [];
  const contents = [];
  for (const file of files) contents.push([file.name, new Uint8Array(await file.arrayBuffer())]);
  // Imported under the lock: the free names are those of the card as every
  // tab has stored it.
  const write = () => {
    for (const [name, data] of contents) (importLevelFile(name, data) ? added : refused).push(name);
    return added.length === 0 || cardDir !== STORED || syncCard(false);
  };
  // Another tab may have stored files since: they stay (cardshare.js).
  const stored = contents.length === 0 ||
                 await (cardDir === STORED ? withCardLock(write) : write());
  if (!stored)
    say('The browser did not store ' + added.join(', ') + '; they last only as long as this page.');
  else if (added.length > 0)
    say('Added ' + added.join(', ') + ': in the list the next time it is built.');
  if (refused.length > 0)
    say('No level the game can play in ' + refused.join(', ') + ' (see the messages)');
}

// ---- a ZIP file of stored entries, which every system opens.
const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(data) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < data.length; ++i) c = CRC_TABLE[(c ^ data[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function zip(entries) {
  const parts = [];
  const central = [];
  let offset = 0;
  const enc = new TextEncoder();
  for (const { name, data } of entries) {
    const nameBytes = enc.encode('system/' + name);
    const crc = crc32(data);
    const head = new DataView(new ArrayBuffer(30));
    head.setUint32(0, 0x04034b50, true);
    head.setUint16(4, 10, true);
    head.setUint32(14, crc, true);
    head.setUint32(18, data.length, true);
    head.setUint32(22, data.length, true);
    head.setUint16(26, nameBytes.length, true);
    const dir = new DataView(new ArrayBuffer(46));
    dir.setUint32(0, 0x02014b50, true);
    dir.setUint16(4, 20, true);
    dir.setUint16(6, 10, true);
    dir.setUint32(16, crc, true);
    dir.setUint32(20, data.length, true);
    dir.setUint32(24, data.length, true);
    dir.setUint16(28, nameBytes.length, true);
    dir.setUint32(42, offset, true);
    parts.push(head, nameBytes, data);
    central.push(dir, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const centralSize = central.reduce((n, p) => n + p.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

function exportCard() {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(zip(playerFiles()));
  link.download = 'quibrox-card.zip';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function resetCard() {
  if (!confirm('Reset the card? Your solved levels and the level files you added will be ' +
               'gone (export the card first to keep them).')) return;
  running = false;
  await withCardLock(() => {
    emptyCard(STORED);
    copyCard(STORED);
    return syncCard(false);
  });
  location.reload();
}

// ------------------------------------------------------------------- keys

// Each drawn button names its key; the identifier is the seam's.
for (const button of document.querySelectorAll('.key[data-cam]'))
  button.dataset.key = String(KEY[button.dataset.cam]);
el('lcd').width = LCD_WIDTH;
el('lcd').height = LCD_HEIGHT;

const held = new Map();  // where a press came from -> the camera key it pressed
const downCount = new Array(CAMERA_KEY_LIMIT).fill(0);

// Several sources may hold one camera key: it goes up with the last of them.
function press(source, key, down) {
  if (!running) return;
  if (down) {
    if (held.has(source)) return;
    held.set(source, key);
    if (downCount[key]++ === 0) Module._qbxWebKey(key, 1);
  } else {
    if (!held.has(source)) return;
    key = held.get(source);
    held.delete(source);
    if (downCount[key] > 0 && --downCount[key] === 0) Module._qbxWebKey(key, 0);
  }
  for (const b of document.querySelectorAll('.key[data-key="' + key + '"]'))
    b.classList.toggle('down-now', downCount[key] > 0);
}

// The level list is the only screen where Enter acts: in a game the left
// soft key also answers "New Level" in the help, which no key pressed by
// habit may send. As in the window.
function listShown() { return running && Module._qbxWebListShown() !== 0; }

function cameraKeyOf(e) {
  switch (e.key) {
    case 'ArrowUp': return KEY.up;
    case 'ArrowLeft': return KEY.left;
    case 'ArrowRight': return KEY.right;
    case 'ArrowDown': return KEY.down;
    case 'Enter': return listShown() ? KEY.softleft : -1;
    case 'Escape': return KEY.menu;
  }
  switch (e.key.toLowerCase()) {
    case 'z': return KEY.softleft;
    case 'x': return KEY.softright;
    case 'm': return KEY.menu;
    case 'q': return e.ctrlKey ? POWER : -1;
  }
  return -1;
}

document.addEventListener('keydown', (e) => {
  const key = cameraKeyOf(e);
  if (key < 0 || e.altKey || e.metaKey) return;
  e.preventDefault();
  if (!e.repeat) press('kb:' + e.code, key, true);  // the game repeats keys itself
});
document.addEventListener('keyup', (e) => { press('kb:' + e.code, -1, false); });
window.addEventListener('blur', () => {
  for (const source of [...held.keys()]) if (source.startsWith('kb:')) press(source, -1, false);
});

for (const button of document.querySelectorAll('.key')) {
  const key = Number(button.dataset.key);
  const source = 'btn:' + key;
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    button.setPointerCapture(e.pointerId);
    press(source + ':' + e.pointerId, key, true);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
    button.addEventListener(type, (e) => press(source + ':' + e.pointerId, key, false));
  button.addEventListener('contextmenu', (e) => e.preventDefault());
}

// Standard gamepad layout: A, B, Back, Start, the pad; the left stick as arrows.
const PAD_BUTTONS = [[0, KEY.softleft], [1, KEY.softright], [8, POWER], [9, KEY.menu],
                     [12, KEY.up], [13, KEY.down], [14, KEY.left], [15, KEY.right]];
function pollGamepads() {
  if (!navigator.getGamepads) return;
  for (const pad of navigator.getGamepads()) {
    if (!pad) continue;
    const on = (i) => i < pad.buttons.length && pad.buttons[i].pressed;
    const axis = (i) => (i < pad.axes.length ? pad.axes[i] : 0);
    const states = PAD_BUTTONS.map(([i, key]) => [i, key, on(i)]);
    states.push(['x-', KEY.left, axis(0) < -0.5], ['x+', KEY.right, axis(0) > 0.5],
                ['y-', KEY.up, axis(1) < -0.5], ['y+', KEY.down, axis(1) > 0.5]);
    for (const [i, key, down] of states) press('pad:' + pad.index + ':' + i, key, down);
  }
}

// -------------------------------------------------------------------- LCD

// Where the camera's parts sit, in LCD pixels before scaling: [x, y, w, h]
// by camera key name. "wide" is the window's arrangement: the soft keys under
// the places where the requesters write their answers (centred 64 pixels in
// from each edge of the LCD), the LED, power, MENU and the arrows beside
// it. A phone held upright has no room beside the LCD: "narrow" puts the
// panel under the soft keys, with buttons large enough for a finger. On a
// touch screen "touch" takes the place of "wide": the same arrangement with
// those buttons.
const LAYOUTS = {
  wide: {
    width: 400, height: 268, lcd: [8, 8], led: [304, 10, 88, 8],
    keys: { softleft: [40, 232, 64, 28], softright: [200, 232, 64, 28], power: [304, 24, 88, 26],
            menu: [304, 58, 88, 26], up: [334, 104, 28, 28], left: [306, 132, 28, 28],
            right: [362, 132, 28, 28], down: [334, 160, 28, 28] },
  },
  // The window's arrangement for a finger (a phone held sideways): every
  // button at least 44 pixels across at scale 1, the panel a little wider.
  touch: {
    width: 448, height: 284, lcd: [8, 8], led: [308, 10, 132, 12],
    keys: { softleft: [36, 232, 72, 44], softright: [196, 232, 72, 44], power: [308, 26, 132, 44],
            menu: [308, 76, 132, 44], up: [352, 128, 44, 44], left: [308, 172, 44, 44],
            right: [396, 172, 44, 44], down: [352, 216, 44, 44] },
  },
  // Every button at least 44 pixels across at scale 1, for a finger.
  narrow: {
    width: 304, height: 424, lcd: [8, 8], led: [184, 284, 112, 12],
    keys: { softleft: [36, 232, 72, 44], softright: [196, 232, 72, 44], power: [184, 300, 112, 44],
            menu: [184, 352, 112, 44], up: [56, 284, 44, 44], left: [12, 328, 44, 44],
            right: [100, 328, 44, 44], down: [56, 372, 44, 44] },
  },
};
const MAX_SCALE = 3;

// The largest scale, up to MAX_SCALE, at which a layout fits the room and
// each LCD pixel is a whole number of the screen's own pixels (a phone's
// 2.625 device pixels to the CSS pixel give 3 of them, 1.14 CSS pixels);
// 0 when it does not fit across at scale 1.
function scaleFor(layout, roomWidth, roomHeight) {
  const dpr = window.devicePixelRatio || 1;
  const fit = Math.min(roomWidth / layout.width, roomHeight / layout.height, MAX_SCALE);
  const whole = Math.floor(fit * dpr + 1e-9) / dpr;
  if (roomWidth / layout.width < 1) return 0;
  return Math.max(Math.ceil(dpr - 1e-9) / dpr, whole);
}

function place(node, [x, y, w, h], scale) {
  node.style.left = x * scale + 'px';
  node.style.top = y * scale + 'px';
  node.style.width = w * scale + 'px';
  node.style.height = h * scale + 'px';
}

// A touch screen's side-by-side layout is the one with buttons for a finger;
// with a mouse it is the window's own.
const coarse = window.matchMedia('(pointer: coarse)');

function fitScreen() {
  const roomWidth = document.querySelector('main').clientWidth - 24;
  // Below the heading, whose size the style sheet chooses for the screen.
  const top = el('camera').getBoundingClientRect().top + window.scrollY;
  const roomHeight = window.innerHeight - top;
  const side = coarse.matches ? 'touch' : 'wide';
  const wide = scaleFor(LAYOUTS[side], roomWidth, roomHeight);
  const narrow = scaleFor(LAYOUTS.narrow, roomWidth, roomHeight) ||
                 Math.ceil((window.devicePixelRatio || 1) - 1e-9) / (window.devicePixelRatio || 1);
  const name = wide >= narrow ? side : 'narrow';
  const layout = LAYOUTS[name];
  const scale = name === 'narrow' ? narrow : wide;
  const camera = el('camera');
  camera.dataset.layout = name;
  camera.style.setProperty('--s', String(scale));
  camera.style.width = layout.width * scale + 'px';
  camera.style.height = layout.height * scale + 'px';
  place(el('screen'), [...layout.lcd, LCD_WIDTH, LCD_HEIGHT], scale);
  const canvas = el('lcd');
  canvas.style.width = LCD_WIDTH * scale + 'px';
  canvas.style.height = LCD_HEIGHT * scale + 'px';
  place(el('led'), layout.led, scale);
  for (const button of document.querySelectorAll('#camera .key'))
    place(button, layout.keys[button.dataset.cam], scale);
}
window.addEventListener('resize', fitScreen);
coarse.addEventListener('change', fitScreen);
fitScreen();  // the page in place before the program has loaded
// The project's version (version.js, from the build); without it the page
// still plays.
el('version').textContent = self.QBX_VERSION || '';

const lcd = el('lcd').getContext('2d');
function showLcd() {
  const ptr = Module._qbxWebLcdRgba();
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, ptr, 4 * LCD_WIDTH * LCD_HEIGHT);
  lcd.putImageData(new ImageData(new Uint8ClampedArray(pixels), LCD_WIDTH, LCD_HEIGHT), 0, 0);
}

// The LED lamp and the left soft key's label, which names Enter only where
// Enter acts. Both change without a new frame.
let ledShown = -1;
let listLabelShown = null;
function showCameraState() {
  const led = Module._qbxWebLed();
  if (led !== ledShown) {
    ledShown = led;
    el('led').dataset.on = led !== 0 ? '1' : '0';
    document.title = led ? 'Quibrox - LED 0x' + led.toString(16).toUpperCase() : 'Quibrox';
  }
  const list = Module._qbxWebListShown() !== 0;
  if (list !== listLabelShown) {
    listLabelShown = list;
    document.querySelector('.key[data-cam="softleft"] .pc').textContent = list ? 'Z ENTER' : 'Z';
  }
}

function showNotices() {
  const generation = Module._qbxWebNoticeGeneration();
  if (generation === noticeGeneration) return;
  noticeGeneration = generation;
  const text = UTF8ToString(Module._qbxWebNotices()).trim();
  el('notices').textContent = text;
  el('notices').hidden = text === '';
}

// -------------------------------------------------------------------- run

function refresh() {
  const frames = Module._qbxWebFrames();
  if (frames !== framesShown) {
    framesShown = frames;
    showLcd();
  }
  showCameraState();
  showNotices();
}

function finish() {
  running = false;
  showLcd();
  showCameraState();
  showNotices();
  const status = Module._qbxWebExitStatus();
  const log = el('frame-log');
  try { log.textContent = FS.readFile('/out/frame.log', { encoding: 'utf8' }); } catch (e) {}
  // Wall time of the run itself, for the benchmark; set before the status,
  // which is what callers wait for.
  log.dataset.ms = (performance.now() - runStarted).toFixed(1);
  log.dataset.status = String(status);
  const tick = Module._qbxWebTick();
  say(status === 0 ? 'The camera is off (tick ' + tick + '). Reload the page to switch it on.'
                   : 'The run ended at tick ' + tick + ' with exit status ' + status + '.');
}

// As fast as it can: slices of the page's time, with a pause between them
// for the page to draw and take input.
function runFast() {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    Module._qbxWebStep(40);
    const more = Module._qbxWebExitStatus() < 0;
    refresh();
    if (more) channel.port2.postMessage(0); else finish();
  };
  channel.port2.postMessage(0);
}

// At the camera's pace: every animation frame runs the ticks that are due.
function runPaced() {
  const frame = () => {
    pollGamepads();
    Module._qbxWebStep(12);
    const more = Module._qbxWebExitStatus() < 0;
    refresh();
    if (more) requestAnimationFrame(frame); else finish();
  };
  requestAnimationFrame(frame);
}

function safeName(name) { return name.replace(/[^A-Za-z0-9._-]/g, '_'); }

async function start() {
  fitScreen();
  FS.mkdir(STORED);
  FS.mount(FS.filesystems.IDBFS, {}, STORED);
  const loaded = await syncCard(true);
  if (!isDir(STORED + '/system')) {
    copyCard(STORED);
    if (!(await syncCard(false)) || !loaded)
      say('This browser does not keep the card: solved levels last only as long as the page.');
  }
  cardDir = onStoredCard ? STORED : FRESH;
  if (cardDir === FRESH) copyCard(FRESH);
  FS.mkdir('/out');
  let keysPath = '';
  if (testKeys !== null) {
    const response = await fetch(testKeys).catch(() => null);
    if (response === null || !response.ok) {
      say('Cannot load the key script ' + testKeys);
      el('frame-log').dataset.status = '2';
      return;
    }
    keysPath = '/out/' + safeName(testKeys);
    FS.writeFile(keysPath, new Uint8Array(await response.arrayBuffer()));
  }

  el('add-levels').addEventListener('change', (e) => {
    addLevelFiles([...e.target.files]).finally(() => { e.target.value = ''; });
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dropping');
    addLevelFiles([...e.dataTransfer.files]);
  });
  el('export').addEventListener('click', exportCard);
  el('reset').addEventListener('click', () => { resetCard(); });

  if (hold) {
    el('start').hidden = false;
    say('Add level files if you like, then press Start.');
    await new Promise((resolve) => el('start').addEventListener('click', resolve, { once: true }));
    el('start').hidden = true;
  }
  const status = Module.ccall('qbxWebStart', 'number',
                              ['string', 'string', 'string', 'string', 'number', 'number',
                               'number'],
                              [cardDir, keysPath, testKeys !== null ? '/out/frame.log' : '',
                               record ? '/out/record.keys' : '', maxTicks, fast ? 0 : 1,
                               cardDir === STORED ? 1 : 0]);
  if (status !== 0) {
    say('The key script is wrong: ' + UTF8ToString(Module._qbxWebError()));
    el('frame-log').dataset.status = String(status);
    return;
  }
  running = true;
  runStarted = performance.now();
  say(fast ? 'Running as fast as it can.' : 'Playing.');
  if (fast) runFast(); else runPaced();
}
