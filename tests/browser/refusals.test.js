// Values that make no sense are refused by the page, with a plain message on the field they
// concern, and nothing reaches the service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call, screenshot } from './harness.js';

const k = useKorvel();

async function cardButton(page, account, button) {
  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: account }) });
  if ((await card.locator('.acc-toggle').getAttribute('aria-expanded')) !== 'true') await card.locator('.acc-toggle').click();
  await card.getByRole('button', { name: button }).click();
  return page.locator('dialog[open]');
}

// Everything the service holds that these forms could change.
async function stored() {
  const get = async (route) => (await call(k.app.url, 'GET', route)).json;
  const accounts = await get('/api/accounts');
  const histories = await Promise.all(accounts.map((a) => get(`/api/accounts/${a.id}/history`)));
  return JSON.stringify({
    accounts,
    histories,
    summary: (await get('/api/summary')).accounts.map((a) => a.holdings),
    contributions: await get('/api/contributions'),
    scores: await get('/api/credit-scores'),
    salary: await get('/api/settings/annual_salary'),
    currency: await get('/api/settings/currency'),
    pin: (await get('/api/lock/status')).has_pin,
  });
}

const CASES = [
  {
    name: 'negative units',
    view: '#/',
    open: (page) => cardButton(page, 'Demo Stocks ISA', 'Add holding'),
    fill: { 'Ticker symbol': 'VWRL.L', Units: '-10', 'Average price paid': '95.20' },
    submit: 'Add holding',
    field: 'Units',
    message: 'Units can\u2019t be negative: enter how many you hold now.',
    shot: 'refused-units',
  },
  {
    name: 'negative debt payment',
    view: '#/',
    open: async (page) => {
      await page.click('#tour-add');
      const dialog = page.locator('dialog[open]');
      await dialog.getByLabel('Kind of account').selectOption('debt');
      return dialog;
    },
    fill: { 'Name|exact': 'Card', 'Monthly payment': '-150' },
    submit: 'Add account',
    field: 'Monthly payment',
    message: 'Enter what you pay each month, without a minus sign.',
  },
  {
    name: 'account without a name',
    view: '#/',
    open: (page) => page.click('#tour-add').then(() => page.locator('dialog[open]')),
    fill: {},
    submit: 'Add account',
    field: 'Name|exact',
    message: 'Give the account a name.',
  },
  {
    name: 'an amount that is not a number',
    view: '#/',
    open: (page) => cardButton(page, 'Demo Everyday Account', 'Add valuation'),
    fill: { Value: 'plenty' },
    submit: 'Save value',
    field: 'Value',
    message: 'Enter an amount such as 1,250.00.',
  },
  {
    name: 'valuation dated in the future',
    view: '#/',
    open: (page) => cardButton(page, 'Demo Everyday Account', 'Add valuation'),
    fill: { Date: '2099-01-01', Value: '100' },
    submit: 'Save value',
    field: 'Date',
    message: 'That date is in the future: enter today or an earlier day.',
  },
  {
    name: 'minus sign typed into Paid in',
    view: '#/',
    open: (page) => cardButton(page, 'Demo Everyday Account', 'Add cash flow'),
    fill: { Amount: '-300' },
    submit: 'Save',
    field: 'Amount',
    message: 'Enter the amount without a minus sign; choose \u201cTaken out\u201d for money that left the account.',
  },
  {
    name: 'negative salary',
    view: '#/planning',
    open: async (page) => page.locator('#salary'),
    fill: { 'Annual salary, before tax': '-30000' },
    submit: 'Save salary',
    field: 'Annual salary, before tax',
    message: 'A salary can\u2019t be negative.',
  },
  {
    name: 'contribution with no name',
    view: '#/planning',
    open: async (page) => page.locator('#contributions'),
    fill: { 'Amount each month': '100' },
    submit: 'Add contribution',
    field: 'Name|exact',
    message: 'Give the contribution a name.',
  },
  ...[['-5'], ['99999']].map(([score]) => ({
    name: `credit score ${score}`,
    view: '#/planning',
    open: async (page) => {
      const box = page.locator('#credit-scores');
      await box.getByRole('button', { name: 'Add score' }).waitFor();
      return box;
    },
    fill: { 'Score|exact': score },
    submit: 'Add score',
    field: 'Score|exact',
    message: 'Enter a score from 0 to 999.',
  })),
  {
    name: 'PIN that is not digits',
    view: '#/settings',
    open: async (page) => page.locator('#security'),
    fill: { 'New PIN': 'abcd', 'Repeat the PIN': 'abcd' },
    submit: 'Set PIN',
    field: 'New PIN',
    message: 'Use digits only, such as 2468.',
  },
];

const label = (box, name) => (name.endsWith('|exact') ? box.getByLabel(name.slice(0, -6), { exact: true }) : box.getByLabel(name));

test('nonsense values are refused on their field in plain words', async (t) => {
  const page = await openPage(k.browser);
  const before = await stored();
  for (const c of CASES) {
    await t.test(c.name, async () => {
      await page.goto(`${k.app.url}/${c.view}`);
      await page.reload();
      await ready(page);
      const box = await c.open(page);
      for (const [name, value] of Object.entries(c.fill)) await label(box, name).fill(value);
      await box.getByRole('button', { name: c.submit, exact: true }).click();
      const field = label(box, c.field);
      const error = box.locator(`#${await field.getAttribute('id')}-err`);
      await error.waitFor();
      assert.equal((await error.textContent()).trim(), c.message);
      assert.equal(await field.getAttribute('aria-invalid'), 'true');
      if (c.shot) await screenshot(page, c.shot);
    });
  }
  assert.equal(await stored(), before, 'nothing reached the service');
  assert.deepEqual(page.errors, []);
});

test('the currency is chosen from a list, the same as at first run', async () => {
  // A code Korvel cannot show can no longer be typed in Settings.
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/settings`);
  await ready(page);
  const options = await page.locator('#preferences').getByLabel('Currency', { exact: true }).locator('option').allTextContents();
  assert.deepEqual(options, ['GBP', 'EUR', 'USD', 'CHF', 'JPY', 'CAD', 'AUD', 'NZD', 'SEK', 'NOK', 'DKK', 'PLN', 'INR', 'SGD', 'HKD', 'ZAR']);
  await page.close();
});

test('the service refuses a negative debt payment and negative units too', async () => {
  const refused = [
    await call(k.app.url, 'POST', '/api/accounts', { name: 'Card', category: 'debt', monthly_payment: -150 }),
    await call(k.app.url, 'POST', '/api/accounts/1/holdings', { avg_price: 95.2, units: -10 }),
  ];
  for (const r of refused) {
    assert.equal(r.status, 422);
    assert.equal(r.json.detail[0].msg, 'must not be negative');
  }
});

// The service's answers are stubbed here so every type of problem, and a refusal that names its
// field, reaches the form whatever the page checks first.
test('the service\u2019s refusals are worded by their type and put on the field they name', async (t) => {
  const page = await openPage(k.browser);
  let answer = null;
  await page.route(
    (url) => url.pathname.endsWith('/holdings'),
    (route) => (route.request().method() === 'POST' ? route.fulfill({ status: answer.status, contentType: 'application/json', body: JSON.stringify(answer.body) }) : route.fallback()),
  );
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const problem = (member, type, msg, where = 'body') => ({ loc: [where, member], msg, type });
  const cases = [
    {
      name: 'a 422 names each member and the type of its problem',
      answer: {
        status: 422,
        body: {
          detail: [
            problem('units', 'type_error.float', 'value is not a valid float'),
            problem('avg_price', 'value_error.number.not_ge', 'must not be negative'),
            problem('buy_date', 'value_error.date', 'invalid date, expected YYYY-MM-DD'),
            problem('name', 'value_error.any_str.min_length', 'must not be empty'),
            problem('symbol', 'type_error.str', 'str type expected'),
            problem('current_value', 'value_error.number.not_finite', 'value is not a finite number'),
          ],
        },
      },
      fields: {
        Units: 'Enter a number such as 12.5.',
        'Average price paid': 'A price can\u2019t be negative.',
        'Bought on': '5 January 2024 is not a date.',
        'Name (optional)|exact': 'Fill in \u201cName\u201d.',
        'Ticker symbol': 'This value can\u2019t be used here.',
        'Value it yourself': 'value is not a finite number',
      },
      box: 'Please correct the fields marked below.',
    },
    {
      name: 'a problem with no field on the form is said in full, in plain words',
      answer: {
        status: 422,
        body: {
          detail: [
            problem('units', 'type_error.float', 'value is not a valid float'),
            problem('account_id', 'type_error.integer', 'value is not a valid integer', 'path'),
            problem('buy_date', 'value_error.date', 'invalid date, expected YYYY-MM-DD'),
            problem('name', 'type_error.none.not_allowed', 'none is not an allowed value'),
            problem('avg_price', 'value_error.number.not_ge', 'must not be negative'),
            problem('symbol', 'type_error.str', 'str type expected'),
          ],
        },
      },
      fields: {
        Units: 'Enter a number such as 12.5.',
        'Bought on': '5 January 2024 is not a date.',
        'Name (optional)|exact': 'Fill in \u201cName\u201d.',
        'Average price paid': 'A price can\u2019t be negative.',
        'Ticker symbol': 'This value can\u2019t be used here.',
      },
      box: 'Enter the units as a number. Enter the account id as a number. Enter the buy date as a date such as 2026-12-16. Fill in the name. The avg price can\u2019t be negative. str type expected',
    },
    {
      name: 'a refusal that names a field of the form is shown on it, in the service\u2019s words',
      answer: { status: 400, body: { detail: 'units must be whole for this fund', kind: 'invalid', field: 'units' } },
      fields: { Units: 'units must be whole for this fund' },
      box: 'Please correct the field marked below.',
    },
    {
      name: 'a refusal whose field is not on the form is shown above it',
      answer: { status: 404, body: { detail: 'account not found', kind: 'not_found', field: 'account_id' } },
      fields: {},
      box: 'account not found',
    },
    {
      name: 'a refusal without a kind or a field is shown as it came',
      answer: { status: 404, body: { detail: 'account not found' } },
      fields: {},
      box: 'account not found',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      answer = c.answer;
      const dialog = await cardButton(page, 'Demo Stocks ISA', 'Add holding');
      await dialog.getByLabel('Units').fill('10');
      await dialog.getByLabel('Average price paid').fill('95.20');
      await dialog.getByLabel('Bought on').fill('2024-01-05');
      await dialog.getByRole('button', { name: 'Add holding', exact: true }).click();
      const box = dialog.locator('.form-error:not([hidden])');
      await box.waitFor();
      assert.equal((await box.textContent()).trim(), c.box);
      const shown = {};
      for (const name of Object.keys(c.fields)) {
        const field = label(dialog, name);
        shown[name] = (await dialog.locator(`#${await field.getAttribute('id')}-err`).textContent()).trim();
        assert.equal(await field.getAttribute('aria-invalid'), 'true');
      }
      assert.deepEqual(shown, c.fields);
      assert.equal(await dialog.locator('.field-error:not([hidden])').count(), Object.keys(c.fields).length);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
    });
  }
  assert.deepEqual(page.errors, []);
});
