// The page on phones, upright and held sideways, at their own device pixel
// ratios: every button is a finger's size, on the screen and clear of the
// others, and the LCD is as large as fits with each of its pixels a whole
// number of the screen's pixels.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, removeTemps, startServer } from './harness.mjs';

const { server, url } = await startServer();
after(() => { server.close(); removeTemps(); });

// [width, height, device pixel ratio, the layout it gets]
const PHONES = [[360, 640, 3, 'narrow'], [375, 667, 2, 'narrow'], [393, 851, 2.75, 'narrow'],
                [412, 915, 2.625, 'narrow'], [320, 568, 2, 'narrow'],
                // Held sideways: the LCD with the buttons beside it.
                [851, 393, 2.75, 'touch'], [915, 412, 2.625, 'touch'], [667, 375, 2, 'touch'],
                [640, 360, 3, 'touch'], [568, 320, 2, 'touch']];

const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

for (const [width, height, dpr, layout] of PHONES) {
  test(`${width} x ${height} at ${dpr} device pixels to the pixel`, async () => {
    const { context } = await launch(undefined, { viewport: { width, height },
                                                  deviceScaleFactor: dpr, isMobile: true,
                                                  hasTouch: true });
    try {
      const page = await context.newPage();
      await page.goto(url);
      await page.locator('#state', { hasText: 'Playing' }).waitFor();
      const parts = await page.evaluate(() => {
        const box = (n) => { const r = n.getBoundingClientRect();
                             return { x: r.left, y: r.top, w: r.width, h: r.height,
                                      name: n.dataset.cam }; };
        return { lcd: box(document.getElementById('lcd')),
                 camera: box(document.getElementById('camera')),
                 layout: document.getElementById('camera').dataset.layout,
                 keys: [...document.querySelectorAll('#camera .key')].map(box) };
      });
      assert.equal(parts.layout, layout);
      assert.equal(parts.keys.length, 8);
      for (const [i, key] of parts.keys.entries()) {
        assert.ok(key.w >= 44 && key.h >= 44, `${key.name}: ${key.w} x ${key.h}`);
        assert.ok(key.x >= 0 && key.x + key.w <= width, `${key.name} across the screen`);
        if (layout === 'touch')  // upright, the page scrolls to the lower buttons
          assert.ok(key.y >= 0 && key.y + key.h <= height, `${key.name} on the screen`);
        for (const other of parts.keys.slice(i + 1))
          assert.ok(!overlap(key, other), `${key.name} over ${other.name}`);
        assert.ok(!overlap(key, parts.lcd), `${key.name} over the LCD`);
      }
      const k = Math.round((parts.lcd.w * dpr) / 288);
      // Layout keeps 1/64 of a pixel: within half a screen pixel of 288 k.
      assert.ok(Math.abs(parts.lcd.w * dpr - 288 * k) < 0.5, `LCD ${parts.lcd.w} wide`);
      assert.ok(parts.camera.x >= 0 && parts.camera.x + parts.camera.w <= width, 'fits across');
      assert.ok(parts.lcd.y >= 0 && parts.lcd.y + parts.lcd.h <= height, 'the LCD on the screen');
      // One more screen pixel to each LCD pixel would not fit across (or, held
      // sideways, down to the bottom of the screen).
      const more = (k + 1) / k;
      assert.ok(parts.camera.w * more > width - 24 ||
                (layout === 'touch' && parts.camera.y + parts.camera.h * more > height),
                `${k} screen pixels: the largest`);
    } finally {
      await context.close();
    }
  });
}
