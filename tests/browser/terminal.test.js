// The terminal variant: the server marks the lock page and the front end styles it, and the
// application starts in the terminal theme.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, startKorvel, openPage, ready, screenshot, seriousViolations, call } from './harness.js';

const k = useKorvel({ variant: 'terminal' });

test('the terminal variant themes the lock page', async () => {
  await call(k.app.url, 'POST', '/api/lock/set-pin', { pin: '2468' });
  const lock = await call(k.app.url, 'POST', '/api/lock/lock');
  assert.equal(lock.status, 200);
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/lock.html`);
  await ready(page);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'terminal');
  const style = await page.evaluate(() => {
    const b = getComputedStyle(document.body);
    const card = getComputedStyle(document.querySelector('.lock-card'));
    return { bg: b.backgroundColor, font: b.fontFamily, fg: card.color };
  });
  assert.equal(style.bg, 'rgb(5, 8, 5)');
  await page.locator('#pin').fill('0000');
  await page.keyboard.press('Enter');
  await page.locator('#lock-message', { hasText: 'Incorrect PIN.' }).waitFor();
  assert.match(style.font, /^"?JetBrains Mono/);
  // The self-hosted mono font is what draws it, not a fallback.
  assert.equal(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check('16px "JetBrains Mono"'))), true);
  await screenshot(page, 'lock-terminal');
  const violations = await seriousViolations(page);
  assert.deepEqual(violations, [], JSON.stringify(violations, null, 2));
  assert.deepEqual(page.errors, []);
});

test('the server\u2019s terminal mark outlasts a theme chosen in this browser and the system\u2019s', async () => {
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/lock.html`);
  await page.evaluate(() => localStorage.setItem('korvel.theme', 'dark'));
  await page.reload();
  await ready(page);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'terminal');
  await page.evaluate(() => localStorage.removeItem('korvel.theme'));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the application starts in the terminal theme', async () => {
  // The first instance is locked by now; a second one on fresh data starts unlocked.
  const second = await startKorvel({ variant: 'terminal' });
  try {
    await call(second.url, 'POST', '/api/onboarding/tour-seen');
    const page = await openPage(k.browser);
    await page.goto(`${second.url}/`);
    await ready(page);
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'terminal');
    // It says which program it is, in the window's title and in the header.
    await page.waitForFunction(() => document.title === 'Overview \u00b7 Korvel Terminal');
    assert.equal((await page.locator('.brand').textContent()).trim(), 'Korvel Terminal');
    assert.deepEqual(page.errors, []);
  } finally {
    await second.stop();
  }
});
