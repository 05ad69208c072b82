// The guided tour on first run: shown once, step by step, and never again once seen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startKorvel, launchBrowser, openPage, ready, call, skipUnlessRoutes } from './harness.js';

let app;
let browser;

before(async () => {
  app = await startKorvel();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test('the first run shows a guided tour once', async (t) => {
  if (await skipUnlessRoutes(t, app.url, ['GET /api/summary', 'GET /api/onboarding/status'])) return;
  assert.equal((await call(app.url, 'GET', '/api/onboarding/status')).json.show_tour, true);
  const page = await openPage(browser);
  await page.goto(`${app.url}/`);
  const pop = page.getByRole('dialog', { name: 'Your net worth' });
  await pop.waitFor();
  await pop.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('dialog', { name: 'How fast it grows' }).waitFor();
  await page.keyboard.press('Escape');
  await ready(page);
  assert.equal((await call(app.url, 'GET', '/api/onboarding/status')).json.show_tour, false);

  await page.reload();
  await ready(page);
  assert.equal(await page.locator('.tour-pop').count(), 0);
  assert.deepEqual(page.errors, []);
});
