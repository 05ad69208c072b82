// The settings page: preferences, security, the data on this computer and the network.
import { api } from './api.js';
import { lockNow } from './locking.js';
import { h, add, clear, icon, nextId, toast, confirmDialog, card } from './dom.js';
import { dash } from './format.js';
import { inlineForm, fieldError } from './forms.js';
import { THEMES, applyTheme, currentThemeChoice } from './theme.js';
import { dataCard } from './data_card.js';
import { backupsCard } from './backups.js';

export const CURRENCIES = ['GBP', 'EUR', 'USD', 'CHF', 'JPY', 'CAD', 'AUD', 'NZD', 'SEK', 'NOK', 'DKK', 'PLN', 'INR', 'SGD', 'HKD', 'ZAR'];

function preferencesCard(s, ctx) {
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
  // A list, as at first run: only currencies Korvel can show are offered, and a stored code
  // outside them stays chosen until changed.
  const current = (s.currency || 'GBP').toUpperCase();
  const offered = CURRENCIES.includes(current) ? CURRENCIES : [current, ...CURRENCIES];
  const currencyForm = inlineForm({
    submitLabel: 'Save currency',
    fields: [{ name: 'currency', label: 'Currency', type: 'select', options: offered.map((c) => [c, c]), value: current, half: true, help: 'Amounts are shown in it.' }],
    onSubmit: async (v) => {
      const code = (v.currency || '').toUpperCase();
      if (!CURRENCIES.includes(code)) throw fieldError('currency', `Korvel can\u2019t show amounts in ${code}. Choose one of ${CURRENCIES.join(', ')}.`);
      await api.setSetting('currency', code);
      return code;
    },
    onDone: async (code) => {
      await ctx.reload();
      toast(`Currency set to ${code}.`);
    },
  });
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
    { class: 'field check convert-currency' },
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
          throw fieldError('confirm', 'The two PINs differ.');
        }
        const res = await api.setPin(v.pin || '');
        if (!res.ok) throw fieldError('pin', res.message);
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
    h('div', { class: 'grid-2 top' }, h('div', { class: 'stack' }, preferencesCard(s, ctx), securityCard(ctx)), h('div', { class: 'stack' }, dataCard(ctx), backupsCard(ctx), networkCard())),
    versionNote(),
  );
}

