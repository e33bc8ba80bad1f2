// The page's side of the display: paints the screen updates the server
// streams, shows the logs and the process list, and sends keys (as PC
// scan codes), typed text, the pointer, program starts, ends and resets
// back. When the machine goes away it says why and reconnects by itself.
import { KeyTracker, chordCodes } from './scan_codes.js';

const KIND_SCREEN = 1;
const SEND_KEYS = 1;
const SEND_POINTER = 2;
const SEND_START = 3;
const SEND_TYPE = 4;
const SEND_END = 5;
const SEND_RESET = 6;
const SEND_TRACE = 7;
const POINTER_MOVE = 0;
const POINTER_DOWN = 1;
const POINTER_UP = 2;
const MAX_LOG_LINES = 2000;
const MAX_KEY_BYTES = 32;
const MAX_TYPE_BYTES = 8000;
const RETRY_MS = 1500;
// The machine's name, as the display put it into the page's title.
const MACHINE_NAME = document.title;

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false });
context.imageSmoothingEnabled = false;
const screenBox = document.getElementById('screen-box');
const statusBadge = document.getElementById('status');
const consolePane = document.getElementById('console');
const kernelPane = document.getElementById('kernel-log');
const processBody = document.querySelector('#processes tbody');
const endedBox = document.getElementById('ended');
const endedCount = document.getElementById('ended-count');
const endedBody = document.querySelector('#ended-processes tbody');
const appsBar = document.getElementById('apps');
const overlay = document.getElementById('overlay');
const overlayTitle = document.getElementById('overlay-title');
const overlayText = document.getElementById('overlay-text');
const typePanel = document.getElementById('type-panel');
const typeText = document.getElementById('type-text');
const typeNote = document.getElementById('type-note');
const typeToggle = document.getElementById('type-toggle');
const fitButton = document.getElementById('fit');
const help = document.getElementById('help');
const helpToggle = document.getElementById('help-toggle');
const screendumpLink = document.getElementById('screendump');
const traceButton = document.getElementById('trace');
const keysMenu = document.getElementById('keys-menu');

// Read by tests and tools: how many updates were painted and when, and the
// bytes received (rawBytes: the RGB they hold).
const state = { connected: false, frames: 0, lastFrameAt: 0, messages: 0, bytes: 0, rawBytes: 0, scale: 1 };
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

function hex(n) {
  return Number(n).toString(16);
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
    state.rawBytes += pixels * 3;
  }
  state.frames++;
  state.lastFrameAt = performance.now();
  canvas.dispatchEvent(new CustomEvent('tarn-frame'));
}

// ---- scaling ------------------------------------------------------------

// Fit: the largest whole scale that fits the room there is, or a smooth
// smaller one when not even 1:1 fits. Off: 1:1.
let fit = localStorage.getItem('tarn-fit') !== 'off';

function fitScale() {
  const full = document.fullscreenElement === screenBox;
  const room = full
    ? { w: window.innerWidth, h: window.innerHeight }
    : {
      w: document.querySelector('main').clientWidth - 24,
      h: window.innerHeight - screenBox.getBoundingClientRect().top - window.scrollY - 48,
    };
  const s = Math.min(room.w / canvas.width, room.h / canvas.height);
  if (!(s > 0)) return 1;
  return s >= 1 ? Math.floor(s) : Math.max(s, 0.25);
}

function applyScale() {
  const s = fit || document.fullscreenElement === screenBox ? fitScale() : 1;
  state.scale = s;
  canvas.style.width = `${Math.round(canvas.width * s)}px`;
  canvas.style.height = `${Math.round(canvas.height * s)}px`;
  canvas.classList.toggle('smooth', !Number.isInteger(s));
  fitButton.setAttribute('aria-pressed', String(fit));
}

fitButton.addEventListener('click', () => {
  fit = !fit;
  localStorage.setItem('tarn-fit', fit ? 'on' : 'off');
  applyScale();
});
document.getElementById('fullscreen').addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else screenBox.requestFullscreen().then(() => canvas.focus(), () => {});
});
document.addEventListener('fullscreenchange', applyScale);
window.addEventListener('resize', applyScale);
// The header grows when the program buttons wrap.
new ResizeObserver(applyScale).observe(document.querySelector('header'));

// ---- panes --------------------------------------------------------------

function stickToBottom(pane, update) {
  const atBottom = pane.scrollHeight - pane.scrollTop - pane.clientHeight < 8;
  update();
  while (pane.childElementCount > MAX_LOG_LINES) pane.firstElementChild.remove();
  if (atBottom) pane.scrollTop = pane.scrollHeight;
}

function emptyNote(pane, text) {
  const note = document.createElement('div');
  note.className = 'empty';
  note.textContent = text;
  pane.replaceChildren(note);
}

function clearPanes() {
  emptyNote(consolePane, 'no console lines yet');
  emptyNote(kernelPane, 'no kernel log lines yet');
}

function addLines(pane, rows) {
  stickToBottom(pane, () => {
    pane.querySelector('.empty')?.remove();
    pane.append(...rows);
  });
}

function addConsoleLines(lines) {
  addLines(consolePane, lines.map((line) => {
    const row = document.createElement('div');
    const tag = document.createElement('span');
    tag.className = 'tag';
    tag.textContent = `${line.name}[${hex(line.thread)}]`;
    // A real blank, so that copied text reads as the monitor's console.
    row.append(tag, document.createTextNode(' ' + line.text));
    return row;
  }));
}

function addKernelLines(lines) {
  addLines(kernelPane, lines.map((text) => {
    const row = document.createElement('div');
    row.textContent = text;
    return row;
  }));
}

function processRow(p, live) {
  const row = document.createElement('tr');
  row.dataset.thread = hex(p.thread);
  for (const value of [hex(p.thread), p.name, p.state]) {
    const cell = document.createElement('td');
    cell.textContent = String(value);
    row.append(cell);
  }
  const last = document.createElement('td');
  if (live) {
    const end = document.createElement('button');
    end.type = 'button';
    end.className = 'small';
    end.textContent = 'End';
    end.title = `End ${p.name} (thread ${hex(p.thread)}) as the monitor's kill does`;
    end.dataset.end = hex(p.thread);
    end.addEventListener('click', () => {
      // The keyboard server, the shell and the other system programs come
      // back only with Reset.
      if (p.system && !window.confirm(`End ${p.name}? It is a system program: what it does for the machine ` +
          '(keys, the shell) stops until Reset.')) return;
      const t = p.thread >>> 0;
      send([SEND_END, t & 0xff, (t >>> 8) & 0xff, (t >>> 16) & 0xff, t >>> 24]);
    });
    last.append(end);
  }
  row.append(last);
  return row;
}

// Live programs in the table; ended ones folded away under a count.
function showProcesses(list) {
  const live = list.filter((p) => !p.state.startsWith('ended'));
  const ended = list.filter((p) => p.state.startsWith('ended'));
  processBody.replaceChildren(...live.map((p) => processRow(p, true)));
  endedBody.replaceChildren(...ended.map((p) => processRow(p, false)));
  endedCount.textContent = `${ended.length} ended`;
  endedBox.hidden = ended.length === 0;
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
  setControls(state.connected);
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
        applyScale();
      }
      break;
    case 'apps': showApps(message.names); break;
    case 'console': addConsoleLines(message.lines); break;
    case 'klog': addKernelLines(message.lines); break;
    case 'processes': showProcesses(message.list); break;
    case 'trace': showTrace(message.running); break;
    case 'traceFile': download(message.href, `tarn-trace-${timeStamp()}.json`); break;
    case 'notice':
      typeNote.textContent = message.text;
      typePanel.hidden = false;
      break;
    default: break;
  }
}

// ---- connection ---------------------------------------------------------

// Every control that talks to the machine, off while there is none.
function setControls(on) {
  for (const b of document.querySelectorAll('header button, #processes button, #type-send')) {
    if (b.id === 'help-toggle' || b.id === 'fit' || b.id === 'fullscreen' || b.id === 'type-toggle') continue;
    b.disabled = !on;
  }
  document.body.classList.toggle('offline-page', !on);
  processBody.classList.toggle('stale', !on);
}

function showOverlay(title, text) {
  overlayTitle.textContent = title;
  overlayText.textContent = text;
  overlay.hidden = false;
}

// After a lost connection: asks the page's own address what became of the
// machine, and reconnects when it answers again.
let retryTimer = 0;
async function probe() {
  retryTimer = 0;
  let status = 0;
  try {
    status = (await fetch(location.href, { cache: 'no-store' })).status;
  } catch {
    status = 0;
  }
  if (status === 200) {
    connect();
    return;
  }
  if (status === 403) {
    showOverlay(`The ${MACHINE_NAME} was restarted`,
      'This page\'s address is no longer valid: the machine makes a new address each time it starts. ' +
      'Its new address is printed (a line "Tarn display: http://…") in the terminal where it was started. ' +
      'Start it with --token-file FILE to keep one address across restarts.');
  } else {
    showOverlay('Disconnected',
      `The ${MACHINE_NAME} does not answer at ${location.host}: it has stopped, or it is restarting. ` +
      'This page connects again as soon as it is back.');
  }
  retryTimer = setTimeout(probe, RETRY_MS);
}

function connect() {
  const url = new URL('ws', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => {
    state.connected = true;
    setStatus('connected', true);
    overlay.hidden = true;
    setControls(true);
    clearPanes();
  });
  socket.addEventListener('message', (event) => {
    state.messages++;
    state.bytes += typeof event.data === 'string' ? event.data.length : event.data.byteLength;
    if (typeof event.data === 'string') handleText(event.data);
    else paintUpdate(event.data);
  });
  socket.addEventListener('close', () => {
    const was = state.connected;
    state.connected = false;
    socket = null;
    keys.releaseAll();
    setStatus('disconnected', false);
    setControls(false);
    if (was) {
      showOverlay('Disconnected', `The connection to the ${MACHINE_NAME} was lost. Trying again…`);
    }
    if (!retryTimer) retryTimer = setTimeout(probe, was ? 200 : RETRY_MS);
  });
}

// ---- keyboard -----------------------------------------------------------

function sendKeyBytes(bytes) {
  for (let i = 0; i < bytes.length; i += MAX_KEY_BYTES) send([SEND_KEYS, ...bytes.slice(i, i + MAX_KEY_BYTES)]);
}

// Text typed key by key on the machine, as the monitor's `type` does.
function typeOnMachine(text) {
  const bytes = new TextEncoder().encode(text);
  if (bytes.length === 0) return false;
  if (bytes.length > MAX_TYPE_BYTES) {
    typeNote.textContent = `Too long: at most ${MAX_TYPE_BYTES} bytes at a time.`;
    return false;
  }
  // Modifiers held for the paste shortcut must not change the typed keys.
  sendKeyBytes(keys.releaseAll());
  send([SEND_TYPE, ...bytes]);
  typeNote.textContent = '';
  return true;
}

// Ctrl+V and Shift+Insert on the screen paste: the browser then fires
// 'paste' with the clipboard's text.
function isPasteShortcut(event) {
  return (event.ctrlKey && !event.altKey && !event.metaKey && event.code === 'KeyV') ||
    (event.shiftKey && !event.ctrlKey && event.code === 'Insert');
}

canvas.addEventListener('keydown', (event) => {
  if (isPasteShortcut(event)) return;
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

// On a touch screen a tap brings up the on-screen keyboard: it shows for a
// focused text input, not for a canvas. The input keeps one blank so that
// Backspace always has something to delete; whatever else it gets is typed
// on the machine and taken out again.
const touchKeys = document.getElementById('touch-keys');
const TOUCH_KEEP = ' ';
touchKeys.value = TOUCH_KEEP;
canvas.addEventListener('pointerup', (event) => {
  if (event.pointerType !== 'touch') return;
  touchKeys.value = TOUCH_KEEP;
  touchKeys.focus({ preventScroll: true });
});
function tapKey(code) {
  const bytes = [...keys.press(code), ...keys.release(code)];
  if (bytes.length) send([SEND_KEYS, ...bytes]);
}
touchKeys.addEventListener('input', () => {
  const value = touchKeys.value;
  if (value.length < TOUCH_KEEP.length) tapKey('Backspace');
  else if (value.length > TOUCH_KEEP.length) typeOnMachine(value.slice(TOUCH_KEEP.length));
  touchKeys.value = TOUCH_KEEP;
});
touchKeys.addEventListener('keydown', (event) => {
  // Keys that put no text in the input.
  const code = { Enter: 'Enter', Backspace: 'Backspace', Tab: 'Tab', Escape: 'Escape' }[event.key];
  if (!code) return;
  event.preventDefault();
  tapKey(code);
});

canvas.addEventListener('paste', (event) => {
  event.preventDefault();
  typeOnMachine(event.clipboardData?.getData('text/plain') ?? '');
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

// The Keys menu: each entry a chord, pressed in order and released in
// reverse.
for (const item of document.querySelectorAll('[data-keys]')) {
  item.addEventListener('click', () => {
    sendKeyBytes(chordCodes(item.dataset.keys.split(' ')));
    keysMenu.open = false;
    canvas.focus();
  });
}

// The menu closes when the click is elsewhere.
document.addEventListener('click', (event) => {
  if (keysMenu.open && !keysMenu.contains(event.target)) keysMenu.open = false;
});

typeToggle.addEventListener('click', () => {
  typePanel.hidden = !typePanel.hidden;
  typeToggle.setAttribute('aria-expanded', String(!typePanel.hidden));
  if (!typePanel.hidden) typeText.focus();
});
typePanel.addEventListener('submit', (event) => {
  event.preventDefault();
  if (typeOnMachine(typeText.value)) typeText.value = '';
});
typeText.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    typePanel.requestSubmit();
  }
});

document.getElementById('reset').addEventListener('click', () => {
  if (window.confirm('Reset the machine? Every program ends and the system boots again.')) send([SEND_RESET]);
});

// "2026-12-21-083015", in local time: the names of downloads.
function timeStamp() {
  const t = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())}-` +
    `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}`;
}

screendumpLink.addEventListener('click', () => {
  screendumpLink.download = `tarn-screendump-${timeStamp()}.png`;
});

// ---- trace --------------------------------------------------------------

// The machine says whether a trace runs (a monitor's trace included); a
// press starts one, or stops it and the file comes back as 'traceFile'.
let traceRunning = false;

function showTrace(running) {
  traceRunning = running;
  traceButton.textContent = running ? 'Stop trace' : 'Trace';
  traceButton.setAttribute('aria-pressed', String(running));
}

function download(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

traceButton.addEventListener('click', () => send([SEND_TRACE, traceRunning ? 0 : 1]));

// ---- help ---------------------------------------------------------------

function showHelp(on) {
  help.hidden = !on;
  helpToggle.setAttribute('aria-expanded', String(on));
}
helpToggle.addEventListener('click', () => showHelp(help.hidden));
document.getElementById('help-close').addEventListener('click', () => showHelp(false));
help.addEventListener('click', (event) => {
  if (event.target === help) showHelp(false);
});
document.addEventListener('keydown', (event) => {
  const typing = event.target instanceof HTMLTextAreaElement || event.target instanceof HTMLInputElement;
  if (event.target === canvas || typing) return;
  if (event.key === '?') showHelp(help.hidden);
  else if (event.key === 'Escape') showHelp(false);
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

clearPanes();
applyScale();
setControls(false);
setStatus('connecting', false);
connect();
