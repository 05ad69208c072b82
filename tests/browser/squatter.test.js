// Another user squats [::1] on Korvel's port and serves a page to whoever opens
// http://localhost:P/. Once the page has loaded, the squatter lets [::1] go, so the page's
// same-origin requests fall back to 127.0.0.1:P: a connection of the owner's own browser, which
// the owner check lets through. Korvel refuses the localhost name, so the page reads nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { useKorvel, openPage } from './harness.js';

const k = useKorvel();

const PAGE = `<!doctype html><title>squatter</title><script>
  window.steal = async () => {
    try {
      const r = await fetch('/api/export', { cache: 'no-store' });
      return { status: r.status, text: await r.text() };
    } catch (e) {
      return { error: String(e) };
    }
  };
</script>`;

test("a page served on [::1] at Korvel's port reads nothing once it lets the address go", async () => {
  const port = Number(new URL(k.app.url).port);
  const squatter = http.createServer((req, res) => {
    res.setHeader('Connection', 'close');
    res.setHeader('Content-Type', 'text/html');
    res.end(PAGE);
  });
  await new Promise((resolve, reject) => {
    squatter.once('error', reject);
    squatter.listen(port, '::1', resolve);
  });
  const page = await openPage(k.browser);
  try {
    await page.goto(`http://localhost:${port}/`);
    assert.equal(await page.title(), 'squatter', "the browser did not open the squatter's page");
  } finally {
    squatter.closeAllConnections();
    await new Promise((resolve) => squatter.close(resolve));
  }
  const got = await page.evaluate(() => window.steal());
  // The request reached Korvel over 127.0.0.1 and was turned away by its name.
  assert.equal(got.status, 403, JSON.stringify(got).slice(0, 300));
  assert.ok(!got.text.includes('"accounts"'), 'the answer held the accounts');
  await page.close();
});
