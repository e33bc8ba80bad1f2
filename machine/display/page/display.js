// The page's side of the display: paints the screen updates the server
// streams, shows the logs and the process list, and sends keys (as PC
// scan codes), the pointer and program starts back.
import { KeyTracker } from './scan_codes.js';

const KIND_SCREEN = 1;
const SEND_KEYS = 1;
const SEND_POINTER = 2;
const SEND_START = 3;
const POINTER_MOVE = 0;
const POINTER_DOWN = 1;
const POINTER_UP = 2;
const MAX_LOG_LINES = 2000;

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false });
context.imageSmoothingEnabled = false;
const statusBadge = document.getElementById('status');
const consolePane = document.getElementById('console');
const kernelPane = document.getElementById('kernel-log');
const processBody = document.querySelector('#processes tbody');
const appsBar = document.getElementById('apps');

// Read by tests and tools: how many updates were painted and when.
const state = { connected: false, frames: 0, lastFrameAt: 0, messages: 0, bytes: 0 };
window.tarnDisplay = state;

let socket = null;
const keys = new KeyTracker();

function send(bytes) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(new Uint8Array(bytes));
}

function setStatus(text, online) {
  statusBadge.textContent = text;
  statusBadge.className = 'status ' + (online ? 'online' : 'offline');
}

// ---- screen -------------------------------------------------------------

function paintUpdate(buffer) {
  const view = new DataView(buffer);
  if (view.byteLength < 4 || view.getUint8(0) !== KIND_SCREEN) return;
  const count = view.getUint16(2, true);
  const bytes = new Uint8Array(buffer);
  let at = 4;
  for (let i = 0; i < count; i++) {
    if (at + 8 > bytes.length) return;
    const x = view.getUint16(at, true);
    const y = view.getUint16(at + 2, true);
    const w = view.getUint16(at + 4, true);
    const h = view.getUint16(at + 6, true);
    at += 8;
    const pixels = w * h;
    if (pixels === 0 || at + pixels * 3 > bytes.length) return;
    const image = context.createImageData(w, h);
    const out = image.data;
    for (let p = 0, q = 0; p < pixels; p++, q += 4) {
      out[q] = bytes[at++];
      out[q + 1] = bytes[at++];
      out[q + 2] = bytes[at++];
      out[q + 3] = 255;
    }
    context.putImageData(image, x, y);
  }
  state.frames++;
  state.lastFrameAt = performance.now();
  canvas.dispatchEvent(new CustomEvent('tarn-frame'));
}

// ---- panes --------------------------------------------------------------

function stickToBottom(pane, update) {
  const atBottom = pane.scrollHeight - pane.scrollTop - pane.clientHeight < 8;
  update();
  while (pane.childElementCount > MAX_LOG_LINES) pane.firstElementChild.remove();
  if (atBottom) pane.scrollTop = pane.scrollHeight;
}

function hex(n) {
  return Number(n).toString(16);
}

function addConsoleLines(lines) {
  stickToBottom(consolePane, () => {
    for (const line of lines) {
      const row = document.createElement('div');
      const tag = document.createElement('span');
      tag.className = 'tag';
      tag.textContent = `${line.name}[${hex(line.thread)}]`;
      row.append(tag, document.createTextNode(line.text));
      consolePane.append(row);
    }
  });
}

function addKernelLines(lines) {
  stickToBottom(kernelPane, () => {
    for (const text of lines) {
      const row = document.createElement('div');
      row.textContent = text;
      kernelPane.append(row);
    }
  });
}

function showProcesses(list) {
  const rows = list.map((p) => {
    const row = document.createElement('tr');
    for (const value of [hex(p.thread), p.name, p.state]) {
      const cell = document.createElement('td');
      cell.textContent = String(value);
      row.append(cell);
    }
    return row;
  });
  processBody.replaceChildren(...rows);
}

function showApps(names) {
  const buttons = names.map((name) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name;
    button.dataset.app = name;
    button.addEventListener('click', () => {
      send([SEND_START, ...new TextEncoder().encode(name)]);
      canvas.focus();
    });
    return button;
  });
  appsBar.replaceChildren(...buttons);
}

function handleText(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  switch (message.t) {
    case 'hello':
      if (message.width !== canvas.width || message.height !== canvas.height) {
        canvas.width = message.width;
        canvas.height = message.height;
      }
      break;
    case 'apps': showApps(message.names); break;
    case 'console': addConsoleLines(message.lines); break;
    case 'klog': addKernelLines(message.lines); break;
    case 'processes': showProcesses(message.list); break;
    default: break;
  }
}

// ---- connection ---------------------------------------------------------

function connect() {
  const url = new URL('ws', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => {
    state.connected = true;
    setStatus('connected', true);
    consolePane.replaceChildren();
    kernelPane.replaceChildren();
  });
  socket.addEventListener('message', (event) => {
    state.messages++;
    state.bytes += typeof event.data === 'string' ? event.data.length : event.data.byteLength;
    if (typeof event.data === 'string') handleText(event.data);
    else paintUpdate(event.data);
  });
  socket.addEventListener('close', () => {
    state.connected = false;
    setStatus('disconnected', false);
    send(keys.releaseAll());
    setTimeout(connect, 1000);
  });
}

// ---- keyboard -----------------------------------------------------------

canvas.addEventListener('keydown', (event) => {
  event.preventDefault();
  event.stopPropagation();
  const bytes = keys.press(event.code);
  if (bytes.length) send([SEND_KEYS, ...bytes]);
});

canvas.addEventListener('keyup', (event) => {
  event.preventDefault();
  event.stopPropagation();
  const bytes = keys.release(event.code);
  if (bytes.length) send([SEND_KEYS, ...bytes]);
});

function releaseHeld() {
  const bytes = keys.releaseAll();
  if (bytes.length) send([SEND_KEYS, ...bytes]);
}
canvas.addEventListener('blur', releaseHeld);
window.addEventListener('blur', releaseHeld);
document.addEventListener('visibilitychange', () => {
  if (document.hidden) releaseHeld();
});

// ---- pointer ------------------------------------------------------------

function screenPoint(event) {
  const box = canvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * canvas.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * canvas.height) / box.height);
  return [Math.min(Math.max(x, 0), canvas.width - 1), Math.min(Math.max(y, 0), canvas.height - 1)];
}

// The browser's button numbers (0 left, 1 middle, 2 right) as the Tarn
// machine's (1 left, 2 right, 3 middle; 0 for a move).
const BUTTONS = { 0: 1, 1: 3, 2: 2 };

function sendPointer(action, event) {
  const [x, y] = screenPoint(event);
  const button = action === POINTER_MOVE ? 0 : (BUTTONS[event.button] ?? 0);
  send([SEND_POINTER, action, button, x & 0xff, x >> 8, y & 0xff, y >> 8]);
}

// Moves are sent at most once an animation frame.
let pendingMove = null;
function flushMove() {
  if (pendingMove) sendPointer(POINTER_MOVE, pendingMove);
  pendingMove = null;
}

canvas.addEventListener('pointerdown', (event) => {
  canvas.focus();
  canvas.setPointerCapture(event.pointerId);
  flushMove();
  sendPointer(POINTER_DOWN, event);
  event.preventDefault();
});
canvas.addEventListener('pointerup', (event) => {
  flushMove();
  sendPointer(POINTER_UP, event);
  event.preventDefault();
});
canvas.addEventListener('pointermove', (event) => {
  if (pendingMove === null) requestAnimationFrame(flushMove);
  pendingMove = event;
});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

setStatus('connecting', false);
connect();
