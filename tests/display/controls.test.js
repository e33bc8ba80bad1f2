// The page's controls against the stand-in kernel: the Keys menu, typed and
// pasted text, End and Reset, and a page reached through a tunnel.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { openPage, rawRequest, upgradeHeaders } from './page_helpers.js';
import { DisplayHarness, tempDir } from './processes.js';

// The scan-code lines the harness printed from `from` on.
function keyLines(harness, from) {
  return harness.lines.slice(from).filter((l) => l.startsWith('keys'));
}

// A plain TCP forwarder, as an SSH tunnel is: another local port, the same
// server behind it.
function tunnel(port) {
  const server = createServer((inbound) => {
    const outbound = connect(port, '127.0.0.1');
    inbound.pipe(outbound).pipe(inbound);
    const close = () => {
      inbound.destroy();
      outbound.destroy();
    };
    inbound.on('error', close).on('close', close);
    outbound.on('error', close).on('close', close);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('page controls', () => {
  let harness;
  let context;
  let page;

  before(async () => {
    const root = tempDir('tarn-display-root-');
    mkdirSync(join(root, 'APPS'));
    writeFileSync(join(root, 'APPS', 'kelvo'), '');
    chmodSync(join(root, 'APPS', 'kelvo'), 0o755);
    harness = new DisplayHarness(root);
    await harness.start();
    context = await launchBrowser();
    page = await openPage(context, harness.url);
  });

  after(async () => {
    await context?.close();
    await harness?.quit();
  });

  test('the Keys menu sends the keys the browser keeps for itself', async () => {
    const cases = [
      ['Ctrl-Alt-Del', 'keys 1d 38 e0 53 e0 d3 b8 9d'],
      ['Alt-Tab', 'keys 38 0f 8f b8'],
      ['Ctrl-W', 'keys 1d 11 91 9d'],
      ['PrtSc', 'keys e0 2a e0 37 e0 b7 e0 aa'],
      ['Pause', 'keys e1 1d 45 e1 9d c5'],
    ];
    for (const [name, line] of cases) {
      const from = harness.mark();
      await page.click('#keys-menu summary');
      await page.getByRole('menuitem', { name, exact: true }).click();
      await harness.waitForLine(new RegExp(`^${line}$`), 10000, from);
      assert.deepEqual(keyLines(harness, from), [line], name);
    }
  });

  test('a tap on a touch screen brings up a keyboard whose keys reach the machine', async () => {
    const touch = await launchBrowser({ hasTouch: true, isMobile: true, viewport: { width: 800, height: 700 } });
    try {
      const phone = await openPage(touch, harness.url);
      await phone.tap('#screen');
      assert.equal(await phone.evaluate(() => document.activeElement?.id), 'touch-keys');
      let from = harness.mark();
      await phone.keyboard.insertText('ls');
      await harness.waitForLine(/^keys 26 a6 1f 9f$/, 10000, from);
      from = harness.mark();
      await phone.keyboard.press('Backspace');
      await harness.waitForLine(/^keys 0e 8e$/, 10000, from);
      from = harness.mark();
      await phone.keyboard.press('Enter');
      await harness.waitForLine(/^keys 1c 9c$/, 10000, from);
      assert.deepEqual(keyLines(harness, from), ['keys 1c 9c']);
    } finally {
      await touch.close();
    }
  });

  test('typed and pasted text arrive as the keys of a US keyboard', async () => {
    let from = harness.mark();
    await page.click('#type-toggle');
    await page.fill('#type-text', 'Ab\n');
    await page.click('#type-send');
    // Shift+A, B, Enter: one run of bytes.
    await harness.waitForLine(/^keys 2a 1e 9e aa 30 b0 1c 9c$/, 10000, from);
    assert.equal(await page.inputValue('#type-text'), '');

    // A character no US key makes: nothing typed, the page says why.
    from = harness.mark();
    await page.fill('#type-text', 'café');
    await page.click('#type-send');
    await page.waitForFunction(() => document.getElementById('type-note').textContent.includes("cannot type 'é' (U+00E9)"));
    assert.deepEqual(keyLines(harness, from), []);

    // Paste on the screen (Ctrl+V, Shift+Insert): the modifier is let go
    // first, then the clipboard's text is typed.
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(harness.url).origin });
    await page.evaluate(() => navigator.clipboard.writeText('ls\n'));
    from = harness.mark();
    await page.click('#screen');
    await page.keyboard.press('Control+KeyV');
    await harness.waitForLine(/^keys 26 a6 1f 9f 1c 9c$/, 10000, from);
    const second = harness.mark();
    await page.keyboard.press('Shift+Insert');
    await harness.waitForLine(/^keys 26 a6 1f 9f 1c 9c$/, 10000, second);
    assert.deepEqual(keyLines(harness, from),
      ['keys 1d', 'keys 9d', 'keys 26 a6 1f 9f 1c 9c', 'keys 2a', 'keys aa', 'keys 26 a6 1f 9f 1c 9c']);
  });

  test('End ends a live program; ended ones are folded away; Reset reboots', async () => {
    await harness.command('process 21 kelvo receiving');
    await harness.command('process 22 tape_demo ended 0');
    await harness.command('process 23 pci_probe ended 0');
    await page.waitForSelector('button[data-end="21"]');
    assert.equal(await page.$('button[data-end="22"]'), null, 'an ended program has no End');
    assert.equal(await page.textContent('#ended-count'), '2 ended');
    assert.equal(await page.isVisible('#ended-processes'), false, 'folded');
    await page.click('#ended-count');
    assert.equal(await page.isVisible('#ended-processes tr[data-thread="22"]'), true);

    let from = harness.mark();
    await page.click('button[data-end="21"]');
    await harness.waitForLine(/^end 21$/, 10000, from);

    // A state change with no notice still reaches the page.
    await harness.command('state 21 running');
    await page.waitForFunction(() =>
      document.querySelector('#processes tr[data-thread="21"] td:nth-child(3)')?.textContent === 'running');

    // A system program is ended only when the user says so.
    await harness.command('process 24 keyboard_server receiving /SERVERS/keyboard_server');
    await page.waitForSelector('button[data-end="24"]');
    from = harness.mark();
    page.once('dialog', (d) => d.dismiss());
    await page.click('button[data-end="24"]');
    page.once('dialog', (d) => d.accept());
    await page.click('button[data-end="24"]');
    await harness.waitForLine(/^end 24$/, 10000, from);
    assert.equal(harness.lines.slice(from).filter((l) => l === 'end 24').length, 1, 'a dismissed End does nothing');

    from = harness.mark();
    page.once('dialog', (d) => d.dismiss());
    await page.click('#reset');
    page.once('dialog', (d) => d.accept());
    await page.click('#reset');
    await harness.waitForLine(/^reset$/, 10000, from);
    assert.equal(harness.lines.slice(from).filter((l) => l === 'reset').length, 1, 'a dismissed reset does nothing');
  });

  test('help opens with ? and closes with Esc; the screendump is named with the time', async () => {
    await page.focus('#fit');
    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), true);
    assert.match(await page.textContent('#help'), /Ctrl-Alt-Del/);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#help'), false);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#screendump')]);
    assert.match(download.suggestedFilename(), /^tarn-screendump-\d{4}-\d\d-\d\d-\d{6}\.png$/);
    await download.cancel();
  });

  test('a page through a tunnel on another port works; a foreign origin is still refused', async () => {
    const url = new URL(harness.url);
    const forward = await tunnel(Number(url.port));
    try {
      const port = forward.address().port;
      const tunnelled = await openPage(context, `http://localhost:${port}${url.pathname}`);
      assert.ok(await tunnelled.evaluate(() => window.tarnDisplay.connected));
      await tunnelled.close();

      const base = `http://127.0.0.1:${port}${url.pathname}`;
      const cases = [
        [{ Host: `[::1]:${port}` }, 200],
        [{ Host: `localhost:${Number(port) + 1}` }, 200],
        [{ Host: `tarn.example:${port}` }, 403],
        [upgradeHeaders(`http://127.0.0.1:${port}`), 101],
        [upgradeHeaders('http://tarn.example'), 403],
        [upgradeHeaders(`http://localhost:${port}`), 403],  // not the origin the Host names
        [{ ...upgradeHeaders(`http://127.0.0.1:3000`), Host: `127.0.0.1:${port}` }, 403],
      ];
      for (const [headers, status] of cases) {
        const target = headers.Upgrade ? `${base}ws` : base;
        assert.equal((await rawRequest(target, headers)).status, status, JSON.stringify(headers));
      }
    } finally {
      forward.close();
    }
    assert.deepEqual(page.errors, []);
  });
});
