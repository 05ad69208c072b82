// The settings card of the data on this computer: export it, replace it with an export, or
// start again empty.
import { api } from './api.js';
import { h, icon, nextId, toast, confirmDialog, card } from './dom.js';
import { todayIso } from './format.js';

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

export function dataCard(ctx) {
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
          'Korvel backs up today\u2019s data first: Backups, below, can bring it back.',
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
              message: ['This empties Korvel completely. Korvel backs up your data first: Backups, below, can bring it back.'],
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
