// Makes docs/trace.png: a trace of typing "tape_demo" and Enter on the
// hosted machine's page (Trace pressed before and after), drawn by our own
// viewer in tools/trace_view/.
//
//   make build && node tools/trace_picture.mjs [OUT.png [TRACE.json]]
//
// With TRACE.json the downloaded trace is kept there too. It uses the
// browser tests' playwright-core and the system's Chromium (TARN_CHROMIUM
// names another); TARN_BUILD_DIR names another build. Everything it starts
// is stopped again.
import { copyFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { poll, startMachineWithPage, typeKeys } from '../tests/display/machine_helpers.js';
import { tempDir } from '../tests/display/processes.js';

const source = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.TARN_BUILD_DIR || join(source, 'build/default');
const out = resolve(process.argv[2] || join(source, 'docs/trace.png'));
const keep = process.argv[3] ? resolve(process.argv[3]) : null;
const machineBinary = join(build, 'machine/tarn-machine');
if (!existsSync(machineBinary)) {
  console.error(`${machineBinary} is missing: make build first`);
  process.exit(1);
}

const dir = tempDir('tarn-trace-picture-');
let started;
try {
  started = await startMachineWithPage(machineBinary, ['--root', join(build, 'root')],
    { dir, bootMs: 30000, browser: { viewport: { width: 1400, height: 900 } } });
  const { monitor, page, context } = started;
  const demos = async () => (await monitor.command('info processes')).lines.filter((l) => / tape_demo /.test(l)).length;
  await poll('the shell', async () => (await monitor.command('info processes')).lines.some((l) => / shell_server /.test(l)), 30000);
  await page.click('#trace');
  await page.waitForFunction(() => document.getElementById('trace').getAttribute('aria-pressed') === 'true');
  await page.click('#screen');
  await typeKeys(page, 'tape_demo');
  await page.keyboard.press('Enter');
  await poll('tape_demo started', async () => (await demos()) > 0, 15000);
  await poll('tape_demo ended', async () => (await monitor.command('info processes')).lines
    .some((l) => / tape_demo ended/.test(l)), 15000);
  const downloading = page.waitForEvent('download');
  await page.click('#trace');
  const file = join(dir, 'trace.json');
  await (await downloading).saveAs(file);
  if (keep) copyFileSync(file, keep);

  const view = await context.newPage();
  await view.goto(pathToFileURL(join(source, 'tools/trace_view/index.html')).href);
  await view.evaluate((text) => window.showTrace(JSON.parse(text)), readFileSync(file, 'utf8'));
  const width = await view.evaluate(() => document.querySelector('#view svg').width.baseVal.value);
  await view.setViewportSize({ width: Math.min(Math.max(900, width + 40), 2400), height: 900 });
  const height = await view.evaluate(() => document.body.scrollHeight);
  await view.setViewportSize({ width: Math.min(Math.max(900, width + 40), 2400), height });
  await view.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out}`);
} finally {
  await started?.stop();
  rmSync(dir, { recursive: true, force: true });
}
