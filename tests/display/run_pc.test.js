// The Tarn PC in QEMU through the same browser page as the hosted machine
// (what `make run-pc` runs): typing on the canvas runs a program whose lines
// reach the console pane and whose "Command excute" reaches the canvas, and
// the time from a key on the page to the changed canvas is measured; the
// Trace button records the PC kernel's trace and downloads it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasBand, poll, startMachineWithPage, traceProgramStartFromPage, typeKeys } from './machine_helpers.js';
import { buildDir, tempDir } from './processes.js';

const sourceDir = process.env.TARN_SOURCE_DIR || join(process.cwd(), '../..');
const imageDir = process.env.TARN_PC_IMAGE_DIR || join(sourceDir, 'build/pc/image');
const pcBinary = join(buildDir, 'machine/tarn-pc');
const missing = !existsSync(pcBinary) ? 'tarn-pc is not built'
  : !existsSync(join(imageDir, 'tarn-kernel.elf')) ? `no PC image in ${imageDir} (make build-pc)` : false;

// Median, 90th percentile and largest of a list of milliseconds.
function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(1);
  return `median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms, max ${at(1)} ms (${values.length} presses)`;
}

describe('the Tarn PC in the browser', { skip: missing }, () => {
  let monitor;
  let page;
  let started;
  let dir;

  before(async () => {
    dir = tempDir('tarn-run-pc-');
    started = await startMachineWithPage(pcBinary, ['--image-dir', imageDir, '--run-dir', join(dir, 'run')],
      { dir, bootMs: 120000, quitMs: 10000 });
    ({ monitor, page } = started);
  });

  after(async () => {
    await started?.stop();
  });

  test('typing tape_demo and Enter on the canvas runs it on the PC', async () => {
    // The page names the machine it shows.
    assert.equal(await page.title(), 'Tarn PC');
    assert.equal(await page.textContent('h1'), 'Tarn PC');
    await poll('the shell', async () => (await monitor.command('info processes')).lines.some((l) => / shell_server /.test(l)), 30000);
    await page.click('#screen');
    await typeKeys(page, 'tape_demo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#console .tag')].some((t) => t.textContent.startsWith('tape_demo[')),
      null, { timeout: 20000 });
    const expected = execFileSync(join(buildDir, 'tests/display/shell_band'), ['', '0', 'Command excute'], { encoding: 'utf8' });
    await poll('"Command excute" on the canvas', async () => (await canvasBand(page)) === expected, 20000);
    // The kernel-log pane has the PC's own lines, the process pane its programs.
    const panes = () => page.evaluate(() => ({
      kernel: document.getElementById('kernel-log').textContent,
      processes: document.getElementById('processes').textContent + document.getElementById('ended-processes').textContent,
    }));
    await poll('the PC\'s kernel log and processes in their panes', async () => {
      const p = await panes();
      return p.kernel.includes('boot finished') && p.processes.includes('tape_demo');
    }, 20000).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await panes())}`));
  });

  test('the Trace button records the PC\'s trace and downloads it', async () => {
    const { events } = await traceProgramStartFromPage(page, monitor, 'tape_demo', join(dir, 'trace.json'), 20000);
    const tracks = events.filter((e) => e.ph === 'M' && e.name === 'thread_name').map((e) => e.args.name);
    assert.ok(tracks.some((n) => n.startsWith('tape_demo[')) && tracks.some((n) => n.startsWith('shell_server[')),
      tracks.join(', '));
    assert.ok(events.some((e) => e.ph === 'X' && e.name === 'start tape_demo'));
    // The PC's trace stopped with the download.
    assert.equal((await monitor.command(`trace stop ${join(dir, 'none.json')}`)).ok, false);
  });

  test('a key on the page reaches the canvas (latency measured)', { timeout: 120000 }, async () => {
    // A key goes page -> tarn-display -> tarn-pc -> QMP -> PC keyboard ->
    // shell -> framebuffer -> QEMU's VNC -> tarn-pc -> tarn-display -> page.
    // Measured in the page: from the key event to the first painted frame
    // that changes the console band.
    const latencies = await page.evaluate(async () => {
      const canvas = document.getElementById('screen');
      canvas.focus();
      const band = () => {
        const d = canvas.getContext('2d').getImageData(0, 560, 800, 40).data;
        let h = 0;
        for (let p = 0; p < d.length; p += 4) h = (h * 31 + d[p] + d[p + 1] * 7 + d[p + 2] * 13) | 0;
        return h;
      };
      const out = [];
      const still = [];
      for (let i = 0; i < 24; i++) {
        const before = band();
        const code = i % 2 ? 'Backspace' : 'KeyA';
        const t0 = performance.now();
        canvas.dispatchEvent(new KeyboardEvent('keydown', { code }));
        canvas.dispatchEvent(new KeyboardEvent('keyup', { code }));
        await new Promise((resolve, reject) => {
          const limit = setTimeout(() => reject(new Error('the band did not change in 10 s')), 10000);
          const check = () => {
            if (band() === before) return canvas.addEventListener('tarn-frame', check, { once: true });
            clearTimeout(limit);
            resolve();
          };
          canvas.addEventListener('tarn-frame', check, { once: true });
        });
        // The last four come after the screen has been still for 4 s.
        (i < 20 ? out : still).push(performance.now() - t0);
        await new Promise((r) => setTimeout(r, i < 19 ? 150 + Math.random() * 100 : 4000));
      }
      return { out, still };
    });
    console.log(`tarn-pc: key press on the page -> changed canvas: ${summary(latencies.out)}; ` +
      `after 4 s still: ${latencies.still.map((v) => v.toFixed(1)).join(', ')} ms`);
    assert.equal(latencies.out.length, 20);
  });

  test('kelvo\'s window is dragged and closed with the page\'s mouse', async (t) => {
    const apps = await page.$$eval('button[data-app]', (b) => b.map((x) => x.dataset.app));
    if (!apps.includes('kelvo')) return t.skip('kelvo is not in the PC image');
    // The PC has no window list: the window is where the canvas differs
    // from the screen without it (above the shell's band).
    const grab = () => page.evaluate(() => Array.from(document.getElementById('screen').getContext('2d').getImageData(0, 0, 800, 540).data));
    const empty = await grab();
    const windowBox = async () => {
      const now = await grab();
      let left = 800, top = 540, right = -1, bottom = -1;
      for (let p = 0; p < now.length; p += 4) {
        if (now[p] === empty[p] && now[p + 1] === empty[p + 1] && now[p + 2] === empty[p + 2]) continue;
        const x = (p / 4) % 800, y = Math.floor(p / 4 / 800);
        // The pointer shows at the centre with the first window, before the mouse moves.
        if (x >= 400 && x < 408 && y >= 300 && y < 312) continue;
        left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
      return right < 0 ? null : { x: left, y: top, w: right - left + 1, h: bottom - top + 1 };
    };
    const same = (a, b) => a && b && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
    // Settled: the same box twice, half a second apart.
    const settled = async (want) => {
      let last = null;
      return poll('a settled kelvo window', async () => {
        const box = await windowBox();
        const done = box && same(box, last) && (!want || want(box));
        last = box;
        if (!done) await new Promise((r) => setTimeout(r, 400));
        return done && box;
      }, 30000).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(last)}`));
    };
    await page.click('button[data-app="kelvo"]');
    const { x, y, w } = await settled();
    const box = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
    const at = (sx, sy) => [box.x + (sx * box.width) / 800, box.y + (sy * box.height) / 600];
    // Drag by the caption bar 60 pixels right and 40 down.
    await page.mouse.move(...at(x + 20, y + 10));
    await page.mouse.down();
    await page.mouse.move(...at(x + 80, y + 50), { steps: 8 });
    await page.mouse.up();
    await settled((b) => b.x === x + 60 && b.y === y + 40);
    // The close box, top right of the caption bar (w is the outer width).
    await page.mouse.click(...at(x + 60 + w - 12, y + 40 + 12));
    await poll('kelvo to end', async () => {
      const procs = (await monitor.command('info processes')).lines.filter((l) => / kelvo /.test(l));
      return procs.length > 0 && procs.every((l) => / ended /.test(l));
    }, 20000);
  });
});
