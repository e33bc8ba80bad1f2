// Makes docs/pc.png: the browser page of the Tarn PC (the native kernel in
// QEMU, through tarn-pc) with the shell's band, vantrel_screen animating and
// a kelvo window, started from the page's Start buttons.
//
//   make build build-pc && node tools/pc_page_picture.mjs [OUT.png]
//
// It uses the browser tests' playwright-core and the system's Chromium
// (TARN_CHROMIUM names another); TARN_BUILD_DIR and TARN_PC_IMAGE_DIR name
// other builds. Everything it starts is stopped again.
import { existsSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { poll, startMachineWithPage } from '../tests/display/machine_helpers.js';
import { tempDir } from '../tests/display/processes.js';

const source = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.TARN_BUILD_DIR || join(source, 'build/default');
const image = process.env.TARN_PC_IMAGE_DIR || join(source, 'build/pc/image');
const out = resolve(process.argv[2] || join(source, 'docs/pc.png'));
const pcBinary = join(build, 'machine/tarn-pc');
for (const need of [pcBinary, join(image, 'tarn-kernel.elf')]) {
  if (!existsSync(need)) {
    console.error(`${need} is missing: make build build-pc first`);
    process.exit(1);
  }
}

const dir = tempDir('tarn-pc-picture-');
let started;
try {
  // tarn-pc starts the page once the PC has said "boot finished".
  started = await startMachineWithPage(pcBinary, ['--image-dir', image, '--run-dir', join(dir, 'run')],
    { dir, bootMs: 120000, quitMs: 10000, browser: { viewport: { width: 1400, height: 900 } } });
  const { monitor, page } = started;
  await poll('the shell', async () => (await monitor.command('info processes')).lines.some((l) => / shell_server /.test(l)), 30000);
  for (const app of ['vantrel_screen', 'kelvo']) {
    await page.click(`button[data-app="${app}"]`);
    await poll(`${app} running`, async () => (await monitor.command('info processes')).lines
      .some((l) => new RegExp(` ${app} `).test(l) && !/ ended /.test(l)), 30000);
  }
  // Long enough for kelvo's window and some frames of the animation.
  await new Promise((r) => setTimeout(r, 5000));
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
  if (page.errors.length) console.error(`page errors: ${page.errors.join('; ')}`);
} finally {
  await started?.stop();
  rmSync(dir, { recursive: true, force: true });
}
