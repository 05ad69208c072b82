// Uploading a broker's CSV export into an investment account from its card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useKorvel, openPage, ready, call } from './harness.js';

const k = useKorvel();

test('a CSV upload shows the imported rows, every message and the matched columns', async () => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Broker Import', category: 'investment' })).json.id;
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const card = page.locator(`article.account[data-account-id="${id}"]`);
  await card.locator('.acc-toggle').click();
  await card.getByRole('button', { name: 'Import CSV' }).click();
  const dialog = page.locator('dialog[open]');
  const csv = 'Ticker,Name,Quantity,Average Price,Purchase Date\nNVDA,Nvidia,10,450.50,2023-02-01\nTSLA,Tesla,N/A,200,2023-03-01\n,,5,10,\n';
  await dialog.getByLabel('CSV file').setInputFiles({ name: 'holdings.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await dialog.getByRole('button', { name: 'Preview' }).click();

  // Nothing is added until the preview is confirmed.
  await dialog.getByTestId('preview-count').waitFor();
  assert.equal((await dialog.getByTestId('preview-count').textContent()).trim(), 'This file gives 1 holding.');
  // Only the columns the file fills: no current value was given.
  assert.deepEqual(await dialog.getByTestId('preview-holdings').locator('thead th').allTextContents(), ['Ticker', 'Name', 'Units', 'Average price', 'Purchase date']);
  assert.deepEqual(await dialog.getByTestId('preview-holdings').locator('tbody td').allTextContents(), ['NVDA', 'Nvidia', '10', '450.5', '1 Feb 2023']);
  await dialog.getByTestId('import-confirm').click();

  await dialog.getByTestId('import-count').waitFor();
  assert.equal((await dialog.getByTestId('import-count').textContent()).trim(), 'Imported 1 holding.');
  assert.deepEqual(await dialog.getByTestId('import-messages').locator('li').allTextContents(), [
    "Row 3: couldn't read a valid avg price and units \u2014 skipped.",
    'Row 4: no symbol or name \u2014 skipped.',
  ]);
  const columns = await dialog.getByTestId('matched-columns').locator('tbody tr').evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  assert.deepEqual(columns.sort(), [
    ['Average price', 'Average Price'],
    ['Name', 'Name'],
    ['Purchase date', 'Purchase Date'],
    ['Ticker', 'Ticker'],
    ['Units', 'Quantity'],
  ]);
  assert.deepEqual(await dialog.getByTestId('import-added').locator('li').allTextContents(), ['NVDA \u2013 Nvidia: 10 units']);

  // Done closes the dialog and shows the new holding in the account's table.
  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'detached' });
  const table = page.locator(`article.account[data-account-id="${id}"]`).getByTestId('holdings-table');
  await table.waitFor();
  assert.equal(await table.locator('tbody tr').count(), 1);
  assert.ok((await table.textContent()).includes('NVDA'));
  assert.deepEqual(page.errors, []);
});

test('a file whose columns are not found is read with the columns the user picks', async () => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Picked Columns', category: 'investment' })).json.id;
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const card = page.locator(`article.account[data-account-id="${id}"]`);
  await card.locator('.acc-toggle').click();
  await card.getByRole('button', { name: 'Import CSV' }).click();
  const dialog = page.locator('dialog[open]');
  // Month-first dates and a cost column under a name the reader does not know.
  const csv = 'Symbol,Shares Held,Cost Basis Per Share,Acquired\nAAPL,10,150.25,03/04/2024\nMSFT,2,410,12/20/2024\n';
  await dialog.getByLabel('CSV file').setInputFiles({ name: 'positions.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await dialog.getByRole('button', { name: 'Preview' }).click();

  const picker = dialog.getByTestId('column-picker');
  await picker.waitFor();
  assert.equal((await dialog.getByTestId('preview-count').textContent()).trim(), 'This file gives 0 holdings.');
  await picker.getByTestId('picker-units').selectOption('Shares Held');
  await picker.getByTestId('picker-avg_price').selectOption('Cost Basis Per Share');
  await picker.getByTestId('picker-buy_date').selectOption('Acquired');
  await picker.getByTestId('picker-apply').click();

  await dialog.getByTestId('preview-holdings').waitFor();
  assert.equal((await dialog.getByTestId('preview-count').textContent()).trim(), 'This file gives 2 holdings.');
  assert.match(await dialog.getByTestId('import-readings').textContent(), /month first/);
  await dialog.getByTestId('import-confirm').click();
  await dialog.getByTestId('import-count').waitFor();
  assert.equal((await dialog.getByTestId('import-count').textContent()).trim(), 'Imported 2 holdings.');

  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'detached' });
  const table = page.locator(`article.account[data-account-id="${id}"]`).getByTestId('holdings-table');
  await table.waitFor();
  assert.equal(await table.locator('tbody tr').count(), 2);
  assert.deepEqual(page.errors, []);
});

test('a file that is not text is refused in plain words, and odd column names are cleaned', async () => {
  const id = (await call(k.app.url, 'POST', '/api/accounts', { name: 'Junk Upload', category: 'investment' })).json.id;
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/`);
  await ready(page);
  const card = page.locator(`article.account[data-account-id="${id}"]`);
  await card.locator('.acc-toggle').click();
  await card.getByRole('button', { name: 'Import CSV' }).click();
  const dialog = page.locator('dialog[open]');
  const junk = Buffer.alloc(300000, 0);
  for (let i = 0; i < junk.length; i += 7) junk[i] = (i * 31) & 0xff;
  await dialog.getByLabel('CSV file').setInputFiles({ name: 'junk.csv', mimeType: 'text/csv', buffer: junk });
  await dialog.getByRole('button', { name: 'Preview' }).click();
  // The refusal names the file field, so its words sit on that field and the form points to it.
  const refused = dialog.locator('.field-error:not([hidden])');
  await refused.waitFor();
  assert.equal((await refused.textContent()).trim(), 'This file is not text, so it is not a CSV export. Choose the CSV file your broker gave you.');
  assert.equal((await dialog.locator('.form-error:not([hidden])').textContent()).trim(), 'Please correct the field marked below.');

  // Text, but not a holdings file: the columns it lists are shown cleaned and shortened.
  const long = `${'Very long column name '.repeat(5)}`;
  const csv = `Colour\u0007 ,${long},Size\nred,x,1\n`;
  await dialog.getByLabel('CSV file').setInputFiles({ name: 'other.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await dialog.getByRole('button', { name: 'Preview' }).click();
  const messages = dialog.getByTestId('import-messages');
  await messages.waitFor();
  const text = await messages.textContent();
  assert.ok(text.includes('Columns found: Colour, Very long column name Very long column\u2026, Size'), text);
  assert.deepEqual(page.errors, []);
});
