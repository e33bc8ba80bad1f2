// Connections held half-open cost the display little and keep no page out:
// the display holds a bounded number (newer ones push out the oldest still
// waiting for a request), gives each 5 s for its request's headers, and
// spends little CPU on the flood.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { openPage } from './page_helpers.js';
import { DisplayHarness, displayPid, tempDir } from './processes.js';

// The process's CPU time (user and system) in seconds.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// A connection that sends the start of a request and never the rest.
function halfOpen(port, host) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.closedByServer = false;
    socket.on('error', () => {});
    socket.on('close', () => { socket.closedByServer = true; });
    socket.on('connect', () => {
      socket.write(`GET / HTTP/1.1\r\nHost: ${host}\r\nX-Slow: `);
      resolve(socket);
    });
    socket.on('close', () => resolve(socket));
  });
}

describe('half-open connections', () => {
  let harness;
  let context;

  before(async () => {
    // The display's descriptor limit as a host's usual default: 3 000
    // connections would need three times as many.
    harness = new DisplayHarness(tempDir('tarn-display-root-'), { fileLimit: 1024 });
    await harness.start();
    context = await launchBrowser();
  });

  after(async () => {
    await context?.close();
    await harness?.quit();
  });

  test('3 000 half-open connections: a page still loads, the display stays cool, they are let go', async () => {
    const pid = displayPid(harness.child.pid);
    const url = new URL(harness.url);
    const cpuBefore = cpuSeconds(pid);
    const started = Date.now();
    const sockets = [];
    for (let i = 0; i < 3000; i++) sockets.push(await halfOpen(Number(url.port), url.host));
    await new Promise((r) => setTimeout(r, 300));
    const held = sockets.filter((s) => !s.closedByServer).length;

    const page = await openPage(context, harness.url);
    const loadedMs = Date.now() - started;
    // Past the header deadline every one of them is let go.
    await new Promise((r) => setTimeout(r, 5500));
    const left = sockets.filter((s) => !s.closedByServer).length;
    const cpu = cpuSeconds(pid) - cpuBefore;
    const wall = (Date.now() - started) / 1000;
    console.log(`flood: ${held} of 3000 held, page loaded after ${loadedMs} ms, ` +
      `display CPU ${cpu.toFixed(2)} s in ${wall.toFixed(1)} s, ${left} left after the deadline`);
    for (const s of sockets) s.destroy();

    assert.ok(held <= 256, `${held} half-open connections held`);
    assert.equal(left, 0);
    assert.ok(cpu < wall / 4, `the display used ${cpu} s of CPU in ${wall} s`);
    assert.equal(await page.evaluate(() => window.tarnDisplay.connected), true);
    await page.close();
  });
});
