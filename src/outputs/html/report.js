// The audit page's one script. It reads the results (JSON Lines in the
// block #quillan-data), counts them, and shows every file and missing entry
// in a table that can be filtered and sorted, one page of rows at a time.
// Every text from the results goes into the page as text, never as markup,
// and as the page's static part shows it. A cut page (#cut says so) holds
// only the entries that are not ok: its counts are the summary's.
// Whatever is keyed by a text from the results is kept in a Map, where no
// name (toString, __proto__) meets a member of Object.prototype.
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

  // Control characters as U+FFFD, as the page's static part shows them
  // (bytes that are not UTF-8 come as U+FFFD already).
  var CONTROL = /[\u0000-\u001f\u007f]/g;

  function shown(text) { return String(text).replace(CONTROL, '\ufffd'); }

  // Sizes are read as text, kept exact: a script's numbers hold integers up
  // to 2^53 only. In the results every quote inside a string is escaped,
  // so "size": before a digit starts a member named size and nothing else.
  var SIZE = /"size":(-?[0-9]+)/g;

  function readResults() {
    var results = { run: null, summary: null, rows: [] };
    var lines = byId('quillan-data').textContent.split('\n');
    for (var i = 0; i < lines.length; i++) {
      if (lines[i] === '') continue;
      var record = JSON.parse(lines[i].replace(SIZE, '"size":"$1"'));
      if ('quillan' in record) results.run = record;
      else if ('summary' in record) results.summary = record;
      else results.rows.push(record);
    }
    return results;
  }

  function entryText(entry) {
    var source = entry.source === 'ourfiles' ? '[OURFILES]' : entry.product;
    return shown([source, entry.size, entry.date || '?', entry.version].join(' '));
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
    var path = shown(missing ? record.path || '' : record.path);
    var name = shown(record.name);
    return {
      order: order,
      verdict: record.verdict,
      path: path,
      name: name,
      size: record.size,
      sizeValue: BigInt(record.size),
      date: record.date || '',
      version: missing ? '' : (record.version === null ? '' : shown(record.version)),
      expected: expected.map(entryText).join('; '),
      differs: missing ? '' : record.differs.join(', '),
      duplicates: missing ? 0 : record.duplicates,
      product: productOf(record),
      haystack: (path + '\n' + name + '\n' +
                 shown(missing ? record.version : (record.version || ''))).toLowerCase()
    };
  }

  // The counts of the product `name` in `products` (a Map), made when it
  // has none yet.
  function productCounts(products, name) {
    var counts = products.get(name);
    if (counts === undefined) {
      counts = { ok: 0, deviates: 0, missing: 0 };
      products.set(name, counts);
    }
    return counts;
  }

  function count(rows) {
    var counts = { files: 0, ok: 0, deviates: 0, unexpected: 0, missing: 0, products: new Map() };
    rows.forEach(function (row) {
      counts[row.verdict]++;
      if (row.verdict !== 'missing') counts.files++;
      if (row.product === null) return;
      productCounts(counts.products, row.product)[row.verdict]++;
    });
    return counts;
  }

  // The counts as the summary line gives them, in the form count() makes.
  function summaryCounts(summary) {
    var counts = { files: summary.files, ok: summary.ok, deviates: summary.deviates,
                   unexpected: summary.unexpected, missing: summary.missing,
                   products: new Map() };
    var ourfiles = summary.ourfiles;
    if (ourfiles.ok + ourfiles.deviates > 0) {
      counts.products.set('[OURFILES]', { ok: ourfiles.ok, deviates: ourfiles.deviates,
                                          missing: 0 });
    }
    summary.products.forEach(function (product) {
      var sum = productCounts(counts.products, product.product);
      sum.ok += product.ok;
      sum.deviates += product.deviates;
      sum.missing += product.missing;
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
    Array.from(counts.products.keys()).sort().forEach(function (name) {
      var tr = element('tr');
      tr.setAttribute('data-product', name);
      tr.appendChild(element('th', 'name', shown(name)));
      ['ok', 'deviates', 'missing'].forEach(function (key) {
        var td = element('td', 'number', counts.products.get(name)[key]);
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
    } else if (key === 'size') {
      result = a.sizeValue < b.sizeValue ? -1 : (a.sizeValue > b.sizeValue ? 1 : 0);
    } else if (key === 'duplicates') {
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
  showCounts(byId('cut') === null ? count(rows) : summaryCounts(results.summary.summary));
  var table = new Table(rows);
  buildHead(table);
  connect(table);
  byId('files').classList.remove('hidden');
  table.update();
  document.body.setAttribute('data-ready', 'true');
})();
