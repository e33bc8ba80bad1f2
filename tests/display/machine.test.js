// The whole Tarn machine through its browser display: typing on the canvas
// starts a program, the canvas equals the monitor's screendump, a window
// can be closed with its close box, and the Trace button downloads a trace.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasBand, poll, startMachineWithPage, traceButtonPressed, traceProgramStartFromPage, typeKeys,
} from './machine_helpers.js';
import { buildDir, LineProcess, tempDir } from './processes.js';

// Pixels of the canvas that differ from a PNG file (compared in the page).
async function canvasVersusPng(page, file) {
  const png = readFileSync(file).toString('base64');
  return page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const off = new OffscreenCanvas(bitmap.width, bitmap.height);
    off.getContext('2d').drawImage(bitmap, 0, 0);
    const want = off.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
    const canvas = document.getElementById('screen');
    if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) return want.length;
    const have = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    for (let p = 0; p < want.length; p += 4) {
      if (want[p] !== have[p] || want[p + 1] !== have[p + 1] || want[p + 2] !== have[p + 2]) differing++;
    }
    return differing;
  }, png);
}

const machineBinary = join(buildDir, 'machine/tarn-machine');

describe('the Tarn machine in the browser', { skip: !existsSync(machineBinary) && 'tarn-machine is not built' }, () => {
  let machine;
  let monitor;
  let context;
  let page;
  let dir;
  let started;

  before(async () => {
    dir = tempDir('tarn-display-machine-');
    started = await startMachineWithPage(machineBinary, ['--root', join(buildDir, 'root')], { dir, bootMs: 30000 });
    ({ machine, monitor, context, page } = started);
  });

  after(async () => {
    await started?.stop();
  });

  test('typing tape_demo and Enter on the canvas runs it', async () => {
    assert.equal(await page.title(), 'Tarn machine');
    assert.equal(await page.textContent('h1'), 'Tarn machine');
    await poll('the shell', async () => (await monitor.command('info processes')).lines.some((l) => / shell_server /.test(l)), 30000);
    await page.click('#screen');
    await typeKeys(page, 'tape_demo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#console .tag')].some((t) => t.textContent.startsWith('tape_demo[')),
      null, { timeout: 15000 });
    const expected = execFileSync(join(buildDir, 'tests/display/shell_band'), ['', '0', 'Command excute'], { encoding: 'utf8' });
    await poll('"Command excute" on the canvas', async () => (await canvasBand(page)) === expected);
  });

  test('the canvas equals the monitor\'s screendump', async () => {
    const file = join(dir, 'screen.png');
    await poll('canvas = screendump', async () => {
      const answer = await monitor.command(`screendump ${file}`);
      assert.ok(answer.ok, answer.error);
      return (await canvasVersusPng(page, file)) === 0;
    });
  });

  test('kelvo\'s window is drawn and its close box ends it', async () => {
    await page.click('button[data-app="kelvo"]');
    const line = await poll('kelvo\'s window', async () => (await monitor.command('info windows')).lines.find((l) => / visible /.test(l)), 15000);
    const [, x, y, w, h] = line.match(/ x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+) /).map(Number);
    const file = join(dir, 'kelvo.png');
    await poll('the window on the canvas', async () => {
      await monitor.command(`screendump ${file}`);
      return (await canvasVersusPng(page, file)) === 0;
    });
    // Something of the window is drawn where it is.
    const lit = await page.evaluate(([wx, wy, ww, wh]) => {
      const d = document.getElementById('screen').getContext('2d').getImageData(wx, wy, ww + 4, wh + 24).data;
      let n = 0;
      for (let p = 0; p < d.length; p += 4) n += d[p] | d[p + 1] | d[p + 2] ? 1 : 0;
      return n;
    }, [x, y, w, h]);
    assert.ok(lit > (w * h) / 4, `window pixels lit: ${lit}`);

    // The close box: top right of the caption bar.
    const box = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
    await page.mouse.click(box.x + ((x + w - 8) * box.width) / 800, box.y + ((y + 12) * box.height) / 600);
    await poll('kelvo to end', async () => {
      const procs = (await monitor.command('info processes')).lines.filter((l) => / kelvo /.test(l));
      return procs.length > 0 && procs.every((l) => / ended /.test(l));
    }, 15000);
  });

  test('pasted text runs a program: "tape_demo\\n"', async () => {
    const from = machine.mark();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    await page.evaluate(() => navigator.clipboard.writeText('tape_demo\n'));
    await page.click('#screen');
    await page.keyboard.press('Control+KeyV');
    await poll('a second tape_demo', async () =>
      (await monitor.command('info processes')).lines.filter((l) => / tape_demo /.test(l)).length >= 2, 20000);
    assert.equal(machine.lines.slice(from).filter((l) => /could not|cannot/.test(l)).length, 0);
  });

  test('End in the process list ends a program', async () => {
    await page.click('button[data-app="tape_demo"]');
    await page.click('button[data-app="vantrel_screen"]');
    const line = await poll('vantrel_screen running', async () =>
      (await monitor.command('info processes')).lines.find((l) => / vantrel_screen (running|receiving)/.test(l)), 15000);
    const thread = line.split(' ')[0];
    await page.click(`button[data-end="${thread}"]`);
    await poll('vantrel_screen ended', async () =>
      (await monitor.command('info processes')).lines.some((l) => l.startsWith(`${thread} vantrel_screen ended`)), 15000);
    await page.waitForFunction((t) => !document.querySelector(`button[data-end="${t}"]`) &&
      document.querySelector(`#ended-processes tr[data-thread="${t}"]`), thread);
  });

  test('Trace records until pressed again, then downloads the trace', async () => {
    const pressed = (on) => traceButtonPressed(page, on);
    const { download, events } = await traceProgramStartFromPage(page, monitor, 'tape_demo', join(dir, 'trace.json'));
    assert.match(download.suggestedFilename(), /^tarn-trace-\d{4}-\d\d-\d\d-\d{6}\.json$/);
    const tracks = events.filter((e) => e.ph === 'M' && e.name === 'thread_name').map((e) => e.args.name);
    assert.ok(tracks.some((n) => n.startsWith('tape_demo[')), tracks.join(', '));
    assert.ok(events.some((e) => e.ph === 'X' && e.name === 'start tape_demo'));
    assert.ok(events.some((e) => e.ph === 's' && e.cat === 'program'), 'an arrow to the new track');
    assert.equal((await monitor.command(`trace stop ${join(dir, 'none.json')}`)).ok, false, 'the trace stopped');
    // The monitor's trace shows on the button too.
    assert.ok((await monitor.command('trace start')).ok);
    await pressed(true);
    assert.ok((await monitor.command(`trace stop ${join(dir, 'monitor.json')}`)).ok);
    await pressed(false);
    // The file, like everything the page has, needs the address's token.
    assert.equal(await page.evaluate(async () => (await fetch('/trace.json')).status), 403);
  });

  test('scale-to-fit resizes the canvas and keeps it equal to the screendump', async () => {
    const size = () => page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
    const file = join(dir, 'fit.png');
    const equal = () => poll('canvas = screendump', async () => {
      await monitor.command(`screendump ${file}`);
      return (await canvasVersusPng(page, file)) === 0;
    });
    await page.setViewportSize({ width: 1024, height: 700 });
    if ((await page.getAttribute('#fit', 'aria-pressed')) !== 'true') await page.click('#fit');
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().height < 600);
    const [w, h] = await size();
    assert.ok(w < 800 && Math.abs(w / h - 4 / 3) < 0.01, `fitted to ${w} x ${h}`);
    assert.ok((await page.$eval('.side', (s) => s.getBoundingClientRect().right)) <= 1024, 'the panes stay in the window');
    await equal();
    await page.setViewportSize({ width: 1800, height: 1400 });
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width === 1600);
    await equal();
    await page.click('#fit');
    assert.deepEqual(await size(), [800, 600]);
    await page.setViewportSize({ width: 1400, height: 820 });
  });

  test('Reset machine ends every program and brings the shell back', async () => {
    const before = (await monitor.command('info processes')).lines;
    const oldShell = before.find((l) => / shell_server (running|receiving)/.test(l)).split(' ')[0];
    page.once('dialog', (d) => d.accept());
    await page.click('#reset');
    await poll('a new shell', async () => {
      const lines = (await monitor.command('info processes')).lines;
      return lines.some((l) => / shell_server (running|receiving)/.test(l) && !l.startsWith(`${oldShell} `)) &&
        !lines.some((l) => l.startsWith(`${oldShell} `) && !/ ended/.test(l));
    }, 30000);
    const live = (await monitor.command('info processes')).lines.filter((l) => /^[0-9a-f]+ /.test(l) && !/ ended/.test(l));
    assert.deepEqual(live.map((l) => l.split(' ')[1]).sort(), ['MONITOR.BIN', 'keyboard_server', 'shell_server']);
    // The new shell takes keys from the page.
    await page.click('#screen');
    await typeKeys(page, 'tape_demo');
    await page.keyboard.press('Enter');
    await poll('tape_demo after the reset', async () =>
      (await monitor.command('info processes')).lines.some((l) => / tape_demo /.test(l) && Number.parseInt(l, 16) > Number.parseInt(oldShell, 16)), 20000);
  });
});

describe('tarn-machine --listen', { skip: !existsSync(machineBinary) && 'tarn-machine is not built' }, () => {
  test('a busy port given by name is an error, not a move to another port', async () => {
    const busy = createServer();
    await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
    const port = busy.address().port;
    const dir = tempDir('tarn-display-busy-');
    const machine = new LineProcess(machineBinary, ['--display', 'browser', '--listen', String(port),
      '--monitor', `unix:${join(dir, 'monitor.sock')}`, '--root', join(buildDir, 'root')]);
    try {
      const { code } = await machine.exited;
      assert.notEqual(code, 0);
      assert.ok(machine.lines.some((l) => l.includes(`cannot listen on 127.0.0.1:${port}`)), machine.lines.join('\n'));
      assert.ok(!machine.lines.some((l) => l.startsWith('Tarn display:')));
    } finally {
      await machine.stop();
      busy.close();
    }
  });
});
