// The CSV import wizard: a broker's file is previewed, its columns can be chosen by hand when
// they are not recognised, and only a confirmed preview is imported.
import { api } from './api.js';
import { h, add, clear, nextId, toast, openDialog } from './dom.js';
import { num, date, isNum } from './format.js';
import { buildForm, fieldError } from './forms.js';

export async function importCsvDialog(ctx, account) {
  let imported = 0;
  await openDialog({
    title: `Import holdings into ${account.name}`,
    wide: true,
    build: (close) => {
      const results = h('div', { class: 'import-results', 'aria-live': 'polite' });
      // The file last previewed and the columns the user chose for it (null: detected ones).
      let previewed = null;
      let chosen = null;
      const preview = async (file) => {
        if (file !== previewed) chosen = null;
        previewed = file;
        const res = await api.previewHoldingsCsv(account.id, file, chosen);
        showPreview(results, res, {
          choose: async (columns) => {
            chosen = columns;
            return preview(file);
          },
          confirm: async () => {
            const done = await api.importHoldingsCsv(account.id, file, chosen);
            imported += done.imported || 0;
            showResult(results, done, res, () => close(imported || null));
            oneRow();
          },
        });
        oneRow();
        return res;
      };
      // The dialog keeps one row of buttons: a preview's own (choose columns, import) join the
      // form's (cancel, preview), and once imported only Done is left.
      const oneRow = () => {
        const row = built.form.querySelector(':scope > .modal-actions');
        for (const b of row.querySelectorAll('[data-moved]')) b.remove();
        const own = results.querySelector('.preview-actions');
        const done = results.querySelector('[data-testid=import-done]');
        const submit = row.querySelector('[type=submit]');
        for (const b of row.children) b.hidden = Boolean(done);
        if (done) {
          done.closest('.modal-actions').remove();
          done.dataset.moved = 'true';
          row.append(done);
          done.focus();
          return;
        }
        submit.classList.toggle('primary', !own);
        if (!own) return;
        const [choose, importBtn] = own.children;
        choose.dataset.moved = 'true';
        importBtn.dataset.moved = 'true';
        row.prepend(choose);
        row.append(importBtn);
        own.remove();
      };
      const built = buildForm({
        intro: 'Upload your broker\u2019s CSV export: either a table of current holdings (ticker, units, average price) or a history of buy and sell orders. You will see what it gives before anything is added; the holdings are added to those already here.',
        submitLabel: 'Preview',
        cancel: () => close(imported || null),
        fields: [{ name: 'file', label: 'CSV file', type: 'file', accept: '.csv,text/csv,text/plain' }],
        extra: results,
        onSubmit: async (v) => {
          if (!v.file) throw fieldError('file', 'Choose a CSV file to upload.');
          return preview(v.file);
        },
      });
      return built.form;
    },
  });
  if (imported) await ctx.reload();
}

// What a file was read as, when that is not what a UK export would give.
function readingsNote(readings) {
  if (!readings) return null;
  const notes = [];
  if (readings.dates === 'month_first') notes.push('Dates were read month first (12/25/2024 is 25 December), as US brokers write them.');
  if (readings.decimal_comma) notes.push('Numbers were read with decimal commas (1.234,50 is 1234.50).');
  return notes.length ? h('p', { class: 'help', 'data-testid': 'import-readings' }, notes.join(' ')) : null;
}

const TABLE_FIELDS = [
  ['symbol', 'Ticker'], ['name', 'Name'], ['units', 'Units'], ['avg_price', 'Average price'],
  ['buy_date', 'Purchase date'], ['current_value', 'Current value'],
];
const LEDGER_FIELDS = [
  ['ticker', 'Ticker'], ['title', 'Name'], ['direction', 'Buy or sell'], ['quantity', 'Quantity'],
  ['price', 'Price'], ['date', 'Date'],
];

// What each field of the reader is called on the page.
const FIELD_LABELS = Object.fromEntries([...TABLE_FIELDS, ...LEDGER_FIELDS, ['row_type', 'Kind of row'], ['dividend_quantity', 'Dividend units']]);

// A column name from the user's file as it is shown: control characters and runs of white
// space become one space, and a long name is cut to 40 characters.
export function cleanColumn(name) {
  const text = String(name ?? '').replace(/[\u0000-\u001f\u007f-\u009f\ufffd]+/g, ' ').replace(/\s+/g, ' ').trim();
  if (!text) return '(no name)';
  return text.length > 40 ? `${text.slice(0, 39).trimEnd()}\u2026` : text;
}

// The reader ends a message with the file's header (`columns`, joined by ", ") when it cannot
// tell which columns hold what. Gives the text before that list, or null for other messages.
function beforeColumnList(m, columns) {
  if (!columns || !columns.length) return null;
  const list = columns.join(', ');
  return m.endsWith(list) ? m.slice(0, m.length - list.length) : null;
}

// A message of the reader, with the column names it lists cleaned and the list cut short.
function cleanMessage(m, columns) {
  const head = beforeColumnList(m, columns);
  if (head === null) return m;
  const names = columns.map(cleanColumn);
  const shown = names.slice(0, 12).join(', ') + (names.length > 12 ? ` and ${names.length - 12} more` : '');
  return `${head}${shown}`;
}

// The preview of a file: its holdings, messages and readings, a picker of columns, and the
// buttons that import it or drop it.
function showPreview(box, res, { choose, confirm }) {
  clear(box);
  const count = res.holdings.length;
  const notFound = res.errors.some((m) => beforeColumnList(m, res.columns) !== null);
  const picker = columnPicker(res, choose);
  picker.hidden = !notFound;
  const importBtn = h('button', { type: 'button', class: 'btn primary', 'data-testid': 'import-confirm', disabled: count === 0 },
    count === 1 ? 'Import 1 holding' : `Import ${count} holdings`);
  importBtn.addEventListener('click', async () => {
    importBtn.disabled = true;
    try {
      await confirm();
    } catch (err) {
      importBtn.disabled = false;
      toast(err.message, 'error');
    }
  });
  add(box,
    h('p', { class: 'import-count', 'data-testid': 'preview-count' },
      count === 1 ? 'This file gives 1 holding.' : `This file gives ${count} holdings.`),
    readingsNote(res.readings),
    count ? previewTable(res.holdings) : null,
    res.errors.length
      ? h('div', { class: 'import-messages' }, h('h3', null, 'Messages'),
          h('ul', { 'data-testid': 'import-messages' }, res.errors.map((m) => h('li', null, cleanMessage(m, res.columns)))))
      : null,
    picker,
    h('div', { class: 'modal-actions preview-actions' },
      h('button', { type: 'button', class: 'btn ghost', onclick: () => { picker.hidden = !picker.hidden; } }, 'Choose columns'),
      importBtn),
  );
}

// The holdings a file gives, in the columns it fills: a column empty in every row is left out,
// so a phone's width is enough for the usual file. A wider one scrolls in its own box.
const PREVIEW_COLUMNS = [
  ['Ticker', (x) => x.symbol || ''],
  ['Name', (x) => x.name || ''],
  ['Units', (x) => num(x.units), 'r'],
  ['Average price', (x) => num(x.avg_price), 'r'],
  ['Purchase date', (x) => (x.buy_date ? date(x.buy_date) : '')],
  ['Current value', (x) => (isNum(x.current_value) ? num(x.current_value) : ''), 'r'],
];
function previewTable(holdings) {
  const columns = PREVIEW_COLUMNS.filter(([, cell]) => holdings.some((x) => cell(x) !== ''));
  return h('div', { class: 'table-wrap' },
    h('table', { class: 'data compact', 'data-testid': 'preview-holdings' },
      h('thead', null, h('tr', null, columns.map(([t, , cls]) => h('th', { scope: 'col', class: cls }, t)))),
      h('tbody', null, holdings.map((x) => h('tr', null, columns.map(([, cell, cls]) => h('td', { class: cls ? `${cls} num` : undefined }, cell(x))))))));
}

// Lets the user say which column holds what, for a holdings table or an order history.
function columnPicker(res, choose) {
  const matched = res.matched_columns || {};
  const isLedger = 'direction' in matched;
  const errorLine = h('p', { class: 'field-error', role: 'alert', hidden: true });
  const kindId = nextId('csv-kind');
  const kind = h('select', { id: kindId, 'data-testid': 'picker-kind' },
    h('option', { value: 'table', selected: !isLedger }, 'A table of current holdings'),
    h('option', { value: 'ledger', selected: isLedger }, 'A history of buy and sell orders'));
  const selects = {};
  const fieldRow = ([key, label]) => {
    const id = nextId(`csv-${key}`);
    const sel = h('select', { id, 'data-testid': `picker-${key}` },
      h('option', { value: '' }, '\u2014'),
      (res.columns || []).map((c) => h('option', { value: c, selected: matched[key] === c }, cleanColumn(c))));
    selects[key] = sel;
    return h('div', { class: 'field half', 'data-key': key },
      h('label', { for: id }, label), sel);
  };
  const tableRows = TABLE_FIELDS.map(fieldRow);
  // The ticker and name selects are shared by both kinds, so they are made once.
  const ledgerRows = LEDGER_FIELDS.filter(([k]) => !['ticker', 'title'].includes(k)).map(fieldRow);
  const shown = () => {
    const ledger = kind.value === 'ledger';
    for (const row of tableRows) {
      const key = row.dataset.key;
      row.hidden = ledger && !['symbol', 'name'].includes(key);
    }
    for (const row of ledgerRows) row.hidden = !ledger;
  };
  kind.addEventListener('change', shown);
  if (isLedger) {
    selects.symbol.value = matched.ticker || '';
    selects.name.value = matched.title || '';
  }
  shown();
  const apply = h('button', { type: 'button', class: 'btn', 'data-testid': 'picker-apply' }, 'Preview with these columns');
  apply.addEventListener('click', async () => {
    const ledger = kind.value === 'ledger';
    const columns = {};
    const put = (key, sel) => { if (sel.value) columns[key] = sel.value; };
    if (ledger) {
      put('ticker', selects.symbol);
      put('title', selects.name);
      for (const [key] of LEDGER_FIELDS) if (selects[key]) put(key, selects[key]);
    } else {
      for (const [key] of TABLE_FIELDS) put(key, selects[key]);
    }
    errorLine.hidden = true;
    try {
      await choose(columns);
    } catch (err) {
      errorLine.textContent = err.message;
      errorLine.hidden = false;
    }
  });
  return h('div', { class: 'import-picker', 'data-testid': 'column-picker' },
    h('h3', null, 'Which column holds what?'),
    h('div', { class: 'field' }, h('label', { for: kindId }, 'The file is'), kind),
    h('div', { class: 'fields' }, tableRows, ledgerRows),
    errorLine,
    apply);
}

// What an import added (the holdings its preview showed), its messages, and a Done button.
function showResult(box, res, previewed, done) {
  const holdings = previewed.holdings;
  clear(box);
  const cols = Object.entries(res.matched_columns || {});
  const added = res.imported && holdings && holdings.length === res.imported ? holdings : [];
  add(box, 
    h(
      'p',
      { class: `import-count ${res.imported ? 'pos' : ''}`, 'data-testid': 'import-count' },
      res.imported === 1 ? 'Imported 1 holding.' : `Imported ${res.imported} holdings.`,
    ),
    added.length
      ? h('ul', { class: 'import-added', 'data-testid': 'import-added' },
          added.map((x) => h('li', null, `${[x.symbol, x.name].filter(Boolean).join(' \u2013 ') || 'Holding'}: ${num(x.units)} ${x.units === 1 ? 'unit' : 'units'}`)))
      : null,
    readingsNote(res.readings),
    res.errors && res.errors.length
      ? h(
          'div',
          { class: 'import-messages' },
          h('h3', null, 'Messages'),
          h('ul', { 'data-testid': 'import-messages' }, res.errors.map((m) => h('li', null, cleanMessage(m, previewed.columns)))),
        )
      : h('p', { class: 'help' }, 'Every row was read.'),
    cols.length
      ? h(
          'div',
          null,
          h('h3', null, 'Columns used'),
          h(
            'table',
            { class: 'data compact', 'data-testid': 'matched-columns' },
            h('thead', null, h('tr', null, h('th', { scope: 'col' }, 'Field'), h('th', { scope: 'col' }, 'Column in your file'))),
            h('tbody', null, cols.map(([k, v]) => h('tr', null, h('td', null, FIELD_LABELS[k] || k.replace(/_/g, ' ')), h('td', null, cleanColumn(v))))),
          ),
        )
      : null,
    h('div', { class: 'modal-actions' }, h('button', { type: 'button', class: 'btn primary', 'data-testid': 'import-done', onclick: done }, 'Done')),
  );
  box.querySelector('[data-testid=import-done]').focus();
}
