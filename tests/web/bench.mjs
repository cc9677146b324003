// Virtual ticks per second of the page's fast test mode in headless
// Chromium against the native headless program, on one key script, in
// one run of this script: prints both rates and their ratio.
//   node tests/web/bench.mjs [KEYS] [TICKS]
import { performance } from 'node:perf_hooks';
import { launch, removeTemps, runNative, runPage, startServer } from './harness.mjs';

const keys = process.argv[2] || 'master-undo-help.keys';
const ticks = Number(process.argv[3] || 30000);
const rounds = 3;

const { server, url } = await startServer();
const browser = await launch();
let best = { native: Infinity, web: Infinity };
try {
  for (let i = 0; i < rounds; ++i) {
    const t0 = performance.now();
    const native = await runNative({ keys, maxTicks: ticks });
    best.native = Math.min(best.native, performance.now() - t0);
    const page = await browser.context.newPage();
    await runPage(page, url, { keys, 'max-ticks': ticks, fast: 1 });
    const ms = Number(await page.locator('#frame-log').getAttribute('data-ms'));
    const web = await page.locator('#frame-log').textContent();
    await page.close();
    if (web !== native.log) throw new Error('the browser drew other frames than the native program');
    best.web = Math.min(best.web, ms);
  }
} finally {
  await browser.context.close();
  server.close();
  removeTemps();
}
const rate = (ms) => ticks / (ms / 1000);
console.log(`key script ${keys}, ${ticks} ticks, best of ${rounds} (same frames in both)`);
console.log(`native headless:          ${rate(best.native).toFixed(0).padStart(9)} ticks/s`);
console.log(`headless Chromium (fast): ${rate(best.web).toFixed(0).padStart(9)} ticks/s`);
console.log(`browser / native:         ${(best.native / best.web).toFixed(3).padStart(9)}`);
