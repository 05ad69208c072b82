// Number, money, rate and date formatting. Money always goes through Intl.NumberFormat in the
// currency the user chose; a currency code the browser does not know falls back to a plain
// number followed by the code, so a typo in the setting never breaks the page.
import { h } from './dom.js';

// The system's language, when the browser knows it as a locale: a bare "C" (a machine without
// a language set) is not one and would make every formatter throw.
function pickLocale() {
  for (const tag of [...(navigator.languages || []), navigator.language]) {
    try {
      if (tag && Intl.NumberFormat.supportedLocalesOf([tag]).length) return tag;
    } catch {
      /* not a language tag */
    }
  }
  return 'en-GB';
}
const LOCALE = pickLocale();
let currency = 'GBP';
let moneyFmt = null;
let moneyFmtWhole = null;
let compactFmt = null;

export function setCurrency(code) {
  currency = code || 'GBP';
  try {
    moneyFmt = new Intl.NumberFormat(LOCALE, { style: 'currency', currency });
    moneyFmtWhole = new Intl.NumberFormat(LOCALE, {
      style: 'currency',
      currency,
      maximumFractionDigits: 0,
      minimumFractionDigits: 0,
    });
    compactFmt = new Intl.NumberFormat(LOCALE, {
      style: 'currency',
      currency,
      notation: 'compact',
      maximumFractionDigits: 1,
    });
  } catch {
    const plain = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 2, minimumFractionDigits: 2 });
    const whole = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 });
    const compact = new Intl.NumberFormat(LOCALE, { notation: 'compact', maximumFractionDigits: 1 });
    moneyFmt = { format: (v) => `${plain.format(v)} ${currency}` };
    moneyFmtWhole = { format: (v) => `${whole.format(v)} ${currency}` };
    compactFmt = { format: (v) => `${compact.format(v)} ${currency}` };
  }
}
setCurrency('GBP');

export const getCurrency = () => currency;
export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export function money(v, { whole = false, sign = false } = {}) {
  if (!isNum(v)) return '';
  const text = (whole ? moneyFmtWhole : moneyFmt).format(sign ? Math.abs(v) : v);
  if (!sign) return text;
  return (v > 0 ? '+' : v < 0 ? '−' : '') + text;
}

export const moneyCompact = (v) => (isNum(v) ? compactFmt.format(v) : '');

const pctFmt = new Intl.NumberFormat(LOCALE, {
  style: 'percent',
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
});
const pctFmt2 = new Intl.NumberFormat(LOCALE, {
  style: 'percent',
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

export function pct(v, { sign = false, digits = 1 } = {}) {
  if (!isNum(v)) return '';
  const f = digits === 2 ? pctFmt2 : pctFmt;
  const text = f.format(sign ? Math.abs(v) : v);
  if (!sign) return text;
  return (v > 0 ? '+' : v < 0 ? '−' : '') + text;
}

const numFmt = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 4 });
export const num = (v) => (isNum(v) ? numFmt.format(v) : '');
const yearsFmt = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 1 });
export const yearsAdj = (v) => (isNum(v) ? `${yearsFmt.format(v)}-year` : '');
export const years = (v) => (isNum(v) ? `${yearsFmt.format(v)} ${Math.abs(v - 1) < 1e-9 ? 'year' : 'years'}` : '');

function parseIso(d) {
  const m = /^(\d{4})-(\d{2})(?:-(\d{2}))?$/.exec(d || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, m[3] ? +m[3] : 1));
}
const dateFmt = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' });
const shortDateFmt = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short', timeZone: 'UTC' });
const monthFmt = new Intl.DateTimeFormat(LOCALE, { month: 'long', year: 'numeric', timeZone: 'UTC' });

export function date(d, { short = false } = {}) {
  const p = parseIso(d);
  if (!p) return d || '';
  return (short ? shortDateFmt : dateFmt).format(p);
}
export function month(ym) {
  const p = parseIso(ym);
  return p ? monthFmt.format(p) : ym || '';
}

export function todayIso() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A missing figure: a dash whose tooltip (and screen-reader text) says why it is missing.
export function dash(reason) {
  return h('span', { class: 'null', title: reason }, h('span', { 'aria-hidden': 'true' }, '—'), h('span', { class: 'sr-only' }, `Not available: ${reason}`));
}

// A figure, or a dash with the reason when the value is null.
export function figure(v, fmt, reason, opts = {}) {
  if (!isNum(v)) return dash(reason);
  const cls = ['num'];
  if (opts.tone) {
    if (v > 0) cls.push('pos');
    else if (v < 0) cls.push('neg');
  }
  return h('span', { class: cls.join(' ') }, fmt(v));
}

export const CATEGORY_LABELS = {
  investment: 'Investments',
  pension: 'Pensions',
  house: 'Property',
  bank: 'Cash',
  other: 'Other assets',
  debt: 'Debts',
};
export const CATEGORY_SINGULAR = {
  investment: 'Investment',
  pension: 'Pension',
  house: 'House',
  bank: 'Bank account',
  other: 'Other',
  debt: 'Debt',
};
export const CATEGORY_ORDER = ['investment', 'pension', 'house', 'bank', 'other', 'debt'];
export const categoryLabel = (c) => CATEGORY_LABELS[c] || c;
