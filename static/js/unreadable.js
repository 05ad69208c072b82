// Records the service could not read (a data file changed by hand): each is named with what is
// wrong and a button that deletes it, so one damaged record never keeps the overview from
// loading. The service leaves them out of every figure until then.
import { api } from './api.js';
import { h, icon, toast, confirmDialog } from './dom.js';

// What each kind of record is called, and how it is deleted.
const KINDS = {
  account: ['account', (row) => api.deleteAccount(row.id)],
  holding: ['holding', (row) => api.deleteHolding(row.id)],
  cash_flow: ['cash flow', (row) => api.deleteCashFlow(row.account_id, row.id)],
  valuation: ['valuation', (row) => api.deleteValuation(row.account_id, row.id)],
  snapshot: ['snapshot', (row) => api.deleteSnapshot(row.id)],
};

async function remove(row, ctx) {
  const [what, del] = KINDS[row.kind];
  const ok = await confirmDialog({
    title: `Delete this ${what}?`,
    message: [row.reason, row.kind === 'account' ? 'Its holdings, cash flows and valuations are deleted with it. This cannot be undone.' : 'This cannot be undone.'],
    confirmLabel: `Delete ${what}`,
    danger: true,
  });
  if (!ok) return;
  try {
    await del(row);
    await ctx.reload();
    toast(`Deleted the ${what}.`);
  } catch (err) {
    toast(err.message, 'error');
  }
}

// The notice above the overview, or null when every record could be read.
export function unreadableNotice(s, ctx) {
  const rows = (s.unreadable || []).filter((row) => KINDS[row.kind]);
  if (!rows.length) return null;
  return h(
    'aside',
    { class: 'banner unreadable-notice', 'data-testid': 'unreadable-notice', 'aria-label': 'Records that cannot be read' },
    icon('info'),
    h(
      'div',
      null,
      h('strong', null, rows.length === 1 ? 'One record cannot be read and is left out of the figures.' : `${rows.length} records cannot be read and are left out of the figures.`),
      h(
        'ul',
        null,
        rows.map((row) =>
          h('li', null, `${row.reason} `, h('button', { type: 'button', class: 'btn small', onclick: () => remove(row, ctx) }, `Delete this ${KINDS[row.kind][0]}`)),
        ),
      ),
    ),
  );
}
