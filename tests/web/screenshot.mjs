// The page as a player sees it, for the README: headless Chromium, the
// first master level after a few moves.
//   node tests/web/screenshot.mjs OUT.png
import { launch, removeTemps, runPage, startServer } from './harness.mjs';

const out = process.argv[2] || 'docs/screenshots/browser.png';
const { server, url } = await startServer();
const browser = await launch();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1000, height: 560 });
  const run = await runPage(page, url, { keys: 'master-undo-help.keys', 'max-ticks': 700,
                                         fast: 1 });
  if (run.status !== 3) throw new Error(`the run ended with status ${run.status}`);
  // The state line of a test run says nothing a player would see.
  await page.evaluate(() => { document.getElementById('state').textContent = 'Playing.'; });
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1000, height: 560 } });
  console.log(`quibrox: wrote ${out}`);
} finally {
  await browser.context.close();
  server.close();
  removeTemps();
}
