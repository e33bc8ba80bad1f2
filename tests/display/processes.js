// Child processes that print lines: the display harness and the Tarn machine.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const buildDir = process.env.TARN_BUILD_DIR || join(process.cwd(), '../../build/default');

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Runs a program and keeps every line it prints, so a test can wait for one.
export class LineProcess {
  constructor(command, args, options = {}) {
    this.lines = [];
    this.waiters = [];
    this.child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    let pending = '';
    const take = (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        this.lines.push(line);
        this.waiters = this.waiters.filter((w) => !w.check());
      }
    };
    this.child.stdout.setEncoding('utf8').on('data', take);
    this.child.stderr.setEncoding('utf8').on('data', take);
  }

  // The first line from `from` on that matches; rejects after ms.
  waitForLine(regex, ms = 10000, from = 0) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          for (let i = from; i < this.lines.length; i++) {
            const m = this.lines[i].match(regex);
            if (m) {
              clearTimeout(waiter.timer);
              resolve(m);
              return true;
            }
          }
          return false;
        },
      };
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`no line matching ${regex} in ${ms} ms; got:\n${this.lines.join('\n')}`));
      }, ms);
      if (!waiter.check()) this.waiters.push(waiter);
    });
  }

  mark() {
    return this.lines.length;
  }

  async stop(ms = 5000) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const timer = setTimeout(() => this.child.kill('SIGKILL'), ms);
    this.child.kill('SIGTERM');
    await this.exited;
    clearTimeout(timer);
  }
}

// The stand-in kernel of display_harness.cpp.
// options: listen (a port; any free one by default), tokenFile, env,
// fileLimit (the descriptor limit, soft and hard, of the harness and so of
// the display it starts).
export class DisplayHarness extends LineProcess {
  constructor(root, options = {}) {
    const args = ['--display-dir', join(buildDir, 'machine'), '--listen', String(options.listen ?? 0), '--root', root];
    if (options.tokenFile) args.push('--token-file', options.tokenFile);
    const harness = join(buildDir, 'tests/display/display_harness');
    const spawnOptions = options.env ? { env: options.env } : {};
    if (options.fileLimit) {
      super('sh', ['-c', `ulimit -n ${Number(options.fileLimit)} && exec "$0" "$@"`, harness, ...args], spawnOptions);
    } else {
      super(harness, args, spawnOptions);
    }
  }

  async start() {
    const m = await this.waitForLine(/^Tarn display: (http:\/\/\S+)$/);
    this.url = m[1];
    return this.url;
  }

  // Sends one command and waits for its "ok".
  async command(line) {
    const from = this.mark();
    this.child.stdin.write(line + '\n');
    await this.waitForLine(/^ok$/, 10000, from);
  }

  async quit() {
    this.child.stdin.end('quit\n');
    await this.exited;
  }
}

// The tarn-display started by a kernel process (the machine or the harness).
export function displayPid(parent) {
  for (const task of readdirSync(`/proc/${parent}/task`)) {
    for (const child of readFileSync(`/proc/${parent}/task/${task}/children`, 'utf8').trim().split(/\s+/)) {
      if (child && readFileSync(`/proc/${child}/comm`, 'utf8').trim() === 'tarn-display') return Number(child);
    }
  }
  throw new Error('tarn-display not found');
}

// Bytes sent on the established TCP connections from a local port (from
// ss), so compression is counted as it is on the wire.
export function bytesSentFrom(port) {
  const out = execFileSync('ss', ['-tinH', 'state', 'established', `( sport = :${port} )`], { encoding: 'utf8' });
  let total = 0;
  for (const m of out.matchAll(/bytes_sent:(\d+)/g)) total += Number(m[1]);
  return total;
}
