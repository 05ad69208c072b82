// Moving data: export downloads the whole store, reset empties it after a typed confirmation,
// and import puts a document back after saying it replaces everything.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { useKorvel, openPage, ready, call } from './harness.js';

const k = useKorvel();

test('export, reset and import from Settings', async () => {
  const names = (await call(k.app.url, 'GET', '/api/accounts')).json.map((a) => a.name).sort();
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/settings`);
  await ready(page);
  // The settings page names the program's version, as the service reports it.
  await page.getByTestId('version').filter({ hasText: /^Korvel \d+\.\d+\.\d+$/ }).waitFor();
  const data = page.locator('#data');

  const [download] = await Promise.all([page.waitForEvent('download'), data.getByRole('button', { name: 'Export', exact: true }).click()]);
  assert.match(download.suggestedFilename(), /^korvel-export-\d{4}-\d{2}-\d{2}\.json$/);
  const file = await download.path();
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(doc.accounts.map((a) => a.name).sort(), names);

  // Reset asks for the word before it deletes anything.
  await data.getByRole('button', { name: 'Delete all data…' }).click();
  const confirm = page.locator('dialog[open]');
  const go = confirm.getByRole('button', { name: 'Delete everything' });
  assert.equal(await go.isDisabled(), true);
  await confirm.getByLabel('Type DELETE to confirm').fill('DELETE');
  await go.click();
  await page.locator('#toast.show', { hasText: 'All data deleted.' }).waitFor();
  assert.deepEqual((await call(k.app.url, 'GET', '/api/accounts')).json, []);
  await page.click('#nav-overview');
  await page.getByRole('heading', { name: 'Start by adding an account' }).waitFor();

  // A file that is not an export is refused before anything is asked.
  await page.click('#nav-settings');
  const refused = data.locator('.form-error:not([hidden])');
  const cases = [
    ['{"hello": 1}', 'That doesn\u2019t look like a Korvel export.'],
    ['{"accounts": [', 'That doesn\u2019t look like a Korvel export. It is not the text of an export, or it was cut short.'],
  ];
  for (const [content, message] of cases) {
    await data.locator('input[type=file]').setInputFiles({ name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from(content) });
    await data.locator('.form-error:not([hidden])', { hasText: message }).waitFor();
    assert.equal((await refused.textContent()).trim(), message);
    assert.equal(await page.locator('dialog[open]').count(), 0);
  }

  await data.locator('input[type=file]').setInputFiles(file);
  const replace = page.locator('dialog[open]');
  await replace.waitFor();
  assert.match(await replace.textContent(), /deletes every account/);
  assert.match(await replace.textContent(), /holds \d+ accounts/);
  await replace.getByRole('button', { name: 'Replace my data' }).click();
  await page.locator('#toast.show', { hasText: 'Import complete.' }).waitFor();
  assert.deepEqual((await call(k.app.url, 'GET', '/api/accounts')).json.map((a) => a.name).sort(), names);
  assert.deepEqual(page.errors, []);
});

test('a fresh start is undone from the list of backups', async () => {
  const names = (await call(k.app.url, 'GET', '/api/accounts')).json.map((a) => a.name).sort();
  assert.ok(names.length > 0);
  assert.equal((await call(k.app.url, 'POST', '/api/reset')).status, 200);
  const page = await openPage(k.browser);
  await page.goto(`${k.app.url}/#/settings`);
  await ready(page);
  const backups = page.locator('#backups');
  // The newest first: the one taken before the fresh start, with the net worth it holds.
  const first = backups.locator('.backup-row').first();
  await first.waitFor();
  assert.match(await first.textContent(), /Before starting over/);
  await first.getByRole('button', { name: /^Restore the backup of / }).click();
  const ask = page.locator('dialog[open]');
  assert.match(await ask.textContent(), /is replaced by the backup\u2019s/);
  await ask.getByRole('button', { name: 'Restore this backup' }).click();
  await page.locator('#toast.show', { hasText: 'Backup restored.' }).waitFor();
  assert.deepEqual((await call(k.app.url, 'GET', '/api/accounts')).json.map((a) => a.name).sort(), names);
  // What the restore replaced is kept too.
  await backups.locator('.backup-row', { hasText: 'Before a restore' }).first().waitFor();
  assert.deepEqual(page.errors, []);
});
