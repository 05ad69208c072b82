// What a new user meets in the first week: a deposit that offers to update the balance, the
// market rate saying how much of the assets it speaks for, reasons for missing figures in
// view, rates that did not move shown as 0.0 % without colour, a score deleted only after
// asking, and a privacy switch that hides every amount.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call, screenshot, gbp } from './harness.js';

const k = useKorvel();

test('a deposit to a bank account explains itself and offers to update the balance', async () => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Everyday', category: 'bank' })).json.id;
  await call(k.app.url, 'POST', `/api/accounts/${id}/valuation`, { date: '2026-01-10', value: 2450.5 });
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const card = page.locator(`article.account[data-account-id="${id}"]`);
  await card.locator('.acc-toggle').click();
  await card.getByRole('button', { name: 'Add cash flow' }).click();
  const dialog = page.locator('dialog[open]');
  assert.match(await dialog.textContent(), /does not change what the account is worth/);
  await dialog.getByLabel('Amount').fill('1800');
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();

  const offer = page.locator('dialog[open]', { hasText: `Also update the balance to ${gbp(4250.5)}?` });
  await offer.waitFor();
  await offer.getByRole('button', { name: 'Update the balance' }).click();
  await page.locator('#toast.show', { hasText: 'Balance updated.' }).waitFor();
  const history = (await call(k.app.url, 'GET', `/api/accounts/${id}/history`)).json;
  assert.deepEqual(history.valuations.map((v) => v.value).sort(), [2450.5, 4250.5]);
  assert.deepEqual(history.cashflows.map((c) => c.amount), [-1800]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('figures say what they rest on, and missing ones say why in view', async () => {
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const s = (await call(k.app.url, 'GET', '/api/summary')).json;
  if (s.blended_market_rate !== null) {
    assert.match(await page.getByTestId('market-coverage').textContent(), /^Based on \d+\.\d % of your assets\./);
    assert.match(await page.getByTestId('market-assumption').textContent(), /assumes all of today’s net worth grows at/);
  }
  // Without live prices some figures are missing; each says why, visibly.
  const reasons = page.locator('.null .null-reason');
  assert.ok((await reasons.count()) > 0);
  assert.ok(await reasons.first().isVisible());
  assert.ok((await reasons.first().textContent()).length > 10);
  // No figure reads −0.0 %.
  assert.ok(!(await page.locator('main').textContent()).includes('\u22120.0'));
  assert.ok(!(await page.locator('main').textContent()).includes('-0.0%'));
  // Offline there are no prices to date, and a way to fetch them again.
  assert.match(await page.getByTestId('prices-as-of').textContent(), /^No live prices yet/);
  await page.getByTestId('refresh').click();
  await page.getByTestId('refresh').filter({ hasText: 'Refresh' }).waitFor();
  // The chart can show the assets stacked by category.
  await page.getByRole('button', { name: 'By category' }).click();
  await page.locator('#tour-history .help', { hasText: 'Each band is one kind of asset' }).waitFor();
  await page.getByRole('button', { name: 'Total', exact: true }).click();
  await page.locator('#tour-history .help', { hasText: 'The dashed line is debt' }).waitFor();
  // Dates follow the pound's convention: 16 Dec 2026.
  assert.match(await page.locator('main').textContent(), /\b\d{1,2} [A-Z][a-z]{2} \d{4}\b/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('deleting a credit score asks first', async () => {
  await call(k.app.url, 'POST', '/api/credit-scores', { date: '2026-01-05', score: 640, bureau: 'Equifax' });
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/planning`);
  await ready(page);
  const before = (await call(k.app.url, 'GET', '/api/credit-scores')).json.length;
  await page.getByRole('button', { name: 'Delete the score of 5 Jan 2026' }).click();
  const confirm = page.locator('dialog[open]', { hasText: 'Delete this score?' });
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await confirm.waitFor({ state: 'detached' });
  assert.equal((await call(k.app.url, 'GET', '/api/credit-scores')).json.length, before);
  await page.getByRole('button', { name: 'Delete the score of 5 Jan 2026' }).click();
  await page.locator('dialog[open]').getByRole('button', { name: 'Delete score' }).click();
  await page.locator('#toast.show', { hasText: 'Score deleted.' }).waitFor();
  assert.equal((await call(k.app.url, 'GET', '/api/credit-scores')).json.length, before - 1);
  await page.close();
});

test('the privacy switch hides every amount, by button or Alt+H', async () => {
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  // Hidden means replaced: the figure's text keeps its currency sign and loses every digit.
  const figure = () => page.getByTestId('net-worth').innerText();
  assert.match(await figure(), /\d/);
  await page.getByRole('button', { name: 'Hide amounts' }).click();
  assert.match(await figure(), /^£•+$/);
  assert.equal(await page.locator('#privacy-btn').getAttribute('aria-pressed'), 'true');
  await screenshot(page, 'privacy-on');
  // It lasts across a reload, and the shortcut switches it back.
  await page.reload();
  await ready(page);
  assert.match(await figure(), /^£•+$/);
  await page.keyboard.press('Alt+h');
  assert.match(await figure(), /\d/);
  assert.equal(await page.getByRole('button', { name: 'Hide amounts' }).getAttribute('aria-pressed'), 'false');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the holdings table sorts by a column, both ways, and fits 1000 px with its buttons', async () => {
  const page = await openPage(k.browser);
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: 'Demo Stocks ISA' }) });
  await card.locator('.acc-toggle').click();
  const table = card.getByTestId('holdings-table');
  const order = () => table.locator('tbody .sym').allTextContents();
  await table.getByRole('button', { name: 'Units' }).click();
  assert.deepEqual(await order(), ['MSFT', 'AAPL']);
  assert.equal(await table.locator('th', { hasText: 'Units' }).getAttribute('aria-sort'), 'ascending');
  await table.getByRole('button', { name: 'Units' }).click();
  assert.deepEqual(await order(), ['AAPL', 'MSFT']);
  // Every row's edit and delete buttons are inside the window.
  for (const name of ['Edit AAPL', 'Delete AAPL']) {
    const box = await table.getByRole('button', { name }).boundingBox();
    assert.ok(box && box.x + box.width <= 1000, `${name} at ${JSON.stringify(box)}`);
  }
  await screenshot(page, 'holdings-1000');
  assert.deepEqual(page.errors, []);
  await page.close();
});
