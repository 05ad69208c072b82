// Correcting what was entered: a single valuation or cash flow is edited or deleted from the
// account's activity, an account is renamed and a contribution edited, each reaching the service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call, screenshot } from './harness.js';

const k = useKorvel();

async function openCard(page, name) {
  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: name }) });
  if ((await card.locator('.acc-toggle').getAttribute('aria-expanded')) !== 'true') await card.locator('.acc-toggle').click();
  return card;
}

test('a valuation and a cash flow are corrected and deleted, and the account renamed', async () => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Current', category: 'bank' })).json.id;
  await call(k.app.url, 'POST', `/api/accounts/${id}/valuation`, { date: '2026-01-10', value: 2450.5 });
  await call(k.app.url, 'POST', `/api/accounts/${id}/cashflow`, { date: '2026-01-12', amount: -1800, note: 'pay' });

  const page = await openPage(k.browser);
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.goto(`${k.app.url}/`);
  await ready(page);
  let card = await openCard(page, 'Current');
  const editValuation = card.getByRole('button', { name: 'Edit valuation of 10 Jan 2026' });
  await editValuation.waitFor();
  // The account's own history is drawn beside its list.
  await card.getByTestId('account-chart').waitFor();
  await card.scrollIntoViewIfNeeded();
  await screenshot(page, 'edit-controls');

  await editValuation.click();
  let dialog = page.locator('dialog[open]', { hasText: 'Correct a value of Current' });
  assert.equal(await dialog.getByLabel('Value').inputValue(), '2,450.50');
  await dialog.getByLabel('Value').fill('2540.50');
  await dialog.getByRole('button', { name: 'Save value' }).click();
  await dialog.waitFor({ state: 'detached' });

  card = await openCard(page, 'Current');
  await card.getByRole('button', { name: 'Edit cash flow of 12 Jan 2026' }).click();
  dialog = page.locator('dialog[open]', { hasText: 'Correct money in or out of Current' });
  assert.equal(await dialog.getByLabel('Direction').inputValue(), 'in');
  await dialog.getByLabel('Amount').fill('1850');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });
  let history = (await call(k.app.url, 'GET', `/api/accounts/${id}/history`)).json;
  assert.deepEqual(history.valuations.map((v) => [v.date, v.value]), [['2026-01-10', 2540.5]]);
  assert.deepEqual(history.cashflows.map((c) => [c.date, c.amount, c.note]), [['2026-01-12', -1850, 'pay']]);

  card = await openCard(page, 'Current');
  await card.getByRole('button', { name: 'Delete cash flow of 12 Jan 2026' }).click();
  const confirm = page.locator('dialog[open]', { hasText: 'Delete this cash flow?' });
  await confirm.getByRole('button', { name: 'Delete cash flow' }).click();
  await page.locator('#toast.show', { hasText: 'Deleted the cash flow.' }).waitFor();
  history = (await call(k.app.url, 'GET', `/api/accounts/${id}/history`)).json;
  assert.deepEqual(history.cashflows, []);
  assert.equal(history.valuations.length, 1);

  card = await openCard(page, 'Current');
  await card.getByRole('button', { name: 'Rename' }).click();
  dialog = page.locator('dialog[open]', { hasText: 'Rename Current' });
  await dialog.getByLabel('Name').fill('Joint current account');
  await dialog.getByRole('button', { name: 'Save name' }).click();
  await page.locator('.acc-name', { hasText: 'Joint current account' }).waitFor();
  assert.ok((await call(k.app.url, 'GET', '/api/accounts')).json.some((a) => a.id === id && a.name === 'Joint current account'));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a contribution is edited in place', async () => {
  await call(k.app.url, 'POST', '/api/contributions', { name: 'ISA top-up', type: 'monthly', amount: 200 });
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/planning`);
  await ready(page);
  await page.getByRole('button', { name: 'Edit ISA top-up' }).click();
  const dialog = page.locator('dialog[open]', { hasText: 'Edit ISA top-up' });
  assert.equal(await dialog.getByLabel('Amount each month').inputValue(), '200.00');
  await dialog.getByLabel('Name').fill('Stocks ISA');
  await dialog.getByLabel('Amount each month').fill('250');
  await dialog.getByRole('button', { name: 'Save contribution' }).click();
  await page.getByTestId('contributions').locator('tbody tr', { hasText: 'Stocks ISA' }).waitFor();
  const rule = (await call(k.app.url, 'GET', '/api/contributions')).json.find((c) => c.name === 'Stocks ISA');
  assert.equal(rule.amount, 250);
  assert.deepEqual(page.errors, []);
  await page.close();
});
