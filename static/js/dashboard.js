// The overview: net worth and its change, returns explained, both forecasts, the history and
// allocation charts, and the accounts. Everything but the history comes from one summary.
import { api } from './api.js';
import { h, add, clear, icon } from './dom.js';
import { money, pct, years, yearsAdj, date, moment, figure, isNum, categoryLabel, CATEGORY_ORDER } from './format.js';
import { historyChart, stackedHistoryChart, allocationChart, chartsAvailable } from './charts.js';
import { renderAccounts, isSample } from './accounts.js';
import { unreadableNotice } from './unreadable.js';

const RANGES = [
  ['1m', '1M', 'One month'],
  ['3m', '3M', 'Three months'],
  ['ytd', 'YTD', 'Year to date'],
  ['1y', '1Y', 'One year'],
  ['all', 'All', 'All time'],
];
const HORIZONS = [1, 5, 10, 20];

function savedRange() {
  try {
    const r = localStorage.getItem('korvel.range');
    return RANGES.some(([k]) => k === r) ? r : '1y';
  } catch {
    return '1y';
  }
}


function changeLine(s) {
  const since = s.since_last_update;
  if (!since) {
    return h('p', { class: 'change muted' }, 'This is your first snapshot. Changes will show from your next visit on another day.');
  }
  const d = since.total_delta;
  const before = s.total_value - d;
  const rel = before !== 0 ? d / Math.abs(before) : null;
  const tone = d > 0 ? 'pos' : d < 0 ? 'neg' : 'flat';
  return h(
    'p',
    { class: `change ${tone}` },
    h('span', { class: 'delta num' }, d !== 0 ? icon(d > 0 ? 'up' : 'down') : null, money(d, { sign: true })),
    isNum(rel) && d !== 0 ? h('span', { class: 'delta-rel num' }, ` (${pct(rel, { sign: true })})`) : null,
    h('span', { class: 'muted' }, ` since ${date(since.since_date)}`),
  );
}

function categoryChanges(s) {
  const by = s.since_last_update && s.since_last_update.by_category;
  if (!by) return null;
  const keys = Object.keys(by).sort((a, b) => CATEGORY_ORDER.indexOf(a) - CATEGORY_ORDER.indexOf(b));
  if (!keys.length) return null;
  return h(
    'ul',
    { class: 'chips', 'aria-label': 'Change by category' },
    keys.map((k) => {
      // A debt that grows lowers net worth, so its colour follows the effect, not the sign.
      const effect = k === 'debt' ? -by[k] : by[k];
      return h(
        'li',
        { class: `chip ${effect > 0 ? 'pos' : effect < 0 ? 'neg' : ''}` },
        h('span', { class: 'dot', style: `background: var(--cat-${k}, var(--muted))` }),
        `${categoryLabel(k)} `,
        h('span', { class: 'num' }, money(by[k], { sign: true, whole: Math.abs(by[k]) >= 1000 })),
      );
    }),
  );
}

function stat(label, value, opts = {}) {
  return h(
    'div',
    { class: `stat ${opts.class || ''}` },
    h('dt', null, label),
    h('dd', { class: 'num' }, value),
  );
}

function hero(s, ctx) {
  const liq = s.liquidity || { liquid: 0, illiquid: 0 };
  const totalLiq = (liq.liquid || 0) + (liq.illiquid || 0);
  const liquidShare = totalLiq > 0 ? liq.liquid / totalLiq : null;
  return h(
    'section',
    { class: 'card hero', id: 'tour-networth', 'aria-labelledby': 'nw-title' },
    h(
      'div',
      { class: 'hero-main' },
      h('h2', { id: 'nw-title', class: 'eyebrow' }, 'Net worth'),
      h('p', { class: 'big num', 'data-testid': 'net-worth' }, money(s.total_value)),
      changeLine(s),
      categoryChanges(s),
      freshness(s, ctx),
    ),
    h(
      'div',
      { class: 'hero-side' },
      h(
        'dl',
        { class: 'hero-stats' },
        stat('Assets', money(s.total_assets)),
        stat('Debts', money(s.total_debt), { class: s.total_debt > 0 ? 'debt' : '' }),
        stat('Liquid', money(liq.liquid)),
        stat('Illiquid', money(liq.illiquid)),
      ),
      h(
        'div',
        { class: 'liq-bar-wrap' },
        h(
          'div',
          {
            class: `liq-bar${isNum(liquidShare) ? '' : ' none'}`,
            role: 'img',
            'aria-label': isNum(liquidShare) ? `${pct(liquidShare)} of your assets are liquid` : 'No assets yet',
          },
          h('span', { class: 'liq-fill', style: `width: ${isNum(liquidShare) ? (liquidShare * 100).toFixed(1) : 0}%` }),
        ),
        h(
          'p',
          { class: 'help' },
          isNum(liquidShare)
            ? `${pct(liquidShare, { digits: 1 })} liquid: cash and investments you could sell within days. Pensions and property are illiquid.`
            : 'Liquid money is cash and investments you could sell within days.',
        ),
      ),
    ),
  );
}

// The share of the assets whose accounts have a market rate: the market rate and its forecast
// speak for these only.
function marketCoverage(s) {
  if (!isNum(s.blended_market_rate) || !s.total_assets) return null;
  const covered = s.accounts.filter((a) => a.category !== 'debt' && isNum(a.market_rate) && isNum(a.current_value)).reduce((t, a) => t + a.current_value, 0);
  return covered / s.total_assets;
}

let explainOpen = null;

function returnsCard(s) {
  const xirrReason = 'No track record yet: add dated cash flows, valuations or holdings with a buy date.';
  const track = isNum(s.xirr_track_years) ? yearsAdj(s.xirr_track_years) : null;
  return h(
    'section',
    { class: 'card returns', id: 'tour-returns', 'aria-labelledby': 'ret-title' },
    h('h2', { id: 'ret-title', class: 'card-title' }, 'How your money has grown'),
    h(
      'div',
      { class: 'rate-pair' },
      h(
        'div',
        { class: 'rate' },
        h('p', { class: 'eyebrow' }, 'Your return'),
        h('p', { class: 'rate-value', 'data-testid': 'blended-xirr' }, figure(s.blended_xirr, (v) => `${pct(v)} a year`, xirrReason, { tone: true })),
        h(
          'p',
          { class: 'help' },
          isNum(s.xirr_coverage)
            ? `Based on ${pct(s.xirr_coverage, { digits: 1 })} of your assets${track ? `, over a ${track} track record` : ''}.`
            : track
              ? `Over a ${track} track record.`
              : 'Needs money paid in and a value later on.',
        ),
      ),
      h(
        'div',
        { class: 'rate' },
        h('p', { class: 'eyebrow' }, 'Market rate'),
        h('p', { class: 'rate-value', 'data-testid': 'blended-market-rate' }, figure(s.blended_market_rate, (v) => `${pct(v)} a year`, 'No market data for your accounts: prices or the house price index could not be reached, or no account has a benchmark.', { tone: true })),
        h(
          'p',
          { class: 'help', 'data-testid': 'market-coverage' },
          isNum(marketCoverage(s)) ? `Based on ${pct(marketCoverage(s))} of your assets. ` : '',
          'What the markets behind your accounts returned a year, weighted by value: five-year price history, or the house price index for property.',
        ),
      ),
    ),
    h(
      'details',
      {
        class: 'explain',
        // Beside the forecast there is room for the explanation, so it starts open there; on
        // a phone it waits to be asked for. A choice made by hand holds until the page reloads.
        open: explainOpen ?? window.matchMedia('(min-width: 720px)').matches,
      },
      h('summary', { onclick: (e) => (explainOpen = !e.currentTarget.parentElement.open) }, 'What is a money-weighted return?'),
      h(
        'p',
        null,
        'It is the steady yearly rate that would turn every payment you made into what you hold today, taking into account when each payment went in or came out (also called XIRR). Money added recently counts for less time than money added years ago, so a well-timed top-up doesn\u2019t flatter the figure and a late one doesn\u2019t hide growth.',
      ),
    ),
  );
}

function forecastCard(s) {
  const cap = s.forecast_cap_years;
  const personal = s.forecast || {};
  const market = s.forecast_market || {};
  const anyMissing = HORIZONS.some((y) => !(String(y) in personal));
  const personalReason = (y) => {
    if (!isNum(s.blended_xirr)) return 'No personal rate yet, so no forecast at it.';
    if (isNum(cap) && y > cap) return `Beyond three times your ${yearsAdj(s.xirr_track_years)} track record.`;
    return 'This forecast would not be a finite number.';
  };
  const marketReason = () => (isNum(s.blended_market_rate) ? 'This forecast would not be a finite number.' : 'No market rate, so no forecast at it.');
  return h(
    'section',
    { class: 'card forecast', id: 'tour-forecast', 'aria-labelledby': 'fc-title' },
    h('h2', { id: 'fc-title', class: 'card-title' }, 'Where your net worth could be'),
    h(
      'table',
      { class: 'data compact', 'data-testid': 'forecast-table' },
      h('caption', { class: 'sr-only' }, 'Net worth forecast at your own rate and at market rates'),
      h(
        'thead',
        null,
        h(
          'tr',
          null,
          h('th', { scope: 'col' }, 'In'),
          h('th', { scope: 'col', class: 'r' }, 'At your rate'),
          h('th', { scope: 'col', class: 'r' }, 'At market rates'),
        ),
      ),
      h(
        'tbody',
        null,
        HORIZONS.map((y) =>
          h(
            'tr',
            null,
            h('th', { scope: 'row', class: 'nowrap' }, y === 1 ? '1 year' : `${y} years`),
            h('td', { class: 'r' }, figure(personal[String(y)], (v) => money(v, { whole: true }), personalReason(y))),
            h('td', { class: 'r' }, figure(market[String(y)], (v) => money(v, { whole: true }), marketReason())),
          ),
        ),
      ),
    ),
    h(
      'p',
      { class: 'help' },
      isNum(s.blended_xirr) && anyMissing && isNum(cap)
        ? `Your own rate is only projected up to three times the history behind it: ${years(s.xirr_track_years)} of track record allows ${years(cap)} ahead. Further out, only the market forecast is shown.`
        : 'Both compound today\u2019s net worth at a fixed yearly rate, with no new money added. They are estimates, not promises.',
    ),
    isNum(s.blended_market_rate)
      ? h(
          'p',
          { class: 'help', 'data-testid': 'market-assumption' },
          `The market forecast assumes all of today\u2019s net worth grows at ${pct(s.blended_market_rate)} a year, the rate of the ${isNum(marketCoverage(s)) ? pct(marketCoverage(s)) : 'part'} of your assets that has market data, every year from now on.`,
        )
      : null,
  );
}

function historyCard() {
  const canvas = h('canvas', { role: 'img', 'aria-label': 'Net worth over time' });
  const body = h('div', { class: 'chart-box tall' }, canvas);
  const note = h('p', { class: 'help', 'aria-live': 'polite' });
  let current = savedRange();
  // The whole net worth as one line, or the assets stacked by category.
  let stacked = false;
  const viewButtons = [['total', 'Total'], ['categories', 'By category']].map(([key, label]) =>
    h('button', { type: 'button', class: 'seg', 'aria-pressed': String(key === 'total'), 'data-view': key, onclick: () => { stacked = key === 'categories'; viewButtons.forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.view === key))); load(current); } }, label),
  );
  const buttons = RANGES.map(([key, label, long]) =>
    h(
      'button',
      {
        type: 'button',
        class: 'seg',
        'aria-pressed': String(key === current),
        title: long,
        onclick: () => load(key),
      },
      label,
    ),
  );
  const card = h(
    'section',
    { class: 'card history', id: 'tour-history', 'aria-labelledby': 'hist-title' },
    h(
      'div',
      { class: 'card-head' },
      h('h2', { id: 'hist-title', class: 'card-title' }, 'Net worth over time'),
      h('div', { class: 'segmented', role: 'group', 'aria-label': 'Chart view' }, viewButtons),
      h('div', { class: 'segmented', role: 'group', 'aria-label': 'Time range' }, buttons),
    ),
    body,
    note,
  );
  async function load(key) {
    current = key;
    try {
      localStorage.setItem('korvel.range', key);
    } catch {
      /* not essential */
    }
    buttons.forEach((b, i) => b.setAttribute('aria-pressed', String(RANGES[i][0] === key)));
    card.setAttribute('aria-busy', 'true');
    try {
      const points = await api.history(key);
      if (!Array.isArray(points) || points.length < 2) {
        add(clear(body), 
          h('div', { class: 'empty' }, h('p', null, points && points.length === 1 ? 'One day recorded so far.' : 'No history in this range yet.'), h('p', { class: 'help' }, 'Korvel records your net worth each day you open it, so the chart fills in over time.')),
        );
        note.textContent = '';
      } else {
        if (!body.contains(canvas)) add(clear(body), canvas);
        const byCategory = stacked ? await api.historyByCategory(key) : null;
        if (!chartsAvailable()) add(clear(body), h('p', { class: 'empty' }, 'Charts are unavailable.'));
        else if (byCategory) stackedHistoryChart(canvas, byCategory, CATEGORY_ORDER.filter((c) => c !== 'debt').map((c) => [c, categoryLabel(c)]));
        else historyChart(canvas, points);
        const first = points[0];
        const last = points[points.length - 1];
        note.textContent = `${date(first.date)} to ${date(last.date)}: ${money(last.total_value - first.total_value, { sign: true, whole: true })}. ${byCategory ? 'Each band is one kind of asset; debts are not drawn.' : 'The dashed line is debt, on the right-hand scale.'}`;
      }
    } catch (err) {
      add(clear(body), h('p', { class: 'empty error' }, `The history could not be loaded: ${err.message}`));
    } finally {
      card.removeAttribute('aria-busy');
    }
  }
  load(current);
  return card;
}

function allocationCard(s) {
  const totals = {};
  for (const a of s.accounts) {
    if (a.category === 'debt' || !isNum(a.current_value) || a.current_value <= 0) continue;
    totals[a.category] = (totals[a.category] || 0) + a.current_value;
  }
  const slices = CATEGORY_ORDER.filter((c) => totals[c] > 0).map((c) => ({ category: c, label: categoryLabel(c), value: totals[c] }));
  Object.keys(totals)
    .filter((c) => !CATEGORY_ORDER.includes(c))
    .forEach((c) => slices.push({ category: 'other', label: c, value: totals[c] }));
  const sum = slices.reduce((t, x) => t + x.value, 0);
  const card = h(
    'section',
    { class: 'card allocation', 'aria-labelledby': 'alloc-title' },
    h('h2', { id: 'alloc-title', class: 'card-title' }, 'Where your assets are'),
  );
  if (!slices.length) {
    add(card, h('div', { class: 'empty' }, h('p', null, 'No assets yet.'), h('p', { class: 'help' }, 'Add an account to see how your money is spread.')));
    return card;
  }
  const canvas = h('canvas', { role: 'img', 'aria-label': `Assets by category: ${slices.map((x) => `${x.label} ${pct(x.value / sum)}`).join(', ')}` });
  add(card, 
    h(
      'div',
      { class: 'alloc-body' },
      h('div', { class: 'chart-box donut' }, canvas),
      h(
        'ul',
        { class: 'legend' },
        slices.map((x) =>
          h(
            'li',
            null,
            h('span', { class: 'dot', style: `background: var(--cat-${x.category})` }),
            h('span', { class: 'legend-label' }, x.label),
            h('span', { class: 'num legend-pct' }, pct(x.value / sum)),
            h('span', { class: 'num legend-value' }, money(x.value, { whole: true })),
          ),
        ),
      ),
    ),
  );
  queueMicrotask(() => allocationChart(canvas, slices));
  return card;
}

// Whether any figure depends on a market price: a holding with a symbol or a benchmark.
function usesPrices(s, ctx) {
  if (s.accounts.some((a) => (a.holdings || []).some((x) => x.symbol))) return true;
  return [...((ctx && ctx.rows) || new Map()).values()].some((r) => r.benchmark_ticker);
}

// When the prices behind the figures stood (not when the page was loaded), and a way to
// fetch what is missing again.
function freshness(s, ctx) {
  if (!ctx || !usesPrices(s, ctx)) return null;
  const refresh = h('button', { type: 'button', class: 'btn ghost small', 'data-testid': 'refresh' }, icon('refresh'), 'Refresh');
  refresh.addEventListener('click', async () => {
    refresh.disabled = true;
    refresh.textContent = 'Fetching prices\u2026';
    await ctx.reload();
  });
  const when = s.prices_as_of ? moment(new Date(s.prices_as_of)) : '';
  return h('p', { class: 'help freshness', 'data-testid': 'prices-as-of' }, when ? `Prices as of ${when} ` : 'No live prices yet ', refresh);
}

// Said when today's automatic backup could not be taken; the figures below are unaffected.
function backupNotice(s) {
  if (!s.backup_problem) return null;
  return h(
    'aside',
    { class: 'banner', 'data-testid': 'backup-notice', 'aria-label': 'Backup' },
    icon('info'),
    h('div', null, h('strong', null, 'No backup today. '), s.backup_problem),
  );
}

function sampleBanner(s, ctx) {
  const samples = s.accounts.filter((a) => isSample(ctx, a));
  if (!samples.length) return null;
  return h(
    'aside',
    { class: 'banner', 'aria-label': 'Sample data' },
    icon('info'),
    h(
      'div',
      null,
      h('strong', null, 'You are looking at sample data. '),
      `The ${samples.length === 1 ? 'account' : `${samples.length} accounts`} marked \u201cSample\u201d show what Korvel can do. Remove them when you\u2019re ready to add your own.`,
    ),
    h('button', { type: 'button', class: 'btn small', onclick: () => ctx.removeSamples(samples) }, 'Remove sample accounts'),
  );
}

// Why some prices are missing, filled in once the market's status arrives. While lookups are
// still running it asks again every few seconds, and reloads the dashboard when they are done.
let marketPoll = null;
const TROUBLES = [['offline', 'no connection'], ['rate_limited', 'the price service asked us to slow down'], ['unknown_symbol', 'symbol not known']];
function marketNotice(ctx) {
  const box = h('aside', { class: 'market-notice', 'data-testid': 'market-notice', 'aria-live': 'polite', hidden: true });
  clearTimeout(marketPoll);
  const show = (st) => {
    const why = TROUBLES.filter(([k]) => st[k].length).map(([k, text]) => `${text} (${st[k].join(', ')})`);
    if (!why.length && !st.pending.length) return;
    const atCostSymbols = [...new Set(st.at_cost.map((x) => x.symbol))].join(', ');
    const atCost = st.at_cost.length ? ` ${st.at_cost.length === 1 ? '1 holding is' : `${st.at_cost.length} holdings are`} shown at cost (${atCostSymbols}).` : '';
    // A pension whose benchmark has no price is not rolled forward: it stands at its last valuation.
    const pensions = (st.at_last_valuation || []).map((p) => `${(ctx.rows && ctx.rows.get(p.account_id) || {}).name || 'A pension'} (${p.benchmark})`);
    const atLast = pensions.length ? ` ${pensions.join(', ')} ${pensions.length === 1 ? 'is' : 'are'} shown at ${pensions.length === 1 ? 'its' : 'their'} last valuation, not moved with ${pensions.length === 1 ? 'its benchmark' : 'their benchmarks'}.` : '';
    add(box, icon('info'), h('div', null,
      why.length ? h('strong', null, `Some prices could not be fetched: ${why.join('; ')}.`) : null,
      st.pending.length ? ` Still fetching ${st.pending.join(', ')}…` : null, atCost, atLast),
      h('button', { type: 'button', class: 'btn small', 'data-testid': 'market-retry', onclick: () => api.marketRetry().then(() => ctx.reload(), () => ctx.reload()) }, 'Retry'));
    box.hidden = false;
    if (st.pending.length) {
      const poll = () => api.marketStatus().then((next) => (next.pending.length ? (marketPoll = setTimeout(poll, 2000)) : ctx.reload()), () => {});
      marketPoll = setTimeout(poll, 2000);
    }
  };
  api.marketStatus().then(show, () => {});
  return box;
}

export function renderDashboard(root, s, ctx) {
  clear(root);
  // The page's one level-one heading: the figures below speak for themselves on screen.
  add(root, h('h1', { class: 'sr-only' }, 'Overview'));
  if (!s.accounts.length) {
    add(root,
      unreadableNotice(s, ctx),
      backupNotice(s),
      hero(s),
      h(
        'section',
        { class: 'card empty-state' },
        h('h2', null, 'Start by adding an account'),
        h('p', null, 'Add your investments, pensions, property, bank accounts and debts. Korvel values them, works out how fast they have grown and projects where they are heading \u2014 all on this computer.'),
        h('button', { type: 'button', class: 'btn primary', id: 'tour-add', onclick: () => ctx.addAccount() }, icon('plus'), 'Add your first account'),
      ),
      h('div', { class: 'grid-2' }, historyCard(), returnsCard(s)),
    );
    return;
  }
  add(root, 
    unreadableNotice(s, ctx),
    backupNotice(s),
    sampleBanner(s, ctx),
    marketNotice(ctx),
    hero(s, ctx),
    h('div', { class: 'grid-2' }, returnsCard(s), forecastCard(s)),
    h('div', { class: 'grid-chart' }, historyCard(), allocationCard(s)),
    renderAccounts(s, ctx),
  );
}

