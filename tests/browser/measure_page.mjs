// What the audit page costs to open: its size, the seconds until its table
// is ready (the data parsed, counted, sorted and the first page of rows
// shown), the script heap after that, and the seconds a filter and a sort
// take. A benchmark figure for bench/results.sh, not a test.
//
//   node measure_page.mjs PAGE.html
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const page_file = path.resolve(process.argv[2]);
const executablePath = process.env.QUILLAN_CHROMIUM || 'chromium';
const browser = await chromium.launch({
  executablePath,
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--no-first-run', '--disable-dev-shm-usage', '--enable-precise-memory-info'],
});
const page = await browser.newPage();
const start = Date.now();
// A page of hundreds of MB takes longer to load than Playwright waits by
// default; a renderer that dies (out of memory) is told as such.
page.on('crash', () => {
  console.log(`the renderer died on ${page_file} (${(Date.now() - start) / 1000} s in)`);
  process.exit(1);
});
await page.goto(pathToFileURL(page_file).href, { timeout: 300000 });
await page.waitForSelector('body[data-ready=true]', { timeout: 300000 });
const ready = (Date.now() - start) / 1000;
const heap = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
let t = Date.now();
await page.fill('#files-filter', '5');
await page.press('#files-filter', 'Enter');
await page.waitForFunction(() => document.getElementById('files-range').textContent.length > 0);
const filter = (Date.now() - t) / 1000;
t = Date.now();
await page.click('#files-head button[data-column=size]');
const sort = (Date.now() - t) / 1000;
const rows = await page.textContent('#files-range');
await browser.close();
const mb = (bytes) => (bytes / 1048576).toFixed(1);
console.log(`page ${mb(fs.statSync(page_file).size)} MB, ready in ${ready.toFixed(2)} s, ` +
            `script heap ${mb(heap)} MB; a filter ${filter.toFixed(2)} s, a sort ${sort.toFixed(2)} s ` +
            `(${rows})`);
