// Small DOM helpers: an element builder that only ever sets text (never HTML), modal dialogs on
// the native <dialog> element, and a polite status line for confirmations.

export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  if (attrs) {
    for (const [k, v] of Object.entries(attrs)) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') el.className = v;
      else if (k === 'dataset') Object.assign(el.dataset, v);
      else if (k.startsWith('on') && typeof v === 'function') el.addEventListener(k.slice(2), v);
      else if (k === 'value' && 'value' in el) el.value = v;
      else if (k === 'checked' || k === 'disabled' || k === 'selected' || k === 'hidden') el[k] = Boolean(v);
      else if (k === 'style') setStyle(el, String(v));
      else el.setAttribute(k, v === true ? '' : String(v));
    }
  }
  append(el, children);
  return el;
}

// The page's security policy refuses style attributes (they are how injected markup would
// restyle a page), but not declarations set one by one through the element's style object.
function setStyle(el, text) {
  for (const decl of text.split(';')) {
    const colon = decl.indexOf(':');
    if (colon > 0) el.style.setProperty(decl.slice(0, colon).trim(), decl.slice(colon + 1).trim());
  }
}

function append(el, children) {
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    if (Array.isArray(c)) append(el, c);
    else el.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
}

export function clear(el) {
  while (el.firstChild) el.removeChild(el.firstChild);
  return el;
}

let uid = 0;
export const nextId = (prefix = 'k') => `${prefix}-${++uid}`;

// A small inline SVG icon from a path list; decorative unless a label is given.
const ICONS = {
  chevron: 'M6 9l6 6 6-6',
  plus: 'M12 5v14M5 12h14',
  lock: 'M6 11h12v10H6zM8 11V7a4 4 0 0 1 8 0v4',
  upload: 'M12 16V4M7 9l5-5 5 5M5 20h14',
  download: 'M12 4v12M7 11l5 5 5-5M5 20h14',
  trash: 'M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3',
  edit: 'M4 20h4L19 9l-4-4L4 16zM14 6l4 4',
  info: 'M12 8h.01M11 12h1v5h1M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z',
  warn: 'M12 9v4M12 17h.01M10.3 3.9L2 18a2 2 0 0 0 1.7 3h16.6a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z',
  close: 'M6 6l12 12M18 6L6 18',
  up: 'M12 19V5M6 11l6-6 6 6',
  down: 'M12 5v14M6 13l6 6 6-6',
  key: 'M15 7a4 4 0 1 0-3.9 5L4 19v2h3v-2h2v-2h2l1.1-1.1A4 4 0 0 0 15 7z',
  fingerprint: 'M12 11v4M8 15a4 4 0 0 1 8 0M6 12a6 6 0 0 1 12 0v3M4 10a8 8 0 0 1 16 0',
  refresh: 'M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7',
};
export function icon(name, label) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', `icon icon-${name}`);
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  if (label) {
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', label);
  } else {
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
  }
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', ICONS[name] || '');
  svg.append(path);
  return svg;
}

// Announces a short confirmation in the status line at the bottom of the window.
let toastTimer = 0;
export function toast(message, tone = 'ok') {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = message;
  el.dataset.tone = tone;
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 4000);
}

// Opens a modal dialog built by `build(close)`; resolves with what close() was given (or null
// when dismissed). Focus returns to the element that opened it.
export function openDialog({ title, build, wide = false, labelledBy }) {
  return new Promise((resolve) => {
    const opener = document.activeElement;
    const titleId = labelledBy || nextId('dlg');
    const dlg = h('dialog', { class: `modal${wide ? ' wide' : ''}`, 'aria-labelledby': titleId });
    let result = null;
    const close = (value = null) => {
      result = value;
      dlg.close();
    };
    const header = h(
      'header',
      { class: 'modal-head' },
      h('h2', { id: titleId }, title),
      h('button', { type: 'button', class: 'icon-btn', 'aria-label': 'Close', onclick: () => close(null) }, icon('close')),
    );
    dlg.append(header, build(close));
    dlg.addEventListener('close', () => {
      dlg.remove();
      if (opener && typeof opener.focus === 'function' && document.contains(opener)) opener.focus();
      resolve(result);
    });
    document.body.append(dlg);
    dlg.showModal();
    const first = dlg.querySelector('[autofocus], input:not([type=hidden]), select, textarea, .modal-body button');
    if (first) first.focus();
  });
}

// Asks a yes/no question; resolves true when confirmed.
// `quiet` makes the safe answer the primary button, for a choice that is rarely wanted.
export function confirmDialog({ title, message, confirmLabel = 'Confirm', cancelLabel = 'Cancel', danger = false, quiet = false, typed }) {
  return openDialog({
    title,
    build: (close) => {
      const inputId = nextId('confirm');
      const input = typed ? h('input', { id: inputId, type: 'text', autocomplete: 'off', spellcheck: 'false' }) : null;
      const ok = h('button', { type: 'submit', class: quiet ? 'btn' : danger ? 'btn danger' : 'btn primary', disabled: Boolean(typed) }, confirmLabel);
      if (input) input.addEventListener('input', () => (ok.disabled = input.value.trim() !== typed));
      return h(
        'form',
        {
          class: 'modal-body',
          novalidate: true,
          onsubmit: (e) => {
            e.preventDefault();
            if (!typed || input.value.trim() === typed) close(true);
          },
        },
        (Array.isArray(message) ? message : [message]).map((m) => (m instanceof Node ? m : h('p', null, m))),
        typed
          ? h('div', { class: 'field' }, h('label', { for: inputId }, `Type ${typed} to confirm`), input)
          : null,
        h(
          'div',
          { class: 'modal-actions' },
          h('button', { type: 'button', class: quiet ? 'btn primary' : 'btn ghost', onclick: () => close(false) }, cancelLabel),
          ok,
        ),
      );
    },
  }).then((v) => v === true);
}

// Labels for rows that may repeat (the same symbol twice, two entries on one day): the ones
// that do get their place among their namesakes.
export function numbered(names) {
  const total = new Map();
  for (const n of names) total.set(n, (total.get(n) || 0) + 1);
  const seen = new Map();
  return names.map((n) => {
    if (total.get(n) === 1) return n;
    seen.set(n, (seen.get(n) || 0) + 1);
    return `${n} (${seen.get(n)} of ${total.get(n)})`;
  });
}

// Appends children like h() does: nulls and falses are skipped, arrays are flattened.
export function add(el, ...children) {
  append(el, children);
  return el;
}

// Column sorting for a data table: each header named in `columns` (by index) becomes a button
// that sorts the body's rows by that column's cells, ascending then descending; the choice is
// kept under `key` so a table drawn again keeps its order. Cells sort by their data-sort value
// when they have one, else as numbers when they read as amounts, else as text.
const sortChoices = new Map();
const sortValue = (cell) => {
  if (!cell) return '';
  if (cell.dataset.sort !== undefined) {
    const n = Number(cell.dataset.sort);
    return cell.dataset.sort !== '' && Number.isFinite(n) ? n : cell.dataset.sort;
  }
  const text = cell.textContent.trim();
  const n = Number(text.replace(/[^0-9.\-\u2212]/g, '').replace('\u2212', '-'));
  return /\d/.test(text) && Number.isFinite(n) && !/[a-z]{3}/i.test(text.replace(/[A-Z]{3}$/, '')) ? n : text.toLowerCase();
};

export function sortable(table, key, columns, what) {
  const heads = [...table.tHead.rows[0].cells];
  const apply = () => {
    const choice = sortChoices.get(key);
    heads.forEach((th, i) => {
      if (columns.includes(i)) th.setAttribute('aria-sort', choice && choice.col === i ? (choice.dir > 0 ? 'ascending' : 'descending') : 'none');
    });
    if (!choice) return;
    const body = table.tBodies[0];
    const rows = [...body.rows];
    rows.sort((a, b) => {
      const x = sortValue(a.cells[choice.col]);
      const y = sortValue(b.cells[choice.col]);
      // Missing figures go last whichever way the column sorts.
      if (x === '' || y === '') return x === '' ? (y === '' ? 0 : 1) : -1;
      if (typeof x === 'number' && typeof y === 'number') return (x - y) * choice.dir;
      return String(x).localeCompare(String(y)) * choice.dir;
    });
    for (const r of rows) body.appendChild(r);
  };
  for (const i of columns) {
    const th = heads[i];
    const label = [...th.childNodes];
    // Named for what it does, so it is not confused with a form's field of the same word.
    // Several tables can be on a page: `what` says which one ("holdings of ISA").
    const btn = h('button', { type: 'button', class: 'sort-btn', 'aria-label': `Sort ${what ? `${what} ` : ''}by ${th.textContent.trim()}` }, label);
    btn.addEventListener('click', () => {
      const now = sortChoices.get(key);
      sortChoices.set(key, { col: i, dir: now && now.col === i ? -now.dir : 1 });
      apply();
    });
    th.appendChild(btn);
  }
  apply();
  return table;
}

// A titled card of a page, labelled by its heading.
export function card(title, id, ...children) {
  const hid = nextId('card');
  return h('section', { class: 'card', id, 'aria-labelledby': hid }, h('h2', { class: 'card-title', id: hid }, title), ...children);
}

// Under 720 px a wide table becomes stacked rows: each row shows the cells in `keep` (its name
// and main figures) and a button that opens the rest, each cell labelled by its column;
// `nameFor(rowName, rowIndex)` names that button.
export function stackRows(table, keep, nameFor) {
  table.classList.add('stacked');
  const heads = [...table.tHead.rows[0].cells].map((c) => c.textContent.trim());
  [...table.tBodies[0].rows].forEach((row, index) => {
    [...row.cells].forEach((cell, i) => {
      if (heads[i]) cell.dataset.label = heads[i];
      if (keep.includes(i)) cell.classList.add('keep');
    });
    const name = (row.cells[0].firstChild?.textContent || '').trim();
    const more = h('button', { type: 'button', class: 'row-more', 'aria-expanded': 'false', 'aria-label': nameFor(name, index) }, icon('chevron'));
    more.addEventListener('click', () => {
      const open = row.classList.toggle('expanded');
      more.setAttribute('aria-expanded', String(open));
    });
    row.cells[0].prepend(more);
  });
  return table;
}
