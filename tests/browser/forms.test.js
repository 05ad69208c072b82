// Editing through the forms: a new account and its first value reach the dashboard, and the
// service's own refusals are shown in the form that caused them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call, gbp } from './harness.js';

const k = useKorvel();

test('adding an account and a valuation through the forms updates the dashboard', async () => {
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const before = (await call(k.app.url, 'GET', '/api/summary')).json;

  await page.click('#tour-add');
  const dialog = page.locator('dialog[open]');
  await dialog.getByLabel('Kind of account').selectOption('bank');
  await dialog.getByLabel('Name', { exact: true }).fill('Rainy Day Fund');
  await dialog.getByRole('button', { name: 'Add account' }).click();

  // The next step opens by itself: what is it worth today?
  const valuation = page.locator('dialog[open]', { hasText: 'Record a value for Rainy Day Fund' });
  await valuation.waitFor();
  await valuation.getByLabel('Value').fill('plenty');
  await valuation.getByRole('button', { name: 'Save value' }).click();
  // A value that is not a number is refused on the field, in plain words.
  const fieldError = valuation.locator('.field-error:not([hidden])');
  await fieldError.waitFor();
  assert.equal(await valuation.getByLabel('Value').getAttribute('aria-invalid'), 'true');
  assert.equal((await fieldError.textContent()).trim(), 'Enter an amount such as 1,250.00.');

  await valuation.getByLabel('Value').fill('12500');
  await valuation.getByRole('button', { name: 'Save value' }).click();
  await valuation.waitFor({ state: 'detached' });

  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: 'Rainy Day Fund' }) });
  await card.waitFor();
  await card.locator('.acc-value', { hasText: gbp(12500) }).waitFor();
  assert.ok((await card.locator('.acc-value').textContent()).includes(gbp(12500)));
  const after = (await call(k.app.url, 'GET', '/api/summary')).json;
  assert.equal(after.total_value, before.total_value + 12500);
  assert.equal((await page.getByTestId('net-worth').textContent()).trim(), gbp(after.total_value));
  // The new account is open and lists the valuation in its activity.
  await card.locator('.activity').waitFor();
  assert.ok((await card.locator('.activity').textContent()).includes(gbp(12500)));
  assert.deepEqual(page.errors, []);
});

test('a refusal with a message is shown in the form, and deleting asks first', async () => {
  const gone = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Old Savings', category: 'bank' })).json.id;
  const kept = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Brokerage', category: 'investment' })).json.id;
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);

  // The account is deleted elsewhere while its form is open: the service's message shows.
  const card = page.locator(`article.account[data-account-id="${gone}"]`);
  await card.locator('.acc-toggle').click();
  await card.getByRole('button', { name: 'Add valuation' }).click();
  const dialog = page.locator('dialog[open]');
  await call(k.app.url, 'DELETE', `/api/accounts/${gone}`);
  await dialog.getByLabel('Value').fill('500');
  await dialog.getByRole('button', { name: 'Save value' }).click();
  const message = dialog.locator('.form-error:not([hidden])');
  await message.waitFor();
  assert.equal((await message.textContent()).trim(), 'account not found');
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // Deleting from the card asks first, then the account leaves the dashboard.
  const other = page.locator(`article.account[data-account-id="${kept}"]`);
  await other.locator('.acc-toggle').click();
  await other.getByRole('button', { name: 'Delete account' }).click();
  const confirm = page.locator('dialog[open]', { hasText: 'Delete Brokerage?' });
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await other.count(), 1);
  await other.getByRole('button', { name: 'Delete account' }).click();
  await page.locator('dialog[open]').getByRole('button', { name: 'Delete account' }).click();
  await other.waitFor({ state: 'detached' });
  assert.equal((await call(k.app.url, 'GET', '/api/accounts')).json.some((a) => a.id === kept), false);
  assert.deepEqual(page.errors, []);
});

// Date fields read and write the display locale's numeric date, whatever the browser's own
// language: day first for pounds, month first for dollars. The service always gets ISO.
test('date fields show and read the display locale\u2019s order and send ISO dates', async (t) => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Date Check', category: 'bank' })).json.id;
  const page = await openPage(k.browser);
  const cases = [
    { currency: 'GBP', pattern: 'dd/mm/yyyy', typed: '05/01/2026', shown: '05/01/2026', sent: '2026-01-05', bad: '31/02/2026' },
    { currency: 'GBP', pattern: 'dd/mm/yyyy', typed: '7.3.25', shown: '07/03/2025', sent: '2025-03-07', bad: '29/02/2025' },
    { currency: 'GBP', pattern: 'dd/mm/yyyy', typed: '2024-11-30', shown: '30/11/2024', sent: '2024-11-30', bad: '31/11/2024' },
    { currency: 'USD', pattern: 'mm/dd/yyyy', typed: '01/05/2026', shown: '01/05/2026', sent: '2026-01-05', bad: '02/31/2026' },
  ];
  const badMessage = { '31/02/2026': '31 February 2026 is not a date.', '29/02/2025': '29 February 2025 is not a date.', '31/11/2024': '31 November 2024 is not a date.', '02/31/2026': '31 February 2026 is not a date.' };
  try {
    for (const c of cases) {
      await t.test(`${c.typed} in ${c.currency}`, async () => {
        await call(k.app.url, 'POST', '/api/settings/currency', { value: c.currency });
        await page.goto(`${k.app.url}/`);
        await ready(page);
        const card = page.locator(`article.account[data-account-id="${id}"]`);
        if ((await card.locator('.acc-toggle').getAttribute('aria-expanded')) !== 'true') await card.locator('.acc-toggle').click();
        await card.getByRole('button', { name: 'Add valuation' }).click();
        const dialog = page.locator('dialog[open]');
        const field = dialog.getByLabel(`Date (${c.pattern})`);
        // Today, written as the page writes it, with the pattern as the placeholder.
        const now = new Date();
        const today = { dd: String(now.getDate()).padStart(2, '0'), mm: String(now.getMonth() + 1).padStart(2, '0'), yyyy: String(now.getFullYear()) };
        assert.equal(await field.inputValue(), c.pattern.split('/').map((p) => today[p]).join('/'));
        assert.equal(await field.getAttribute('placeholder'), c.pattern);
        await dialog.getByLabel('Value').fill('100');

        // A day the calendar lacks, and words, are refused on the field in plain words.
        for (const [typed, message] of [[c.bad, badMessage[c.bad]], ['soon', `Enter a date as ${c.pattern}, such as ${await field.inputValue()}.`]]) {
          await field.fill(typed);
          await dialog.getByRole('button', { name: 'Save value' }).click();
          assert.equal((await dialog.locator('.field-error:not([hidden])').textContent()).trim(), message);
          assert.equal(await field.getAttribute('aria-invalid'), 'true');
        }

        await field.fill(c.typed);
        await dialog.getByRole('button', { name: 'Save value' }).click();
        await dialog.waitFor({ state: 'detached' });
        const saved = (await call(k.app.url, 'GET', `/api/accounts/${id}/history`)).json.valuations;
        assert.deepEqual(saved.map((v) => v.date), [c.sent]);

        // Corrected later, the stored date is shown in the same order.
        await card.getByRole('button', { name: /^Edit valuation of / }).click();
        assert.equal(await page.locator('dialog[open]').getByLabel(`Date (${c.pattern})`).inputValue(), c.shown);
        await page.keyboard.press('Escape');
        for (const v of saved) await call(k.app.url, 'DELETE', `/api/accounts/${id}/valuations/${v.id}`);
      });
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await call(k.app.url, 'POST', '/api/settings/currency', { value: 'GBP' });
    await call(k.app.url, 'DELETE', `/api/accounts/${id}`);
    await page.close();
  }
});
