// Forms in dialogs. Values are read as the service expects them (numbers as numbers, empty
// optional fields as null); anything the service refuses is shown beside the field it names,
// in plain words, and the dialog stays open.
import { h, add, nextId, openDialog } from './dom.js';
import { todayIso, datePattern, inputDate, readDateParts, isoOfParts } from './format.js';
import { PROBLEM_KINDS } from './api.js';

const AMOUNT_HINT = {
  money: 'Enter an amount such as 1,250.00.',
  number: 'Enter a number such as 12.5.',
  percent: 'Enter a rate such as 4.5.',
};
const MONEY_INPUT = new Intl.NumberFormat('en-GB', { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: true });
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

// "31 February 2024 is not a date." for a day the month does not have; otherwise how to write
// one, in the display locale's order ("Enter a date as dd/mm/yyyy, such as 18/12/2026.").
export function dateMessage(raw) {
  const p = readDateParts(raw);
  if (p && p.month >= 1 && p.month <= 12) return `${p.day} ${MONTHS[p.month - 1]} ${p.year} is not a date.`;
  return `Enter a date as ${datePattern()}, such as ${inputDate(todayIso())}.`;
}

function neededMessage(field) {
  if (field.requiredMessage) return field.requiredMessage;
  if (AMOUNT_HINT[field.type]) return AMOUNT_HINT[field.type];
  if (field.type === 'date') return 'Enter a date.';
  return `Fill in “${field.label}”.`;
}

// A problem the service found with a field ({msg, type} of its 422, or {msg, kind} of a
// refusal that names the field), in plain words chosen by its type; a message the service
// already wrote for people (a refusal, the PIN rules) is kept as it is.
export function plainFieldMessage(field, problem, raw) {
  switch (PROBLEM_KINDS[problem.type]) {
    case 'number': return AMOUNT_HINT[field.type] || 'Enter a number.';
    case 'needed': return neededMessage(field);
    case 'date': return dateMessage(raw);
    case 'negative': return field.minMessage || 'This can\u2019t be negative.';
    case 'unusable': return 'This value can\u2019t be used here.';
    default: return problem.msg;
  }
}

// What is wrong with a field's value before anything is sent, or null. Fields may say `min`,
// `max` (with `minMessage`, `maxMessage`), `requiredMessage`, `notFuture` for dates, and a
// `check(value, values)` of their own.
function localProblem(field, value, values) {
  if (AMOUNT_HINT[field.type] && typeof value === 'string') return AMOUNT_HINT[field.type];
  if ((value === null || value === '') && field.requiredMessage && !field.optional) return field.requiredMessage;
  if (typeof value === 'number') {
    if (field.min !== undefined && value < field.min) return field.minMessage || (field.min === 0 ? 'This can\u2019t be negative.' : `Enter ${field.min} or more.`);
    if (field.max !== undefined && value > field.max) return field.maxMessage || `Enter ${field.max} or less.`;
  }
  if (field.type === 'date' && value && !isoOfParts(readDateParts(value))) return dateMessage(value);
  if (field.type === 'date' && value && field.notFuture && value > todayIso()) return 'That date is in the future: enter today or an earlier day.';
  return field.check ? field.check(value, values) || null : null;
}

// Reads a field's value. A number that does not read is sent as typed, so the service refuses
// it with its own message rather than the front end guessing.
function readField(field, el, form) {
  if (field.type === 'checkbox') return el.checked;
  if (field.type === 'radio') {
    const checked = form.querySelector(`input[name="${field.name}"]:checked`);
    return checked ? checked.value : null;
  }
  if (field.type === 'file') return el.files && el.files[0] ? el.files[0] : null;
  const raw = el.value.trim();
  // A date is sent as ISO; one that does not read is kept as typed and refused on its field.
  if (field.type === 'date') return raw === '' ? null : isoOfParts(readDateParts(raw)) || raw;
  if (field.type === 'number' || field.type === 'percent' || field.type === 'money') {
    if (raw === '') return null;
    const n = Number(raw.replace(/[,\s£$€]/g, ''));
    if (!Number.isFinite(n)) return raw;
    return field.type === 'percent' ? Math.round(n * 1e8) / 1e10 : n;
  }
  return raw === '' ? null : raw;
}

function controlFor(field, id, describedBy) {
  const common = { id, name: field.name, 'aria-describedby': describedBy || undefined };
  switch (field.type) {
    case 'select':
      return h(
        'select',
        common,
        field.options.map(([v, label]) => h('option', { value: v, selected: v === field.value }, label)),
      );
    case 'textarea':
      return h('textarea', { ...common, rows: 2, placeholder: field.placeholder }, field.value ?? '');
    case 'checkbox':
      return h('input', { ...common, type: 'checkbox', checked: Boolean(field.value) });
    case 'date':
      // Typed as the rest of the page writes dates: a browser's own date field writes them in
      // the system's language whatever the page's lang, so pounds on an American system would
      // read 12/18/2026 beside "18 Dec 2026".
      return h('input', { ...common, type: 'text', autocomplete: 'off', spellcheck: 'false', placeholder: datePattern(), value: inputDate(field.value) });
    case 'file':
      return h('input', { ...common, type: 'file', accept: field.accept });
    case 'number':
    case 'money':
    case 'percent': {
      let value = field.value;
      if (field.type === 'percent' && typeof value === 'number') value = String(Math.round(value * 1e8) / 1e6);
      // Money reads as money (30,000.00); the commas are dropped again when the form is read.
      if (field.type === 'money' && typeof value === 'number') value = MONEY_INPUT.format(value);
      return h('input', {
        ...common,
        type: 'text',
        inputmode: 'decimal',
        autocomplete: 'off',
        placeholder: field.placeholder,
        value: value ?? '',
      });
    }
    case 'password':
      return h('input', { ...common, type: 'password', inputmode: field.inputmode, autocomplete: field.autocomplete || 'off', value: '' });
    default:
      return h('input', {
        ...common,
        type: 'text',
        autocomplete: 'off',
        spellcheck: 'false',
        placeholder: field.placeholder,
        value: field.value ?? '',
      });
  }
}

// Builds a form. `fields` is a list of {name, label, type, options, help, value, suffix,
// showIf(values)}; `onSubmit(values)` may throw ApiError, whose messages land on the fields.
export function buildForm({ fields, submitLabel, onSubmit, onDone, cancel, intro, extra }) {
  const errorBox = h('div', { class: 'form-error', role: 'alert', hidden: true });
  const rows = [];
  const form = h('form', { class: 'modal-body form', novalidate: true });
  for (const field of fields) {
    const id = nextId(field.name);
    const helpId = field.help ? `${id}-help` : null;
    const errId = `${id}-err`;
    const control = controlFor(field, id, [helpId, errId].filter(Boolean).join(' '));
    const err = h('p', { class: 'field-error', id: errId, hidden: true });
    let row;
    if (field.type === 'checkbox') {
      row = h(
        'div',
        { class: 'field check' },
        h('label', { for: id }, control, h('span', null, field.label)),
        field.help ? h('p', { class: 'help', id: helpId }, field.help) : null,
        err,
      );
    } else {
      const input = field.suffix ? h('div', { class: 'with-suffix' }, control, h('span', { class: 'suffix', 'aria-hidden': 'true' }, field.suffix)) : control;
      row = h(
        'div',
        { class: `field${field.half ? ' half' : ''}` },
        h('label', { for: id }, field.label, field.type === 'date' ? h('span', { class: 'optional' }, field.optional ? ` (${datePattern()}, optional)` : ` (${datePattern()})`) : field.optional ? h('span', { class: 'optional' }, ' (optional)') : null),
        input,
        field.help ? h('p', { class: 'help', id: helpId }, field.help) : null,
        err,
      );
    }
    rows.push({ field, control, row, err });
  }
  const values = () => {
    const out = {};
    for (const r of rows) if (!r.row.hidden) out[r.field.name] = readField(r.field, r.control, form);
    return out;
  };
  const refresh = () => {
    const v = {};
    for (const r of rows) v[r.field.name] = readField(r.field, r.control, form);
    for (const r of rows) if (r.field.showIf) r.row.hidden = !r.field.showIf(v);
    // A placeholder may follow the other answers, as an example fits the kind chosen.
    for (const r of rows) if (typeof r.field.placeholderFor === 'function' && r.control) r.control.placeholder = r.field.placeholderFor(v) || '';
    // So may a hint, shown only where it applies.
    for (const r of rows) {
      if (typeof r.field.helpIf !== 'function') continue;
      const help = r.row.querySelector('.help');
      if (help) help.hidden = !r.field.helpIf(v);
    }
  };
  form.addEventListener('input', refresh);
  form.addEventListener('change', refresh);

  const submit = h('button', { type: 'submit', class: 'btn primary' }, submitLabel || 'Save');
  add(form, 
    intro ? h('p', { class: 'intro' }, intro) : null,
    errorBox,
    h('div', { class: 'fields' }, rows.map((r) => r.row)),
    extra || null,
    h(
      'div',
      { class: 'modal-actions' },
      cancel ? h('button', { type: 'button', class: 'btn ghost', onclick: cancel }, 'Cancel') : null,
      submit,
    ),
  );
  refresh();

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    errorBox.hidden = true;
    for (const r of rows) {
      r.err.hidden = true;
      r.control.removeAttribute('aria-invalid');
    }
    // Values that make no sense are refused here, on their field, before the service sees them.
    const v = values();
    const local = {};
    for (const r of rows) {
      if (r.row.hidden) continue;
      const problem = localProblem(r.field, v[r.field.name], v);
      if (problem) local[r.field.name] = [problem];
    }
    if (Object.keys(local).length) {
      showErrors(Object.assign(new Error('Please correct the field marked below.'), { fieldErrors: local }));
      return;
    }
    submit.disabled = true;
    form.setAttribute('aria-busy', 'true');
    try {
      const result = await onSubmit(values());
      if (onDone) onDone(result);
    } catch (err) {
      showErrors(err);
    } finally {
      submit.disabled = false;
      form.removeAttribute('aria-busy');
    }
  });

  function showErrors(err) {
    let firstBad = null;
    let unplaced = 0;
    if (err && err.fieldErrors) {
      const visible = new Set(rows.filter((r) => !r.row.hidden).map((r) => r.field.name));
      unplaced = Object.keys(err.fieldErrors).filter((k) => !visible.has(k)).length;
      for (const r of rows) {
        const msgs = err.fieldErrors[r.field.name];
        if (msgs && !r.row.hidden) {
          const raw = r.control.value;
          r.err.textContent = [...new Set(msgs.map((m) => (typeof m === 'string' ? m : plainFieldMessage(r.field, m, raw))))].join(' ');
          r.err.hidden = false;
          r.control.setAttribute('aria-invalid', 'true');
          firstBad ||= r.control;
        }
      }
    }
    // Messages that sit on their fields are not repeated; anything else is shown as it came.
    if (firstBad && !unplaced) {
      errorBox.textContent = Object.keys(err.fieldErrors).length > 1 ? 'Please correct the fields marked below.' : 'Please correct the field marked below.';
    } else {
      errorBox.textContent = err && err.message ? err.message : String(err);
    }
    errorBox.hidden = false;
    (firstBad || errorBox).focus?.();
  }
  return { form, values, showErrors };
}

// A refusal found before anything is sent, shown on the field it names.
export function fieldError(field, msg) {
  return Object.assign(new Error(msg), { fieldErrors: { [field]: [msg] } });
}

// A form that sits in a page's card rather than in a dialog.
export function inlineForm(opts) {
  const built = buildForm(opts);
  built.form.classList.remove('modal-body');
  built.form.classList.add('inline-form');
  return built.form;
}

// A form in a dialog; resolves with the submit result, or null when cancelled.
export function formDialog({ title, wide, ...opts }) {
  return openDialog({
    title,
    wide,
    build: (close) =>
      buildForm({ ...opts, cancel: () => close(null), onDone: (result) => close(result ?? true) }).form,
  });
}
