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
const SYSTEM_LOCALE = pickLocale();
// Figures and dates follow the display currency's convention (16 Dec 2026 and 1,250.00 for
// pounds, Dec 16, 2026 for dollars), in English; other currencies keep the system's language.
const CURRENCY_LOCALES = { GBP: 'en-GB', USD: 'en-US', CAD: 'en-CA', AUD: 'en-AU', NZD: 'en-NZ', INR: 'en-IN', SGD: 'en-SG', HKD: 'en-HK', ZAR: 'en-ZA', EUR: 'en-IE' };
let LOCALE = SYSTEM_LOCALE;
let currency = 'GBP';
let moneyFmt = null;
let moneyFmtWhole = null;
let compactFmt = null;

export function setCurrency(code) {
  currency = code || 'GBP';
  LOCALE = CURRENCY_LOCALES[currency] || SYSTEM_LOCALE;
  localeFormats();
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

export const getCurrency = () => currency;
// The locale figures and dates are written in, as a language tag for the page.
export const displayLocale = () => LOCALE;

// With amounts hidden every amount is written as its currency sign and dots ("£•••••"), in the
// page, in chart axes and in tooltips alike: a blur can still be read, a replaced figure cannot.
let hidden = false;
export function hideAmounts(on) {
  hidden = !!on;
}
export const amountsHidden = () => hidden;
function masked() {
  const parts = typeof moneyFmt.formatToParts === 'function' ? moneyFmt.formatToParts(0) : [];
  const sym = parts.find((p) => p.type === 'currency');
  if (!sym) return `\u2022\u2022\u2022\u2022\u2022 ${currency}`;
  const before = parts.findIndex((p) => p.type === 'currency') < parts.findIndex((p) => p.type === 'integer');
  return before ? `${sym.value}\u2022\u2022\u2022\u2022\u2022` : `\u2022\u2022\u2022\u2022\u2022\u00a0${sym.value}`;
}
export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// Intl writes a negative number with a hyphen in English; the page writes the minus sign
// (U+2212) everywhere, as it does before a signed change, so "−1.0%" sits beside "−£30.00".
const minus = (text) => text.replace(/^-|(?<=\s)-/, '\u2212');

export function money(v, { whole = false, sign = false } = {}) {
  if (!isNum(v)) return '';
  if (hidden) return masked();
  // A change that shows as nothing is shown as nothing, never "−£0.00".
  if (Math.abs(v) < (whole ? 0.5 : 0.005)) return (whole ? moneyFmtWhole : moneyFmt).format(0);
  const text = minus((whole ? moneyFmtWhole : moneyFmt).format(sign ? Math.abs(v) : v));
  if (!sign) return text;
  return (v > 0 ? '+' : v < 0 ? '−' : '') + text;
}

export const moneyCompact = (v) => (isNum(v) ? (hidden ? masked() : minus(compactFmt.format(v))) : '');

let pctFmt;
let pctFmt2;
let numFmt;
let yearsFmt;
let dateFmt;
let shortDateFmt;
let monthFmt;
let timeFmt;
let dayTimeFmt;
let numericDate;

// The formatters that follow LOCALE, made again when it changes.
function localeFormats() {
  pctFmt = new Intl.NumberFormat(LOCALE, { style: 'percent', minimumFractionDigits: 1, maximumFractionDigits: 1 });
  pctFmt2 = new Intl.NumberFormat(LOCALE, { style: 'percent', minimumFractionDigits: 2, maximumFractionDigits: 2 });
  numFmt = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 4 });
  yearsFmt = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 1 });
  dateFmt = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' });
  shortDateFmt = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short', timeZone: 'UTC' });
  monthFmt = new Intl.DateTimeFormat(LOCALE, { month: 'long', year: 'numeric', timeZone: 'UTC' });
  timeFmt = new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit' });
  dayTimeFmt = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  // The order and separator of the locale's numeric date (day/month/year for pounds), so a
  // date field reads and shows dates as the rest of the page writes them.
  const parts = new Intl.DateTimeFormat(LOCALE, { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' }).formatToParts(new Date(Date.UTC(2026, 11, 18)));
  const order = parts.filter((p) => p.type === 'day' || p.type === 'month' || p.type === 'year').map((p) => p.type);
  const sep = (parts.find((p) => p.type === 'literal')?.value || '/').replace(/[\s\u200e\u200f]/g, '') || '/';
  numericDate = order.length === 3 ? { order, sep } : { order: ['day', 'month', 'year'], sep: '/' };
}

// A time of day as the display locale writes it: 03:52 for pounds, 03:52 AM for dollars.
export const time = (d) => (d instanceof Date ? timeFmt.format(d) : '');
// A moment: its time of day when it is today, its day and time otherwise ("17 Dec, 21:00").
export function moment(d) {
  if (!(d instanceof Date) || Number.isNaN(d.getTime())) return '';
  return d.toDateString() === new Date().toDateString() ? timeFmt.format(d) : dayTimeFmt.format(d);
}

// A rate that shows as 0.0 % (or 0.00 %) is no change: it is shown without a sign and in no
// colour, never as "−0.0 %".
export const roundsToZero = (v, digits = 1) => isNum(v) && Math.abs(v) < 0.5 * 10 ** -(digits + 2);

export function pct(v, { sign = false, digits = 1 } = {}) {
  if (!isNum(v)) return '';
  const f = digits === 2 ? pctFmt2 : pctFmt;
  if (roundsToZero(v, digits)) return f.format(0);
  const text = minus(f.format(sign ? Math.abs(v) : v));
  if (!sign) return text;
  return (v > 0 ? '+' : v < 0 ? '−' : '') + text;
}

export const num = (v) => (isNum(v) ? numFmt.format(v) : '');
// A non-breaking hyphen: "1.5-year" never ends a line at "1.5-".
export const yearsAdj = (v) => (isNum(v) ? `${yearsFmt.format(v)}\u2011year` : '');
export const years = (v) => (isNum(v) ? `${yearsFmt.format(v)} ${Math.abs(v - 1) < 1e-9 ? 'year' : 'years'}` : '');

function parseIso(d) {
  const m = /^(\d{4})-(\d{2})(?:-(\d{2}))?$/.exec(d || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, m[3] ? +m[3] : 1));
}
setCurrency('GBP');

export function date(d, { short = false } = {}) {
  const p = parseIso(d);
  if (!p) return d || '';
  return (short ? shortDateFmt : dateFmt).format(p);
}
export function month(ym) {
  const p = parseIso(ym);
  return p ? monthFmt.format(p) : ym || '';
}

const PATTERN_PART = { day: 'dd', month: 'mm', year: 'yyyy' };
// How a date is typed in the display locale: "dd/mm/yyyy" for pounds, "mm/dd/yyyy" for dollars.
export const datePattern = () => numericDate.order.map((t) => PATTERN_PART[t]).join(numericDate.sep);

// An ISO date (2026-12-18) as a date field shows it: 18/12/2026 for pounds; '' for anything else.
export function inputDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || '');
  if (!m) return '';
  const part = { year: m[1], month: m[2], day: m[3] };
  return numericDate.order.map((t) => part[t]).join(numericDate.sep);
}

// Reads a typed date: the locale's order with any separator (18/12/2026, 18.12.26, 18 12 2026),
// or an ISO date (2026-12-18), which reads the same everywhere. Answers {year, month, day} as
// numbers, not checked against the calendar, or null when it is not three numbers in order.
// A two-digit year is this century's unless that would put it over ten years ahead.
export function readDateParts(text) {
  const groups = String(text ?? '').trim().split(/[^0-9]+/).filter(Boolean);
  if (groups.length !== 3) return null;
  const order = groups[0].length === 4 ? ['year', 'month', 'day'] : numericDate.order;
  const part = {};
  order.forEach((t, i) => (part[t] = groups[i]));
  if (part.year.length === 2) {
    const soon = new Date().getFullYear() + 10;
    part.year = String(2000 + Number(part.year) > soon ? 1900 + Number(part.year) : 2000 + Number(part.year));
  }
  if (part.year.length !== 4 || part.month.length > 2 || part.day.length > 2) return null;
  return { year: Number(part.year), month: Number(part.month), day: Number(part.day) };
}

// The ISO date of {year, month, day}, or null when the calendar has no such day.
export function isoOfParts(p) {
  if (!p || p.month < 1 || p.month > 12 || p.day < 1) return null;
  if (p.day > new Date(Date.UTC(p.year, p.month, 0)).getUTCDate()) return null;
  const pad = (n) => String(n).padStart(2, '0');
  return `${p.year}-${pad(p.month)}-${pad(p.day)}`;
}

export function todayIso() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A missing figure: a dash with the reason it is missing written beside it, small, so nobody
// has to hover to learn it (screen readers hear "Not available: " and the reason).
export function dash(reason) {
  return h('span', { class: 'null', title: reason }, h('span', { 'aria-hidden': 'true' }, '—'), h('span', { class: 'sr-only' }, 'Not available: '), h('span', { class: 'null-reason' }, reason));
}

// A figure, or a dash with the reason when the value is null.
export function figure(v, fmt, reason, opts = {}) {
  if (!isNum(v)) return dash(reason);
  const cls = ['num'];
  if (opts.tone && !roundsToZero(v, opts.digits || 1)) {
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
