// Planning (salary, contributions, credit scores) and Settings (preferences, security, data,
// network). Contribution figures come from the summary, which works out monthly equivalents.
import { api } from './api.js';
import { lockNow } from './locking.js';
import { h, add, clear, icon, nextId, toast, confirmDialog, sortable } from './dom.js';
import { money, pct, num, date, dash, figure, isNum, todayIso } from './format.js';
import { buildForm, formDialog } from './forms.js';
import { scoreChart, chartsAvailable } from './charts.js';
import { THEMES, applyTheme, currentThemeChoice } from './theme.js';

const CONTRIBUTION_TYPES = [
  ['monthly', 'Every month'],
  ['salary_pct', 'Share of salary'],
  ['bonus', 'Once a year'],
];
// UK agencies score on scales up to 999 (the widest); anything outside 0 to 999 is a typo.
const SCORE_MIN = 0;
const SCORE_MAX = 999;
const SCORE_RANGE = `Enter a score from ${SCORE_MIN} to ${SCORE_MAX}.`;
export const CURRENCIES = ['GBP', 'EUR', 'USD', 'CHF', 'JPY', 'CAD', 'AUD', 'NZD', 'SEK', 'NOK', 'DKK', 'PLN', 'INR', 'SGD', 'HKD', 'ZAR'];

const NOT_AN_EXPORT = 'That doesn\u2019t look like a Korvel export.';

// What an export file holds, in words ("3 accounts, 12 valuations and 2 scores"), or the
// problem that makes it no export. The service checks the file again, record by record.
function checkExport(text) {
  if (text === null) return { problem: 'That file could not be read.' };
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return { problem: `${NOT_AN_EXPORT} It is not the text of an export, or it was cut short.` };
  }
  if (!doc || typeof doc !== 'object' || Array.isArray(doc) || !Array.isArray(doc.accounts)) return { problem: NOT_AN_EXPORT };
  const parts = [
    ['accounts', 'account', 'accounts'],
    ['valuations', 'valuation', 'valuations'],
    ['cashflows', 'cash flow', 'cash flows'],
    ['holdings', 'holding', 'holdings'],
    ['credit_scores', 'credit score', 'credit scores'],
    ['contributions', 'contribution', 'contributions'],
  ]
    .filter(([key]) => Array.isArray(doc[key]) && (key === 'accounts' || doc[key].length))
    .map(([key, one, many]) => `${doc[key].length} ${doc[key].length === 1 ? one : many}`);
  const contents = parts.length > 1 ? `${parts.slice(0, -1).join(', ')} and ${parts.at(-1)}` : parts[0];
  return { contents };
}

function card(title, id, ...children) {
  const hid = nextId('card');
  return h('section', { class: 'card', id, 'aria-labelledby': hid }, h('h2', { class: 'card-title', id: hid }, title), ...children);
}

function inlineForm(opts) {
  const built = buildForm(opts);
  built.form.classList.remove('modal-body');
  built.form.classList.add('inline-form');
  return built.form;
}

// ---- Planning -------------------------------------------------------------------------------

function contributionAmount(c) {
  // The "How often" column says per what; the amount stays short.
  if (c.type === 'salary_pct') return pct(c.amount, { digits: (c.amount * 100) % 1 ? 2 : 1 });
  return money(c.amount);
}

function salaryCard(s, ctx) {
  return card(
    'Salary',
    'salary',
    h('p', { class: 'help' }, 'Used to turn \u201cshare of salary\u201d contributions into money each month.'),
    isNum(s.annual_salary) ? h('p', { class: 'figure-line', 'data-testid': 'salary-saved' }, 'Saved: ', h('strong', { class: 'num' }, money(s.annual_salary)), ' a year.') : null,
    inlineForm({
      submitLabel: 'Save salary',
      fields: [{ name: 'annual_salary', label: 'Annual salary, before tax', type: 'money', value: s.annual_salary, half: true, min: 0, minMessage: 'A salary can\u2019t be negative.' }],
      onSubmit: async (v) => {
        const value = v.annual_salary === null ? '' : typeof v.annual_salary === 'number' ? String(v.annual_salary) : v.annual_salary;
        if (value !== '' && !Number.isFinite(Number(value))) {
          throw Object.assign(new Error('Enter the salary as a number.'), { fieldErrors: { annual_salary: ['Enter the salary as a number.'] } });
        }
        await api.setSetting('annual_salary', value);
      },
      onDone: async () => {
        await ctx.reload();
        toast('Salary saved.');
      },
    }),
  );
}

// The fields of a contribution rule, filled with `c` when editing one.
function contributionFields(c) {
  return [
    { name: 'name', label: 'Name', placeholder: 'e.g. Workplace pension', half: true, value: c?.name, requiredMessage: 'Give the contribution a name.' },
    { name: 'type', label: 'How often', type: 'select', options: CONTRIBUTION_TYPES, value: c ? c.type : 'monthly', half: true },
    { name: 'amount', label: 'Amount each month', type: 'money', half: true, value: c?.type === 'monthly' ? c.amount : null, min: 0, showIf: (v) => v.type === 'monthly' },
    { name: 'amount', label: 'Amount each year', type: 'money', half: true, value: c?.type === 'bonus' ? c.amount : null, min: 0, showIf: (v) => v.type === 'bonus' },
    { name: 'amount', label: 'Share of salary', type: 'percent', suffix: '%', half: true, value: c?.type === 'salary_pct' ? c.amount : null, min: 0, max: 1, maxMessage: 'Enter a share of 100 % or less.', showIf: (v) => v.type === 'salary_pct' },
    { name: 'notes', label: 'Notes', optional: true, half: true, value: c?.notes },
  ];
}

const contributionBody = (v) => ({ name: v.name ?? '', type: v.type, amount: v.amount, notes: v.notes ?? null });

async function editContribution(c, ctx) {
  const ok = await formDialog({
    title: `Edit ${c.name}`,
    submitLabel: 'Save contribution',
    fields: contributionFields(c),
    onSubmit: (v) => api.updateContribution(c.id, contributionBody(v)),
  });
  if (ok) {
    await ctx.reload();
    toast('Contribution saved.');
  }
}

function contributionsCard(s, ctx) {
  const list = s.contributions || [];
  const table = list.length
    ? h(
        'table',
        { class: 'data', 'data-testid': 'contributions' },
        h('caption', { class: 'sr-only' }, 'Regular contributions'),
        h(
          'thead',
          null,
          h(
            'tr',
            null,
            h('th', { scope: 'col' }, 'Name'),
            h('th', { scope: 'col' }, 'How often'),
            h('th', { scope: 'col', class: 'r' }, 'Amount'),
            h('th', { scope: 'col', class: 'r' }, 'Each month'),
            h('th', { scope: 'col' }, h('span', { class: 'sr-only' }, 'Actions')),
          ),
        ),
        h(
          'tbody',
          null,
          list.map((c) =>
            h(
              'tr',
              null,
              h('th', { scope: 'row' }, c.name, ctx.samples.contributions.has(c.id) ? h('span', { class: 'badge sample' }, 'Sample') : null, c.notes ? h('span', { class: 'sub' }, c.notes) : null),
              h('td', null, (CONTRIBUTION_TYPES.find(([k]) => k === c.type) || [c.type, c.type])[1]),
              h('td', { class: 'r num' }, contributionAmount(c)),
              h(
                'td',
                { class: 'r' },
                c.type === 'salary_pct' && !isNum(s.annual_salary)
                  ? h('span', { class: 'num', title: 'No salary set, so this counts as nothing yet.' }, money(c.monthly_equivalent))
                  : h('span', { class: 'num' }, money(c.monthly_equivalent)),
              ),
              h(
                'td',
                { class: 'actions' },
                h('button', { type: 'button', class: 'icon-btn', 'aria-label': `Edit ${c.name}`, title: 'Edit', onclick: () => editContribution(c, ctx) }, icon('edit')),
                h(
                  'button',
                  {
                    type: 'button',
                    class: 'icon-btn',
                    'aria-label': `Delete ${c.name}`,
                    title: 'Delete',
                    onclick: async () => {
                      if (!(await confirmDialog({ title: `Delete ${c.name}?`, message: 'The contribution is removed from your plan.', confirmLabel: 'Delete', danger: true }))) return;
                      try {
                        await api.deleteContribution(c.id);
                        await ctx.reload();
                        toast('Contribution deleted.');
                      } catch (err) {
                        toast(err.message, 'error');
                      }
                    },
                  },
                  icon('trash'),
                ),
              ),
            ),
          ),
        ),
        h(
          'tfoot',
          null,
          h('tr', null, h('th', { scope: 'row', colspan: '3' }, 'Total each month'), h('td', { class: 'r num strong', 'data-testid': 'contribution-total' }, money(s.monthly_contribution_total)), h('td')),
        ),
      )
    : h('div', { class: 'empty small' }, h('p', null, 'No contributions yet.'), h('p', { class: 'help' }, 'Add what you put aside regularly: a pension contribution, a monthly transfer, a yearly bonus.'));
  if (list.length) sortable(table, 'contributions', [0, 1, 3]);
  const salaryMissing = list.some((c) => c.type === 'salary_pct') && !isNum(s.annual_salary);
  return card(
    'Contributions',
    'contributions',
    h('p', { class: 'help' }, 'Money you put aside regularly, as one monthly figure.'),
    salaryMissing ? h('p', { class: 'alert info' }, icon('info'), 'Set your salary to count the \u201cshare of salary\u201d contributions.') : null,
    table,
    h('h3', { class: 'sub-title' }, 'Add a contribution'),
    inlineForm({
      submitLabel: 'Add contribution',
      fields: contributionFields(null),
      onSubmit: (v) => api.addContribution(contributionBody(v)),
      onDone: async () => {
        await ctx.reload();
        toast('Contribution added.');
      },
    }),
  );
}

function creditCard(ctx) {
  const body = h('div', null, h('p', { class: 'help' }, 'Loading scores\u2026'));
  const section = card('Credit score', 'credit-scores', body);
  (async () => {
    let scores;
    try {
      scores = await api.listCreditScores();
    } catch (err) {
      add(clear(body), h('p', { class: 'help error' }, `Couldn\u2019t load the scores: ${err.message}`));
      return;
    }
    clear(body);
    const latest = scores[scores.length - 1];
    if (latest) {
      const prev = scores[scores.length - 2];
      add(body, 
        h(
          'div',
          { class: 'score-head' },
          h('p', { class: 'big num' }, num(latest.score)),
          h(
            'p',
            { class: 'help' },
            `${latest.bureau ? `${latest.bureau}, ` : ''}${date(latest.date)}`,
            prev ? ` \u00b7 ${latest.score - prev.score >= 0 ? '+' : '\u2212'}${num(Math.abs(latest.score - prev.score))} since ${date(prev.date)}` : '',
          ),
        ),
      );
      if (scores.length > 1 && chartsAvailable()) {
        const canvas = h('canvas', { role: 'img', 'aria-label': 'Credit score over time' });
        add(body, h('div', { class: 'chart-box small' }, canvas));
        queueMicrotask(() => scoreChart(canvas, scores));
      }
      add(body, 
        h(
          'table',
          { class: 'data compact', 'data-testid': 'credit-scores' },
          h('caption', { class: 'sr-only' }, 'Credit scores'),
          h('thead', null, h('tr', null, h('th', { scope: 'col' }, 'Date'), h('th', { scope: 'col' }, 'Agency'), h('th', { scope: 'col', class: 'r' }, 'Score'), h('th', { scope: 'col' }, h('span', { class: 'sr-only' }, 'Actions')))),
          h(
            'tbody',
            null,
            [...scores].reverse().map((sc) =>
              h(
                'tr',
                null,
                h('td', null, date(sc.date), sc.notes ? h('span', { class: 'sub' }, sc.notes) : null),
                h('td', null, sc.bureau || dash('No agency recorded.')),
                h('td', { class: 'r num' }, num(sc.score)),
                h(
                  'td',
                  { class: 'actions' },
                  h(
                    'button',
                    {
                      type: 'button',
                      class: 'icon-btn',
                      'aria-label': `Delete the score of ${date(sc.date)}`,
                      title: 'Delete',
                      onclick: async () => {
                        const ok = await confirmDialog({
                          title: 'Delete this score?',
                          message: `The score of ${num(sc.score)}${sc.bureau ? ` from ${sc.bureau}` : ''} on ${date(sc.date)} is removed. This cannot be undone.`,
                          confirmLabel: 'Delete score',
                          danger: true,
                        });
                        if (!ok) return;
                        try {
                          await api.deleteCreditScore(sc.id);
                          toast('Score deleted.');
                          ctx.rerender();
                        } catch (err) {
                          toast(err.message, 'error');
                        }
                      },
                    },
                    icon('trash'),
                  ),
                ),
              ),
            ),
          ),
        ),
      );
    } else {
      add(body, h('div', { class: 'empty small' }, h('p', null, 'No scores yet.'), h('p', { class: 'help' }, 'Note your score from time to time to see how it moves.')));
    }
    add(body, 
      h('h3', { class: 'sub-title' }, 'Add a score'),
      inlineForm({
        submitLabel: 'Add score',
        fields: [
          { name: 'date', label: 'Date', type: 'date', value: todayIso(), half: true, notFuture: true },
          { name: 'score', label: 'Score', type: 'number', half: true, min: SCORE_MIN, max: SCORE_MAX, minMessage: SCORE_RANGE, maxMessage: SCORE_RANGE },
          { name: 'bureau', label: 'Agency', optional: true, half: true, placeholder: 'e.g. Experian' },
          { name: 'notes', label: 'Notes', optional: true, half: true },
        ],
        onSubmit: (v) => api.addCreditScore({ date: v.date ?? '', score: v.score, bureau: v.bureau ?? null, notes: v.notes ?? null }),
        onDone: () => {
          toast('Score added.');
          ctx.rerender();
        },
      }),
    );
  })();
  return section;
}

export function renderPlanning(root, s, ctx) {
  add(clear(root), 
    h('header', { class: 'page-head' }, h('h1', null, 'Planning'), h('p', { class: 'help' }, 'What you put aside, and your credit score.')),
    h('div', { class: 'grid-2 top' }, h('div', { class: 'stack' }, salaryCard(s, ctx), contributionsCard(s, ctx)), creditCard(ctx)),
  );
}

// ---- Settings -------------------------------------------------------------------------------

function preferencesCard(s, ctx) {
  const listId = nextId('currencies');
  const themeName = nextId('theme');
  const choice = currentThemeChoice();
  const themeGroup = h(
    'fieldset',
    { class: 'theme-picker' },
    h('legend', null, 'Theme'),
    THEMES.map(([value, label]) =>
      h(
        'label',
        { class: 'theme-option', 'data-value': value },
        h('input', {
          type: 'radio',
          name: themeName,
          value,
          checked: value === choice,
          onchange: async () => {
            applyTheme(value);
            try {
              await api.setSetting('theme', value);
              toast(`${label} theme saved.`);
            } catch (err) {
              toast(err.message, 'error');
            }
          },
        }),
        h('span', { class: `swatch swatch-${value}`, 'aria-hidden': 'true' }),
        h('span', null, label),
      ),
    ),
  );
  const currencyForm = inlineForm({
    submitLabel: 'Save currency',
    fields: [{ name: 'currency', label: 'Currency', value: s.currency || 'GBP', half: true, help: 'A three-letter code such as GBP, EUR or USD. Amounts are shown in it.' }],
    onSubmit: async (v) => {
      const code = (v.currency || '').toUpperCase();
      if (!CURRENCIES.includes(code)) {
        const msg = /^[A-Z]{3}$/.test(code) ? `Korvel can\u2019t show amounts in ${code}. Choose one of ${CURRENCIES.join(', ')}.` : 'Use a three-letter currency code, such as GBP.';
        throw Object.assign(new Error(msg), { fieldErrors: { currency: [msg] } });
      }
      await api.setSetting('currency', code);
      return code;
    },
    onDone: async (code) => {
      await ctx.reload();
      toast(`Currency set to ${code}.`);
    },
  });
  const input = currencyForm.querySelector('input[name=currency]');
  input.setAttribute('list', listId);
  add(currencyForm, h('datalist', { id: listId }, CURRENCIES.map((c) => h('option', { value: c }))));
  const convertBox = h('input', {
    type: 'checkbox',
    name: 'convert_currency',
    disabled: true,
    onchange: async () => {
      const on = convertBox.checked;
      try {
        await api.setSetting('convert_currency', on ? 'true' : 'false');
        await ctx.reload();
        toast(on ? 'Prices in other currencies are now converted.' : 'Prices are now taken as listed.');
      } catch (err) {
        convertBox.checked = !on;
        toast(err.message, 'error');
      }
    },
  });
  // Enabled once the stored choice is known, so a click never saves over it unseen.
  api
    .getSetting('convert_currency')
    .then((r) => {
      convertBox.checked = r.value === 'true';
      convertBox.disabled = false;
    })
    .catch(() => {
      convertBox.disabled = false;
    });
  const convertField = h(
    'div',
    { class: 'field convert-currency' },
    h('label', null, convertBox, ' Convert prices in other currencies'),
    h('p', { class: 'help' }, 'A holding listed in another currency is valued at the current exchange rate into the currency above. Off, its price is counted as listed.'),
  );
  return card('Preferences', 'preferences', currencyForm, convertField, themeGroup);
}

function securityCard(ctx) {
  const status = h('p', { class: 'help' }, 'Checking\u2026');
  const removeBtn = h(
    'button',
    {
      type: 'button',
      class: 'btn ghost',
      hidden: true,
      onclick: async () => {
        const sure = await confirmDialog({
          title: 'Remove the PIN?',
          message: 'Korvel will no longer lock by itself after five minutes without use, and anyone at this computer can open it.',
          confirmLabel: 'Remove PIN',
          danger: true,
        });
        if (!sure) return;
        try {
          const res = await api.removePin();
          toast(res.message, res.ok ? 'ok' : 'error');
          ctx.rerender();
        } catch (err) {
          toast(err.message, 'error');
        }
      },
    },
    'Remove PIN',
  );
  api
    .lockStatus()
    .then((st) => {
      status.textContent = st.has_pin
        ? 'A PIN is set. Korvel locks after five minutes without use and when you lock it.'
        : 'No PIN is set yet. Set one so Korvel can lock when you step away.';
      removeBtn.hidden = !st.has_pin;
    })
    .catch(() => (status.textContent = ''));
  return card(
    'Lock and PIN',
    'security',
    status,
    inlineForm({
      submitLabel: 'Set PIN',
      fields: [
        {
          name: 'pin',
          label: 'New PIN',
          type: 'password',
          inputmode: 'numeric',
          autocomplete: 'new-password',
          half: true,
          check: (pin) => (pin && !/^[0-9]+$/.test(pin) ? 'Use digits only, such as 2468.' : null),
        },
        { name: 'confirm', label: 'Repeat the PIN', type: 'password', inputmode: 'numeric', autocomplete: 'new-password', half: true },
      ],
      onSubmit: async (v) => {
        if ((v.pin || '') !== (v.confirm || '')) {
          throw Object.assign(new Error('The two PINs differ.'), { fieldErrors: { confirm: ['The two PINs differ.'] } });
        }
        const res = await api.setPin(v.pin || '');
        if (!res.ok) throw Object.assign(new Error(res.message), { fieldErrors: { pin: [res.message] } });
        return res.message;
      },
      onDone: (message) => {
        toast(message || 'PIN set.');
        ctx.rerender();
      },
    }),
    h(
      'div',
      { class: 'row' },
      h(
        'button',
        {
          type: 'button',
          class: 'btn',
          onclick: lockNow,
        },
        icon('lock'),
        'Lock now',
      ),
      removeBtn,
    ),
  );
}

function downloadJson(doc) {
  const blob = new Blob([JSON.stringify(doc, null, 2)], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const a = h('a', { href: url, download: `korvel-export-${todayIso()}.json`, hidden: true });
  document.body.append(a);
  a.click();
  setTimeout(() => {
    URL.revokeObjectURL(url);
    a.remove();
  }, 1000);
}

function dataCard(ctx) {
  const fileId = nextId('import');
  const importMsg = h('p', { class: 'form-error', role: 'alert', hidden: true });
  const file = h('input', {
    type: 'file',
    id: fileId,
    accept: '.json,application/json',
    class: 'visually-hidden-file',
    tabindex: '-1',
    'aria-label': 'Export file to import',
    onchange: async () => {
      importMsg.hidden = true;
      const f = file.files && file.files[0];
      file.value = '';
      if (!f) return;
      // The file is read and checked first: replacing everything is asked only about an export.
      const text = await f.text().catch(() => null);
      const checked = checkExport(text);
      if (checked.problem) {
        importMsg.textContent = checked.problem;
        importMsg.hidden = false;
        return;
      }
      const ok = await confirmDialog({
        title: 'Replace everything with this file?',
        message: [
          `\u201c${f.name}\u201d holds ${checked.contents}.`,
          'Importing it deletes every account, valuation, holding, snapshot, score, contribution and setting stored now, and puts the file\u2019s content in their place.',
          'Export first if you may want today\u2019s data back.',
        ],
        confirmLabel: 'Replace my data',
        danger: true,
      });
      if (!ok) return;
      try {
        await api.importData(text);
        await ctx.reload();
        toast('Import complete.');
      } catch (err) {
        importMsg.textContent = `The import failed: ${err.message}`;
        importMsg.hidden = false;
      }
    },
  });
  return card(
    'Your data',
    'data',
    h('p', { class: 'help' }, 'Everything lives in one file on this computer. Export it to keep a copy or to move to another machine.'),
    h(
      'div',
      { class: 'row' },
      h(
        'button',
        {
          type: 'button',
          class: 'btn',
          onclick: async () => {
            try {
              downloadJson(await api.exportData());
              toast('Export downloaded.');
            } catch (err) {
              toast(`Export failed: ${err.message}`, 'error');
            }
          },
        },
        icon('download'),
        'Export',
      ),
      h('button', { type: 'button', class: 'btn', onclick: () => file.click() }, icon('upload'), 'Import\u2026'),
      file,
    ),
    importMsg,
    h('h3', { class: 'sub-title danger-text' }, 'Start over'),
    h('p', { class: 'help' }, 'Deletes every account, valuation, snapshot, score, contribution and setting. Your PIN stays.'),
    h(
      'div',
      { class: 'row' },
      h(
        'button',
        {
          type: 'button',
          class: 'btn danger',
          onclick: async () => {
            const ok = await confirmDialog({
              title: 'Delete all your data?',
              message: ['This empties Korvel completely. It cannot be undone.'],
              confirmLabel: 'Delete everything',
              danger: true,
              typed: 'DELETE',
            });
            if (!ok) return;
            try {
              await api.resetData();
              await ctx.reload();
              toast('All data deleted.');
            } catch (err) {
              toast(err.message, 'error');
            }
          },
        },
        icon('trash'),
        'Delete all data\u2026',
      ),
    ),
  );
}

function networkCard() {
  const dl = h('dl', { class: 'kv-grid' }, h('div', { class: 'kv' }, h('dt', null, 'Computer'), h('dd', null, 'Loading\u2026')));
  api
    .networkInfo()
    .then((info) => {
      add(clear(dl), 
        h('div', { class: 'kv' }, h('dt', null, 'Computer name'), h('dd', { class: 'mono' }, info.hostname)),
        h('div', { class: 'kv' }, h('dt', null, 'Local address'), h('dd', { class: 'mono' }, info.ip || dash('No network connection found.'))),
      );
    })
    .catch((err) => add(clear(dl), h('p', { class: 'help error' }, err.message)));
  return card('Network', 'network', h('p', { class: 'help' }, 'Korvel only answers on this computer. It goes online for market prices and the house price index, nothing else.'), dl);
}

function versionNote() {
  const note = h('p', { class: 'help', 'data-testid': 'version' }, 'Korvel');
  api
    .version()
    .then((v) => (note.textContent = `Korvel ${v.version}`))
    .catch(() => {});
  return note;
}

export function renderSettings(root, s, ctx) {
  add(clear(root), 
    h('header', { class: 'page-head' }, h('h1', null, 'Settings')),
    h('div', { class: 'grid-2 top' }, h('div', { class: 'stack' }, preferencesCard(s, ctx), securityCard(ctx)), h('div', { class: 'stack' }, dataCard(ctx), networkCard())),
    versionNote(),
  );
}

