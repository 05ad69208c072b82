// Sample data is what the service says it is: a first-run account renamed by hand stays marked
// and is removed with the others, while the user's own "Demo ..." account and contribution are
// neither marked nor removed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { useKorvel, openPage, ready, call, screenshot } from './harness.js';

const k = useKorvel();

// The store changed behind the service's back, as a user's own tool could. The service's connections come and go, so a short wait covers any lock.
function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(k.app.dataDir, 'finance.db'), statement]);
}

test('the sample marks follow the service, not the names', async () => {
  const before = (await call(k.app.url, 'GET', '/api/sample-data')).json;
  assert.equal(before.account_ids.length, 5);
  const home = (await call(k.app.url, 'GET', '/api/accounts')).json.find((a) => a.name === 'Demo Home');
  sql(`UPDATE accounts SET name = 'Our flat' WHERE id = ${home.id}`);
  sql(`UPDATE contributions SET name = 'Workplace pension' WHERE id = ${before.contribution_ids[0]}`);
  const mine = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Demo Savings', category: 'bank' })).json.id;
  await call(k.app.url, 'POST', '/api/contributions', { name: 'Demo ISA top-up', type: 'monthly', amount: 50 });

  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const badge = (id) => page.locator(`article.account[data-account-id="${id}"] .badge.sample`);
  assert.equal(await badge(home.id).count(), 1, 'the renamed sample keeps its mark');
  assert.equal(await badge(mine).count(), 0, 'the user\u2019s own account has none');
  assert.equal(await page.locator('article.account .badge.sample').count(), 5);
  await page.getByText('The 5 accounts marked').waitFor();

  await page.goto(`${k.app.url}/#/planning`);
  await ready(page);
  const row = (name) => page.getByTestId('contributions').locator('tbody tr', { hasText: name });
  assert.equal(await row('Workplace pension').locator('.badge.sample').count(), 1);
  assert.equal(await row('Demo ISA top-up').locator('.badge.sample').count(), 0);

  // Removing the samples takes the renamed one and leaves the user's account.
  await page.goto(`${k.app.url}/`);
  await ready(page);
  await page.getByRole('button', { name: 'Remove sample accounts' }).click();
  const confirm = page.locator('dialog[open]');
  const message = await confirm.textContent();
  assert.ok(message.includes('Our flat'), message);
  assert.ok(!message.includes('Demo Savings'), message);
  await confirm.getByRole('button', { name: 'Remove samples' }).click();
  await page.locator('#toast.show', { hasText: 'Sample data removed.' }).waitFor();
  await page.locator('.banner').waitFor({ state: 'detached' });
  assert.deepEqual(await page.locator('.acc-name').allTextContents(), ['Demo Savings']);
  assert.deepEqual((await call(k.app.url, 'GET', '/api/sample-data')).json.account_ids, []);
  // The seeded history, score and rule went too: the page compares nothing against them.
  const history = (await call(k.app.url, 'GET', '/api/history')).json;
  assert.ok(history.every((p) => p.total_value === 0), JSON.stringify(history));
  assert.ok(!(await page.locator('main').textContent()).includes('100.0'), 'no fall of 100 % from the samples');
  await screenshot(page, 'samples-removed');
  await page.goto(`${k.app.url}/#/planning`);
  await ready(page);
  assert.equal(await row('Workplace pension').count(), 0);
  assert.equal(await row('Demo ISA top-up').count(), 1);
  assert.deepEqual((await call(k.app.url, 'GET', '/api/credit-scores')).json, []);
  assert.deepEqual(page.errors, []);
});
