// The audit page in a real browser: the system's Chromium driven by
// playwright-core (no browser download). The test builds a server's folders
// with every kind of verdict, hostile names, control characters, product
// tags named like members of Object.prototype and sizes beyond 2^53, runs
// quillan with --json and --html, opens the page and checks that the counts
// shown equal the JSON summary, that the script shows every text as the
// static part does, that filtering leaves exactly its rows, that sorting by
// size orders the rows exactly, that no name runs anything, and that no
// request leaves the page; then the page cut to the entries that are not ok
// (QUILLAN_PAGE_ENTRIES lowered). A screenshot of each is kept in the
// artifacts folder.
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
// Sizes a script's numbers cannot hold: 2^60 + 1 and 2^60 are the same
// double, and so is 2^63 - 1 with 2^63.
const BIG = ['1152921504606846977', '1152921504606846976', '9223372036854775807'];
// The most entries the cut page lists whole (the audit has some 270).
const CUT_AT = 50;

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
        `[DIRECTORIES]\nsrv/a /S\nsrv/b\n[EXTENSIONS]\n.EXE\n.DLL\n[PRODUCTS]\nPROD\nLIST\n` +
        `[OURFILES]\nGOOD.EXE ${size} 05.09.94 1.00\nBAD.EXE ${size} 05.09.94 1.00\n`);
  write(path.join(root, 'PROD.QLN'),
        'The test product\nname          size  date     vers tag\n' +
        `LIB.DLL     ${size}  5, 9,94  1.00 PROD\n` +
        `OLD.DLL     ${size}  5, 9,94  2.00 PROD\n` +
        `NEW.DLL     ${size}  5, 9,94  1.00 PRODUP\n` +
        `TS.DLL      ${size}  5, 9,94  1.00 toString\n` +
        `VO.DLL      ${size}  5, 9,94  1.00 valueOf\n`);
  // A path list: a file whose name and product hold an ESC, judged by its
  // path and too small, and three missing entries of sizes beyond 2^53,
  // the first larger than the second though the same double.
  const entry = (file, size, product) =>
    `dir=srv/b file=${file} size=${size} mtime=1994-09-05T12:00:00Z version=1.00 ` +
    `product=${product}\n`;
  write(path.join(root, 'LIST.QLN'),
        '# quillan reference list 2\n' + entry('E\\x1bSC.EXE', BIG[0], 'C\\x1bTL') +
        entry('BIG1.DLL', BIG[0], 'toString') + entry('BIG2.DLL', BIG[1], 'valueOf') +
        entry('BIG3.DLL', BIG[2], 'valueOf'));
  write(path.join(root, 'srv/a/GOOD.EXE'), v100);
  write(path.join(root, 'srv/a/BAD.EXE'), program('1.00 and more'));
  write(path.join(root, 'srv/a/sub/LIB.DLL'), v100);
  write(path.join(root, 'srv/a/sub/OLD.DLL'), v100);
  write(path.join(root, 'srv/a/sub/NEW.DLL'), v100, '1999-12-31T12:00:00Z');
  write(path.join(root, 'srv/a/sub/TS.DLL'), v100);
  write(path.join(root, 'srv/a/sub/VO.DLL'), v100);
  write(path.join(root, 'srv/b/E\x1bSC.EXE'), v100);
  write(path.join(root, 'srv/b/GOOD.EXE'), v100);
  write(path.join(root, 'srv/b/STRAY.EXE'), Buffer.from('no version here'));
  for (const name of HOSTILE) write(path.join(root, 'srv/b', name), v100);
  for (let i = 0; i < 250; i++) {
    write(path.join(root, 'srv/a/more', `F${String(i).padStart(4, '0')}.EXE`),
          Buffer.alloc(1000 + ((i * 7919) % 5000), 1));
  }
}

// A text as the page shows it: control characters as U+FFFD.
function shownText(text) {
  return text.replace(/[\u0000-\u001f\u007f]/g, '\uFFFD');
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
  // The page of the same audit cut to the entries that are not ok.
  const cutRun = spawnSync(binary, ['-q', '--html', 'cut.html', 'SERVER'], {
    cwd: root, encoding: 'utf8',
    env: { ...process.env, QUILLAN_PAGE_ENTRIES: String(CUT_AT) } });
  assert.equal(cutRun.status, 0, `quillan ended with ${cutRun.status}: ${cutRun.stderr}`);
  const results = readResults(path.join(root, 'r.jsonl'));
  const summary = results.at(-1);
  const records = results.slice(1, -1);
  const pageUrl = pathToFileURL(path.join(root, 'r.html')).href;
  const cutUrl = pathToFileURL(path.join(root, 'cut.html')).href;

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
  async function openPage(options = {}, url = pageUrl) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    const requests = [];
    const dialogs = [];
    context.on('request', (request) => {
      if (request.url() !== url) requests.push(request.url());
    });
    await context.route('**/*', (route) => {
      if (route.request().url() === url) return route.continue();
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
    await page.goto(url);
    return { context, page, requests, dialogs, errors };
  }

  // The page as it stands without scripts.
  async function openPlain(url) {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto(url);
    return { context, page };
  }

  // The rows of a products table: the name shown and the three counts.
  async function productRows(target) {
    return target.$$eval('#products tbody tr', (rows) => rows.map((row) => [
      row.querySelector('th').textContent,
      ...Array.from(row.querySelectorAll('td')).map((cell) => Number(cell.textContent))]));
  }

  // The deviations and missing entries of the static table, each as its
  // path, size, date, version (a file's only: the scripted table shows a
  // missing entry's version as expected) and expected entries.
  async function staticRows(target) {
    return target.$$eval('#deviations tbody tr', (rows) => rows.map((row) => {
      const cells = Array.from(row.querySelectorAll('td')).map((cell) => cell.textContent);
      const missing = cells[0] === 'missing';
      return [cells[0], cells[1], cells[2], cells[3], missing ? '' : cells[4], cells[5]];
    }));
  }

  // The rows of the scripted table shown now, in the same form.
  async function scriptedRows(target) {
    return target.$$eval('#files-body tr', (rows) => rows.map((row) => {
      const cell = (column) => row.querySelector(`td.col-${column}`).textContent;
      return [cell('verdict'), cell('path'), cell('size'), cell('date'), cell('version'),
              cell('expected')];
    }));
  }

  // Every row the scripted table shows, page after page, back on its first.
  async function allScriptedRows(target) {
    const rows = await scriptedRows(target);
    let pages = 1;
    while (!(await target.isDisabled('#files-next'))) {
      await target.click('#files-next');
      rows.push(...await scriptedRows(target));
      pages++;
    }
    for (; pages > 1; pages--) await target.click('#files-previous');
    return rows;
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

  const plain = await openPlain(pageUrl);

  await check('products named toString and valueOf are counted like any other', async () => {
    const shown = await productRows(page);
    const named = (name) => summary.summary.products.find((p) => p.product === name);
    for (const name of ['toString', 'valueOf']) {
      const p = named(name);
      assert.ok(p, `the summary has ${name}`);
      assert.deepEqual(shown.find((row) => row[0] === name), [name, p.ok, p.deviates, p.missing]);
    }
  });

  await check('the scripted tables show every text as the static part does', async () => {
    const order = (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
    const products = await productRows(page);
    assert.deepEqual(products.slice().sort(order), (await productRows(plain.page)).sort(order));
    assert.ok(products.some((row) => row[0] === 'C\uFFFDTL'), 'the ESC of a tag as U+FFFD');
    // Deviations, then the missing entries, lead the table as in the static one.
    const fixed = await staticRows(plain.page);
    assert.ok(fixed.length < 100);
    assert.deepEqual((await scriptedRows(page)).slice(0, fixed.length), fixed);
    const escaped = fixed.find((row) => row[1] === 'srv/b/E\uFFFDSC.EXE');
    assert.ok(escaped, 'the ESC of a path as U+FFFD');
    assert.equal(escaped[5], `C\uFFFDTL ${BIG[0]} 1994-09-05 1.00`);
    const text = await page.textContent('main');
    assert.ok(!/[\u0000-\u0008\u000b-\u001f\u007f]/.test(text), 'no control character shown');
  });

  await check('sizes beyond 2^53 are shown and sorted exactly', async () => {
    const missing = await page.$$eval('#files-body tr[data-verdict=missing] td.col-size',
                                      (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(missing, BIG);
    await page.click('#files-head button[data-column=size]');
    await page.click('#files-head button[data-column=size]');
    const largest = (await visibleColumn(page, 'size')).slice(0, 3);
    assert.deepEqual(largest, [BIG[2], BIG[0], BIG[1]]);
    await page.click('#files-head button[data-column=size]');
    const sizes = (await allScriptedRows(page)).map((row) => BigInt(row[2]));
    const sorted = sizes.slice().sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    assert.deepEqual(sizes, sorted);
    assert.deepEqual(sizes.slice(-3).map(String), [BIG[1], BIG[0], BIG[2]]);
    // The order the page opened with.
    await page.click('#files-head button[data-column=verdict]');
  });

  await check('a page under the limit is not cut', async () => {
    assert.equal(await page.$('#cut'), null);
    assert.equal(await page.textContent('#files h2'), 'All files');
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
  const wholeProducts = await productRows(page);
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
    assert.equal(Number(await plain.page.textContent('#counts [data-count=deviates]')),
                 summary.summary.deviates);
    const rows = await plain.page.$$eval('#deviations tbody tr', (r) => r.length);
    assert.equal(rows, summary.summary.deviates + summary.summary.missing);
    assert.equal(await plain.page.isVisible('#files'), false);
  });
  await plain.context.close();

  // The page cut to the entries that are not ok: its line, its rows, and
  // the counts of the whole audit.
  const counts = summary.summary;
  const notOk = records.filter((r) => r.verdict !== 'ok');
  const cutLine = `This page lists only the ${notOk.length} entries that are not ok: the audit ` +
                  `has ${counts.files + counts.missing} entries, more than ${CUT_AT}.`;
  assert.equal(notOk.length, counts.deviates + counts.unexpected + counts.missing);
  assert.ok(counts.ok > 0 && counts.files + counts.missing > CUT_AT);

  await check('a cut page says so at its top and lists only the entries not ok', async () => {
    const open = await openPage({}, cutUrl);
    const cut = open.page;
    await cut.waitForSelector('body[data-ready=true]', { timeout: 20000 }).catch((error) => {
      throw new Error(`${error.message}\npage errors: ${open.errors.join('; ')}`);
    });
    assert.deepEqual(open.errors, []);
    assert.ok(await cut.isVisible('#cut'));
    assert.equal(await cut.textContent('#cut'), cutLine);
    await cut.screenshot({ path: path.join(artifacts, 'html_report_cut.png'), fullPage: false });
    const line = await cut.$eval('#cut', (e) => e.getBoundingClientRect().top);
    const table = await cut.$eval('#summary', (e) => e.getBoundingClientRect().top);
    assert.ok(line < table, 'the line stands above the summary');
    assert.equal(await cut.textContent('#files h2'), 'Entries that are not ok');
    const rows = await allScriptedRows(cut);
    assert.equal(rows.length, notOk.length);
    assert.ok(rows.every((row) => row[0] !== 'ok'));
    assert.deepEqual(rows.map((row) => row[1]).sort(), notOk.map((r) => shownText(r.path)).sort());
    assert.match(await cut.textContent('#files-range'), new RegExp(`of ${notOk.length}$`));
    for (const key of ['files', 'ok', 'deviates', 'unexpected', 'missing']) {
      assert.equal(Number(await cut.textContent(`#counts [data-count=${key}]`)), counts[key], key);
    }
    assert.deepEqual(await productRows(cut), wholeProducts);
    await cut.selectOption('#files-verdict', 'ok');
    assert.equal(await cut.textContent('#files-range'), 'No rows');
    assert.deepEqual(open.requests, []);
    await open.context.close();
  });

  await check('a cut page without scripts shows its line and the counts', async () => {
    const open = await openPlain(cutUrl);
    assert.equal(await open.page.textContent('#cut'), cutLine);
    assert.ok(await open.page.isVisible('#cut'));
    for (const key of ['files', 'ok', 'deviates', 'unexpected', 'missing']) {
      assert.equal(Number(await open.page.textContent(`#counts [data-count=${key}]`)),
                   counts[key], key);
    }
    const rows = await open.page.$$eval('#deviations tbody tr', (r) => r.length);
    assert.equal(rows, counts.deviates + counts.missing);
    await open.context.close();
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
