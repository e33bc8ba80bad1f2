// Bytes a second from tarn-display to one page while vantrel_screen and
// vantrel_gui both animate, on the wire (TCP bytes sent, so compression is
// counted as it is sent) next to the raw RGB the same updates hold, and the
// frame rate the page paints. Target: at most 2 MB/s on the wire. Then the
// same for a client that does not offer compression, which the display
// holds to its budget by skipping frames.
//
//   node bench/display/page_bandwidth.mjs     (TARN_BUILD_DIR picks the build)
import { join } from 'node:path';

import { launchBrowser } from '../../tests/display/browser.js';
import { openPage, rawWebSocket } from '../../tests/display/page_helpers.js';
import { buildDir, bytesSentFrom, LineProcess, tempDir } from '../../tests/display/processes.js';

const seconds = Number(process.env.TARN_BENCH_SECONDS || 10);

const dir = tempDir('tarn-bench-display-');
const machine = new LineProcess(join(buildDir, 'machine/tarn-machine'), ['--display', 'browser', '--listen', '0',
  '--monitor', `unix:${join(dir, 'monitor.sock')}`, '--root', join(buildDir, 'root')]);
try {
  const url = (await machine.waitForLine(/^Tarn display: (http:\/\/\S+)$/, 30000))[1];
  await machine.waitForLine(/^Tarn machine booted/, 30000);
  const context = await launchBrowser();
  const page = await openPage(context, url);
  await page.waitForSelector('button[data-app="vantrel_gui"]', { timeout: 30000 });
  await page.click('button[data-app="vantrel_screen"]');
  await page.click('button[data-app="vantrel_gui"]');
  // Both running and drawing.
  await page.waitForTimeout(3000);

  const port = new URL(url).port;
  const sample = () => page.evaluate(() => [window.tarnDisplay.rawBytes, window.tarnDisplay.frames]);
  const [raw0, frames0] = await sample();
  const wire0 = bytesSentFrom(port);
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const [raw1, frames1] = await sample();
  const wire1 = bytesSentFrom(port);
  const elapsed = (Date.now() - t0) / 1000;

  const mb = (b) => (b / elapsed / 1e6).toFixed(2);
  const wire = wire1 - wire0;
  const raw = raw1 - raw0;
  console.log(`vantrel_screen + vantrel_gui, ${elapsed.toFixed(1)} s:`);
  console.log(`  raw RGB of the updates   ${mb(raw)} MB/s`);
  console.log(`  sent on the wire         ${mb(wire)} MB/s   (target <= 2 MB/s)`);
  console.log(`  ratio raw / wire         ${(raw / Math.max(1, wire)).toFixed(1)}`);
  console.log(`  updates painted          ${((frames1 - frames0) / elapsed).toFixed(1)} /s`);

  // A client without permessage-deflate; counts what it receives.
  const plain = { bytes: 0, socket: await rawWebSocket(url) };
  plain.socket.on('data', (chunk) => { plain.bytes += chunk.length; });
  plain.socket.on('error', () => {});
  plain.socket.resume();  // rawWebSocket hands the socket over paused
  await page.waitForTimeout(2000);
  const p0 = plain.bytes;
  const tp = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const plainRate = (plain.bytes - p0) / ((Date.now() - tp) / 1000);
  plain.socket.destroy();
  console.log(`  a client without compression receives ${(plainRate / 1e6).toFixed(2)} MB/s   (target <= 2 MB/s)`);
  await context.close();
  process.exitCode = wire / elapsed <= 2e6 && plainRate <= 2.1e6 ? 0 : 1;
} finally {
  await machine.stop();
}
