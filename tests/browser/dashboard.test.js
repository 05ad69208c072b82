// The dashboard as a person sees it: the summary's figures, the accounts with their details,
// the three themes, and an accessibility scan of each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, screenshot, seriousViolations, call, gbp } from './harness.js';

let page;
const k = useKorvel({ market: true });

async function openDashboard() {
  page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  return page;
}

async function expand(name) {
  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: name }) });
  const toggle = card.locator('.acc-toggle');
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  await card.locator('.acc-body').waitFor({ state: 'visible' });
  return card;
}

test('the dashboard shows the summary figures and every account', async () => {
  await openDashboard();
  const s = (await call(k.app.url, 'GET', '/api/summary')).json;

  assert.equal((await page.getByTestId('net-worth').textContent()).trim(), gbp(s.total_value));
  const stats = await page.locator('.hero-stats').textContent();
  for (const v of [s.total_assets, s.total_debt, s.liquidity.liquid, s.liquidity.illiquid]) assert.ok(stats.includes(gbp(v)), `${gbp(v)} in ${stats}`);

  const names = await page.locator('.acc-name').allTextContents();
  assert.deepEqual([...names].sort(), s.accounts.map((a) => a.name).sort());
  // The first-run accounts are marked as sample data.
  const samples = s.accounts.filter((a) => a.name.startsWith('Demo')).length;
  assert.equal(await page.locator('.badge.sample').count(), samples);
  if (samples) await page.getByText('You are looking at sample data.').waitFor();

  // Market forecast: one row per horizon, figures where the summary has them.
  const rows = page.getByTestId('forecast-table').locator('tbody tr');
  assert.equal(await rows.count(), 4);
  for (const [i, y] of ['1', '5', '10', '20'].entries()) {
    const cell = (await rows.nth(i).locator('td').nth(1).textContent()).trim();
    const v = s.forecast_market[y];
    if (typeof v === 'number') assert.equal(cell, new Intl.NumberFormat('en-GB', { style: 'currency', currency: 'GBP', maximumFractionDigits: 0, minimumFractionDigits: 0 }).format(v));
    else assert.match(cell, /—/);
  }
  // Every account card shows its value, or a dash that says why there is none.
  for (const a of s.accounts) {
    const card = page.locator(`article.account[data-account-id="${a.id}"]`);
    const value = (await card.locator('.acc-value').textContent()).trim();
    if (typeof a.current_value === 'number') assert.ok(value.includes(gbp(a.current_value)), `${a.name}: ${value}`);
    else assert.equal(await card.locator('.acc-value .null').count(), 1);
  }
  await screenshot(page, 'dashboard-light');
  assert.deepEqual(page.errors, []);
  assert.deepEqual(page.httpErrors, []);
});

test('the sample data tells one story: its history ends at today\u2019s figures and its debt falls', async () => {
  const s = (await call(k.app.url, 'GET', '/api/summary')).json;
  const history = (await call(k.app.url, 'GET', '/api/history?range=all')).json;
  const last = history[history.length - 1];
  assert.equal(last.date, s.today);
  assert.equal(last.total_value, s.total_value);
  assert.equal(last.total_debt, s.total_debt);
  for (let i = 1; i < history.length; i++) assert.ok(history[i].total_debt <= history[i - 1].total_debt, JSON.stringify(history[i]));
  // What changed since the last update moves the debt the way the debt moved.
  const before = history[history.length - 2];
  const debt = s.since_last_update.by_category.debt;
  const moved = last.total_debt - before.total_debt;
  if (moved === 0) assert.equal(debt, undefined);
  else assert.equal(Math.sign(debt), Math.sign(moved));
  // And the page shows it so: a fall in debt is good news.
  if (moved < 0) {
    await openDashboard();
    const chip = page.locator('.chips .chip', { hasText: 'Debts' });
    assert.match(await chip.getAttribute('class'), /\bpos\b/);
    assert.match(await chip.textContent(), /\u2212/);
    await page.close();
  }
});

test('an investment account opens into its holdings table', async () => {
  await openDashboard();
  const s = (await call(k.app.url, 'GET', '/api/summary')).json;
  const inv = s.accounts.find((a) => a.category === 'investment' && a.holdings && a.holdings.length);
  assert.ok(inv, 'the first-run data has an investment account with holdings');
  const card = await expand(inv.name);
  const table = card.getByTestId('holdings-table');
  assert.equal(await table.locator('tbody tr').count(), inv.holdings.length);
  for (const hld of inv.holdings) {
    const row = table.locator(`tr[data-holding-id="${hld.id}"]`);
    assert.ok((await row.textContent()).includes(gbp(hld.current_value)));
    const tag = { live_price: 'Live', manual: 'Manual', cost_basis: 'Cost' }[hld.value_source];
    assert.equal((await row.locator('.tag').textContent()).trim(), tag);
    if (hld.current_price === null) assert.equal(await row.locator('td').nth(2).locator('.null').count(), 1);
  }
  await card.evaluate((el) => el.scrollIntoView({ block: 'start' }));
  await page.evaluate(() => window.scrollBy(0, -72));
  await screenshot(page, 'holdings');
  assert.deepEqual(page.errors, []);
});

test('with conversion on, a dollar holding shows its pound price, its listed price and the rate', async () => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Dollar Broker', category: 'investment' })).json.id;
  await call(k.app.url, 'POST', `/api/accounts/${id}/holdings`, { symbol: 'AAPL', units: 10, avg_price: 150 });
  await call(k.app.url, 'POST', '/api/settings/convert_currency', { value: 'true' });
  try {
    const s = (await call(k.app.url, 'GET', '/api/summary')).json;
    const hld = s.accounts.find((a) => a.id === id).holdings[0];
    assert.equal(hld.listing_currency, 'USD');
    assert.equal(hld.listing_price, 210);
    assert.equal(hld.fx_rate, 0.8);
    assert.equal(hld.current_price, 168);
    assert.equal(hld.current_value, 1680);

    await openDashboard();
    const card = await expand('Dollar Broker');
    const price = card.getByTestId('holdings-table').locator(`tr[data-holding-id="${hld.id}"] td`).nth(2);
    assert.ok((await price.textContent()).includes(gbp(168)));
    assert.match(await price.locator('.fx').textContent(), /210.*USD.*0\.8/);
    assert.deepEqual(page.errors, []);
  } finally {
    await call(k.app.url, 'POST', '/api/settings/convert_currency', { value: 'false' });
    await call(k.app.url, 'DELETE', `/api/accounts/${id}`);
  }
});

test('a debt shows its payoff plan', async () => {
  await openDashboard();
  const s = (await call(k.app.url, 'GET', '/api/summary')).json;
  const debt = s.accounts.find((a) => a.category === 'debt' && a.amortization);
  assert.ok(debt, 'the first-run data has a debt with a payoff plan');
  const card = await expand(debt.name);
  const panel = card.getByTestId('payoff');
  const text = await panel.textContent();
  const am = debt.amortization;
  if (am.payoff_years !== null) assert.ok(text.includes(`${am.payoff_years} years`), text);
  if (am.total_interest_paid !== null) assert.ok(text.includes(gbp(am.total_interest_paid)), text);
  assert.equal(await panel.getByTestId('debt-stalled').count(), am.stalled ? 1 : 0);
  assert.equal(await panel.getByTestId('debt-exceeds').count(), am.exceeds_window ? 1 : 0);
  // The chart has drawn into its canvas.
  await page.waitForFunction((id) => {
    const c = document.querySelector(`article.account[data-account-id="${id}"] canvas`);
    return c && window.Chart && window.Chart.getChart(c);
  }, debt.id);
  await card.evaluate((el) => el.scrollIntoView({ block: 'start' }));
  await page.evaluate(() => window.scrollBy(0, -72));
  await page.waitForTimeout(300);
  await screenshot(page, 'debt-payoff');
  assert.deepEqual(page.errors, []);
});

test('a debt that never shrinks, or outlasts the window, says so plainly', async () => {
  const cases = [
    // 20% a year on 10,000 is about 167 a month: a payment of 50 never catches up.
    { name: 'Store card', value: 10000, interest_rate: 0.2, monthly_payment: 50, id: 'debt-stalled' },
    // Just above the monthly interest: paid off, but after about 97 years.
    { name: 'Long mortgage', value: 100000, interest_rate: 0.05, monthly_payment: 420, id: 'debt-exceeds' },
  ];
  for (const c of cases) {
    const { json } = await call(k.app.url, 'POST', '/api/accounts', { name: c.name, category: 'debt', interest_rate: c.interest_rate, monthly_payment: c.monthly_payment });
    await call(k.app.url, 'POST', `/api/accounts/${json.id}/valuation`, { date: '2024-01-01', value: c.value });
  }
  await openDashboard();
  for (const c of cases) {
    const card = await expand(c.name);
    const warning = card.getByTestId(c.id);
    await warning.waitFor();
    assert.ok((await warning.textContent()).length > 40);
    // The payoff figure is a dash that says why.
    assert.equal(await card.locator('.acc-figs .null').count() >= 1, true);
  }
  const stalled = page.locator('article.account', { has: page.locator('.acc-name', { hasText: 'Store card' }) });
  await stalled.evaluate((el) => el.scrollIntoView({ block: 'start' }));
  await page.evaluate(() => window.scrollBy(0, -72));
  await page.waitForTimeout(300);
  await screenshot(page, 'debt-warning');
  assert.deepEqual(page.errors, []);
});

test('every theme draws the dashboard and passes the accessibility scan', async (t) => {
  for (const theme of ['light', 'dark', 'terminal']) {
    await t.test(theme, async () => {
      await openDashboard();
      // Chosen the way a person does, in Settings; the overview then shows it at once.
      await page.click('#nav-settings');
      await page.locator(`.theme-option[data-value="${theme}"]`).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      await page.click('#nav-overview');
      await page.getByTestId('net-worth').waitFor();
      // Open details too, so their tables and notes are scanned.
      for (const name of await page.locator('.acc-name').allTextContents()) await expand(name);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.waitForTimeout(300);
      if (theme !== 'light') await screenshot(page, `dashboard-${theme}`);
      const violations = await seriousViolations(page);
      assert.deepEqual(violations, [], JSON.stringify(violations, null, 2));
      assert.deepEqual(page.errors, []);
    });
  }
  // Later tests see the default look again.
  await call(k.app.url, 'POST', '/api/settings/theme', { value: 'light' });
});

test('the window at its minimum size keeps every figure in view', async () => {
  await openDashboard();
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForTimeout(200);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.equal(overflow, 0, 'no horizontal scrolling at 1000x700');
  await screenshot(page, 'dashboard-1000x700');
});

test('planning: salary, a contribution and a credit score, with their figures', async () => {
  page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/planning`);
  await ready(page);
  const salary = page.locator('#salary');
  await salary.getByLabel('Annual salary, before tax').fill('60000');
  await salary.getByRole('button', { name: 'Save salary' }).click();
  await page.locator('#toast.show', { hasText: 'Salary saved.' }).waitFor();

  const contributions = page.locator('#contributions');
  await contributions.getByLabel('Name', { exact: true }).fill('ISA top-up');
  await contributions.getByLabel('How often', { exact: true }).selectOption('bonus');
  await contributions.getByLabel('Amount each year').fill('1200');
  await contributions.getByRole('button', { name: 'Add contribution' }).click();
  await page.locator('#toast.show', { hasText: 'Contribution added.' }).waitFor();
  const s = (await call(k.app.url, 'GET', '/api/summary')).json;
  assert.equal(s.annual_salary, 60000);
  assert.equal((await page.getByTestId('contribution-total').textContent()).trim(), gbp(s.monthly_contribution_total));
  assert.ok((await page.getByTestId('contributions').textContent()).includes(gbp(100)), 'a yearly 1,200 is 100 a month');

  const scores = page.locator('#credit-scores');
  await scores.getByRole('textbox', { name: 'Score', exact: true }).fill('801');
  await scores.getByRole('button', { name: 'Add score' }).click();
  await page.getByTestId('credit-scores').locator('td', { hasText: '801' }).waitFor();

  for (const view of ['#/planning', '#/settings']) {
    await page.goto(`${k.app.url}/${view}`);
    await ready(page);
    await page.waitForTimeout(300);
    const violations = await seriousViolations(page);
    assert.deepEqual(violations, [], `${view}: ${JSON.stringify(violations, null, 2)}`);
  }
  assert.deepEqual(page.errors, []);
});
