// The lock screen: setting a PIN, locking, a wrong PIN's message, unlocking, and the app
// sending the user to the lock page when the service has locked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startKorvel, launchBrowser, openPage, ready, screenshot, seriousViolations, call, skipUnlessRoutes } from './harness.js';

const NEEDS = ['GET /api/summary', 'GET /api/lock/status', 'POST /api/lock/set-pin', 'POST /api/lock/unlock-pin'];
let app;
let browser;

before(async () => {
  app = await startKorvel();
  browser = await launchBrowser();
  await call(app.url, 'POST', '/api/onboarding/tour-seen');
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test('set a PIN, lock, a wrong PIN is refused, the right one unlocks', async (t) => {
  if (await skipUnlessRoutes(t, app.url, NEEDS)) return;
  const page = await openPage(browser);
  await page.goto(`${app.url}/#/settings`);
  await ready(page);

  const security = page.locator('#security');
  await security.getByLabel('New PIN').fill('12');
  await security.getByLabel('Repeat the PIN').fill('12');
  await security.getByRole('button', { name: 'Set PIN' }).click();
  // Too short: the service's message lands on the field.
  const short = security.locator('.field-error:not([hidden])');
  await short.waitFor();
  assert.equal((await short.textContent()).trim(), 'Use at least 4 digits.');

  await security.getByLabel('New PIN').fill('2468');
  await security.getByLabel('Repeat the PIN').fill('2468');
  await security.getByRole('button', { name: 'Set PIN' }).click();
  await page.locator('#toast.show', { hasText: 'PIN set.' }).waitFor();
  assert.equal((await call(app.url, 'GET', '/api/lock/status')).json.has_pin, true);

  await page.locator('#security').getByRole('button', { name: 'Lock now' }).click();
  await page.waitForURL(`${app.url}/lock.html`);
  await ready(page);
  assert.equal((await call(app.url, 'GET', '/api/summary')).status, 401);
  // The PIN field brings up a numeric keypad on touch screens.
  assert.equal(await page.locator('#pin').getAttribute('inputmode'), 'numeric');
  assert.equal(await page.locator('#native-unlock').isVisible(), (await call(app.url, 'GET', '/api/lock/status')).json.native_auth_available);

  await page.locator('#pin').fill('1111');
  await page.keyboard.press('Enter');
  const message = page.locator('#lock-message');
  await message.filter({ hasText: 'Incorrect PIN.' }).waitFor();
  assert.equal(await page.locator('#pin').getAttribute('aria-invalid'), 'true');
  await screenshot(page, 'lock');
  const violations = await seriousViolations(page);
  assert.deepEqual(violations, [], JSON.stringify(violations, null, 2));

  await page.locator('#pin').fill('2468');
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.waitForURL(`${app.url}/`);
  await ready(page);
  await page.getByTestId('net-worth').waitFor();
  assert.deepEqual(page.errors, []);
});

test('an app page whose request is refused as locked goes to the lock page', async (t) => {
  if (await skipUnlessRoutes(t, app.url, [...NEEDS, 'GET /api/history'])) return;
  if (!(await call(app.url, 'GET', '/api/lock/status')).json.has_pin) await call(app.url, 'POST', '/api/lock/set-pin', { pin: '2468' });
  const page = await openPage(browser);
  await page.goto(`${app.url}/`);
  await ready(page);
  await call(app.url, 'POST', '/api/lock/lock');
  // Any data request now answers 401 "locked"; choosing a chart range makes one.
  await page.getByRole('button', { name: 'All', exact: true }).click();
  await page.waitForURL(`${app.url}/lock.html`);
  // A locked service sends pages to the lock screen too.
  await page.goto(`${app.url}/`);
  await page.waitForURL(`${app.url}/lock.html`);
  await ready(page);
  await page.locator('#pin').fill('2468');
  await page.keyboard.press('Enter');
  await page.waitForURL(`${app.url}/`);
  assert.deepEqual(page.errors, []);
});
