// The guided tour on first run: shown once, step by step, and never again once seen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call } from './harness.js';

const k = useKorvel({ tourSeen: false });

test('the first run shows a guided tour once', async () => {
  assert.equal((await call(k.app.url, 'GET', '/api/onboarding/status')).json.show_tour, true);
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  const pop = page.getByRole('dialog', { name: 'Your net worth' });
  await pop.waitFor();
  await pop.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('dialog', { name: 'How fast it grows' }).waitFor();
  await page.keyboard.press('Escape');
  await ready(page);
  assert.equal((await call(k.app.url, 'GET', '/api/onboarding/status')).json.show_tour, false);

  await page.reload();
  await ready(page);
  assert.equal(await page.locator('.tour-pop').count(), 0);
  assert.deepEqual(page.errors, []);
});
