// What the browser tests do with the display page.
import { request } from 'node:http';
import { connect } from 'node:net';

export async function openPage(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(url);
  await page.waitForFunction(() => window.tarnDisplay?.frames > 0, null, { timeout: 10000 });
  return page;
}

// Waits until the canvas equals the server's screendump of the same moment
// (a few tries, since either may be a frame ahead); returns the number of
// differing pixels of the last try.
export async function canvasVersusScreendump(page, tries = 20) {
  return page.evaluate(async (n) => {
    const canvas = document.getElementById('screen');
    let differing = -1;
    for (let i = 0; i < n; i++) {
      const blob = await (await fetch('screendump.png')).blob();
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const off = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = off.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const dump = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      differing = bitmap.width === canvas.width && bitmap.height === canvas.height ? 0 : dump.length;
      for (let p = 0; p < dump.length && differing === 0; p += 4) {
        if (dump[p] !== shown[p] || dump[p + 1] !== shown[p + 1] || dump[p + 2] !== shown[p + 2]) differing++;
      }
      if (differing === 0) return 0;
      await new Promise((r) => setTimeout(r, 100));
    }
    return differing;
  }, tries);
}

export async function canvasPixel(page, x, y) {
  return page.evaluate(([px, py]) => {
    const d = document.getElementById('screen').getContext('2d').getImageData(px, py, 1, 1).data;
    return (d[0] << 16) | (d[1] << 8) | d[2];
  }, [x, y]);
}

// Polls the canvas until pixel (x, y) is colour.
export async function waitForPixel(page, x, y, colour, ms = 5000) {
  await page.waitForFunction(([px, py, c]) => {
    const d = document.getElementById('screen').getContext('2d').getImageData(px, py, 1, 1).data;
    return ((d[0] << 16) | (d[1] << 8) | d[2]) === c;
  }, [x, y, colour], { timeout: ms });
}

// A raw HTTP request (node's fetch cannot set Host or Origin); resolves with
// the status, 101 for an accepted WebSocket upgrade.
export function rawRequest(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { headers });
    req.on('response', (res) => {
      res.resume();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on('error', reject);
    req.end();
  });
}

export function upgradeHeaders(origin) {
  const headers = {
    Connection: 'Upgrade',
    Upgrade: 'websocket',
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
  };
  if (origin) headers.Origin = origin;
  return headers;
}

// A WebSocket to the page's address by hand, without compression: resolves
// with the socket paused once the server has answered 101, what came after
// the answer kept for whoever reads it.
export function rawWebSocket(url) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(u.port), '127.0.0.1', () => {
      socket.write(`GET ${u.pathname}ws HTTP/1.1\r\nHost: ${u.host}\r\nOrigin: http://${u.host}\r\n` +
        'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
        'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
    });
    let head = Buffer.alloc(0);
    const onData = (chunk) => {
      head = Buffer.concat([head, chunk]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onData);
      socket.pause();
      if (end + 4 < head.length) socket.unshift(head.subarray(end + 4));
      const status = head.subarray(0, end).toString('latin1');
      if (status.startsWith('HTTP/1.1 101')) resolve(socket);
      else reject(new Error(status.split('\r\n')[0]));
    };
    socket.on('data', onData);
    socket.on('error', reject);
  });
}

// Calls onText with each text message of a WebSocket from rawWebSocket, read
// as a page does (the server's frames are not masked and may come in parts).
function readTexts(socket, onText) {
  let pending = Buffer.alloc(0);
  let parts = [];
  let opcode = 0;
  socket.on('data', (chunk) => {
    pending = pending.length > 0 ? Buffer.concat([pending, chunk]) : chunk;
    for (;;) {
      if (pending.length < 2) return;
      let length = pending[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2));
        at = 10;
      }
      if (pending.length < at + length) return;
      const fin = (pending[0] & 0x80) !== 0;
      const op = pending[0] & 0x0f;
      const payload = pending.subarray(at, at + length);
      pending = pending.subarray(at + length);
      if (op >= 8) continue;  // control frames may come between parts
      if (op !== 0) opcode = op;
      parts.push(payload);
      if (!fin) continue;
      if (opcode === 1) onText(Buffer.concat(parts).toString('utf8'));
      parts = [];
    }
  });
  socket.resume();
}

// A page of the display that reads everything and, like the real page,
// connects again when the display lets it go (then the backlog comes).
// waitFor(part, ms) resolves once a text containing part has come; call it
// before whatever makes the display send that text.
export async function followTexts(url) {
  let waiters = [];
  let socket;
  let stopped = false;
  const onText = (text) => {
    waiters = waiters.filter((w) => {
      if (!text.includes(w.part)) return true;
      clearTimeout(w.timer);
      w.resolve();
      return false;
    });
  };
  const connect = async () => {
    socket = await rawWebSocket(url);
    socket.on('error', () => {});
    socket.on('close', () => {
      if (!stopped) connect().catch(() => {});
    });
    readTexts(socket, onText);
  };
  await connect();
  return {
    waitFor(part, ms = 60000) {
      return new Promise((resolve, reject) => {
        const w = { part, resolve };
        w.timer = setTimeout(() => {
          waiters = waiters.filter((x) => x !== w);
          reject(new Error(`no text with ${part} in ${ms} ms`));
        }, ms);
        waiters.push(w);
      });
    },
    close() {
      stopped = true;
      socket.destroy();
    },
  };
}
