// A page outliving its machine: the overlay says why it is cut off, the
// controls are off, and it reconnects by itself when the machine comes back
// with the same address (--token-file); after a restart with a new token it
// says that the machine was restarted. A page outliving its display (killed
// and started again by the kernel) reconnects by itself too.
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { openPage } from './page_helpers.js';
import { DisplayHarness, displayPid, tempDir } from './processes.js';

async function overlayTitle(page, title) {
  await page.waitForFunction((t) => {
    const overlay = document.getElementById('overlay');
    return !overlay.hidden && document.getElementById('overlay-title').textContent === t;
  }, title, { timeout: 20000 });
}

describe('reconnecting', () => {
  let context;
  let root;
  const harnesses = [];

  async function boot(options) {
    const harness = new DisplayHarness(root, options);
    harnesses.push(harness);
    await harness.start();
    return harness;
  }

  before(async () => {
    root = tempDir('tarn-display-root-');
    context = await launchBrowser();
  });

  after(async () => {
    await context?.close();
    for (const h of harnesses) await h.stop();
  });

  test('without --token-file: disconnected, then "restarted" with the new address elsewhere', async () => {
    const first = await boot();
    const port = new URL(first.url).port;
    const page = await openPage(context, first.url);
    assert.equal(await page.isHidden('#overlay'), true);
    await first.quit();
    await overlayTitle(page, 'Disconnected');
    assert.match(await page.textContent('#overlay-text'), /does not answer|was lost/);
    assert.equal(await page.isDisabled('#reset'), true);
    assert.equal(await page.textContent('#status'), 'disconnected');

    const second = await boot({ listen: port });
    assert.notEqual(second.url, first.url, 'a new token');
    await overlayTitle(page, 'The Tarn machine was restarted');
    assert.match(await page.textContent('#overlay-text'), /terminal where it was started/);

    // A reload of the old address explains itself too.
    const reloaded = await context.newPage();
    const answer = await reloaded.goto(first.url);
    assert.equal(answer.status(), 403);
    assert.match(await reloaded.textContent('body'), /new address/);
    await reloaded.close();
    await page.close();
    await second.quit();
  });

  test('with --token-file the same address comes back and the page reconnects', async () => {
    const file = join(tempDir('tarn-token-'), 'token');
    const first = await boot({ tokenFile: file });
    const port = new URL(first.url).port;
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.ok(first.url.includes(readFileSync(file, 'utf8').trim()));
    const page = await openPage(context, first.url);
    await first.quit();
    await overlayTitle(page, 'Disconnected');

    const second = await boot({ tokenFile: file, listen: port });
    assert.equal(second.url, first.url);
    await page.waitForFunction(() => window.tarnDisplay.connected && document.getElementById('overlay').hidden,
      null, { timeout: 20000 });
    assert.equal(await page.isDisabled('#reset'), false);
    // The page is live again: what the new machine shows reaches it.
    await second.command('klog back again');
    await page.waitForFunction(() => document.getElementById('kernel-log').textContent.includes('back again'));
    await page.close();
    await second.quit();
  });

  test('a killed display is started again and the open page reconnects to it', async () => {
    const harness = await boot();
    const page = await openPage(context, harness.url);
    await harness.command('klog before the kill');
    await page.waitForFunction(() => document.getElementById('kernel-log').textContent.includes('before the kill'));
    const first = displayPid(harness.child.pid);
    process.kill(first, 'SIGKILL');
    await page.waitForFunction(() => !window.tarnDisplay.connected, null, { timeout: 10000 });
    await page.waitForFunction(() => window.tarnDisplay.connected && document.getElementById('overlay').hidden,
      null, { timeout: 20000 });
    assert.notEqual(displayPid(harness.child.pid), first);
    // The new display got the machine's state afresh, and what comes now reaches the page.
    await page.waitForFunction(() => document.getElementById('kernel-log').textContent.includes('started again'));
    await harness.command('klog after the kill');
    await page.waitForFunction(() => document.getElementById('kernel-log').textContent.includes('after the kill'));
    await page.close();
    await harness.quit();
  });
});
