// Pages that never read cost tarn-display a bounded amount of memory: each
// page's queue is bounded in bytes, and a page past the bound is dropped,
// while a page that reads goes on getting everything.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { followTexts, openPage, rawWebSocket } from './page_helpers.js';
import { DisplayHarness, displayPid, tempDir } from './processes.js';

function residentMB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
  return Number(m[1]) / 1024;
}

// A WebSocket that is opened and then never read: its socket stays paused,
// so the kernel's buffers fill and the display must hold the rest.
async function stalledPage(url) {
  const socket = await rawWebSocket(url);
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

  test('a page that never reads costs tarn-display bounded memory and is let go', async () => {
    const pid = displayPid(harness.child.pid);
    const reader = await openPage(context, harness.url);
    // A page that reads at once, to tell when the display has taken a round.
    const follower = await followTexts(harness.url);
    const stalled = [];
    for (let i = 0; i < 8; i++) stalled.push(await stalledPage(harness.url));
    const before = residentMB(pid);

    // 8 x 3000 lines of 8 kB for each page: 190 MB if queued whole. Each
    // round is taken by the display before the next comes, so that the
    // kernel's side loses no line and every page is sent at least half of
    // them (when lines come faster than the display reads, it sends the
    // newest): far more than a page may leave untaken.
    for (let round = 1; round <= 6; round++) {
      const taken = follower.waitFor(`flood round ${round} done`);
      await harness.command('flood 500 8192');
      await harness.command(`klog flood round ${round} done`);
      await taken;
    }
    const grown = residentMB(pid) - before;
    assert.ok(grown < 80, `tarn-display grew by ${grown.toFixed(1)} MB`);

    // Every stalled page was sent all the pages that read were, so each is past the
    // bound and let go by now: reading it meets the end after what the
    // kernel still held for it.
    for (const [i, socket] of stalled.entries()) {
      let timer;
      const ended = new Promise((resolve, reject) => {
        socket.on('end', resolve);
        socket.on('close', resolve);
        timer = setTimeout(() => reject(new Error(`stalled page ${i} was not let go`)), 60000);
      });
      socket.resume();
      try {
        await ended;
      } finally {
        clearTimeout(timer);
      }
    }
    follower.close();
    // The page that reads has the newest processes.
    await reader.waitForFunction(() => window.tarnDisplay.connected &&
      document.querySelectorAll('#processes tbody tr').length >= 180, null, { timeout: 30000 });
  });

  test('pages that never read are let go under screen updates alone', async () => {
    const reader = await openPage(context, harness.url);
    const stalled = [];
    for (let i = 0; i < 4; i++) stalled.push(await stalledPage(harness.url));
    // A page that reads nothing cannot see its end (it would have to read
    // up to it): whether the display still holds it is asked of ss.
    const pid = displayPid(harness.child.pid);
    const port = new URL(harness.url).port;
    const held = () => {
      const out = execFileSync('ss', ['-tnpH', 'state', 'established', `( sport = :${port} )`], { encoding: 'utf8' });
      const ports = new Set();
      for (const line of out.split('\n')) {
        const m = line.match(/127\.0\.0\.1:(\d+)\s+users:.*pid=(\d+),/);
        if (m && Number(m[2]) === pid) ports.add(Number(m[1]));
      }
      return ports;
    };
    const letGo = () => { const h = held(); return stalled.map((s) => !h.has(s.localPort)); };
    assert.deepEqual(letGo(), [false, false, false, false]);
    // The whole screen changes every 100 ms (no text at all): past the
    // socket buffers, each stalled page has a screen update in flight that
    // it does not take while newer changes wait.
    const started = Date.now();
    let colour = 0;
    while (letGo().some((gone) => !gone) && Date.now() - started < 45000) {
      colour = (colour + 0x123457) & 0xffffff;
      await harness.command(`fill 0 0 800 600 ${colour.toString(16).padStart(6, '0')}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    const seconds = (Date.now() - started) / 1000;
    console.log(`stalled pages under screen updates: let go after ${seconds.toFixed(1)} s`);
    assert.deepEqual(letGo(), [true, true, true, true]);
    for (const socket of stalled) socket.destroy();
    // The page that reads was kept, and is up to date.
    assert.equal(await reader.evaluate(() => window.tarnDisplay.connected), true);
    await reader.close();
  });
});
