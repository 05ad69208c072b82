// The first run asks which currency amounts are shown in and whether the prices of holdings
// listed in another currency are converted into it. Asked once: any answer is stored, and a
// store that already has one is never asked. True when an answer was stored.
import { api } from './api.js';
import { h, nextId, openDialog } from './dom.js';
import { CURRENCIES } from './settings.js';

export async function askCurrencyOnce() {
  const stored = await api.getSetting('convert_currency');
  if (stored && stored.value !== null) return false;
  const current = ((await api.getSetting('currency')).value || 'GBP').toUpperCase();
  const answer = await openDialog({
    title: 'Your currency',
    build: (close) => {
      const selectId = nextId('first-currency');
      const select = h(
        'select',
        { id: selectId, name: 'currency' },
        (CURRENCIES.includes(current) ? CURRENCIES : [current, ...CURRENCIES]).map((c) => h('option', { value: c, selected: c === current }, c)),
      );
      const choose = (convert) => close({ currency: select.value, convert });
      return h(
        'div',
        { class: 'modal-body' },
        h('div', { class: 'field' }, h('label', { for: selectId }, 'Amounts are shown in'), select),
        h('p', null, 'Some holdings may be listed in another currency, such as US shares in dollars. Korvel can convert their prices into your currency at the current exchange rate, or count them as listed.'),
        h('p', { class: 'help' }, 'You can change either choice later in Settings.'),
        h(
          'div',
          { class: 'modal-actions' },
          h('button', { type: 'button', class: 'btn ghost', onclick: () => choose(false) }, 'Count prices as listed'),
          h('button', { type: 'button', class: 'btn primary', onclick: () => choose(true) }, 'Convert prices'),
        ),
      );
    },
  });
  if (!answer) return false;
  if (answer.currency !== current) await api.setSetting('currency', answer.currency);
  await api.setSetting('convert_currency', answer.convert ? 'true' : 'false');
  return true;
}
