// Lighthouse's four scores of the built page, in the system's Chromium:
//   node tests/web/lighthouse.mjs [--desktop]   (scripts/web --lighthouse runs both)
// Prints each category's score and the audits that cost points; exits 1
// when a category scores under 95. Slow (about half a minute), so it is not
// one of the browser tests.
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import { createServer } from 'node:net';
import { chromium } from 'playwright-core';
import { startServer } from './harness.mjs';

const LEAST = 95;
const desktop = process.argv.includes('--desktop');
const { server, url } = await startServer();
// A free port for Lighthouse to drive the browser through.
const port = await new Promise((done) => {
  const probe = createServer().listen(0, '127.0.0.1', () => {
    const { port: free } = probe.address();
    probe.close(() => done(free));
  });
});
const browser = await chromium.launch({
  executablePath: process.env.QBX_CHROMIUM || '/usr/bin/chromium', headless: true,
  args: [`--remote-debugging-port=${port}`, '--disable-gpu', '--no-first-run', '--disable-sync',
         '--disable-background-networking', '--disable-component-update'],
});
let failed = false;
try {
  const result = await lighthouse(url, {
    port, output: 'json', logLevel: 'error',
    onlyCategories: ['performance', 'accessibility', 'best-practices', 'seo'],
  }, desktop ? desktopConfig : undefined);
  const { categories, audits } = result.lhr;
  console.log(`Lighthouse ${result.lhr.lighthouseVersion}, ${desktop ? 'desktop' : 'mobile'}, ` +
              `${url}`);
  for (const category of Object.values(categories)) {
    const score = Math.round(category.score * 100);
    if (score < LEAST) failed = true;
    console.log(`  ${category.title}: ${score}`);
    for (const ref of category.auditRefs) {
      const audit = audits[ref.id];
      if (ref.weight > 0 && audit.score !== null && audit.score < 1)
      {
        console.log(`    ${audit.id}: ${audit.title} (${audit.displayValue || audit.score})`);
        for (const item of audit.details?.items?.slice(0, 5) ?? [])
          if (item.node) console.log(`      ${item.node.snippet} ${item.node.explanation ?? ''}`);
        // Which element it was, for the two that name one.
        if (ref.id === 'largest-contentful-paint') {
          const node = audits['largest-contentful-paint-element']?.details?.items?.[0]?.items?.[0]
            ?.node;
          if (node) console.log(`      ${node.selector}: ${node.nodeLabel}`);
        }
        if (ref.id === 'cumulative-layout-shift')
          for (const item of audits['layout-shifts']?.details?.items ?? [])
            console.log(`      ${item.node?.snippet} ${item.score}`);
      }
    }
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
