// The first run: the currency question, then the guided tour, each shown once and never again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call } from './harness.js';

const k = useKorvel({ tourSeen: false });

test('the first run asks for the currency, then shows a guided tour, once', async () => {
  assert.equal((await call(k.app.url, 'GET', '/api/onboarding/status')).json.show_tour, true);
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  const question = page.getByRole('dialog', { name: 'Your currency' });
  await question.getByLabel('Amounts are shown in').selectOption('EUR');
  await question.getByRole('button', { name: 'Convert prices' }).click();
  const pop = page.getByRole('dialog', { name: 'Your net worth' });
  await pop.waitFor();
  await pop.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('dialog', { name: 'How fast it grows' }).waitFor();
  await page.keyboard.press('Escape');
  await ready(page);
  assert.equal((await call(k.app.url, 'GET', '/api/onboarding/status')).json.show_tour, false);
  assert.equal((await call(k.app.url, 'GET', '/api/settings/convert_currency')).json.value, 'true');
  assert.equal((await call(k.app.url, 'GET', '/api/settings/currency')).json.value, 'EUR');

  await page.reload();
  await ready(page);
  assert.equal(await page.locator('.tour-pop').count(), 0);
  assert.equal(await page.getByRole('dialog', { name: 'Your currency' }).count(), 0);
  assert.deepEqual(page.errors, []);
});
