// The front end in WebKitGTK, the engine of the real window: Debian's MiniBrowser under Xvfb
// loads the dashboard and must report no script error. Chromium drives the other tests, so
// this catches what only WebKit refuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { useKorvel } from './harness.js';

function miniBrowser() {
  for (const dir of fs.readdirSync('/usr/lib', { withFileTypes: true })) {
    const p = path.join('/usr/lib', dir.name, 'webkit2gtk-4.1', 'MiniBrowser');
    if (dir.isDirectory() && fs.existsSync(p)) return p;
  }
  return null;
}
function hasXvfb() {
  try {
    execFileSync('sh', ['-c', 'command -v xvfb-run'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

const k = useKorvel({ market: true, browser: false });

test('WebKit loads the dashboard without a script error', async (t) => {
  const browser = miniBrowser();
  if (!browser || !hasXvfb()) return t.skip('needs WebKitGTK\'s MiniBrowser and xvfb-run');
  // Without LANG the engine reports the language "C", which no formatter accepts.
  const env = { ...process.env, LANG: 'C', LC_ALL: 'C' };
  const proc = spawn('xvfb-run', ['-a', '-s', '-screen 0 1360x900x24', browser, '--enable-write-console-messages-to-stdout=true', '--geometry=1360x900', `${k.app.url}/`], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  try {
    // The page asks for the summary, which values the sample holdings at the stub.
    const deadline = Date.now() + 60000;
    while (!k.stub.requests.some((p) => p.startsWith('/v8/finance/chart/')) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 250));
    }
    assert.ok(k.stub.requests.some((p) => p.startsWith('/v8/finance/chart/')), `the page never asked for the summary; output: ${output}`);
    // Time for the charts and the rest of the page to draw.
    await new Promise((r) => setTimeout(r, 3000));
  } finally {
    try {
      process.kill(-proc.pid, 'SIGTERM');
    } catch {
      /* already gone */
    }
  }
  const errors = output.split('\n').filter((l) => /CONSOLE .*ERROR/.test(l));
  assert.deepEqual(errors, []);
});
