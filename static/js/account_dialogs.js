// The dialogs that add and change an account and what it holds: a new account, a valuation, a
// cash flow, debt terms, a holding, a new name, and the confirmations before deleting.
import { api } from './api.js';
import { toast, confirmDialog } from './dom.js';
import { money, date, isNum, todayIso, CATEGORY_ORDER, CATEGORY_SINGULAR } from './format.js';
import { formDialog, fieldError } from './forms.js';

const CATEGORY_OPTIONS = CATEGORY_ORDER.map((c) => [c, CATEGORY_SINGULAR[c]]);
const PAYMENT_MIN = 'Enter what you pay each month, without a minus sign.';

// An example name for each kind of account, shown in the empty name field.
const NAME_EXAMPLES = {
  investment: 'e.g. Stocks ISA',
  pension: 'e.g. Workplace pension',
  house: 'e.g. Home',
  bank: 'e.g. Current account',
  other: 'e.g. Car',
  debt: 'e.g. Credit card',
};

export async function addAccountDialog(ctx) {
  const created = await formDialog({
    title: 'Add an account',
    submitLabel: 'Add account',
    fields: [
      { name: 'category', label: 'Kind of account', type: 'select', options: CATEGORY_OPTIONS, value: 'investment' },
      { name: 'name', label: 'Name', placeholder: NAME_EXAMPLES.investment, placeholderFor: (v) => NAME_EXAMPLES[v.category], requiredMessage: 'Give the account a name.' },
      {
        name: 'benchmark_ticker',
        label: 'Benchmark ticker',
        optional: true,
        placeholder: 'e.g. VWRL.L',
        help: 'Rolls the pension\u2019s value forward between your valuations by this fund or index\u2019s price move.',
        showIf: (v) => v.category === 'pension',
      },
      { name: 'interest_rate', label: 'Interest rate', type: 'percent', suffix: '% a year', optional: true, half: true, min: 0, minMessage: 'An interest rate can\u2019t be negative.', showIf: (v) => v.category === 'debt' },
      { name: 'monthly_payment', label: 'Monthly payment', type: 'money', optional: true, half: true, min: 0, minMessage: PAYMENT_MIN, showIf: (v) => v.category === 'debt' },
      { name: 'ticker', label: 'Ticker or reference', optional: true, help: 'For your own reference; prices come from each holding\u2019s symbol and the benchmark.', helpIf: (v) => v.category === 'investment' || v.category === 'pension' },
      {
        name: 'liquid',
        label: 'I could turn this into cash within days',
        type: 'checkbox',
        value: true,
        help: 'Counts it as liquid money.',
        showIf: (v) => v.category === 'other',
      },
      { name: 'notes', label: 'Notes', type: 'textarea', optional: true },
    ],
    onSubmit: async (v) => {
      const body = {
        name: v.name ?? '',
        category: v.category,
        ticker: v.ticker ?? null,
        benchmark_ticker: v.benchmark_ticker ?? null,
        notes: v.notes ?? null,
        interest_rate: v.interest_rate ?? null,
        monthly_payment: v.monthly_payment ?? null,
        liquid: v.liquid ?? true,
      };
      if (!body.name) throw fieldError('name', 'Give the account a name.');
      const res = await api.createAccount(body);
      return { id: res.id, ...body };
    },
  });
  if (!created) return;
  toast(`Added ${created.name}.`);
  ctx.expanded.add(created.id);
  await ctx.reload();
  // The next natural step: say what it is worth today.
  if (created.category === 'investment') await holdingDialog(ctx, created, null);
  else await valuationDialog(ctx, created);
}

// Records a valuation, or corrects `existing` (a row of the account's history) when given.
export async function valuationDialog(ctx, account, existing = null) {
  const debt = account.category === 'debt';
  const ok = await formDialog({
    title: existing ? `Correct a value of ${account.name}` : debt ? `Update the balance of ${account.name}` : `Record a value for ${account.name}`,
    intro: debt ? 'What you owe on this date.' : 'What the account is worth on this date.',
    submitLabel: 'Save value',
    fields: [
      { name: 'date', label: 'Date', type: 'date', value: existing ? existing.date : todayIso(), half: true, notFuture: true },
      { name: 'value', label: debt ? 'Balance owed' : 'Value', type: 'money', half: true, value: existing?.value },
    ],
    onSubmit: (v) => {
      const body = { date: v.date, value: v.value };
      return existing ? api.updateValuation(account.id, existing.id, body) : api.addValuation(account.id, body);
    },
  });
  if (ok) {
    await ctx.reload();
    toast('Value saved.');
  }
}

// Records money in or out, or corrects `existing` (a row of the account's history) when given.
export async function cashflowDialog(ctx, account, existing = null) {
  const ok = await formDialog({
    title: existing ? `Correct money in or out of ${account.name}` : `Record money in or out of ${account.name}`,
    intro: 'A cash flow records money you moved in or out, so your return counts only what the account earned. It does not change what the account is worth: record a valuation for that.',
    submitLabel: 'Save',
    fields: [
      {
        name: 'direction',
        label: 'Direction',
        type: 'select',
        options: [
          ['in', 'Paid in (deposit, contribution, purchase)'],
          ['out', 'Taken out (withdrawal, sale)'],
        ],
        value: existing && existing.amount > 0 ? 'out' : 'in',
      },
      { name: 'date', label: 'Date', type: 'date', value: existing ? existing.date : todayIso(), half: true },
      {
        name: 'amount',
        label: 'Amount',
        type: 'money',
        half: true,
        value: existing ? Math.abs(existing.amount) : null,
        min: 0,
        minMessage: 'Enter the amount without a minus sign; choose \u201cTaken out\u201d for money that left the account.',
      },
      { name: 'note', label: 'Note', optional: true, value: existing?.note },
    ],
    onSubmit: (v) => {
      let amount = v.amount;
      if (typeof amount === 'number') amount = v.direction === 'out' ? Math.abs(amount) : -Math.abs(amount);
      const body = { date: v.date, amount, units: existing ? existing.units ?? null : v.units ?? null, note: v.note ?? null };
      const saved = existing ? api.updateCashFlow(account.id, existing.id, body) : api.addCashFlow(account.id, body);
      return saved.then(() => body);
    },
  });
  if (!ok) return;
  await ctx.reload();
  toast('Cash flow saved.');
  // A bank balance moves with every deposit: offer to record the new balance as well.
  if (!existing && account.category === 'bank' && isNum(account.current_value) && isNum(ok.amount)) {
    const balance = Math.round((account.current_value - ok.amount) * 100) / 100;
    const also = await confirmDialog({
      title: `Also update the balance to ${money(balance)}?`,
      message: `${account.name} was worth ${money(account.current_value)}. With this ${ok.amount < 0 ? 'deposit' : 'withdrawal'} it would be ${money(balance)} on ${date(ok.date)}.`,
      confirmLabel: 'Update the balance',
      cancelLabel: 'Keep it as it is',
    });
    if (!also) return;
    try {
      await api.addValuation(account.id, { date: ok.date, value: balance });
      await ctx.reload();
      toast('Balance updated.');
    } catch (err) {
      toast(err.message, 'error');
    }
  }
}

export async function termsDialog(ctx, account) {
  const ok = await formDialog({
    title: `Terms of ${account.name}`,
    intro: 'Leave a field empty to clear it.',
    submitLabel: 'Save terms',
    fields: [
      { name: 'interest_rate', label: 'Interest rate', type: 'percent', suffix: '% a year', value: account.interest_rate, half: true, min: 0, minMessage: 'An interest rate can\u2019t be negative.' },
      { name: 'monthly_payment', label: 'Monthly payment', type: 'money', value: account.monthly_payment, half: true, min: 0, minMessage: PAYMENT_MIN },
    ],
    onSubmit: (v) => api.updateDebtTerms(account.id, { interest_rate: v.interest_rate, monthly_payment: v.monthly_payment }),
  });
  if (ok) {
    await ctx.reload();
    toast('Terms saved.');
  }
}

export async function holdingDialog(ctx, account, holding) {
  const editing = Boolean(holding);
  const ok = await formDialog({
    title: editing ? `Edit ${holding.symbol || holding.name || 'holding'}` : `Add a holding to ${account.name}`,
    submitLabel: editing ? 'Save holding' : 'Add holding',
    fields: [
      { name: 'symbol', label: 'Ticker symbol', optional: true, half: true, placeholder: 'e.g. VWRL.L', value: holding?.symbol, help: 'Used to look up a live price.' },
      { name: 'name', label: 'Name', optional: true, half: true, value: holding?.name },
      { name: 'units', label: 'Units', type: 'number', half: true, value: holding?.units, min: 0, minMessage: 'Units can\u2019t be negative: enter how many you hold now.' },
      { name: 'avg_price', label: 'Average price paid', type: 'money', half: true, value: holding?.avg_price, min: 0, minMessage: 'A price can\u2019t be negative.' },
      { name: 'buy_date', label: 'Bought on', type: 'date', optional: true, half: true, value: holding?.buy_date, help: 'Gives the holding a track record for your return.' },
      {
        name: 'manual_growth_rate',
        label: 'Expected growth',
        type: 'percent',
        suffix: '% a year',
        optional: true,
        half: true,
        value: holding?.manual_growth_rate,
        help: 'Used when no price history is found.',
      },
      {
        name: 'current_value',
        label: 'Value it yourself',
        type: 'money',
        optional: true,
        value: holding && holding.value_source === 'manual' ? holding.current_value : null,
        help: 'Overrides the live price. Leave empty to use the market price, or what you paid when none is found.',
      },
    ],
    onSubmit: (v) => {
      const body = {
        symbol: v.symbol ?? null,
        name: v.name ?? null,
        avg_price: v.avg_price,
        units: v.units,
        current_value: v.current_value ?? null,
        buy_date: v.buy_date ?? null,
        manual_growth_rate: v.manual_growth_rate ?? null,
      };
      return editing ? api.updateHolding(holding.id, body) : api.addHolding(account.id, body);
    },
  });
  if (ok) {
    await ctx.reload();
    toast(editing ? 'Holding saved.' : 'Holding added.');
  }
}

export async function deleteHolding(ctx, holding) {
  const label = holding.symbol || holding.name || 'this holding';
  if (!(await confirmDialog({ title: `Delete ${label}?`, message: 'The holding is removed from this account. This cannot be undone.', confirmLabel: 'Delete holding', danger: true }))) return;
  try {
    await api.deleteHolding(holding.id);
    await ctx.reload();
    toast(`Deleted ${label}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}

export async function renameDialog(ctx, account) {
  const ok = await formDialog({
    title: `Rename ${account.name}`,
    submitLabel: 'Save name',
    fields: [{ name: 'name', label: 'Name', value: account.name, requiredMessage: 'Give the account a name.' }],
    onSubmit: (v) => {
      if (!v.name) throw fieldError('name', 'Give the account a name.');
      return api.renameAccount(account.id, v.name);
    },
  });
  if (ok) {
    await ctx.reload();
    toast('Name saved.');
  }
}

// Deletes one valuation or cash flow of the account's history, after asking.
export async function deleteEntry(ctx, account, item) {
  const what = item.kind === 'Valuation' ? 'valuation' : 'cash flow';
  const ok = await confirmDialog({
    title: `Delete this ${what}?`,
    message: `${item.kind} of ${money(item.amount)} on ${date(item.date)}, from ${account.name}. This cannot be undone.`,
    confirmLabel: `Delete ${what}`,
    danger: true,
  });
  if (!ok) return;
  try {
    if (item.kind === 'Valuation') await api.deleteValuation(account.id, item.row.id);
    else await api.deleteCashFlow(account.id, item.row.id);
    await ctx.reload();
    toast(`Deleted the ${what}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}

export async function deleteAccount(ctx, account) {
  const ok = await confirmDialog({
    title: `Delete ${account.name}?`,
    message: ['Its holdings, cash flows and valuations are deleted with it. Past snapshots of your net worth stay.', 'This cannot be undone.'],
    confirmLabel: 'Delete account',
    danger: true,
  });
  if (!ok) return;
  try {
    await api.deleteAccount(account.id);
    await ctx.reload();
    toast(`Deleted ${account.name}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}
