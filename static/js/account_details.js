// What an open account card shows: its holdings, the house price comparison, the pension's
// roll-forward, the debt's payoff plan, recent activity, and the buttons that change them.
import { api } from './api.js';
import { h, add, clear, icon, nextId, toast, sortable, stackRows, numbered } from './dom.js';
import { money, pct, num, years, date, month, dash, figure, isNum, getCurrency } from './format.js';
import { payoffChart, accountChart, chartsAvailable } from './charts.js';
import {
  valuationDialog, cashflowDialog, termsDialog, holdingDialog, deleteHolding, renameDialog, deleteEntry, deleteAccount,
} from './account_dialogs.js';
import { importCsvDialog } from './csv_import.js';

const SOURCES = {
  live_price: ['Live', 'Units \u00d7 the latest market price'],
  manual: ['Manual', 'A value you entered'],
  cost_basis: ['Cost', 'No price found, so valued at what you paid'],
};

const sortKey = (v) => (isNum(v) ? String(v) : '');

const KINDS = { investment: 'investment', pension: 'pension', house: 'property', bank: 'bank account', debt: 'debt', other: 'other asset' };

// How controls name each account: its name, with its kind when another account has the same
// name, and its place among them when even that is shared, so no two controls sound alike.
export function accountLabels(accounts) {
  const labels = new Map();
  for (const a of accounts) {
    const named = accounts.filter((b) => b.name.trim() === a.name.trim());
    if (named.length === 1) {
      labels.set(a.id, a.name);
      continue;
    }
    const kind = named.filter((b) => b.category === a.category);
    const what = KINDS[a.category] || a.category;
    labels.set(a.id, kind.length === 1 ? `${a.name} (${what})` : `${a.name} (${what} ${kind.indexOf(a) + 1} of ${kind.length})`);
  }
  return labels;
}
export const accountLabel = (ctx, account) => (ctx.accountLabels && ctx.accountLabels.get(account.id)) || account.name;

function holdingsTable(ctx, account) {
  const rows = account.holdings || [];
  if (!rows.length) {
    return h('div', { class: 'empty small' }, h('p', null, 'No holdings yet.'), h('p', { class: 'help' }, 'Add them one by one, or import your broker\u2019s CSV export.'));
  }
  const rateCell = (v, reason) => figure(v, (x) => pct(x), reason, { tone: true });
  const holdingNames = numbered(rows.map((x) => x.symbol || x.name || 'holding'));
  const wrap = h(
    'div',
    { class: 'table-wrap' },
    h(
      'table',
      { class: 'data holdings', 'data-testid': 'holdings-table' },
      h('caption', { class: 'sr-only' }, `Holdings of ${accountLabel(ctx, account)}`),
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
        rows.map((x, index) => {
          const [srcLabel, srcHelp] = SOURCES[x.value_source] || [x.value_source, ''];
          const label = `${holdingNames[index]} in ${accountLabel(ctx, account)}`;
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
  sortable(wrap.querySelector('table'), `holdings-${account.id}`, [0, 1, 2, 3, 4, 5, 6, 7, 8], `holdings of ${accountLabel(ctx, account)}`);
  stackRows(wrap.querySelector('table'), [0, 4, 5], (name, i) => `All figures of ${holdingNames[i]} in ${accountLabel(ctx, account)}`);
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
    const entryNames = numbered(items.map((i) => `${i.kind === 'Valuation' ? 'valuation' : 'cash flow'} of ${date(i.date)}`));
    const rowActions = (i) => {
      const what = i.kind === 'Valuation' ? 'valuation' : 'cash flow';
      const label = `${entryNames[items.indexOf(i)]} for ${accountLabel(ctx, account)}`;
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
        h('caption', { class: 'sr-only' }, `Recent activity of ${accountLabel(ctx, account)}`),
        h('thead', null, h('tr', null, h('th', { scope: 'col' }, 'Date'), h('th', { scope: 'col' }, 'Entry'), h('th', { scope: 'col', class: 'r' }, 'Amount'), h('th', { scope: 'col', class: 'r' }, h('span', { class: 'sr-only' }, 'Actions')))),
        h(
          'tbody',
          null,
          shown.map((i) =>
            h(
              'tr',
              null,
              // On a phone the kind of entry sits under its date, in place of its own column.
              h('td', null, date(i.date), h('span', { class: 'sub entry-kind' }, i.note ? `${i.kind} \u00b7 ${i.note}` : i.kind)),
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

export function details(ctx, account, row) {
  const actions = [];
  // Several cards can be open at once: each button's name says which account it acts on.
  const btn = (label, ic, fn, cls = 'btn small') => h('button', { type: 'button', class: cls, 'aria-label': `${label}, ${accountLabel(ctx, account)}`, onclick: fn }, icon(ic), label);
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
