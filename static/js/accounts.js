// Account cards grouped by category, their details (holdings, house price index, pension
// roll-forward, debt payoff) and every edit made from them.
import { api } from './api.js';
import { h, add, clear, icon, nextId, toast, openDialog, confirmDialog, sortable } from './dom.js';
import { money, pct, num, years, date, month, dash, figure, isNum, todayIso, categoryLabel, CATEGORY_ORDER, CATEGORY_SINGULAR, getCurrency } from './format.js';
import { formDialog, buildForm } from './forms.js';
import { payoffChart, accountChart, chartsAvailable } from './charts.js';

// Whether the service counts the account as sample data (the first run's, whatever its name now).
export const isSample = (ctx, a) => ctx.samples.accounts.has(a.id);

const VALUE_METHODS = {
  holdings: ['Valued from holdings', 'The sum of this account\u2019s holdings, at live prices where found.'],
  manual_valuation: ['Latest valuation', 'The most recent value you recorded.'],
  benchmark_interpolated: ['Rolled forward by benchmark', 'Your last valuation moved in line with the benchmark\u2019s price since then.'],
  manual: ['From money paid in', 'No valuation recorded yet, so the value is what you paid in.'],
};
const SOURCES = {
  live_price: ['Live', 'Units \u00d7 the latest market price'],
  manual: ['Manual', 'A value you entered'],
  cost_basis: ['Cost', 'No price found, so valued at what you paid'],
};

function xirrReason(a) {
  if (a.category === 'investment') {
    if (!a.holdings || !a.holdings.length) return 'No holdings yet.';
    if (a.undated_holdings === a.holdings.length) return 'No holding has a buy date, so there is no track record.';
    return 'Not enough history for a rate yet (bought today, or no growth to measure).';
  }
  if (a.category === 'debt') return 'Returns are not worked out for debts.';
  return 'No track record yet: needs money paid in or a first valuation, and time since.';
}
function marketReason(a, row) {
  switch (a.category) {
    case 'investment':
      return a.holdings && a.holdings.length ? 'No price history or growth rate for these holdings.' : 'No holdings yet.';
    case 'house':
      return a.hpi ? 'The house price index could not be reached.' : 'Add a valuation to compare with the house price index.';
    case 'pension':
      return row && row.benchmark_ticker ? 'No price history found for the benchmark.' : 'No benchmark ticker set for this pension.';
    case 'debt':
      return 'Debts have no market rate.';
    default:
      return 'Accounts of this kind have no market benchmark.';
  }
}

// ---- Forms ------------------------------------------------------------------------------

const CATEGORY_OPTIONS = CATEGORY_ORDER.map((c) => [c, CATEGORY_SINGULAR[c]]);
const PAYMENT_MIN = 'Enter what you pay each month, without a minus sign.';

export async function addAccountDialog(ctx) {
  const created = await formDialog({
    title: 'Add an account',
    submitLabel: 'Add account',
    fields: [
      { name: 'category', label: 'Kind of account', type: 'select', options: CATEGORY_OPTIONS, value: 'investment' },
      { name: 'name', label: 'Name', placeholder: 'e.g. Stocks ISA', requiredMessage: 'Give the account a name.' },
      {
        name: 'benchmark_ticker',
        label: 'Benchmark ticker',
        optional: true,
        placeholder: 'e.g. VWRL.L',
        help: 'Rolls the pension\u2019s value forward between your valuations by this fund or index\u2019s price move.',
        showIf: (v) => v.category === 'pension',
      },
      { name: 'interest_rate', label: 'Interest rate', type: 'percent', suffix: '% a year', optional: true, half: true, min: 0, minMessage: 'An interest rate can\u2019t be negative.', showIf: (v) => v.category === 'debt' },
      { name: 'monthly_payment', label: 'Monthly payment', type: 'money', optional: true, half: true, min: 0, minMessage: PAYMENT_MIN, showIf: (v) => v.category === 'debt' },
      { name: 'ticker', label: 'Ticker or reference', optional: true, help: 'For your own reference; prices come from each holding\u2019s symbol and the benchmark.' },
      {
        name: 'liquid',
        label: 'I could turn this into cash within days',
        type: 'checkbox',
        value: true,
        help: 'Counts it as liquid money.',
        showIf: (v) => v.category === 'other',
      },
      { name: 'notes', label: 'Notes', type: 'textarea', optional: true },
    ],
    onSubmit: async (v) => {
      const body = {
        name: v.name ?? '',
        category: v.category,
        ticker: v.ticker ?? null,
        benchmark_ticker: v.benchmark_ticker ?? null,
        notes: v.notes ?? null,
        interest_rate: v.interest_rate ?? null,
        monthly_payment: v.monthly_payment ?? null,
        liquid: v.liquid ?? true,
      };
      if (!body.name) throw fieldError('name', 'Give the account a name.');
      const res = await api.createAccount(body);
      return { id: res.id, ...body };
    },
  });
  if (!created) return;
  toast(`Added ${created.name}.`);
  ctx.expanded.add(created.id);
  await ctx.reload();
  // The next natural step: say what it is worth today.
  if (created.category === 'investment') await holdingDialog(ctx, created, null);
  else await valuationDialog(ctx, created);
}

function fieldError(field, msg) {
  return Object.assign(new Error(msg), { fieldErrors: { [field]: [msg] } });
}

// Records a valuation, or corrects `existing` (a row of the account's history) when given.
export async function valuationDialog(ctx, account, existing = null) {
  const debt = account.category === 'debt';
  const ok = await formDialog({
    title: existing ? `Correct a value of ${account.name}` : debt ? `Update the balance of ${account.name}` : `Record a value for ${account.name}`,
    intro: debt ? 'What you owe on this date.' : 'What the account is worth on this date.',
    submitLabel: 'Save value',
    fields: [
      { name: 'date', label: 'Date', type: 'date', value: existing ? existing.date : todayIso(), half: true, notFuture: true },
      { name: 'value', label: debt ? 'Balance owed' : 'Value', type: 'money', half: true, value: existing?.value },
    ],
    onSubmit: (v) => {
      const body = { date: v.date, value: v.value };
      return existing ? api.updateValuation(account.id, existing.id, body) : api.addValuation(account.id, body);
    },
  });
  if (ok) {
    await ctx.reload();
    toast('Value saved.');
  }
}

// Records money in or out, or corrects `existing` (a row of the account's history) when given.
export async function cashflowDialog(ctx, account, existing = null) {
  const ok = await formDialog({
    title: existing ? `Correct money in or out of ${account.name}` : `Record money in or out of ${account.name}`,
    intro: 'A cash flow records money you moved in or out, so your return counts only what the account earned. It does not change what the account is worth: record a valuation for that.',
    submitLabel: 'Save',
    fields: [
      {
        name: 'direction',
        label: 'Direction',
        type: 'select',
        options: [
          ['in', 'Paid in (deposit, contribution, purchase)'],
          ['out', 'Taken out (withdrawal, sale)'],
        ],
        value: existing && existing.amount > 0 ? 'out' : 'in',
      },
      { name: 'date', label: 'Date', type: 'date', value: existing ? existing.date : todayIso(), half: true },
      {
        name: 'amount',
        label: 'Amount',
        type: 'money',
        half: true,
        value: existing ? Math.abs(existing.amount) : null,
        min: 0,
        minMessage: 'Enter the amount without a minus sign; choose \u201cTaken out\u201d for money that left the account.',
      },
      { name: 'note', label: 'Note', optional: true, value: existing?.note },
    ],
    onSubmit: (v) => {
      let amount = v.amount;
      if (typeof amount === 'number') amount = v.direction === 'out' ? Math.abs(amount) : -Math.abs(amount);
      const body = { date: v.date, amount, units: existing ? existing.units ?? null : v.units ?? null, note: v.note ?? null };
      const saved = existing ? api.updateCashFlow(account.id, existing.id, body) : api.addCashFlow(account.id, body);
      return saved.then(() => body);
    },
  });
  if (!ok) return;
  await ctx.reload();
  toast('Cash flow saved.');
  // A bank balance moves with every deposit: offer to record the new balance as well.
  if (!existing && account.category === 'bank' && isNum(account.current_value) && isNum(ok.amount)) {
    const balance = Math.round((account.current_value - ok.amount) * 100) / 100;
    const also = await confirmDialog({
      title: `Also update the balance to ${money(balance)}?`,
      message: `${account.name} was worth ${money(account.current_value)}. With this ${ok.amount < 0 ? 'deposit' : 'withdrawal'} it would be ${money(balance)} on ${date(ok.date)}.`,
      confirmLabel: 'Update the balance',
      cancelLabel: 'Keep it as it is',
    });
    if (!also) return;
    try {
      await api.addValuation(account.id, { date: ok.date, value: balance });
      await ctx.reload();
      toast('Balance updated.');
    } catch (err) {
      toast(err.message, 'error');
    }
  }
}

export async function termsDialog(ctx, account) {
  const ok = await formDialog({
    title: `Terms of ${account.name}`,
    intro: 'Leave a field empty to clear it.',
    submitLabel: 'Save terms',
    fields: [
      { name: 'interest_rate', label: 'Interest rate', type: 'percent', suffix: '% a year', value: account.interest_rate, half: true, min: 0, minMessage: 'An interest rate can\u2019t be negative.' },
      { name: 'monthly_payment', label: 'Monthly payment', type: 'money', value: account.monthly_payment, half: true, min: 0, minMessage: PAYMENT_MIN },
    ],
    onSubmit: (v) => api.updateDebtTerms(account.id, { interest_rate: v.interest_rate, monthly_payment: v.monthly_payment }),
  });
  if (ok) {
    await ctx.reload();
    toast('Terms saved.');
  }
}

export async function holdingDialog(ctx, account, holding) {
  const editing = Boolean(holding);
  const ok = await formDialog({
    title: editing ? `Edit ${holding.symbol || holding.name || 'holding'}` : `Add a holding to ${account.name}`,
    submitLabel: editing ? 'Save holding' : 'Add holding',
    fields: [
      { name: 'symbol', label: 'Ticker symbol', optional: true, half: true, placeholder: 'e.g. VWRL.L', value: holding?.symbol, help: 'Used to look up a live price.' },
      { name: 'name', label: 'Name', optional: true, half: true, value: holding?.name },
      { name: 'units', label: 'Units', type: 'number', half: true, value: holding?.units, min: 0, minMessage: 'Units can\u2019t be negative: enter how many you hold now.' },
      { name: 'avg_price', label: 'Average price paid', type: 'money', half: true, value: holding?.avg_price, min: 0, minMessage: 'A price can\u2019t be negative.' },
      { name: 'buy_date', label: 'Bought on', type: 'date', optional: true, half: true, value: holding?.buy_date, help: 'Gives the holding a track record for your return.' },
      {
        name: 'manual_growth_rate',
        label: 'Expected growth',
        type: 'percent',
        suffix: '% a year',
        optional: true,
        half: true,
        value: holding?.manual_growth_rate,
        help: 'Used when no price history is found.',
      },
      {
        name: 'current_value',
        label: 'Value it yourself',
        type: 'money',
        optional: true,
        value: holding && holding.value_source === 'manual' ? holding.current_value : null,
        help: 'Overrides the live price. Leave empty to use the market price, or what you paid when none is found.',
      },
    ],
    onSubmit: (v) => {
      const body = {
        symbol: v.symbol ?? null,
        name: v.name ?? null,
        avg_price: v.avg_price,
        units: v.units,
        current_value: v.current_value ?? null,
        buy_date: v.buy_date ?? null,
        manual_growth_rate: v.manual_growth_rate ?? null,
      };
      return editing ? api.updateHolding(holding.id, body) : api.addHolding(account.id, body);
    },
  });
  if (ok) {
    await ctx.reload();
    toast(editing ? 'Holding saved.' : 'Holding added.');
  }
}

async function deleteHolding(ctx, holding) {
  const label = holding.symbol || holding.name || 'this holding';
  if (!(await confirmDialog({ title: `Delete ${label}?`, message: 'The holding is removed from this account. This cannot be undone.', confirmLabel: 'Delete holding', danger: true }))) return;
  try {
    await api.deleteHolding(holding.id);
    await ctx.reload();
    toast(`Deleted ${label}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}

async function renameDialog(ctx, account) {
  const ok = await formDialog({
    title: `Rename ${account.name}`,
    submitLabel: 'Save name',
    fields: [{ name: 'name', label: 'Name', value: account.name, requiredMessage: 'Give the account a name.' }],
    onSubmit: (v) => {
      if (!v.name) throw fieldError('name', 'Give the account a name.');
      return api.renameAccount(account.id, v.name);
    },
  });
  if (ok) {
    await ctx.reload();
    toast('Name saved.');
  }
}

// Deletes one valuation or cash flow of the account's history, after asking.
async function deleteEntry(ctx, account, item) {
  const what = item.kind === 'Valuation' ? 'valuation' : 'cash flow';
  const ok = await confirmDialog({
    title: `Delete this ${what}?`,
    message: `${item.kind} of ${money(item.amount)} on ${date(item.date)}, from ${account.name}. This cannot be undone.`,
    confirmLabel: `Delete ${what}`,
    danger: true,
  });
  if (!ok) return;
  try {
    if (item.kind === 'Valuation') await api.deleteValuation(account.id, item.row.id);
    else await api.deleteCashFlow(account.id, item.row.id);
    await ctx.reload();
    toast(`Deleted the ${what}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}

async function deleteAccount(ctx, account) {
  const ok = await confirmDialog({
    title: `Delete ${account.name}?`,
    message: ['Its holdings, cash flows and valuations are deleted with it. Past snapshots of your net worth stay.', 'This cannot be undone.'],
    confirmLabel: 'Delete account',
    danger: true,
  });
  if (!ok) return;
  try {
    await api.deleteAccount(account.id);
    await ctx.reload();
    toast(`Deleted ${account.name}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}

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
            showResult(results, done, res.holdings, () => close(imported || null));
          },
          cancel: () => clear(results),
        });
        return res;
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

// A message of the reader, with the column names it lists cleaned and the list cut short.
function cleanMessage(m) {
  const at = m.indexOf('Columns found: ');
  if (at < 0) return m;
  const names = m.slice(at + 15).split(', ').map(cleanColumn);
  const shown = names.slice(0, 12).join(', ') + (names.length > 12 ? ` and ${names.length - 12} more` : '');
  return `${m.slice(0, at)}Columns found: ${shown}`;
}

// The preview of a file: its holdings, messages and readings, a picker of columns, and the
// buttons that import it or drop it.
function showPreview(box, res, { choose, confirm, cancel }) {
  clear(box);
  const count = res.holdings.length;
  const notFound = res.errors.some((m) => m.startsWith("Couldn't find columns"));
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
    count
      ? h('table', { class: 'data compact', 'data-testid': 'preview-holdings' },
          h('thead', null, h('tr', null, ['Ticker', 'Name', 'Units', 'Average price', 'Purchase date', 'Current value'].map((t) => h('th', { scope: 'col' }, t)))),
          h('tbody', null, res.holdings.map((x) => h('tr', null,
            h('td', null, x.symbol || ''), h('td', null, x.name || ''), h('td', null, num(x.units)),
            h('td', null, num(x.avg_price)), h('td', null, x.buy_date ? date(x.buy_date) : ''),
            h('td', null, isNum(x.current_value) ? num(x.current_value) : '')))))
      : null,
    res.errors.length
      ? h('div', { class: 'import-messages' }, h('h3', null, 'Messages'),
          h('ul', { 'data-testid': 'import-messages' }, res.errors.map((m) => h('li', null, cleanMessage(m)))))
      : null,
    picker,
    h('div', { class: 'modal-actions' },
      h('button', { type: 'button', class: 'btn ghost', onclick: () => { picker.hidden = !picker.hidden; } }, 'Choose columns'),
      h('button', { type: 'button', class: 'btn ghost', 'data-testid': 'import-cancel', onclick: cancel }, 'Cancel'),
      importBtn),
  );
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
function showResult(box, res, holdings, done) {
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
          h('ul', { 'data-testid': 'import-messages' }, res.errors.map((m) => h('li', null, cleanMessage(m)))),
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

// ---- Details ----------------------------------------------------------------------------

const sortKey = (v) => (isNum(v) ? String(v) : '');

function holdingsTable(ctx, account) {
  const rows = account.holdings || [];
  if (!rows.length) {
    return h('div', { class: 'empty small' }, h('p', null, 'No holdings yet.'), h('p', { class: 'help' }, 'Add them one by one, or import your broker\u2019s CSV export.'));
  }
  const rateCell = (v, reason) => figure(v, (x) => pct(x), reason, { tone: true });
  const wrap = h(
    'div',
    { class: 'table-wrap' },
    h(
      'table',
      { class: 'data holdings', 'data-testid': 'holdings-table' },
      h('caption', { class: 'sr-only' }, `Holdings of ${account.name}`),
      h(
        'thead',
        null,
        h(
          'tr',
          null,
          h('th', { scope: 'col' }, 'Holding'),
          h('th', { scope: 'col', class: 'r' }, 'Units'),
          h('th', { scope: 'col', class: 'r' }, 'Avg price'),
          h('th', { scope: 'col', class: 'r' }, 'Price'),
          h('th', { scope: 'col', class: 'r' }, 'Value'),
          h('th', { scope: 'col', class: 'r' }, 'Gain'),
          h('th', { scope: 'col', class: 'r', title: 'Your money-weighted return since the buy date' }, 'Your rate'),
          h('th', { scope: 'col', class: 'r', title: 'Five-year trailing return, or your expected growth' }, 'Market rate'),
          h('th', { scope: 'col', class: 'r', title: 'Value in 10 years at the market rate' }, 'In 10 years'),
          h('th', { scope: 'col' }, h('span', { class: 'sr-only' }, 'Actions')),
        ),
      ),
      h(
        'tbody',
        null,
        rows.map((x) => {
          const [srcLabel, srcHelp] = SOURCES[x.value_source] || [x.value_source, ''];
          const label = x.symbol || x.name || 'Holding';
          // With conversion on, the holding also carries its price as listed and the rate used.
          const converted = isNum(x.fx_rate) && isNum(x.listing_price);
          const noRate = x.current_price == null && isNum(x.listing_price) && x.listing_price !== 0;
          const priceReason = noRate
            ? `No ${x.listing_currency}\u2192${getCurrency()} exchange rate found, so the ${x.listing_currency} price is not used.`
            : x.symbol ? `No price found for ${x.symbol}.` : 'No ticker symbol, so no live price.';
          const personalReason = x.buy_date ? 'Bought today, or not enough history for a rate.' : 'No buy date, so no track record.';
          const marketRsn = x.symbol ? 'No price history found, and no expected growth set.' : 'No ticker and no expected growth set.';
          const f = x.forecast || {};
          const forecastTitle = Object.keys(f).length ? [1, 5, 10, 20].filter((y) => String(y) in f).map((y) => `${y}y: ${money(f[y], { whole: true })}`).join(' \u00b7 ') : undefined;
          return h(
            'tr',
            { 'data-holding-id': x.id },
            h(
              'th',
              { scope: 'row', class: 'holding-name', 'data-sort': (x.symbol || x.name || '').toLowerCase() },
              h('span', { class: 'sym' }, x.symbol || x.name || '\u2014'),
              x.symbol && x.name ? h('span', { class: 'sub' }, x.name) : null,
              !x.buy_date ? h('span', { class: 'sub' }, 'No buy date') : null,
            ),
            h('td', { class: 'r num', 'data-sort': sortKey(x.units) }, num(x.units)),
            h('td', { class: 'r num', 'data-sort': sortKey(x.avg_price) }, money(x.avg_price)),
            h(
              'td',
              { class: 'r', 'data-sort': sortKey(x.current_price) },
              figure(x.current_price, (v) => money(v), priceReason),
              converted
                ? h('span', { class: 'sub fx', title: `1 ${x.listing_currency} = ${x.fx_rate} ${getCurrency()}` }, `${num(x.listing_price)} ${x.listing_currency} @ ${x.fx_rate}`)
                : null,
            ),
            h(
              'td',
              { class: 'r', 'data-sort': sortKey(x.current_value) },
              h('span', { class: 'num' }, money(x.current_value)),
              h('span', { class: `tag src-${x.value_source}`, title: srcHelp }, srcLabel),
            ),
            h(
              'td',
              { class: 'r', 'data-sort': sortKey(x.gain) },
              h('span', { class: `num ${x.gain > 0 ? 'pos' : x.gain < 0 ? 'neg' : ''}` }, money(x.gain, { sign: true })),
              h('span', { class: 'sub' }, figure(x.gain_pct, (v) => pct(v, { sign: true }), 'No cost recorded, so no percentage.')),
            ),
            h('td', { class: 'r', 'data-sort': sortKey(x.personal_rate) }, rateCell(x.personal_rate, personalReason)),
            h(
              'td',
              { class: 'r', 'data-sort': sortKey(x.market_rate) },
              rateCell(x.market_rate, marketRsn),
              isNum(x.market_rate) ? h('span', { class: 'sub' }, isNum(x.market_rate_years) ? `over ${years(x.market_rate_years)}` : 'your estimate') : null,
            ),
            h('td', { class: 'r', title: forecastTitle, 'data-sort': sortKey(f['10']) }, figure(f['10'], (v) => money(v, { whole: true }), 'No market rate, so no forecast.')),
            h(
              'td',
              { class: 'actions' },
              h('button', { type: 'button', class: 'icon-btn', 'aria-label': `Edit ${label}`, title: 'Edit', onclick: () => holdingDialog(ctx, account, x) }, icon('edit')),
              h('button', { type: 'button', class: 'icon-btn', 'aria-label': `Delete ${label}`, title: 'Delete', onclick: () => deleteHolding(ctx, x) }, icon('trash')),
            ),
          );
        }),
      ),
    ),
    account.undated_holdings > 0
      ? h('p', { class: 'help' }, `${account.undated_holdings === 1 ? 'One holding has' : `${account.undated_holdings} holdings have`} no buy date, so ${account.undated_holdings === 1 ? 'it is' : 'they are'} left out of this account\u2019s return.`)
      : null,
  );
  sortable(wrap.querySelector('table'), `holdings-${account.id}`, [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  return wrap;
}

function kv(label, value, help) {
  return h('div', { class: 'kv' }, h('dt', null, label), h('dd', null, value), help ? h('dd', { class: 'help' }, help) : null);
}

function housePanel(account) {
  const hpi = account.hpi;
  if (!hpi) return h('p', { class: 'help' }, 'Record a valuation to compare this house with the UK House Price Index.');
  const implied = hpi.implied_value_if_tracking_index;
  const diff = isNum(implied) && isNum(account.current_value) ? account.current_value - implied : null;
  return h(
    'div',
    { class: 'panel', 'data-testid': 'hpi-panel' },
    h('h3', null, 'Compared with the UK House Price Index'),
    h(
      'dl',
      { class: 'kv-grid' },
      kv('Your latest valuation', figure(account.current_value, money, 'No valuation yet.')),
      kv('If it had tracked the index', figure(implied, (v) => money(v, { whole: true }), 'The index could not be reached for your first valuation\u2019s month.'), 'Your first valuation, moved with the index since.'),
      kv('Index growth, 10 years', figure(hpi.cagr_10y, (v) => `${pct(v)} a year`, 'The index could not be reached.')),
      kv(
        'Latest index month',
        hpi.latest_date ? month(hpi.latest_date) : dash('The index could not be reached.'),
        isNum(hpi.annual_change_pct) ? `${pct(hpi.annual_change_pct, { sign: true })} over the year` : null,
      ),
    ),
    isNum(diff)
      ? h('p', { class: 'help' }, Math.abs(diff) < 1 ? 'Your valuation matches what the index implies.' : `Your valuation is ${money(Math.abs(diff), { whole: true })} ${diff > 0 ? 'above' : 'below'} what the index implies.`)
      : null,
  );
}

function pensionNote(account, row) {
  if (account.value_method === 'benchmark_interpolated') {
    return h(
      'p',
      { class: 'note', 'data-testid': 'rolled-forward' },
      icon('info'),
      `Rolled forward from your last valuation${account.last_updated ? ` on ${date(account.last_updated)}` : ''} by the price move of ${row && row.benchmark_ticker ? row.benchmark_ticker : 'its benchmark'} since then. Record a new valuation to replace the estimate.`,
    );
  }
  if (row && row.benchmark_ticker) {
    return h('p', { class: 'help' }, `Benchmark: ${row.benchmark_ticker}. When its prices can be found, the value is rolled forward from your last valuation.`);
  }
  return null;
}

function debtPanel(account) {
  const am = account.amortization;
  const termItems = [
    kv('Balance', figure(account.current_value, money, 'No balance recorded yet.')),
    kv('Interest rate', figure(account.interest_rate, (v) => `${pct(v, { digits: 2 })} a year`, 'No interest rate set.')),
    kv('Monthly payment', figure(account.monthly_payment, money, 'No monthly payment set.')),
  ];
  const terms = h('dl', { class: 'kv-grid' }, termItems);
  if (!am) {
    return h(
      'div',
      { class: 'panel' },
      terms,
      h('p', { class: 'help' }, isNum(account.current_value) && account.current_value > 0 ? 'Add an interest rate and a monthly payment to see when this is paid off.' : 'Record the balance you owe to see a payoff plan.'),
    );
  }
  const warnings = [];
  if (am.stalled) {
    warnings.push(
      h(
        'div',
        { class: 'alert warn', role: 'note', 'data-testid': 'debt-stalled' },
        icon('warn'),
        h(
          'div',
          null,
          h('strong', null, 'This debt is not shrinking. '),
          isNum(account.interest_rate) && isNum(account.current_value) && isNum(account.monthly_payment)
            ? `Interest adds about ${money((account.current_value * account.interest_rate) / 12)} a month and you pay ${money(account.monthly_payment)}, so the balance grows. Paying more than the monthly interest is the only way to clear it.`
            : 'Your monthly payment doesn\u2019t cover the interest added each month, so the balance stays the same or grows. Paying more than the monthly interest is the only way to clear it.',
        ),
      ),
    );
  } else if (am.exceeds_window) {
    warnings.push(
      h(
        'div',
        { class: 'alert warn', role: 'note', 'data-testid': 'debt-exceeds' },
        icon('warn'),
        h('div', null, h('strong', null, `Not paid off within ${am.window_years} years. `), 'At this payment the balance falls, but too slowly to clear it in the projection window. A larger payment shortens it a lot.'),
      ),
    );
  }
  const canvas = h('canvas', { role: 'img', 'aria-label': `Projected balance of ${account.name} over time` });
  queueMicrotask(() => {
    if (chartsAvailable()) payoffChart(canvas, am.points || []);
  });
  return h(
    'div',
    { class: 'panel', 'data-testid': 'payoff' },
    warnings,
    h(
      'dl',
      { class: 'kv-grid five' },
      termItems,
      kv('Paid off in', figure(am.payoff_years, (v) => years(v), am.stalled ? 'Never, at this payment.' : `Not within ${am.window_years} years.`)),
      kv('Total interest', figure(am.total_interest_paid, money, 'Grows without end while the debt is not shrinking.')),
    ),
    h('h3', null, 'Payoff plan'),
    h('div', { class: 'chart-box' }, canvas),
  );
}

async function loadActivity(ctx, box, account) {
  try {
    const hist = await api.accountHistory(account.id);
    const items = [
      ...(hist.valuations || []).map((v) => ({ date: v.date, kind: 'Valuation', amount: v.value, note: null, row: v })),
      ...(hist.cashflows || []).map((c) => ({ date: c.date, kind: c.amount < 0 ? 'Paid in' : 'Taken out', amount: Math.abs(c.amount), note: c.note, units: c.units, row: c })),
    ].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
    const rowActions = (i) => {
      const what = i.kind === 'Valuation' ? 'valuation' : 'cash flow';
      const label = `${what} of ${date(i.date)}`;
      return h(
        'td',
        { class: 'r actions' },
        h('button', { type: 'button', class: 'icon-btn', 'aria-label': `Edit ${label}`, title: `Edit ${what}`, onclick: () => (i.kind === 'Valuation' ? valuationDialog(ctx, account, i.row) : cashflowDialog(ctx, account, i.row)) }, icon('edit')),
        h('button', { type: 'button', class: 'icon-btn', 'aria-label': `Delete ${label}`, title: `Delete ${what}`, onclick: () => deleteEntry(ctx, account, i) }, icon('trash')),
      );
    };
    clear(box);
    if (!items.length) {
      add(box, h('p', { class: 'help' }, 'No valuations or cash flows recorded.'));
      return;
    }
    const shown = items.slice(0, 6);
    if (items.length >= 2 && chartsAvailable()) {
      const canvas = h('canvas', { role: 'img', 'aria-label': `History of ${account.name}: its values and the money paid in or taken out` });
      add(box, h('div', { class: 'chart-box small', 'data-testid': 'account-chart' }, canvas));
      queueMicrotask(() => accountChart(canvas, hist));
    }
    add(box, 
      h(
        'table',
        { class: 'data compact activity' },
        h('caption', { class: 'sr-only' }, `Recent activity of ${account.name}`),
        h('thead', null, h('tr', null, h('th', { scope: 'col' }, 'Date'), h('th', { scope: 'col' }, 'Entry'), h('th', { scope: 'col', class: 'r' }, 'Amount'), h('th', { scope: 'col', class: 'r' }, h('span', { class: 'sr-only' }, 'Actions')))),
        h(
          'tbody',
          null,
          shown.map((i) =>
            h(
              'tr',
              null,
              h('td', null, date(i.date)),
              h('td', null, i.kind, i.note ? h('span', { class: 'sub' }, i.note) : null),
              h('td', { class: 'r num' }, money(i.amount)),
              rowActions(i),
            ),
          ),
        ),
      ),
      items.length > shown.length ? h('p', { class: 'help' }, `and ${items.length - shown.length} earlier ${items.length - shown.length === 1 ? 'entry' : 'entries'}.`) : null,
    );
  } catch (err) {
    add(clear(box), h('p', { class: 'help error' }, `Couldn\u2019t load the activity: ${err.message}`));
  }
}

function liquiditySwitch(ctx, account) {
  const id = nextId('liquid');
  const input = h('input', {
    type: 'checkbox',
    id,
    role: 'switch',
    checked: account.liquid,
    onchange: async () => {
      input.disabled = true;
      try {
        await api.setLiquidity(account.id, input.checked);
        await ctx.reload();
        toast(input.checked ? 'Counted as liquid.' : 'Counted as illiquid.');
      } catch (err) {
        input.checked = !input.checked;
        toast(err.message, 'error');
      } finally {
        input.disabled = false;
      }
    },
  });
  return h('label', { class: 'switch', for: id }, input, h('span', { class: 'track', 'aria-hidden': 'true' }), 'Liquid: could be cash within days');
}

function details(ctx, account, row) {
  const actions = [];
  const btn = (label, ic, fn, cls = 'btn small') => h('button', { type: 'button', class: cls, onclick: fn }, icon(ic), label);
  if (account.category === 'investment') {
    actions.push(btn('Add holding', 'plus', () => holdingDialog(ctx, account, null)));
    actions.push(btn('Import CSV', 'upload', () => importCsvDialog(ctx, account)));
  } else {
    actions.push(btn(account.category === 'debt' ? 'Update balance' : 'Add valuation', 'plus', () => valuationDialog(ctx, account)));
    actions.push(btn('Add cash flow', 'plus', () => cashflowDialog(ctx, account)));
    if (account.category === 'debt') actions.push(btn('Edit terms', 'edit', () => termsDialog(ctx, account)));
  }
  const activity = h('div', { class: 'activity-box' }, h('p', { class: 'help' }, 'Loading activity\u2026'));
  if (account.category !== 'investment') loadActivity(ctx, activity, account);
  return h(
    'div',
    { class: 'acc-details' },
    account.category === 'investment' ? holdingsTable(ctx, account) : null,
    account.category === 'house' ? housePanel(account) : null,
    account.category === 'pension' ? pensionNote(account, row) : null,
    account.category === 'debt' ? debtPanel(account) : null,
    row && row.notes ? h('p', { class: 'notes' }, h('span', { class: 'muted' }, 'Notes: '), row.notes) : null,
    account.category !== 'investment' ? h('div', { class: 'activity-wrap' }, h('h3', null, 'Recent activity'), activity) : null,
    h(
      'div',
      { class: 'acc-actions' },
      actions,
      account.category === 'other' ? liquiditySwitch(ctx, account) : null,
      h('span', { class: 'spacer' }),
      btn('Rename', 'edit', () => renameDialog(ctx, account), 'btn small ghost'),
      btn('Delete account', 'trash', () => deleteAccount(ctx, account), 'btn small danger-ghost'),
    ),
  );
}

function accountCard(ctx, a) {
  const row = ctx.rows.get(a.id);
  const bodyId = `acc-body-${a.id}`;
  const open = ctx.expanded.has(a.id);
  const [methodLabel, methodHelp] = VALUE_METHODS[a.value_method] || [a.value_method, ''];
  const meta = [h('span', { title: methodHelp }, methodLabel)];
  if (a.last_updated) meta.push(h('span', null, `Updated ${date(a.last_updated)}`));
  else if (a.category === 'investment' && a.holdings && a.holdings.length) meta.push(h('span', null, `${a.holdings.length} ${a.holdings.length === 1 ? 'holding' : 'holdings'}`));
  const body = h('div', { class: 'acc-body', id: bodyId, hidden: !open });
  if (open) add(body, details(ctx, a, row));
  const toggle = h(
    'button',
    {
      type: 'button',
      class: 'acc-toggle',
      'aria-expanded': String(open),
      'aria-controls': bodyId,
      onclick: () => {
        const nowOpen = body.hidden;
        body.hidden = !nowOpen;
        toggle.setAttribute('aria-expanded', String(nowOpen));
        card.classList.toggle('open', nowOpen);
        if (nowOpen) {
          ctx.expanded.add(a.id);
          add(clear(body), details(ctx, a, row));
        } else ctx.expanded.delete(a.id);
      },
    },
    icon('chevron'),
    h(
      'span',
      { class: 'acc-title' },
      h('span', { class: 'acc-name' }, a.name),
      isSample(ctx, a) ? h('span', { class: 'badge sample', title: 'Sample data added on first run' }, 'Sample') : null,
    ),
    h('span', { class: 'acc-meta' }, meta.flatMap((m, i) => (i ? [h('span', { class: 'sep', 'aria-hidden': 'true' }, '\u00b7'), m] : [m]))),
  );
  const debt = a.category === 'debt';
  const card = h(
    'article',
    { class: `account${open ? ' open' : ''}`, 'data-account-id': a.id, 'data-category': a.category, 'aria-label': a.name },
    h(
      'div',
      { class: 'acc-head' },
      toggle,
      h(
        'dl',
        { class: 'acc-figs' },
        h('div', null, h('dt', null, debt ? 'Owed' : 'Value'), h('dd', { class: 'acc-value' }, figure(a.current_value, money, 'No valuation or cash flows yet.'))),
        debt
          ? h('div', null, h('dt', null, 'Paid off in'), h('dd', null, a.amortization ? figure(a.amortization.payoff_years, years, a.amortization.stalled ? 'Never, at this payment.' : 'Not within the projection window.') : dash('Needs a balance, a rate and a payment.')))
          : h('div', null, h('dt', null, 'Return'), h('dd', null, figure(a.xirr, (v) => pct(v), xirrReason(a), { tone: true }))),
        debt
          ? h('div', null, h('dt', null, 'Interest'), h('dd', null, figure(a.interest_rate, (v) => pct(v, { digits: 2 }), 'No interest rate set.')))
          : h('div', null, h('dt', null, 'Market'), h('dd', null, figure(a.market_rate, (v) => pct(v), marketReason(a, row), { tone: true }))),
      ),
    ),
    body,
  );
  return card;
}

export function renderAccounts(s, ctx) {
  const groups = new Map();
  for (const a of s.accounts) {
    if (!groups.has(a.category)) groups.set(a.category, []);
    groups.get(a.category).push(a);
  }
  const order = [...CATEGORY_ORDER, ...[...groups.keys()].filter((c) => !CATEGORY_ORDER.includes(c))];
  return h(
    'section',
    { class: 'accounts', id: 'tour-accounts', 'aria-labelledby': 'acc-title' },
    h(
      'div',
      { class: 'section-head' },
      h('h2', { id: 'acc-title' }, 'Accounts'),
      h('button', { type: 'button', class: 'btn primary', id: 'tour-add', onclick: () => ctx.addAccount() }, icon('plus'), 'Add account'),
    ),
    order
      .filter((c) => groups.has(c))
      .map((c) => {
        const list = groups.get(c);
        const total = list.reduce((t, a) => t + (isNum(a.current_value) ? a.current_value : 0), 0);
        const gid = `group-${c}`;
        return h(
          'section',
          { class: 'group', 'aria-labelledby': gid, 'data-category': c },
          h(
            'header',
            { class: 'group-head' },
            h('h3', { id: gid }, h('span', { class: 'dot', style: `background: var(--cat-${c}, var(--muted))` }), categoryLabel(c)),
            h('span', { class: 'num group-total' }, money(total)),
          ),
          h('div', { class: 'group-list' }, list.map((a) => accountCard(ctx, a))),
        );
      }),
  );
}
