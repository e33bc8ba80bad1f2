// What the whole-machine browser tests share: a machine started with its
// page and monitor, the monitor's socket, polling, the canvas's console band
// and typing as a person does.
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';

import { launchBrowser } from './browser.js';
import { openPage } from './page_helpers.js';
import { LineProcess } from './processes.js';

// The monitor's socket: one command a line, answers end in "ok" or "error: ...".
export class Monitor {
  static async open(path, ms = 30000) {
    const deadline = Date.now() + ms;
    for (;;) {
      try {
        const socket = await new Promise((resolve, reject) => {
          const s = connect(path, () => resolve(s));
          s.on('error', reject);
        });
        return new Monitor(socket);
      } catch (e) {
        if (Date.now() > deadline) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = '';
    this.waiting = null;
    socket.setEncoding('utf8').on('data', (d) => {
      this.buffer += d;
      this.waiting?.();
    });
  }

  command(line, ms = 30000) {
    this.socket.write(line + '\n');
    return new Promise((resolve, reject) => {
      const lines = [];
      const timer = setTimeout(() => reject(new Error(`no answer to ${line}`)), ms);
      this.waiting = () => {
        let end;
        while ((end = this.buffer.indexOf('\n')) >= 0) {
          const l = this.buffer.slice(0, end);
          this.buffer = this.buffer.slice(end + 1);
          if (l === 'ok' || l.startsWith('error:')) {
            clearTimeout(timer);
            this.waiting = null;
            resolve({ ok: l === 'ok', error: l, lines });
            return;
          }
          lines.push(l);
        }
      };
      this.waiting();
    });
  }

  close() {
    this.socket.end();
  }
}

export async function poll(what, check, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The canvas's console band (rows 560-599) as '#'/'.' lines, as shell_band prints it.
export async function canvasBand(page) {
  return page.evaluate(() => {
    const d = document.getElementById('screen').getContext('2d').getImageData(0, 560, 800, 40).data;
    const rows = [];
    for (let y = 0; y < 40; y++) {
      let row = '';
      for (let x = 0; x < 800; x++) {
        const p = (y * 800 + x) * 4;
        row += d[p] & 0x80 && d[p + 1] & 0x80 && d[p + 2] & 0x80 ? '#' : '.';
      }
      rows.push(row);
    }
    return rows.join('\n') + '\n';
  });
}

// Types text as a person does on a US keyboard: the page sends physical
// keys, so '_' is Shift with the Minus key.
export async function typeKeys(page, text) {
  for (const ch of text) {
    if (ch === '_') {
      await page.keyboard.down('ShiftLeft');
      await page.keyboard.press('Minus');
      await page.keyboard.up('ShiftLeft');
    } else {
      await page.keyboard.press(ch);
    }
  }
}

// A machine program (tarn-machine or tarn-pc) with its browser page on a
// free port and its monitor on a socket in dir, the page open in Chromium.
// stop() closes the browser, quits the machine and waits for its end.
export async function startMachineWithPage(binary, args, { dir, bootMs, quitMs = 5000, browser = {} }) {
  const socket = join(dir, 'monitor.sock');
  const machine = new LineProcess(binary, [...args, '--display', 'browser', '--listen', '0', '--monitor', `unix:${socket}`]);
  const started = { machine, monitor: null, context: null, page: null };
  started.stop = async () => {
    await started.context?.close();
    if (started.monitor) {
      await started.monitor.command('quit', quitMs).catch(() => {});
      started.monitor.close();
    }
    await machine.stop(quitMs);
  };
  try {
    // The page's address comes once the machine has booted.
    const url = (await machine.waitForLine(/^Tarn display: (http:\/\/\S+)$/, bootMs))[1];
    started.monitor = await Monitor.open(socket);
    started.context = await launchBrowser(browser);
    started.page = await openPage(started.context, url);
  } catch (e) {
    await started.stop();
    throw e;
  }
  return started;
}

// Waits until the page's Trace button shows a trace running (on) or not.
export function traceButtonPressed(page, on) {
  return page.waitForFunction((v) => document.getElementById('trace').getAttribute('aria-pressed') === v, String(on));
}

// A trace from the page: the Trace button pressed, program started from the
// page's list, the button pressed again and its download saved at file.
// The download and the trace's events.
export async function traceProgramStartFromPage(page, monitor, program, file, startMs = 15000) {
  await page.click('#trace');
  await traceButtonPressed(page, true);
  const count = async () => (await monitor.command('info processes')).lines.filter((l) => l.includes(` ${program} `)).length;
  const before = await count();
  await page.click(`button[data-app="${program}"]`);
  await poll(`${program} started`, async () => (await count()) > before, startMs);
  const downloading = page.waitForEvent('download');
  await page.click('#trace');
  const download = await downloading;
  await download.saveAs(file);
  await traceButtonPressed(page, false);
  return { download, events: JSON.parse(readFileSync(file, 'utf8')).traceEvents };
}
