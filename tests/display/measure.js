// Measures the display on a running machine and prints the numbers:
//   key press on the page -> changed pixels on the canvas (ms),
//   bytes a second to the page while vantrel_screen runs,
//   tarn-display's CPU use while the screen is idle.
// Run: node tests/display/measure.js   (TARN_BUILD_DIR picks the build)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser } from './browser.js';
import { openPage } from './page_helpers.js';
import { buildDir, bytesSentFrom, displayPid, LineProcess, tempDir } from './processes.js';

function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
}

const dir = tempDir('tarn-measure-');
const machine = new LineProcess(join(buildDir, 'machine/tarn-machine'), ['--display', 'browser', '--listen', '0',
  '--monitor', `unix:${join(dir, 'monitor.sock')}`, '--root', join(buildDir, 'root')]);
const url = (await machine.waitForLine(/^Tarn display: (http:\/\/\S+)$/, 30000))[1];
await machine.waitForLine(/^Tarn machine booted/, 30000);
const context = await launchBrowser();
const page = await openPage(context, url);
await page.waitForTimeout(1500);

// Latency: a key event on the canvas until the next painted update.
const latencies = await page.evaluate(async () => {
  const canvas = document.getElementById('screen');
  canvas.focus();
  const once = (code) => new Promise((resolve) => {
    const t0 = performance.now();
    canvas.addEventListener('tarn-frame', () => resolve(performance.now() - t0), { once: true });
    canvas.dispatchEvent(new KeyboardEvent('keydown', { code }));
    canvas.dispatchEvent(new KeyboardEvent('keyup', { code }));
  });
  const out = [];
  for (let i = 0; i < 40; i++) {
    out.push(await once(i % 2 ? 'Backspace' : 'KeyA'));
    await new Promise((r) => setTimeout(r, 150 + Math.random() * 100));
  }
  return out.sort((a, b) => a - b);
});
const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))].toFixed(1);
console.log(`key press -> canvas: median ${pct(0.5)} ms, 90th percentile ${pct(0.9)} ms, max ${pct(1)} ms (${latencies.length} presses)`);

// Idle CPU of tarn-display, with the page connected and nothing drawing.
const pid = displayPid(machine.child.pid);
await page.waitForTimeout(1000);
const hz = 100;
const idleSeconds = 10;
const before = cpuTicks(pid);
const messagesBefore = await page.evaluate(() => window.tarnDisplay.messages);
await page.waitForTimeout(idleSeconds * 1000);
const idleCpu = ((cpuTicks(pid) - before) / hz / idleSeconds) * 100;
const idleMessages = (await page.evaluate(() => window.tarnDisplay.messages)) - messagesBefore;
console.log(`idle: tarn-display used ${idleCpu.toFixed(2)} % of a core over ${idleSeconds} s; ${idleMessages} messages sent`);

// Bytes a second while vantrel_screen animates.
await page.click('button[data-app="vantrel_screen"]');
await page.waitForTimeout(2000);
const seconds = 5;
const b0 = await page.evaluate(() => [window.tarnDisplay.bytes, window.tarnDisplay.frames]);
const c0 = cpuTicks(pid);
const port = new URL(url).port;
const w0 = bytesSentFrom(port);
await page.waitForTimeout(seconds * 1000);
const b1 = await page.evaluate(() => [window.tarnDisplay.bytes, window.tarnDisplay.frames]);
const busyCpu = ((cpuTicks(pid) - c0) / hz / seconds) * 100;
const wire = (bytesSentFrom(port) - w0) / seconds / 1024;
console.log(`vantrel_screen: ${wire.toFixed(0)} KiB/s sent, ${((b1[0] - b0[0]) / seconds / 1024).toFixed(0)} KiB/s of updates, ` +
  `${((b1[1] - b0[1]) / seconds).toFixed(1)} updates/s, tarn-display at ${busyCpu.toFixed(1)} % of a core`);

await context.close();
await machine.stop();
