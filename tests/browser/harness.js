// Shared by the browser tests: starts the built program headless on a fresh data directory,
// drives Debian's Chromium through playwright-core, and collects console errors, screenshots
// and accessibility scans.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import { startMarketStub } from './market_stub.js';

const require = createRequire(import.meta.url);
export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const PROGRAM = path.join(ROOT, 'build', 'korvel');
export const SHOTS = path.join(ROOT, 'build', 'screenshots');
const CLOSED = 'http://127.0.0.1:9';

// Starts `korvel --headless --port 0`; resolves once it printed its URL line.
export async function startKorvel({ marketUrl = CLOSED, hpiUrl = CLOSED, variant, dataDir } = {}) {
  const dir = dataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-browser-'));
  const env = { ...process.env, KORVEL_DATA_DIR: dir, KORVEL_MARKET_URL: marketUrl, KORVEL_HPI_URL: hpiUrl };
  delete env.KORVEL_APP_VARIANT;
  delete env.KORVEL_PIN_KEY;
  if (variant) env.KORVEL_APP_VARIANT = variant;
  const proc = spawn(PROGRAM, ['--headless', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no URL line within 20 s; stderr: ${stderr}`)), 20000);
    const lines = readline.createInterface({ input: proc.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim().replace(/\/$/, ''));
    });
    proc.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`korvel exited with ${code}; stderr: ${stderr}`));
    });
  });
  if (!url.startsWith('http://127.0.0.1:')) throw new Error(`unexpected first line: ${url}`);
  return {
    url,
    dataDir: dir,
    // Stops the program; the data directory made here goes with it unless `keepData`.
    async stop({ keepData = false } = {}) {
      if (proc.exitCode === null) {
        const exited = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        if (proc.exitCode === null) proc.kill('SIGKILL');
      }
      if (!dataDir && !keepData) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Sets up a test file: before its tests, the program on fresh sample data (with the market
// stub behind it when `market`), a browser unless `browser` is false, and the guided tour
// marked seen unless `tourSeen` is false (it would cover the page); with `reopened`, the
// program is then started a second time on that data, as when opened on a later day. After
// the tests, all stopped. Answers an object whose `app`, `browser` and `stub` are filled in
// once the tests start.
export function useKorvel({ market = false, variant, browser = true, tourSeen = true, reopened = false } = {}) {
  const k = { app: null, browser: null, stub: null };
  before(async () => {
    if (market) k.stub = await startMarketStub();
    k.app = await startKorvel({ marketUrl: k.stub?.url, hpiUrl: k.stub?.url, variant });
    if (browser) k.browser = await launchBrowser();
    if (tourSeen) await call(k.app.url, 'POST', '/api/onboarding/tour-seen');
    if (reopened) {
      const first = k.app;
      await first.stop({ keepData: true });
      const again = await startKorvel({ marketUrl: k.stub?.url, hpiUrl: k.stub?.url, variant, dataDir: first.dataDir });
      k.app = { ...again, stop: async () => (await again.stop(), fs.rmSync(first.dataDir, { recursive: true, force: true })) };
    }
  });
  after(async () => {
    await k.browser?.close();
    await k.app?.stop();
    await k.stub?.close();
  });
  return k;
}

// A JSON request straight to the service, outside the browser.
export async function call(base, method, route, body) {
  const res = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    /* not JSON */
  }
  return { status: res.status, json, text };
}

export async function launchBrowser() {
  const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-chromium-'));
  const context = await chromium.launchPersistentContext(userDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1360, height: 900 },
    locale: 'en-GB',
    timezoneId: 'Europe/London',
    reducedMotion: 'reduce',
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDir, { recursive: true, force: true });
    },
  };
}

// Opens a page that records console errors and uncaught exceptions in `page.errors`.
export async function openPage(browser) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.httpErrors = [];
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    // Chromium logs every refused request; those are checked apart, since some tests provoke them.
    if (m.text().startsWith('Failed to load resource')) page.httpErrors.push(`${m.location().url}: ${m.text()}`);
    else page.errors.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => page.errors.push(`exception: ${e.message}`));
  return page;
}

// Waits until the application page has drawn its figures (or the lock page is ready).
export async function ready(page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 20000 });
}

export async function screenshot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  // A passing confirmation would cover part of the picture.
  await page.evaluate(() => document.getElementById('toast')?.classList.remove('show'));
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

// Runs axe-core in the page, or in the element `scope` selects (a dialog above an inert page),
// and answers the violations of impact serious or critical.
export async function seriousViolations(page, scope = null) {
  // Evaluated rather than added as a script element: the page's policy refuses inline scripts.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
  const result = await page.evaluate(async (sel) => {
    // eslint-disable-next-line no-undef
    const r = await axe.run(sel ? document.querySelector(sel) : document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 5).map((n) => `${n.target.join(' ')}: ${n.failureSummary}`) }));
  }, scope);
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

// Formats money as the front end does for the en-GB browser locale.
export function gbp(v) {
  return new Intl.NumberFormat('en-GB', { style: 'currency', currency: 'GBP' }).format(v).replace(/^-/, '\u2212');
}
