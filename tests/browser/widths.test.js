// The main pages and dialogs at a phone's, a small window's and a desktop's width: nothing
// scrolls sideways, no text lies on other text, axe finds nothing serious in any theme, and
// hiding amounts leaves no digit of an amount in the page or its charts. Screenshots of each
// width go to build/screenshots/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, screenshot, seriousViolations, call } from './harness.js';

// Opened a second time, as on a later day: the daily backup then taken gives Settings one to
// restore.
const k = useKorvel({ reopened: true });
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

// What the eye checks, for the page as it is now: nothing scrolls sideways, no text lies on
// other text, no two controls share a name, one level-one heading.
async function checkLayout(page, label, scope) {
  const wide = await scrollsSideways(page);
  assert.ok(wide <= 0, `${label}: the page scrolls ${wide} px sideways`);
  assert.deepEqual(await page.evaluate(overlappingText, scope || null), [], `${label}: text on text`);
  assert.deepEqual(await page.evaluate(sharedNames, scope || null), [], `${label}: controls of the same name`);
  assert.equal(await page.locator('h1').count(), 1, `${label}: one level-one heading`);
}

// Every check but the screenshot, in one place: the layout, then axe in each theme.
async function check(page, label, { scope } = {}) {
  await checkLayout(page, label, scope);
  for (const theme of THEMES) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    assert.deepEqual(await seriousViolations(page, scope), [], `${label} in ${theme}`);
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

const click = (name) => (page) => page.getByRole('button', { name }).first().click();
// A button of the first row that `rows` finds; under 720 px the row is stacked and shows its
// buttons once opened.
const rowButton = (rows, action) => async (page) => {
  const row = rows(page).first();
  const more = row.locator('.row-more');
  if ((await more.isVisible()) && (await more.getAttribute('aria-expanded')) !== 'true') await more.click();
  await row.locator(`button[aria-label^="${action} "]`).click();
};
const holdings = (page) => page.locator('article.account[aria-label="Demo Stocks ISA"] [data-testid=holdings-table] tbody tr');
const entries = (kind) => (page) => page.locator('article.account[aria-label="Demo Everyday Account"] table.activity tbody tr').filter({ hasText: kind });
// A small export, as Settings' import is given one: it is checked and asked about, never sent.
const EXPORT = JSON.stringify({ accounts: [{ id: 1, name: 'Moved ISA', category: 'investment' }], valuations: [] });

// Every dialog, by the page it opens from (the overview with every account open): how to open
// it, and where it is drawn when it is not a modal dialog. Each is closed again with Escape.
const DIALOGS = [
  ['#/', 'add account', (page) => page.locator('#tour-add').click()],
  ['#/', 'add account, refused', async (page) => {
    await page.locator('#tour-add').click();
    await page.locator('dialog[open]').getByRole('button', { name: 'Add account' }).click();
    await page.locator('dialog[open] .field-error:not([hidden])').waitFor();
  }],
  ['#/', 'add holding', click('Add holding, Demo Stocks ISA')],
  ['#/', 'edit holding', rowButton(holdings, 'Edit')],
  ['#/', 'delete holding', rowButton(holdings, 'Delete')],
  ['#/', 'CSV import, no file yet', click('Import CSV, Demo Stocks ISA')],
  ['#/', 'add valuation', click('Add valuation, Demo Everyday Account')],
  ['#/', 'edit valuation', rowButton(entries('Valuation'), 'Edit')],
  ['#/', 'delete valuation', rowButton(entries('Valuation'), 'Delete')],
  ['#/', 'add cash flow', click('Add cash flow, Demo Everyday Account')],
  ['#/', 'edit cash flow', rowButton(entries('Paid in'), 'Edit')],
  ['#/', 'delete cash flow', rowButton(entries('Paid in'), 'Delete')],
  ['#/', 'update debt balance', click('Update balance, Demo Credit Card')],
  ['#/', 'debt terms', click('Edit terms, Demo Credit Card')],
  ['#/', 'rename account', click('Rename, Demo Everyday Account')],
  ['#/', 'delete account', click('Delete account, Demo Everyday Account')],
  ['#/', 'remove samples', click('Remove sample accounts')],
  ['#/', 'lock without a PIN', async (page) => {
    if (!(await page.locator('#lock-btn').isVisible())) await page.locator('#menu-btn').click();
    await page.locator('#lock-btn').click();
  }],
  // The first run's question and tour, asked for again: no answer has been stored here.
  ['#/', 'currency question', (page) => page.evaluate(() => void import('/js/first_run.js').then((m) => m.askCurrencyOnce()))],
  ['#/', 'guided tour', (page) => page.evaluate(() => void import('/js/tour.js').then((m) => m.startTour())), '.tour-pop'],
  ['#/planning', 'edit contribution', rowButton((page) => page.getByTestId('contributions').locator('tbody tr'), 'Edit')],
  ['#/planning', 'delete contribution', rowButton((page) => page.getByTestId('contributions').locator('tbody tr'), 'Delete')],
  ['#/planning', 'delete credit score', rowButton((page) => page.getByTestId('credit-scores').locator('tbody tr'), 'Delete')],
  ['#/settings', 'import a file', (page) => page.getByLabel('Export file to import').setInputFiles({ name: 'korvel-export.json', mimeType: 'application/json', buffer: Buffer.from(EXPORT) })],
  ['#/settings', 'delete all data', click('Delete all data\u2026')],
  ['#/settings', 'restore a backup', click(/^Restore the backup of /)],
  ['#/settings', 'remove the PIN', click('Remove PIN'), 'dialog[open]', { pin: true }],
];

// Opens each dialog of `view` in turn, checks it and closes it; once a theme, since changing
// the theme under a long page costs more than opening a dialog again.
async function checkDialogs(page, view, width, { pin = false } = {}) {
  const mine = DIALOGS.filter(([from, , , , needs = {}]) => from === view && Boolean(needs.pin) === pin);
  for (const theme of THEMES) {
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    for (const [, name, open, scope = 'dialog[open]'] of mine) {
      await open(page);
      await page.locator(scope).waitFor();
      if (theme === THEMES[0]) await checkLayout(page, `${name} dialog at ${width}`, scope);
      assert.deepEqual(await seriousViolations(page, scope), [], `${name} dialog at ${width} in ${theme}`);
      await page.keyboard.press('Escape');
      await page.locator(scope).waitFor({ state: 'detached' });
    }
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
}

async function openInvestment(page) {
  const card = page.locator('article.account', { has: page.locator('.acc-name', { hasText: 'Demo Stocks ISA' }) });
  if (!(await card.evaluate((el) => el.classList.contains('open')))) await card.locator('.acc-toggle').click();
  await card.getByTestId('holdings-table').waitFor();
  return card;
}

// The CSV dialog's later steps: a preview in one row of buttons, the column picker, and what
// an import added. The imported holding is removed again afterwards.
async function checkCsvSteps(page, card, width) {
  await card.getByRole('button', { name: /^Import CSV/ }).click();
  const dialog = page.locator('dialog[open]');
  const csv = 'Ticker,Name,Quantity,Average Price\nVWRL.L,Vanguard FTSE All-World,10,95.20\n';
  await dialog.getByLabel('CSV file').setInputFiles({ name: 'holdings.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await dialog.getByRole('button', { name: 'Preview' }).click();
  await dialog.getByTestId('preview-count').waitFor();
  assert.equal(await dialog.locator('.modal-actions:visible').count(), 1, `one row of buttons at ${width}`);
  await check(page, `CSV dialog at ${width}`, { scope: 'dialog[open]' });
  await screenshot(page, `csv-dialog-${width}`);
  await dialog.getByRole('button', { name: 'Choose columns' }).click();
  await dialog.getByTestId('column-picker').waitFor();
  await check(page, `CSV column picker at ${width}`, { scope: 'dialog[open]' });
  await dialog.getByTestId('import-confirm').click();
  await dialog.getByTestId('import-count').waitFor();
  await check(page, `CSV import done at ${width}`, { scope: 'dialog[open]' });
  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'detached' });
  const isa = (await call(k.app.url, 'GET', '/api/summary')).json.accounts.find((a) => a.name === 'Demo Stocks ISA');
  for (const x of isa.holdings.filter((h) => h.symbol === 'VWRL.L')) await call(k.app.url, 'DELETE', `/api/holdings/${x.id}`);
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
    await checkDialogs(page, '#/', width);
    await checkCsvSteps(page, card, width);

    for (const [hash, name] of [['#/planning', 'planning'], ['#/settings', 'settings']]) {
      await page.goto(`${k.app.url}/${hash}`);
      await ready(page);
      await check(page, `${name} at ${width}`);
      await screenshot(page, `${name}-${width}`);
      await checkDialogs(page, hash, width);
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
  // The lock page, locked for real (unlocked, it sends the user back to the app), and with a
  // wrong PIN's message once.
  await call(k.app.url, 'POST', '/api/lock/set-pin', { pin: '2468' });
  await call(k.app.url, 'POST', '/api/lock/lock');
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${k.app.url}/lock.html`);
    await ready(page);
    await check(page, `lock page at ${width}`);
    await screenshot(page, `lock-${width}`);
    if (width === WIDTHS[0]) {
      await page.getByLabel('PIN').fill('1111');
      await page.getByRole('button', { name: 'Unlock' }).click();
      await page.locator('#lock-message:not([hidden])').waitFor();
      await check(page, `lock page after a wrong PIN at ${width}`);
    }
  }
  for (const width of MORE_WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    assert.ok((await scrollsSideways(page)) <= 0, `lock page at ${width} scrolls sideways`);
  }
  await call(k.app.url, 'POST', '/api/lock/unlock-pin', { pin: '2468' });
  // Settings once a PIN is set: it offers to remove it.
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${k.app.url}/#/settings`);
    await ready(page);
    await page.getByRole('button', { name: 'Remove PIN' }).waitFor();
    await check(page, `settings with a PIN at ${width}`);
    await checkDialogs(page, '#/settings', width, { pin: true });
  }
  await call(k.app.url, 'POST', '/api/lock/remove-pin', { pin: '2468' });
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
