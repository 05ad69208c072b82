// The main pages and dialogs at a phone's, a small window's and a desktop's width: nothing
// scrolls sideways, no text lies on other text, axe finds nothing serious in any theme, and
// hiding amounts leaves no digit of an amount in the page or its charts. Screenshots of each
// width go to build/screenshots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, screenshot, seriousViolations, call } from './harness.js';

const k = useKorvel();
const WIDTHS = [360, 1000, 1360];
// Widths between and beyond those, checked for sideways scrolling only.
const MORE_WIDTHS = [480, 720, 1920, 2560];
const THEMES = ['light', 'dark', 'terminal'];

// Pairs of text boxes that overlap, each box cut to what its scrolling or clipping ancestors
// let show; text inside `scope` only (a dialog covers the page behind it).
function overlappingText(scope) {
  const root = scope ? document.querySelector(scope) : document.body;
  const boxes = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    const el = node.parentElement;
    if (el.closest('.sr-only, [hidden], .visually-hidden-file, .skip-link, #toast, option')) continue;
    if (!el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true, contentVisibilityAuto: true })) continue;
    if (el.closest('details:not([open]) > :not(summary)')) continue;
    // Scrolled content passes under the sticky header by design.
    if (window.scrollY > 0 && el.closest('.topbar')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };
      for (let a = el; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
          const c = a.getBoundingClientRect();
          box = { l: Math.max(box.l, c.left), t: Math.max(box.t, c.top), r: Math.min(box.r, c.right), b: Math.min(box.b, c.bottom) };
        }
      }
      if (box.r - box.l > 1 && box.b - box.t > 1) boxes.push({ box, el, text: node.textContent.trim().slice(0, 30) });
    }
  }
  const found = [];
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i].box;
      const b = boxes[j].box;
      const w = Math.min(a.r, b.r) - Math.max(a.l, b.l);
      const hgt = Math.min(a.b, b.b) - Math.max(a.t, b.t);
      if (w > 2 && hgt > 4 && boxes[i].el !== boxes[j].el) found.push(`"${boxes[i].text}" / "${boxes[j].text}"`);
    }
  }
  return found.slice(0, 8);
}

// Names given to more than one control: each should say which account or holding it acts on.
function sharedNames(scope) {
  const root = scope ? document.querySelector(scope) : document;
  const count = new Map();
  for (const el of root.querySelectorAll('button, a[href], input:not([type=radio]), select, textarea')) {
    if (!el.checkVisibility() || el.closest('[inert]')) continue;
    const labelled = el.getAttribute('aria-labelledby');
    const raw = el.getAttribute('aria-label') || (labelled && document.getElementById(labelled)?.textContent) || (el.labels && el.labels[0]?.textContent) || el.textContent;
    const name = (raw || '').replace(/\s+/g, ' ').trim();
    if (name) count.set(name, (count.get(name) || 0) + 1);
  }
  return [...count].filter(([, n]) => n > 1).map(([name, n]) => `${name} (${n} times)`);
}

// Every check but the screenshot, in one place, for the page as it is now.
async function check(page, label, { scope } = {}) {
  const wide = await scrollsSideways(page);
  assert.ok(wide <= 0, `${label}: the page scrolls ${wide} px sideways`);
  assert.deepEqual(await page.evaluate(overlappingText, scope || null), [], `${label}: text on text`);
  assert.deepEqual(await page.evaluate(sharedNames, scope || null), [], `${label}: controls of the same name`);
  assert.equal(await page.locator('h1').count(), 1, `${label}: one level-one heading`);
  for (const theme of THEMES) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    assert.deepEqual(await seriousViolations(page), [], `${label} in ${theme}`);
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
}

// Digits of amounts: a currency sign next to a digit, in the page's text or in a chart's
// axis labels and tooltips as Chart.js would write them.
async function amountDigits(page) {
  return page.evaluate(() => {
    const money = /[£$€][\u00a0 ]?\d|\d[\u00a0 ]?[£$€]/;
    const found = [];
    const text = document.body.innerText;
    for (const line of text.split('\n')) if (money.test(line)) found.push(line.slice(0, 60));
    // eslint-disable-next-line no-undef
    for (const chart of Object.values(window.Chart?.instances || {})) {
      for (const scale of Object.values(chart.scales)) for (const t of scale.ticks) if (money.test(String(t.label))) found.push(`axis: ${t.label}`);
      const cb = chart.options.plugins?.tooltip?.callbacks?.label;
      const ds = chart.data.datasets[0];
      if (cb && ds && ds.data.length) {
        const raw = ds.data[0];
        const y = typeof raw === 'number' ? raw : raw?.y;
        const line = cb.call(chart.tooltip, { dataset: ds, parsed: typeof raw === 'number' ? raw : { x: 0, y }, label: 'x', raw, chart });
        if (money.test(String(line))) found.push(`tooltip: ${line}`);
      }
    }
    return found;
  });
}

async function scrollsSideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
}

// Opens every account card and waits for their activity.
async function openEveryCard(page) {
  const closed = page.locator('article.account:not(.open) .acc-toggle');
  while ((await closed.count()) > 0) await closed.first().click();
  await page.locator('.activity-box .help', { hasText: 'Loading activity' }).waitFor({ state: 'detached' });
}

// The dialogs not covered elsewhere, each opened from the overview: how to open it.
const DIALOGS = [
  ['add account', (page) => page.locator('#tour-add').click()],
  ['add holding', (page) => page.getByRole('button', { name: 'Add holding, Demo Stocks ISA' }).click()],
  ['add valuation', (page) => page.getByRole('button', { name: 'Add valuation, Demo Everyday Account' }).click()],
  ['debt terms', (page) => page.getByRole('button', { name: 'Edit terms, Demo Credit Card' }).click()],
  ['remove samples', (page) => page.getByRole('button', { name: 'Remove sample accounts' }).click()],
  ['lock without a PIN', async (page) => {
    if (!(await page.locator('#lock-btn').isVisible())) await page.locator('#menu-btn').click();
    await page.locator('#lock-btn').click();
  }],
];

async function openInvestment(page) {
  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: 'Demo Stocks ISA' }) });
  if (!(await card.evaluate((el) => el.classList.contains('open')))) await card.locator('.acc-toggle').click();
  await card.getByTestId('holdings-table').waitFor();
  return card;
}

test('the main pages and dialogs at 360, 1000 and 1360 px', async () => {
  const page = await openPage(k.browser);
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${k.app.url}/`);
    await ready(page);
    await check(page, `overview at ${width}`);
    await screenshot(page, `overview-${width}`);

    const card = await openInvestment(page);
    // Every card open at once: their buttons must still tell apart.
    await openEveryCard(page);
    await card.scrollIntoViewIfNeeded();
    await check(page, `every account open at ${width}`);
    await page.evaluate(() => document.querySelector('article.account.open').scrollIntoView());
    await screenshot(page, `investment-${width}`);

    await card.getByRole('button', { name: /^Import CSV/ }).click();
    const dialog = page.locator('dialog[open]');
    // With a preview shown: the file's rows and one row of buttons.
    const csv = 'Ticker,Name,Quantity,Average Price\nVWRL.L,Vanguard FTSE All-World,10,95.20\n';
    await dialog.getByLabel('CSV file').setInputFiles({ name: 'holdings.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await dialog.getByRole('button', { name: 'Preview' }).click();
    await dialog.getByTestId('preview-count').waitFor();
    assert.equal(await dialog.locator('.modal-actions:visible').count(), 1, `one row of buttons at ${width}`);
    await check(page, `CSV dialog at ${width}`, { scope: 'dialog[open]' });
    await screenshot(page, `csv-dialog-${width}`);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    for (const [name, open] of DIALOGS) {
      await open(page);
      await page.locator('dialog[open]').waitFor();
      await check(page, `${name} dialog at ${width}`, { scope: 'dialog[open]' });
      await page.keyboard.press('Escape');
      await page.locator('dialog[open]').waitFor({ state: 'detached' });
    }

    for (const [hash, name] of [['#/planning', 'planning'], ['#/settings', 'settings']]) {
      await page.goto(`${k.app.url}/${hash}`);
      await ready(page);
      await check(page, `${name} at ${width}`);
      await screenshot(page, `${name}-${width}`);
    }
  }
  for (const width of MORE_WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${k.app.url}/`);
    await ready(page);
    await openEveryCard(page);
    assert.ok((await scrollsSideways(page)) <= 0, `overview at ${width} scrolls sideways`);
    for (const hash of ['#/planning', '#/settings']) {
      await page.goto(`${k.app.url}/${hash}`);
      await ready(page);
      assert.ok((await scrollsSideways(page)) <= 0, `${hash} at ${width} scrolls sideways`);
    }
  }
  // The lock page, locked for real (unlocked, it sends the user back to the app).
  await call(k.app.url, 'POST', '/api/lock/set-pin', { pin: '2468' });
  await call(k.app.url, 'POST', '/api/lock/lock');
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${k.app.url}/lock.html`);
    await ready(page);
    await check(page, `lock page at ${width}`);
    await screenshot(page, `lock-${width}`);
  }
  for (const width of MORE_WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    assert.ok((await scrollsSideways(page)) <= 0, `lock page at ${width} scrolls sideways`);
  }
  await call(k.app.url, 'POST', '/api/lock/unlock-pin', { pin: '2468' });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('hidden amounts leave no digit of an amount in the page or its charts', async () => {
  const page = await openPage(k.browser);
  await page.setViewportSize({ width: 1360, height: 900 });
  await page.goto(`${k.app.url}/`);
  await ready(page);
  assert.notDeepEqual(await amountDigits(page), [], 'amounts are shown before hiding');
  await page.getByRole('button', { name: 'Hide amounts' }).click();
  await openInvestment(page);
  assert.deepEqual(await amountDigits(page), []);
  for (const hash of ['#/planning', '#/settings']) {
    await page.goto(`${k.app.url}/${hash}`);
    await ready(page);
    assert.deepEqual(await amountDigits(page), [], hash);
  }
  // Kept across a reload, in the terminal theme too.
  await page.goto(`${k.app.url}/`);
  await ready(page);
  await page.evaluate(() => (document.documentElement.dataset.theme = 'terminal'));
  assert.deepEqual(await amountDigits(page), []);
  await screenshot(page, 'privacy-terminal-1360');
  await page.getByRole('button', { name: 'Show amounts' }).click();
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Namesakes: two accounts of one name (of one kind and of two), the same symbol twice in an
// account and in two accounts, two valuations on one day. Every control still names its own.
test('controls tell namesakes apart', async () => {
  const post = async (path, body) => (await call(k.app.url, 'POST', path, body)).json;
  const accounts = (await call(k.app.url, 'GET', '/api/accounts')).json;
  const isa = accounts.find((a) => a.name === 'Demo Stocks ISA');
  const bank = accounts.find((a) => a.name === 'Demo Everyday Account');
  const added = [
    (await post('/api/accounts', { name: 'Demo Stocks ISA', category: 'investment' })).id,
    (await post('/api/accounts', { name: 'Demo Stocks ISA', category: 'investment' })).id,
    (await post('/api/accounts', { name: 'Demo Everyday Account', category: 'other' })).id,
  ];
  await post(`/api/accounts/${added[0]}/holdings`, { symbol: 'AAPL', avg_price: 100, units: 1 });
  await post(`/api/accounts/${added[1]}/holdings`, { symbol: 'AAPL', avg_price: 100, units: 1 });
  await post(`/api/accounts/${isa.id}/holdings`, { symbol: 'AAPL', avg_price: 90, units: 2 });
  const today = new Date().toISOString().slice(0, 10);
  await post(`/api/accounts/${bank.id}/valuation`, { date: today, value: 8300 });
  try {
    const page = await openPage(k.browser);
    for (const width of [360, 1360]) {
      await page.setViewportSize({ width, height: 900 });
      await page.goto(`${k.app.url}/`);
      await ready(page);
      await openEveryCard(page);
      assert.deepEqual(await page.evaluate(sharedNames, null), [], `at ${width}`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    for (const id of added) await call(k.app.url, 'DELETE', `/api/accounts/${id}`);
    const summary = (await call(k.app.url, 'GET', '/api/summary')).json;
    const extra = summary.accounts.find((a) => a.id === isa.id).holdings.filter((x) => x.avg_price === 90);
    for (const x of extra) await call(k.app.url, 'DELETE', `/api/holdings/${x.id}`);
    const hist = (await call(k.app.url, 'GET', `/api/accounts/${bank.id}/history`)).json;
    const mine = hist.valuations.filter((v) => v.value === 8300);
    for (const v of mine) await call(k.app.url, 'DELETE', `/api/accounts/${bank.id}/valuations/${v.id}`);
  }
});
