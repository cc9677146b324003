// The page as a player sees it, for the README: headless Chromium, the
// first master level after a few moves, at the camera's pace.
//   node tests/web/screenshot.mjs OUT.png
import { launch, removeTemps, startServer } from './harness.mjs';

const out = process.argv[2] || 'docs/screenshots/browser.png';
const { server, url } = await startServer();
const browser = await launch();
try {
  const page = await browser.context.newPage();
  // Room for the camera at scale 2, as the window's picture has it.
  await page.setViewportSize({ width: 824, height: 628 });
  // Played at the camera's pace, as a player sees it.
  await page.goto(url + '?' + new URLSearchParams({ keys: 'master-undo-help.keys' }));
  await page.locator('#state', { hasText: 'Playing' }).waitFor();
  await page.waitForFunction(() => Module._qbxWebTick() >= 640, null, { timeout: 30000 });
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 824, height: 628 } });
  console.log(`quibrox: wrote ${out}`);
} finally {
  await browser.context.close();
  server.close();
  removeTemps();
}
