// The planning page: salary, regular contributions and credit scores. Contribution figures
// come from the summary, which works out monthly equivalents.
import { api } from './api.js';
import { h, add, clear, icon, toast, confirmDialog, sortable, stackRows, card } from './dom.js';
import { money, pct, num, date, dash, isNum, todayIso } from './format.js';
import { formDialog, inlineForm, fieldError } from './forms.js';
import { scoreChart, chartsAvailable } from './charts.js';

const CONTRIBUTION_TYPES = [
  ['monthly', 'Every month'],
  ['salary_pct', 'Share of salary'],
  ['bonus', 'Once a year'],
];
// UK agencies score on scales up to 999 (the widest); anything outside 0 to 999 is a typo.
const SCORE_MIN = 0;
const SCORE_MAX = 999;
const SCORE_RANGE = `Enter a score from ${SCORE_MIN} to ${SCORE_MAX}.`;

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
          throw fieldError('annual_salary', 'Enter the salary as a number.');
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
    { name: 'notes', label: 'Notes on the contribution', optional: true, half: true, value: c?.notes },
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
  if (list.length) {
    sortable(table, 'contributions', [0, 1, 3]);
    stackRows(table, [0, 3], (name) => `All figures of ${name}`);
  }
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
  const body = h('div', { class: 'card-flow' }, h('p', { class: 'help' }, 'Loading scores\u2026'));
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
          { name: 'notes', label: 'Notes on the score', optional: true, half: true },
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
