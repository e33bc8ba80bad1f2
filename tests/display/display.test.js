// The display page against a stand-in kernel (display_harness): access,
// the streamed screen, the panes, and keys and pointer back to the kernel.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { canvasPixel, canvasVersusScreendump, openPage, rawRequest, upgradeHeaders, waitForPixel } from './page_helpers.js';
import { DisplayHarness, tempDir } from './processes.js';

describe('display page', () => {
  let harness;
  let context;
  let page;

  before(async () => {
    const root = tempDir('tarn-display-root-');
    mkdirSync(join(root, 'APPS'));
    for (const name of ['kelvo', 'tape_demo']) {
      writeFileSync(join(root, 'APPS', name), '');
      chmodSync(join(root, 'APPS', name), 0o755);
    }
    harness = new DisplayHarness(root);
    await harness.start();
    context = await launchBrowser();
    page = await openPage(context, harness.url);
  });

  after(async () => {
    await context?.close();
    await harness?.quit();
  });

  test('refuses requests without the token, from another host name or origin', async () => {
    const url = new URL(harness.url);
    const base = `http://${url.host}`;
    const token = url.pathname.split('/')[1];
    const wrong = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
    const cases = [
      [`${base}/`, {}, 403],
      [`${base}/display.js`, {}, 403],
      [`${base}/${wrong}/`, {}, 403],
      [`${base}/${token}/`, { Host: `tarn.example:${url.port}` }, 403],
      [`${base}/${token}/`, { Origin: 'http://tarn.example' }, 403],
      [`${base}/${token}/ws`, upgradeHeaders('http://tarn.example'), 403],
      [`${base}/${token}/ws`, upgradeHeaders(null), 403],
      [`${base}/ws`, upgradeHeaders(base), 403],
      [`${base}/${token}/nothing.js`, {}, 404],
      [`${base}/${token}/`, {}, 200],
      [`${base}/${token}/ws`, upgradeHeaders(base), 101],
    ];
    for (const [target, headers, status] of cases) {
      const answer = await rawRequest(target, headers);
      assert.equal(answer.status, status, `${target} ${JSON.stringify(headers)}`);
    }
    const page = await rawRequest(`${base}/${token}/`);
    assert.match(page.headers['content-security-policy'], /script-src 'self'/);
    assert.match(page.headers['content-security-policy'], /default-src 'none'/);
  });

  test('shows the composed screen, equal to the screendump, and sends nothing when idle', async () => {
    await harness.command('fill 100 40 64 32 ff8000');
    await harness.command('window 9 300 200 120 80 ff2040c0');
    await waitForPixel(page, 120, 50, 0xff8000);
    await waitForPixel(page, 310, 210, 0x2040c0);
    assert.equal(await canvasVersusScreendump(page), 0);
    const crisp = await page.$eval('#screen', (c) => getComputedStyle(c).imageRendering);
    assert.equal(crisp, 'pixelated');

    await harness.command('unwindow 9');
    await waitForPixel(page, 310, 210, 0x000000);
    assert.equal(await canvasPixel(page, 120, 50), 0xff8000);

    await page.waitForTimeout(500);
    const before = await page.evaluate(() => window.tarnDisplay.messages);
    await page.waitForTimeout(1500);
    assert.equal(await page.evaluate(() => window.tarnDisplay.messages), before, 'an idle screen sends nothing');
  });

  test('shows console lines tagged, the kernel log and the process list', async () => {
    await harness.command('console tape_demo 1f <b>not markup</b>');
    await harness.command('klog syscall 61: hello');
    await harness.command('process 3 shell_server receiving');
    await page.waitForFunction(() => document.getElementById('console').textContent.includes('<b>not markup</b>'));
    const line = await page.$eval('#console div:last-child', (d) => [d.querySelector('.tag').textContent, d.textContent]);
    assert.deepEqual(line, ['tape_demo[1f]', 'tape_demo[1f] <b>not markup</b>']);
    await page.waitForFunction(() => document.getElementById('kernel-log').textContent.includes('syscall 61: hello'));
    await page.waitForFunction(() => document.querySelector('#processes tbody').textContent.includes('shell_server'));
    assert.deepEqual(await page.$$eval('#processes tbody tr:last-child td', (tds) => tds.map((t) => t.textContent)),
      ['3', 'shell_server', 'receiving', 'End']);
  });

  test('keys become the scan-code set 1 bytes of the physical key', async () => {
    await page.click('#screen');
    const cases = [
      ['KeyA', 'keys 1e', 'keys 9e'],
      ['Digit1', 'keys 02', 'keys 82'],
      ['Enter', 'keys 1c', 'keys 9c'],
      ['NumpadEnter', 'keys e0 1c', 'keys e0 9c'],
      ['ArrowUp', 'keys e0 48', 'keys e0 c8'],
      ['ControlRight', 'keys e0 1d', 'keys e0 9d'],
      ['AltRight', 'keys e0 38', 'keys e0 b8'],
      ['Delete', 'keys e0 53', 'keys e0 d3'],
      ['NumpadDivide', 'keys e0 35', 'keys e0 b5'],
      ['MetaLeft', 'keys e0 5b', 'keys e0 db'],
      ['ContextMenu', 'keys e0 5d', 'keys e0 dd'],
      ['F12', 'keys 58', 'keys d8'],
      ['PrintScreen', 'keys e0 2a e0 37', 'keys e0 b7 e0 aa'],
    ];
    for (const [code, make, brk] of cases) {
      const from = harness.mark();
      await page.keyboard.down(code);
      await harness.waitForLine(new RegExp(`^${make}$`), 5000, from);
      await page.keyboard.up(code);
      await harness.waitForLine(new RegExp(`^${brk}$`), 5000, from);
    }
    // Pause sends its whole sequence on the press and nothing on release.
    let from = harness.mark();
    await page.keyboard.press('Pause');
    await page.keyboard.press('KeyB');
    await harness.waitForLine(/^keys b0$/, 5000, from);
    assert.deepEqual(harness.lines.slice(from).filter((l) => l.startsWith('keys')),
      ['keys e1 1d 45 e1 9d c5', 'keys 30', 'keys b0']);

    // Held keys repeat their make code.
    from = harness.mark();
    await page.keyboard.down('KeyR');
    await page.keyboard.down('KeyR');
    await page.keyboard.up('KeyR');
    await harness.waitForLine(/^keys 93$/, 5000, from);
    assert.deepEqual(harness.lines.slice(from).filter((l) => l.startsWith('keys')), ['keys 13', 'keys 13', 'keys 93']);

    // The browser does nothing with the keys it gives to the machine.
    const kept = await page.evaluate(() => ['keydown', 'keyup'].map((type) => {
      const e = new KeyboardEvent(type, { code: 'Space', key: ' ', cancelable: true, bubbles: true });
      document.getElementById('screen').dispatchEvent(e);
      return e.defaultPrevented;
    }));
    assert.deepEqual(kept, [true, true]);
  });

  test('losing focus releases every held key', async () => {
    await page.click('#screen');
    const from = harness.mark();
    await page.keyboard.down('ShiftLeft');
    await page.keyboard.down('ArrowLeft');
    await harness.waitForLine(/^keys e0 4b$/, 5000, from);
    await page.focus('#screendump');
    await harness.waitForLine(/^keys aa e0 cb$/, 5000, from);
    await page.keyboard.up('ArrowLeft');
    await page.keyboard.up('ShiftLeft');
    await page.waitForTimeout(200);
    assert.deepEqual(harness.lines.slice(from).filter((l) => l.startsWith('keys')), ['keys 2a', 'keys e0 4b', 'keys aa e0 cb']);
  });

  test('the pointer and the program buttons reach the kernel', async () => {
    const box = await page.$eval('#screen', (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    const from = harness.mark();
    await page.mouse.move(box.x + (420.5 * box.w) / 800, box.y + (333.5 * box.h) / 600);
    await page.mouse.down();
    await page.mouse.move(box.x + (430.5 * box.w) / 800, box.y + (340.5 * box.h) / 600);
    await page.mouse.up();
    await harness.waitForLine(/^pointer down 1 420 333$/, 5000, from);
    await harness.waitForLine(/^pointer move 0 430 340$/, 5000, from);
    await harness.waitForLine(/^pointer up 1 430 340$/, 5000, from);
    await page.click('#screen', { button: 'right', position: { x: 5, y: 5 } });
    await harness.waitForLine(/^pointer down 2 /, 5000, from);

    await page.click('button[data-app="tape_demo"]');
    await harness.waitForLine(/^start \/APPS\/tape_demo$/, 5000, from);
    assert.deepEqual(await page.$$eval('#apps button', (b) => b.map((x) => x.textContent)), ['kelvo', 'tape_demo']);
    assert.deepEqual(page.errors, []);
  });
});
