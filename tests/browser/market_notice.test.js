// The notice about prices that could not be had: it says why and which holdings fell back to
// their cost, its Retry asks the service again, and once the service answers the notice goes
// and the holdings show live prices.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startKorvel, launchBrowser, openPage, ready, call, screenshot } from './harness.js';
import { startMarketStub } from './market_stub.js';

let browser;
after(async () => {
  await browser?.close();
});

// The holdings of the sample data, and the value source of each in a summary.
const SYMBOLS = ['AAPL', 'MSFT'];
function sources(summary) {
  return summary.accounts.flatMap((a) => a.holdings || []).filter((hld) => SYMBOLS.includes(hld.symbol)).map((hld) => hld.value_source);
}

const cases = [
  { name: 'rate-limited (429)', fail: (stub) => stub.refuse(429), mend: (stub) => stub.refuse(null), why: /the price service asked us to slow down \(AAPL, MSFT\b[^)]*\)/ },
  { name: 'offline (connection refused)', fail: (stub) => stub.offline(), mend: (stub) => stub.online(), why: /no connection \(AAPL, MSFT\b[^)]*\)/ },
];

for (const c of cases) {
  test(`prices ${c.name}: the notice says why, Retry asks again, live prices come back`, async () => {
    const stub = await startMarketStub();
    const app = await startKorvel({ marketUrl: stub.url, hpiUrl: stub.url });
    try {
      await call(app.url, 'POST', '/api/onboarding/tour-seen');
      browser ??= await launchBrowser();
      await c.fail(stub);

      const page = await openPage(browser);
      await page.goto(`${app.url}/`);
      await ready(page);
      const notice = page.getByTestId('market-notice');
      await notice.waitFor({ state: 'visible' });
      const text = await notice.textContent();
      assert.match(text, /Some prices could not be fetched/);
      assert.match(text, c.why);
      assert.match(text, /2 holdings are shown at cost \(AAPL, MSFT\)\./);
      // The pension is not rolled forward by its benchmark, and says so.
      assert.match(text, /Demo Workplace Pension \(\^GSPC\) is shown at its last valuation, not moved with its benchmark\./);
      assert.equal(await page.getByTestId('prices-as-of').textContent(), 'No live prices yet Refresh');
      const before = (await call(app.url, 'GET', '/api/market/status')).json;
      assert.deepEqual(before.at_cost.map((x) => x.symbol), SYMBOLS);
      await screenshot(page, `market-notice-${c.name.split(' ')[0]}`);

      // The service is back, but failures are kept for a while: only Retry asks again now.
      await c.mend(stub);
      const retried = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/market/retry'));
      const reloaded = page.waitForResponse((r) => r.url().endsWith('/api/summary'));
      await page.getByTestId('market-retry').click();
      await retried;
      await reloaded;
      await ready(page);
      await page.getByTestId('market-notice').waitFor({ state: 'hidden' });

      const summary = (await call(app.url, 'GET', '/api/summary')).json;
      assert.deepEqual(sources(summary), ['live_price', 'live_price']);
      const status = (await call(app.url, 'GET', '/api/market/status')).json;
      assert.deepEqual(status, { offline: [], rate_limited: [], unknown_symbol: [], pending: [], at_cost: [], at_last_valuation: [] });
      // The prices' own time, which the page's clock shows in the display locale's form.
      assert.match(summary.prices_as_of, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/);
      assert.match(await page.getByTestId('prices-as-of').textContent(), /^Prices as of \d{2}:\d{2} Refresh$/);
      const tags = await page.locator('tr[data-holding-id] .tag').allTextContents();
      assert.ok(tags.every((t) => t.trim() !== 'Cost'), `tags: ${tags}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      await app.stop();
      await stub.close();
    }
  });
}
