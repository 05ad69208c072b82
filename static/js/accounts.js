// The accounts section of the overview: one card per account, grouped by category, with its
// headline figures; opening a card shows its details (account_details.js).
import { h, add, clear, icon } from './dom.js';
import { money, pct, years, date, dash, figure, isNum, categoryLabel, CATEGORY_ORDER } from './format.js';
import { details, accountLabels, accountLabel } from './account_details.js';

// Whether the service counts the account as sample data (the first run's, whatever its name now).
export const isSample = (ctx, a) => ctx.samples.accounts.has(a.id);

const VALUE_METHODS = {
  holdings: ['Valued from holdings', 'The sum of this account\u2019s holdings, at live prices where found.'],
  manual_valuation: ['Latest valuation', 'The most recent value you recorded.'],
  benchmark_interpolated: ['Rolled forward by benchmark', 'Your last valuation moved in line with the benchmark\u2019s price since then.'],
  manual: ['From money paid in', 'No valuation recorded yet, so the value is what you paid in.'],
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
      // Another account of the same name: the toggle's name says which one this is.
      accountLabel(ctx, a) !== a.name ? h('span', { class: 'sr-only' }, accountLabel(ctx, a).slice(a.name.length)) : null,
      isSample(ctx, a) ? h('span', { class: 'badge sample', title: 'Sample data added on first run' }, 'Sample') : null,
    ),
    h('span', { class: 'acc-meta' }, meta.flatMap((m, i) => (i ? [h('span', { class: 'sep', 'aria-hidden': 'true' }, '\u00b7'), m] : [m]))),
  );
  const debt = a.category === 'debt';
  const card = h(
    'article',
    { class: `account${open ? ' open' : ''}`, 'data-account-id': a.id, 'data-category': a.category, 'aria-label': accountLabel(ctx, a) },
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
  ctx.accountLabels = accountLabels(s.accounts);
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
