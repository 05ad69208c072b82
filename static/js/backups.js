// The settings card of the automatic backups: when each was taken and why, the net worth it
// holds, and a restore of any of them (what is there now is backed up first).
import { api } from './api.js';
import { h, add, clear, toast, confirmDialog, card, numbered } from './dom.js';
import { money, date, time } from './format.js';

const WHY = {
  daily: 'Daily',
  before_import: 'Before an import',
  before_reset: 'Before starting over',
  before_csv_import: 'Before a CSV import',
  before_statement_import: 'Before a statement import',
  before_restore: 'Before a restore',
  before_migration: 'Before an update of Korvel',
};

// Shown at first; the rest behind "Show all".
const FIRST_SHOWN = 8;

// The moment on this computer's calendar and clock, in the page's date and time formats.
const when = (iso) => {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  const pad = (n) => String(n).padStart(2, '0');
  return `${date(`${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`)}, ${time(d)}`;
};

const size = (bytes) => (bytes >= 1 << 20 ? `${(bytes / (1 << 20)).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`);

async function restore(b, ctx) {
  const worth = b.net_worth === null ? 'no recorded net worth' : `a net worth of ${money(b.net_worth, { whole: true })} on ${date(b.net_worth_date)}`;
  const ok = await confirmDialog({
    title: `Restore the backup of ${when(b.taken)}?`,
    message: [
      `Every account, valuation, holding, snapshot, score, contribution and setting stored now is replaced by the backup\u2019s, which holds ${worth}.`,
      'Korvel backs up what is there now first, so you can come back to it from this list.',
    ],
    confirmLabel: 'Restore this backup',
    danger: true,
  });
  if (!ok) return;
  try {
    await api.restoreBackup(b.name);
    await ctx.reload();
    toast('Backup restored.');
  } catch (err) {
    toast(`The restore failed: ${err.message}`, 'error');
  }
}

export function backupsCard(ctx) {
  const body = h('div', { 'data-testid': 'backups' }, h('p', { class: 'help' }, 'Loading\u2026'));
  const show = (list, all) => {
    clear(body);
    if (!list.length) {
      add(body, h('p', { class: 'help' }, 'No backups yet. Korvel takes one each day and before every import, restore or fresh start.'));
      return;
    }
    const shown = all ? list : list.slice(0, FIRST_SHOWN);
    // Two backups can share a minute (a daily one, then one before an import): each restore
    // button says which it restores.
    const names = numbered(shown.map((b) => `${when(b.taken)}, ${(WHY[b.reason] || b.reason).replace(/^./, (c) => c.toLowerCase())}`));
    const rows = shown.map((b, i) =>
      h(
        'li',
        { class: 'backup-row' },
        h('span', { class: 'backup-when' }, when(b.taken)),
        h('span', { class: 'help' }, `${WHY[b.reason] || b.reason} \u00b7 ${b.net_worth === null ? 'no net worth recorded' : money(b.net_worth, { whole: true })} \u00b7 ${size(b.size)}`),
        h('button', { type: 'button', class: 'btn ghost small', 'aria-label': `Restore the backup of ${names[i]}`, onclick: () => restore(b, ctx) }, 'Restore\u2026'),
      ),
    );
    add(body, h('ul', { class: 'backup-list' }, rows));
    if (!all && list.length > FIRST_SHOWN) {
      add(body, h('button', { type: 'button', class: 'btn ghost small', onclick: () => show(list, true) }, `Show all ${list.length}`));
    }
  };
  api
    .listBackups()
    .then((list) => show(list, false))
    .catch((err) => {
      clear(body);
      add(body, h('p', { class: 'form-error', role: 'alert' }, `The backups could not be listed: ${err.message}`));
    });
  return card('Backups', 'backups', h('p', { class: 'help' }, 'Korvel keeps copies of your data in its folder: the last week\u2019s daily ones, one a week for a month, one a month for a year, and one before each of the last 20 imports, restores and fresh starts.'), body);
}
