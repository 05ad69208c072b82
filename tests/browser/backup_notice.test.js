// A Korvel left running takes the day's backup at the first overview of the day; when it cannot
// (here: a file where the backups folder belongs), the overview says so above the figures and
// loads all the same, and the notice goes once a backup is taken.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useKorvel, openPage, ready, seriousViolations } from './harness.js';

const k = useKorvel();

test("a day without its backup says so above the overview", async () => {
  const backups = path.join(k.app.dataDir, 'backups');
  fs.rmSync(backups, { recursive: true, force: true });
  fs.writeFileSync(backups, 'not a folder', { mode: 0o600 });
  const page = await openPage(k.browser);
  await page.goto(k.app.url);
  await ready(page);
  const notice = page.getByTestId('backup-notice');
  await notice.waitFor();
  assert.match(await notice.innerText(), /No backup today\.\s+Korvel could not take today\u2019?'?s backup/);
  assert.ok(await page.getByText('Net worth', { exact: false }).first().isVisible());
  assert.deepEqual(await seriousViolations(page), []);

  fs.rmSync(backups);
  await page.reload();
  await ready(page);
  assert.equal(await page.getByTestId('backup-notice').count(), 0);
  assert.ok(fs.readdirSync(backups).some((name) => name.endsWith(' daily.db')));
  assert.deepEqual(page.errors, []);
  await page.close();
});
