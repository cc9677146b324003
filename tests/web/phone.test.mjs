// The page on phones held upright, at their own device pixel ratios: every
// button is a finger's size, and the LCD is as large as fits with each of
// its pixels a whole number of the screen's pixels.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, removeTemps, startServer } from './harness.mjs';

const { server, url } = await startServer();
after(() => { server.close(); removeTemps(); });

const PHONES = [[360, 640, 3], [375, 667, 2], [393, 851, 2.75], [412, 915, 2.625],
                [320, 568, 2]];

for (const [width, height, dpr] of PHONES) {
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
                             return { x: r.left, w: r.width, h: r.height }; };
        return { lcd: box(document.getElementById('lcd')),
                 camera: box(document.getElementById('camera')),
                 layout: document.getElementById('camera').dataset.layout,
                 keys: [...document.querySelectorAll('#camera .key')].map(box) };
      });
      assert.equal(parts.layout, 'narrow');
      for (const key of parts.keys)
        assert.ok(key.w >= 44 && key.h >= 44, `a button of ${key.w} x ${key.h}`);
      const k = Math.round((parts.lcd.w * dpr) / 288);
      // Layout keeps 1/64 of a pixel: within half a screen pixel of 288 k.
      assert.ok(Math.abs(parts.lcd.w * dpr - 288 * k) < 0.5, `LCD ${parts.lcd.w} wide`);
      assert.ok(parts.camera.x >= 0 && parts.camera.x + parts.camera.w <= width, 'fits across');
      // One more screen pixel to each LCD pixel would not fit across.
      assert.ok((parts.camera.w / k) * (k + 1) > width - 24, `${k} screen pixels: the largest`);
    } finally {
      await context.close();
    }
  });
}
