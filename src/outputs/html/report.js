// The audit page's one script. It reads the results (JSON Lines in the
// block #quillan-data), counts them, and shows every file and missing entry
// in a table that can be filtered and sorted, one page of rows at a time.
// Every text from the results goes into the page as text, never as markup.
(function () {
  'use strict';

  var PAGE_ROWS = 100;
  var RANK = { deviates: 0, missing: 1, unexpected: 2, ok: 3 };

  function byId(id) { return document.getElementById(id); }

  function element(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function readResults() {
    var results = { run: null, summary: null, rows: [] };
    var lines = byId('quillan-data').textContent.split('\n');
    for (var i = 0; i < lines.length; i++) {
      if (lines[i] === '') continue;
      var record = JSON.parse(lines[i]);
      if ('quillan' in record) results.run = record;
      else if ('summary' in record) results.summary = record;
      else results.rows.push(record);
    }
    return results;
  }

  function entryText(entry) {
    var source = entry.source === 'ourfiles' ? '[OURFILES]' : entry.product;
    return [source, entry.size, entry.date || '?', entry.version].join(' ');
  }

  // The entry a file was judged against, and so its product.
  function productOf(record) {
    if (record.verdict === 'missing') return record.product;
    if (!record.expected || record.expected.length === 0) return null;
    var entry = record.expected[record.against || 0];
    return entry.source === 'ourfiles' ? '[OURFILES]' : entry.product;
  }

  function toRow(record, order) {
    var missing = record.verdict === 'missing';
    var expected = missing ? [record] : record.expected;
    return {
      order: order,
      verdict: record.verdict,
      path: missing ? record.path || '' : record.path,
      name: record.name,
      size: record.size,
      date: record.date || '',
      version: missing ? '' : (record.version === null ? '' : record.version),
      expected: expected.map(entryText).join('; '),
      differs: missing ? '' : record.differs.join(', '),
      duplicates: missing ? 0 : record.duplicates,
      product: productOf(record),
      haystack: ((missing ? record.path || '' : record.path) + '\n' + record.name + '\n' +
                 (missing ? record.version : (record.version || ''))).toLowerCase()
    };
  }

  function count(rows) {
    var counts = { files: 0, ok: 0, deviates: 0, unexpected: 0, missing: 0, products: {} };
    rows.forEach(function (row) {
      counts[row.verdict]++;
      if (row.verdict !== 'missing') counts.files++;
      if (row.product === null) return;
      var product = counts.products[row.product] ||
                    (counts.products[row.product] = { ok: 0, deviates: 0, missing: 0 });
      product[row.verdict]++;
    });
    return counts;
  }

  function cell(row, text, className) {
    row.appendChild(element('td', className, text));
  }

  function showCounts(counts) {
    var table = byId('counts');
    table.textContent = '';
    var body = element('tbody');
    ['files', 'ok', 'deviates', 'unexpected', 'missing'].forEach(function (key) {
      var tr = element('tr');
      tr.appendChild(element('th', key === 'files' ? '' : 'verdict-' + key, key));
      var td = element('td', 'number', counts[key]);
      td.setAttribute('data-count', key);
      tr.appendChild(td);
      body.appendChild(tr);
    });
    table.appendChild(body);
    var products = byId('products');
    var productBody = products.tBodies[0];
    productBody.textContent = '';
    Object.keys(counts.products).sort().forEach(function (name) {
      var tr = element('tr');
      tr.setAttribute('data-product', name);
      tr.appendChild(element('th', 'name', name));
      ['ok', 'deviates', 'missing'].forEach(function (key) {
        var td = element('td', 'number', counts.products[name][key]);
        td.setAttribute('data-count', key);
        tr.appendChild(td);
      });
      productBody.appendChild(tr);
    });
  }

  var COLUMNS = [
    { key: 'verdict', title: 'Verdict' },
    { key: 'path', title: 'Path', className: 'name' },
    { key: 'size', title: 'Size', className: 'number' },
    { key: 'date', title: 'Date' },
    { key: 'version', title: 'Version', className: 'name' },
    { key: 'differs', title: 'Differs in' },
    { key: 'expected', title: 'Expected', className: 'name' },
    { key: 'duplicates', title: 'Same name', className: 'number' }
  ];

  function Table(rows) {
    this.rows = rows;
    this.shown = rows;
    this.sortKey = null;
    this.descending = false;
    this.page = 0;
    this.filterText = '';
    this.filterVerdict = '';
  }

  Table.prototype.compare = function (a, b) {
    var key = this.sortKey;
    var result = 0;
    if (key === null || key === 'verdict') {
      result = RANK[a.verdict] - RANK[b.verdict];
    } else if (key === 'size' || key === 'duplicates') {
      result = a[key] - b[key];
    } else {
      result = a[key] < b[key] ? -1 : (a[key] > b[key] ? 1 : 0);
    }
    if (this.descending) result = -result;
    return result !== 0 ? result : a.order - b.order;
  };

  Table.prototype.update = function () {
    var text = this.filterText.toLowerCase();
    var verdict = this.filterVerdict;
    this.shown = this.rows.filter(function (row) {
      if (verdict === 'notok' && row.verdict === 'ok') return false;
      if (verdict !== '' && verdict !== 'notok' && row.verdict !== verdict) return false;
      return text === '' || row.haystack.indexOf(text) >= 0;
    });
    var self = this;
    this.shown.sort(function (a, b) { return self.compare(a, b); });
    this.page = 0;
    this.render();
  };

  Table.prototype.pages = function () {
    return Math.max(1, Math.ceil(this.shown.length / PAGE_ROWS));
  };

  Table.prototype.render = function () {
    var body = byId('files-body');
    body.textContent = '';
    var first = this.page * PAGE_ROWS;
    var last = Math.min(this.shown.length, first + PAGE_ROWS);
    var fragment = document.createDocumentFragment();
    for (var i = first; i < last; i++) {
      var row = this.shown[i];
      var tr = element('tr');
      tr.setAttribute('data-verdict', row.verdict);
      COLUMNS.forEach(function (column) {
        var text = column.key === 'path' && row.verdict === 'missing' && !row.path ? row.name
                                                                              : row[column.key];
        var className = 'col-' + column.key + (column.className ? ' ' + column.className : '');
        if (column.key === 'verdict') className += ' verdict-' + row.verdict;
        cell(tr, text, className);
      });
      fragment.appendChild(tr);
    }
    body.appendChild(fragment);
    byId('files-range').textContent = this.shown.length === 0
        ? 'No rows'
        : 'Rows ' + (first + 1) + '\u2013' + last + ' of ' + this.shown.length +
          (this.shown.length !== this.rows.length ? ' (' + this.rows.length + ' in all)' : '');
    byId('files-previous').disabled = this.page === 0;
    byId('files-next').disabled = this.page + 1 >= this.pages();
  };

  Table.prototype.sortBy = function (key, button) {
    if (this.sortKey === key) {
      this.descending = !this.descending;
    } else {
      this.sortKey = key;
      this.descending = false;
    }
    var buttons = document.querySelectorAll('#files thead button');
    for (var i = 0; i < buttons.length; i++) buttons[i].removeAttribute('aria-sort');
    button.setAttribute('aria-sort', this.descending ? 'descending' : 'ascending');
    this.update();
  };

  function buildHead(table) {
    var tr = byId('files-head');
    COLUMNS.forEach(function (column) {
      var th = element('th', column.className === 'number' ? 'number' : '');
      var button = element('button', '', column.title);
      button.type = 'button';
      button.setAttribute('data-column', column.key);
      button.addEventListener('click', function () { table.sortBy(column.key, button); });
      th.appendChild(button);
      tr.appendChild(th);
    });
  }

  function connect(table) {
    var filter = byId('files-filter');
    var timer = null;
    filter.addEventListener('input', function () {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(function () {
        table.filterText = filter.value;
        table.update();
      }, 120);
    });
    filter.addEventListener('keydown', function (event) {
      if (event.key !== 'Enter') return;
      if (timer !== null) clearTimeout(timer);
      table.filterText = filter.value;
      table.update();
    });
    byId('files-verdict').addEventListener('change', function (event) {
      table.filterVerdict = event.target.value;
      table.update();
    });
    byId('files-previous').addEventListener('click', function () {
      if (table.page > 0) { table.page--; table.render(); }
    });
    byId('files-next').addEventListener('click', function () {
      if (table.page + 1 < table.pages()) { table.page++; table.render(); }
    });
  }

  var results = readResults();
  var rows = results.rows.map(toRow);
  showCounts(count(rows));
  var table = new Table(rows);
  buildHead(table);
  connect(table);
  byId('files').classList.remove('hidden');
  table.update();
  document.body.setAttribute('data-ready', 'true');
})();
