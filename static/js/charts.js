// Chart.js wrappers. Colours come from the theme's CSS variables, so every chart is redrawn
// when the theme changes.
import { money, moneyCompact, date } from './format.js';
import { onThemeChange } from './theme.js';

const live = new Set();

export const cssVar = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
const font = () => ({ family: cssVar('--font-body') || 'system-ui', size: 12 });

export function chartsAvailable() {
  return typeof window.Chart === 'function';
}

function baseOptions() {
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches ? false : { duration: 350 },
    interaction: { mode: 'index', intersect: false },
    plugins: {
      legend: { display: false },
      tooltip: {
        backgroundColor: cssVar('--tooltip-bg'),
        titleColor: cssVar('--tooltip-fg'),
        bodyColor: cssVar('--tooltip-fg'),
        borderColor: cssVar('--border'),
        borderWidth: 1,
        padding: 10,
        titleFont: { ...font(), weight: '600' },
        bodyFont: font(),
        displayColors: false,
      },
    },
  };
}

function axes(yFormat, xOptions = {}) {
  const muted = cssVar('--muted');
  const grid = cssVar('--grid');
  return {
    x: { grid: { display: false }, border: { color: grid }, ticks: { color: muted, font: font(), maxRotation: 0, autoSkipPadding: 18 }, ...xOptions },
    y: { grid: { color: grid }, border: { display: false }, ticks: { color: muted, font: font(), callback: yFormat, maxTicksLimit: 6 } },
  };
}

// Money up the side and dates along the bottom, as every chart over time has them.
function datedMoneyAxes() {
  return axes((v) => moneyCompact(v), { ticks: { color: cssVar('--muted'), font: font(), maxRotation: 0, autoSkipPadding: 24, callback(v) { return date(this.getLabelForValue(v), { short: true }); } } });
}

// A tooltip with the date and each series' colour beside `label(item)`.
function datedTooltip(label) {
  return { ...baseOptions().plugins.tooltip, displayColors: true, callbacks: { title: (items) => date(items[0].label), label } };
}

// Keeps one Chart per canvas and rebuilds it on theme changes.
function mount(canvas, makeConfig) {
  if (!chartsAvailable()) return null;
  const existing = window.Chart.getChart(canvas);
  if (existing) existing.destroy();
  const entry = { canvas, makeConfig, chart: new window.Chart(canvas, makeConfig()) };
  live.add(entry);
  return entry.chart;
}

onThemeChange(() => {
  for (const entry of [...live]) {
    if (!document.contains(entry.canvas)) {
      entry.chart.destroy();
      live.delete(entry);
      continue;
    }
    entry.chart.destroy();
    entry.chart = new window.Chart(entry.canvas, entry.makeConfig());
  }
});

export function pruneCharts() {
  for (const entry of [...live]) {
    if (!document.contains(entry.canvas)) {
      entry.chart.destroy();
      live.delete(entry);
    }
  }
}

function fillGradient(ctx, area, color) {
  const g = ctx.createLinearGradient(0, area.top, 0, area.bottom);
  g.addColorStop(0, color.replace(/[\d.]+\)$/, '0.28)'));
  g.addColorStop(1, color.replace(/[\d.]+\)$/, '0)'));
  return g;
}

export function historyChart(canvas, points) {
  return mount(canvas, () => {
    const accent = cssVar('--chart-line');
    const fill = cssVar('--chart-fill');
    const debt = cssVar('--cat-debt');
    return {
      type: 'line',
      data: {
        labels: points.map((p) => p.date),
        datasets: [
          {
            label: 'Net worth',
            data: points.map((p) => p.total_value),
            borderColor: accent,
            borderWidth: 2,
            pointRadius: points.length > 40 ? 0 : 2.5,
            pointHoverRadius: 4,
            pointBackgroundColor: accent,
            cubicInterpolationMode: 'monotone',
            fill: true,
            backgroundColor: (c) => (c.chart.chartArea ? fillGradient(c.chart.ctx, c.chart.chartArea, fill) : 'transparent'),
          },
          {
            label: 'Debt',
            data: points.map((p) => p.total_debt),
            borderColor: debt,
            borderWidth: 1.5,
            borderDash: [4, 4],
            pointRadius: 0,
            cubicInterpolationMode: 'monotone',
            fill: false,
            // On an axis of its own: a debt of thousands beside a net worth of hundreds of
            // thousands would otherwise pull the scale to zero and flatten every movement.
            yAxisID: 'debt',
          },
        ],
      },
      options: {
        ...baseOptions(),
        scales: {
          ...datedMoneyAxes(),
          debt: { position: 'right', beginAtZero: true, grid: { display: false }, border: { display: false }, ticks: { color: debt, font: font(), maxTicksLimit: 4, callback: (v) => moneyCompact(v) } },
        },
        plugins: {
          ...baseOptions().plugins,
          tooltip: datedTooltip((item) => ` ${item.dataset.label}: ${money(item.parsed.y, { whole: true })}`),
        },
      },
    };
  });
}

export function allocationChart(canvas, slices) {
  return mount(canvas, () => ({
    type: 'doughnut',
    data: {
      labels: slices.map((s) => s.label),
      datasets: [
        {
          data: slices.map((s) => s.value),
          backgroundColor: slices.map((s) => cssVar(`--cat-${s.category}`)),
          borderColor: cssVar('--surface'),
          borderWidth: 2,
          hoverOffset: 4,
        },
      ],
    },
    options: {
      ...baseOptions(),
      cutout: '68%',
      interaction: { mode: 'nearest', intersect: true },
      plugins: {
        ...baseOptions().plugins,
        tooltip: {
          ...baseOptions().plugins.tooltip,
          callbacks: { label: (item) => ` ${item.label}: ${money(item.parsed, { whole: true })}` },
        },
      },
    },
  }));
}

export function payoffChart(canvas, points) {
  // A debt cleared within two years reads better in months than in tenths of a year.
  const last = points.length ? points[points.length - 1].year : 0;
  const months = last <= 2;
  const unit = months ? 12 : 1;
  const unitName = (n) => (months ? (n === 1 ? 'month' : 'months') : n === 1 ? 'year' : 'years');
  return mount(canvas, () => {
    const color = cssVar('--cat-debt');
    return {
      type: 'line',
      data: {
        datasets: [
          {
            label: 'Balance',
            data: points.map((p) => ({ x: Math.round(p.year * unit * 10) / 10, y: p.balance })),
            borderColor: color,
            backgroundColor: (c) => (c.chart.chartArea ? fillGradient(c.chart.ctx, c.chart.chartArea, cssVar('--debt-fill')) : 'transparent'),
            fill: true,
            borderWidth: 2,
            pointRadius: points.length > 15 ? 0 : 2.5,
            pointHoverRadius: 4,
            pointBackgroundColor: color,
            cubicInterpolationMode: 'monotone',
          },
        ],
      },
      options: {
        ...baseOptions(),
        scales: {
          ...axes((v) => moneyCompact(v)),
          x: {
            type: 'linear',
            min: 0,
            grid: { display: false },
            border: { color: cssVar('--grid') },
            ticks: { color: cssVar('--muted'), font: font(), callback: (v) => `${v}${months ? 'm' : 'y'}`, stepSize: months ? 3 : undefined },
            title: { display: true, text: months ? 'Months from now' : 'Years from now', color: cssVar('--muted'), font: font() },
          },
        },
        plugins: {
          ...baseOptions().plugins,
          tooltip: {
            ...baseOptions().plugins.tooltip,
            callbacks: {
              title: (items) => `After ${items[0].parsed.x} ${unitName(items[0].parsed.x)}`,
              label: (item) => ` Balance: ${money(item.parsed.y)}`,
            },
          },
        },
      },
    };
  });
}

export function scoreChart(canvas, scores) {
  return mount(canvas, () => {
    const accent = cssVar('--chart-line');
    return {
      type: 'line',
      data: {
        labels: scores.map((s) => s.date),
        datasets: [
          {
            label: 'Score',
            data: scores.map((s) => s.score),
            borderColor: accent,
            backgroundColor: accent,
            borderWidth: 2,
            pointRadius: 3,
            cubicInterpolationMode: 'monotone',
          },
        ],
      },
      options: {
        ...baseOptions(),
        scales: axes((v) => v, { ticks: { color: cssVar('--muted'), font: font(), maxRotation: 0, callback(v) { return date(this.getLabelForValue(v), { short: true }); } } }),
        plugins: {
          ...baseOptions().plugins,
          tooltip: { ...baseOptions().plugins.tooltip, callbacks: { title: (items) => date(items[0].label) } },
        },
      },
    };
  });
}

// One account's history: its valuations as a line and its cash flows as bars (money paid in
// above the line of zero, money taken out below), on one date axis.
export function accountChart(canvas, history) {
  return mount(canvas, () => {
    const accent = cssVar('--chart-line');
    const flowColour = cssVar('--muted');
    const dates = [...new Set([...history.valuations.map((v) => v.date), ...history.cashflows.map((c) => c.date)])].sort();
    const byDate = (rows, pick) => dates.map((d) => {
      const here = rows.filter((r) => r.date === d);
      return here.length ? here.reduce((t, r) => t + pick(r), 0) : null;
    });
    return {
      data: {
        labels: dates,
        datasets: [
          { type: 'line', label: 'Value', data: byDate(history.valuations, (v) => v.value), borderColor: accent, pointBackgroundColor: accent, pointRadius: 2.5, borderWidth: 2, spanGaps: true, cubicInterpolationMode: 'monotone', yAxisID: 'y' },
          // Without cash flows there is no bar and no right-hand axis for one.
          history.cashflows.length ? { type: 'bar', label: 'Money in or out', data: byDate(history.cashflows, (c) => -c.amount), backgroundColor: flowColour, yAxisID: 'flows', maxBarThickness: 10 } : null,
        ].filter(Boolean),
      },
      options: {
        ...baseOptions(),
        scales: {
          ...datedMoneyAxes(),
          flows: { display: history.cashflows.length > 0, position: 'right', grid: { display: false }, border: { display: false }, ticks: { color: flowColour, font: font(), maxTicksLimit: 4, callback: (v) => moneyCompact(v) } },
        },
        plugins: {
          ...baseOptions().plugins,
          tooltip: datedTooltip((item) => ` ${item.dataset.label}: ${money(item.parsed.y, { sign: item.dataset.type === 'bar' })}`),
        },
      },
    };
  });
}

// The assets over time, one stacked band per category (`categories`: [key, label] in order).
export function stackedHistoryChart(canvas, points, categories) {
  return mount(canvas, () => {
    const present = categories.filter(([key]) => points.some((p) => (p.categories[key] || 0) !== 0));
    return {
      type: 'line',
      data: {
        labels: points.map((p) => p.date),
        datasets: present.map(([key, label]) => {
          const colour = cssVar(`--cat-${key}`) || cssVar('--chart-line');
          return { label, data: points.map((p) => p.categories[key] || 0), borderColor: colour, backgroundColor: colour, borderWidth: 1, pointRadius: 0, cubicInterpolationMode: 'monotone', fill: true, stack: 'assets' };
        }),
      },
      options: {
        ...baseOptions(),
        scales: (() => {
          const s = datedMoneyAxes();
          s.y.stacked = true;
          return s;
        })(),
        plugins: {
          ...baseOptions().plugins,
          legend: { display: true, position: 'bottom', labels: { color: cssVar('--muted'), font: font(), boxWidth: 10 } },
          tooltip: datedTooltip((item) => ` ${item.dataset.label}: ${money(item.parsed.y, { whole: true })}`),
        },
      },
    };
  });
}
