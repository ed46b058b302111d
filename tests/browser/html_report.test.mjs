// The audit page in a real browser: the system's Chromium driven by
// playwright-core (no browser download). The test builds a server's folders
// with every kind of verdict and hostile names, runs quillan with --json
// and --html, opens the page and checks that the counts shown equal the
// JSON summary, that filtering leaves exactly its rows, that sorting by size
// orders the rows, that no name runs anything, and that no request leaves
// the page. A screenshot is kept in the artifacts folder.
//
//   node html_report.test.mjs QUILLAN_BINARY WORK_FOLDER ARTIFACTS_FOLDER
//
// Chromium is QUILLAN_CHROMIUM when set, else chromium (or chromium-browser,
// google-chrome) on PATH. When it cannot be started the test says so and
// exits with 77 (skipped), or with 1 when CI=true.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [binary, work, artifacts] = process.argv.slice(2).map((arg) => path.resolve(arg));
const inCi = process.env.CI === 'true';

function unavailable(why) {
  console.log(`Chromium cannot be used: ${why}`);
  if (inCi) {
    console.log('CI=true: the browser test must run, so this fails');
    process.exit(1);
  }
  console.log('skipped');
  process.exit(77);
}

function findChromium() {
  if (process.env.QUILLAN_CHROMIUM) return process.env.QUILLAN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

const HOSTILE = ['<img src=x onerror=alert(1)>.EXE', '"><svg onload=alert(1)>.DLL'];

function program(version) {
  return Buffer.from(`MZ test program\0VeRsIoN=${version}\0\n`, 'latin1');
}

function write(file, bytes, date = '1994-09-05T12:00:00Z') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  const time = new Date(date);
  fs.utimesSync(file, time, time);
}

// The folders of a server with every verdict kind, and a few hundred more
// files so that the table has pages.
function makeTree(root) {
  fs.rmSync(root, { recursive: true, force: true });
  const v100 = program('1.00');
  const size = v100.length;
  write(path.join(root, 'QUILLAN.INI'),
        `[DIRECTORIES]\nsrv/a /S\nsrv/b\n[EXTENSIONS]\n.EXE\n.DLL\n[PRODUCTS]\nPROD\n` +
        `[OURFILES]\nGOOD.EXE ${size} 05.09.94 1.00\nBAD.EXE ${size} 05.09.94 1.00\n`);
  write(path.join(root, 'PROD.QLN'),
        'The test product\nname          size  date     vers tag\n' +
        `LIB.DLL     ${size}  5, 9,94  1.00 PROD\n` +
        `OLD.DLL     ${size}  5, 9,94  2.00 PROD\n` +
        `NEW.DLL     ${size}  5, 9,94  1.00 PRODUP\n`);
  write(path.join(root, 'srv/a/GOOD.EXE'), v100);
  write(path.join(root, 'srv/a/BAD.EXE'), program('1.00 and more'));
  write(path.join(root, 'srv/a/sub/LIB.DLL'), v100);
  write(path.join(root, 'srv/a/sub/OLD.DLL'), v100);
  write(path.join(root, 'srv/a/sub/NEW.DLL'), v100, '1999-12-31T12:00:00Z');
  write(path.join(root, 'srv/b/GOOD.EXE'), v100);
  write(path.join(root, 'srv/b/STRAY.EXE'), Buffer.from('no version here'));
  for (const name of HOSTILE) write(path.join(root, 'srv/b', name), v100);
  for (let i = 0; i < 250; i++) {
    write(path.join(root, 'srv/a/more', `F${String(i).padStart(4, '0')}.EXE`),
          Buffer.alloc(1000 + ((i * 7919) % 5000), 1));
  }
}

function readResults(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((line) => line !== '');
  return lines.map((line) => JSON.parse(line));
}

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n${error.stack || error}`);
  }
}

async function main() {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (error) {
    unavailable(`playwright-core is not installed (npm ci in tests/browser): ${error.message}`);
  }
  const executablePath = findChromium();
  if (executablePath === null) unavailable('no chromium on PATH and QUILLAN_CHROMIUM not set');

  const root = path.resolve(work);
  makeTree(root);
  fs.mkdirSync(artifacts, { recursive: true });
  const run = spawnSync(binary, ['-q', '--json', 'r.jsonl', '--html', 'r.html', 'SERVER'],
                        { cwd: root, encoding: 'utf8' });
  assert.equal(run.status, 0, `quillan ended with ${run.status}: ${run.stderr}`);
  const results = readResults(path.join(root, 'r.jsonl'));
  const summary = results.at(-1);
  const records = results.slice(1, -1);
  const pageUrl = pathToFileURL(path.join(root, 'r.html')).href;

  let browser;
  try {
    browser = await chromium.launch({
      executablePath,
      args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--no-first-run', '--disable-dev-shm-usage'],
    });
  } catch (error) {
    unavailable(`${executablePath} did not start: ${error.message.split('\n')[0]}`);
  }

  // Every request but the page itself, and whether an injected handler ran.
  async function openPage(options = {}) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    const requests = [];
    const dialogs = [];
    context.on('request', (request) => {
      if (request.url() !== pageUrl) requests.push(request.url());
    });
    await context.route('**/*', (route) => {
      if (route.request().url() === pageUrl) return route.continue();
      return route.abort();
    });
    page.on('dialog', async (dialog) => {
      dialogs.push(dialog.message());
      await dialog.dismiss();
    });
    await page.addInitScript(() => {
      window.__injected = false;
      window.alert = () => { window.__injected = true; };
    });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(pageUrl);
    return { context, page, requests, dialogs, errors };
  }

  async function visibleColumn(page, column) {
    return page.$$eval(`#files-body td.col-${column}`, (cells) => cells.map((c) => c.textContent));
  }

  async function filterFor(page, text) {
    await page.fill('#files-filter', text);
    await page.press('#files-filter', 'Enter');
  }

  const { context, page, requests, dialogs, errors } = await openPage();
  await page.waitForSelector('body[data-ready=true]', { timeout: 20000 });

  await check('the script runs under the page\'s policy without errors', async () => {
    assert.deepEqual(errors, []);
  });

  await check('the counts shown equal the JSON summary', async () => {
    for (const key of ['files', 'ok', 'deviates', 'unexpected', 'missing']) {
      const shown = await page.textContent(`#counts [data-count=${key}]`);
      assert.equal(Number(shown), summary.summary[key], key);
    }
    const products = await page.$$eval('#products tbody tr', (rows) => rows.map((row) => ({
      product: row.getAttribute('data-product'),
      counts: Array.from(row.querySelectorAll('td')).map((cell) => Number(cell.textContent)),
    })));
    const expected = summary.summary.products.map((p) => ({
      product: p.product, counts: [p.ok, p.deviates, p.missing] }));
    const ourfiles = summary.summary.ourfiles;
    if (ourfiles.ok + ourfiles.deviates > 0) {
      expected.push({ product: '[OURFILES]', counts: [ourfiles.ok, ourfiles.deviates, 0] });
    }
    const order = (a, b) => (a.product < b.product ? -1 : a.product > b.product ? 1 : 0);
    assert.deepEqual(products.sort(order), expected.sort(order));
  });

  await check('deviations come first, in pages of rows', async () => {
    const verdicts = await page.$$eval('#files-body tr', (rows) => rows.map((r) => r.dataset.verdict));
    assert.equal(verdicts.length, 100);
    const deviating = summary.summary.deviates;
    assert.deepEqual(verdicts.slice(0, deviating), Array(deviating).fill('deviates'));
    await page.click('#files-next');
    assert.equal((await visibleColumn(page, 'path')).length, 100);
    await page.click('#files-previous');
  });

  await check('filtering for a name leaves exactly its rows', async () => {
    await filterFor(page, 'good.exe');
    const paths = await visibleColumn(page, 'path');
    const expected = records.filter((r) => r.verdict !== 'missing' &&
        [r.path, r.name, r.version || ''].join('\n').toLowerCase().includes('good.exe'));
    assert.deepEqual(paths.sort(), expected.map((r) => r.path).sort());
    assert.equal(paths.length, 2);
    await page.selectOption('#files-verdict', 'deviates');
    await filterFor(page, '');
    const verdicts = await page.$$eval('#files-body tr', (rows) => rows.map((r) => r.dataset.verdict));
    assert.equal(verdicts.length, summary.summary.deviates);
    assert.ok(verdicts.every((v) => v === 'deviates'));
    await page.selectOption('#files-verdict', '');
  });

  await check('sorting by size orders the rows, both ways', async () => {
    await page.click('#files-head button[data-column=size]');
    let sizes = (await visibleColumn(page, 'size')).map(Number);
    const all = records.map((r) => r.size).sort((a, b) => a - b);
    assert.deepEqual(sizes, all.slice(0, sizes.length));
    await page.click('#files-head button[data-column=size]');
    sizes = (await visibleColumn(page, 'size')).map(Number);
    assert.deepEqual(sizes, all.slice().reverse().slice(0, sizes.length));
  });

  await page.screenshot({ path: path.join(artifacts, 'html_report.png'), fullPage: false });

  async function hostileNamesAreText(target) {
    await filterFor(target, 'alert(1)');
    const paths = await visibleColumn(target, 'path');
    assert.deepEqual(paths.sort(), HOSTILE.map((name) => `srv/b/${name}`).sort());
    assert.equal(await target.evaluate(() => window.__injected), false);
    assert.equal(await target.$$eval('#files-body img, #files-body svg, main img, main svg',
                                     (found) => found.length), 0);
  }

  await check('hostile names show as text and run nothing', async () => {
    await hostileNamesAreText(page);
    assert.deepEqual(dialogs, []);
  });

  await check('no request leaves the page', async () => {
    assert.deepEqual(requests, []);
  });
  await context.close();

  // Without the page's policy, the escaping alone must hold.
  await check('hostile names run nothing even with the policy bypassed', async () => {
    const open = await openPage({ bypassCSP: true });
    await open.page.waitForSelector('body[data-ready=true]', { timeout: 20000 });
    await hostileNamesAreText(open.page);
    assert.deepEqual(open.dialogs, []);
    assert.deepEqual(open.requests, []);
    await open.context.close();
  });

  // With scripts off: the summary and the deviations are plain HTML.
  await check('readable without scripts', async () => {
    const noScript = await browser.newContext({ javaScriptEnabled: false });
    const plain = await noScript.newPage();
    await plain.goto(pageUrl);
    assert.equal(Number(await plain.textContent('#counts [data-count=deviates]')),
                 summary.summary.deviates);
    const rows = await plain.$$eval('#deviations tbody tr', (r) => r.length);
    assert.equal(rows, summary.summary.deviates + summary.summary.missing);
    assert.equal(await plain.isVisible('#files'), false);
    await noScript.close();
  });

  await browser.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`not ok - ${error.stack || error}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
