// The lock screen: setting a PIN, locking, a wrong PIN's message, unlocking, and the app
// sending the user to the lock page when the service has locked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, screenshot, seriousViolations, call } from './harness.js';

const k = useKorvel();

// The theme each page shows before its modules run: with app.js refused, only the bootstrap in
// <head> can have set it.
async function firstTheme(page, path) {
  await page.goto(k.app.url + path);
  return page.evaluate(() => ({ ...document.documentElement.dataset }));
}

test('both pages take their first theme from the one bootstrap', async () => {
  const page = await openPage(k.browser);
  await page.route('**/app.js', (r) => r.abort());
  await page.goto(`${k.app.url}/`);
  const cases = [
    { stored: 'dark', scheme: 'light', want: { theme: 'dark', themeChoice: 'dark' } },
    { stored: 'terminal', scheme: 'dark', want: { theme: 'terminal', themeChoice: 'terminal' } },
    { stored: 'system', scheme: 'dark', want: { theme: 'dark', themeChoice: 'system' } },
    { stored: null, scheme: 'light', want: { theme: 'light', themeChoice: 'system' } },
    { stored: 'purple', scheme: 'dark', want: { theme: 'dark', themeChoice: 'system' } },
  ];
  for (const c of cases) {
    await page.emulateMedia({ colorScheme: c.scheme });
    await page.evaluate((v) => (v === null ? localStorage.removeItem('korvel.theme') : localStorage.setItem('korvel.theme', v)), c.stored);
    for (const path of ['/', '/lock.html']) assert.deepEqual(await firstTheme(page, path), c.want, `${c.stored} on ${path}`);
  }
  await page.evaluate(() => localStorage.removeItem('korvel.theme'));
  await page.close();
});

test('set a PIN, lock, a wrong PIN is refused, the right one unlocks', async () => {
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/settings`);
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
  assert.equal((await call(k.app.url, 'GET', '/api/lock/status')).json.has_pin, true);

  await page.locator('#security').getByRole('button', { name: 'Lock now' }).click();
  await page.waitForURL(`${k.app.url}/lock.html`);
  await ready(page);
  assert.equal((await call(k.app.url, 'GET', '/api/summary')).status, 401);
  // The PIN field brings up a numeric keypad on touch screens.
  assert.equal(await page.locator('#pin').getAttribute('inputmode'), 'numeric');
  assert.equal(await page.locator('#native-unlock').isVisible(), (await call(k.app.url, 'GET', '/api/lock/status')).json.native_auth_available);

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
  // Back on the page the lock interrupted.
  await page.waitForURL(`${k.app.url}/#/settings`);
  await ready(page);
  await page.locator('#security').waitFor();
  assert.deepEqual(page.errors, []);
});

test('an app page whose request is refused as locked goes to the lock page', async () => {
  if (!(await call(k.app.url, 'GET', '/api/lock/status')).json.has_pin) await call(k.app.url, 'POST', '/api/lock/set-pin', { pin: '2468' });
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  await call(k.app.url, 'POST', '/api/lock/lock');
  // Any data request now answers 401 "locked"; choosing a chart range makes one.
  await page.getByRole('button', { name: 'All', exact: true }).click();
  await page.waitForURL(`${k.app.url}/lock.html`);
  // A locked service sends pages to the lock screen too.
  await page.goto(`${k.app.url}/`);
  await page.waitForURL(`${k.app.url}/lock.html`);
  await ready(page);
  await page.locator('#pin').fill('2468');
  await page.keyboard.press('Enter');
  await page.waitForURL(`${k.app.url}/`);
  assert.deepEqual(page.errors, []);
});
