// Pages that never read cost tarn-display a bounded amount of memory: each
// page's queue is bounded in bytes, and a page past the bound is dropped,
// while a page that reads goes on getting everything.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { openPage, rawWebSocket } from './page_helpers.js';
import { DisplayHarness, displayPid, tempDir } from './processes.js';

function residentMB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
  return Number(m[1]) / 1024;
}

// A WebSocket that is opened and then never read: its socket is paused, so
// the kernel's buffers fill and the display must hold the rest.
async function stalledPage(url) {
  const socket = await rawWebSocket(url);
  socket.pause();
  socket.on('error', () => {});
  return socket;
}

describe('pages that fall behind', () => {
  let harness;
  let context;

  before(async () => {
    // Under AddressSanitizer freed memory waits in a quarantine, which
    // would count as memory held; this test is about what is held.
    const asan = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=0'].filter(Boolean).join(':');
    harness = new DisplayHarness(tempDir('tarn-display-root-'), { env: { ...process.env, ASAN_OPTIONS: asan } });
    await harness.start();
    context = await launchBrowser();
  });

  after(async () => {
    await context?.close();
    await harness?.quit();
  });

  test('a page that never reads costs tarn-display bounded memory', async () => {
    const pid = displayPid(harness.child.pid);
    const reader = await openPage(context, harness.url);
    const stalled = [];
    for (let i = 0; i < 8; i++) stalled.push(await stalledPage(harness.url));
    const before = residentMB(pid);

    // 8 x 3000 lines of 8 kB for each page: 190 MB if queued whole.
    for (let round = 0; round < 6; round++) await harness.command('flood 500 8192', 60000);
    await harness.command('klog flood done');
    await reader.waitForFunction(() => document.getElementById('kernel-log').textContent.includes('flood done'),
      null, { timeout: 60000 });
    const grown = residentMB(pid) - before;
    assert.ok(grown < 80, `tarn-display grew by ${grown.toFixed(1)} MB`);

    // Whether every stalled page has been let go by now depends on timing
    // (a page whose queue is still under the bound is kept); the memory
    // bound above is what must hold.
    for (const socket of stalled) socket.destroy();
    // The page that reads has the newest processes.
    await reader.waitForFunction(() => window.tarnDisplay.connected &&
      document.querySelectorAll('#processes tbody tr').length >= 180, null, { timeout: 30000 });
  });
});
