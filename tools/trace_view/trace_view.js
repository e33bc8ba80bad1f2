// Draws a trace-event JSON trace of a Tarn machine as an SVG: the tracks
// (thread_name records) as rows, every distinct moment as a column, the
// "X" slices as boxes and the "s"/"f" flows as arrows between rows.
const COLORS = {
  'send': '#3b7dd8',
  'receive': '#8fb8ef',
  'interrupt': '#e08a1e',
  'program': '#2e9e5b',
  'end': '#b03a48',
  'window': '#8a5cc2',
};
const LEGEND = [
  ['send', 'message sent'], ['receive', 'message received'], ['interrupt', 'interrupt'],
  ['program', 'program start'], ['end', 'program end'], ['window', 'window present'],
];
const ROW = 34;
const COLUMN = 26;
const LEFT = 190;
const TOP = 30;
const MAX_MOMENTS = 3000;

const ns = 'http://www.w3.org/2000/svg';
function element(name, attributes, parent) {
  const e = document.createElementNS(ns, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (parent) parent.append(e);
  return e;
}

function colorOf(e) {
  if (e.cat === 'message') return COLORS[e.name.startsWith('send') ? 'send' : 'receive'];
  if (e.cat === 'program') return COLORS[e.name.startsWith('end') ? 'end' : 'program'];
  return COLORS[e.cat] || '#999';
}

function showLegend() {
  const legend = document.getElementById('legend');
  legend.replaceChildren(...LEGEND.map(([key, text]) => {
    const s = document.createElement('span');
    s.style.setProperty('--c', COLORS[key]);
    s.textContent = text;
    return s;
  }));
}

function showTrace(trace) {
  const events = trace.traceEvents || [];
  const names = new Map();
  const order = new Map();
  for (const e of events) {
    if (e.ph !== 'M') continue;
    if (e.name === 'thread_name') names.set(e.tid, e.args.name);
    if (e.name === 'thread_sort_index') order.set(e.tid, e.args.sort_index);
  }
  // The first MAX_MOMENTS moments only: a long trace is Perfetto's job.
  const allSlices = events.filter((e) => e.ph === 'X');
  const moments = [...new Set(allSlices.map((s) => s.ts))].sort((a, b) => a - b);
  const last = moments.length > MAX_MOMENTS ? moments[MAX_MOMENTS - 1] : Infinity;
  const slices = allSlices.filter((s) => s.ts <= last);
  for (const s of slices) if (!names.has(s.tid)) names.set(s.tid, `thread ${s.tid}`);
  // Only the tracks that have something to show, the kernel's first.
  const used = new Set(slices.map((s) => s.tid));
  const tracks = [...names.keys()].filter((t) => used.has(t))
    .sort((a, b) => (order.get(a) ?? 0) - (order.get(b) ?? 0) || a - b);
  const row = new Map(tracks.map((t, i) => [t, i]));
  const times = [...new Set(slices.map((s) => s.ts))].sort((a, b) => a - b);
  const column = new Map(times.map((t, i) => [t, i]));
  const x = (ts) => LEFT + column.get(ts) * COLUMN + COLUMN / 2;
  const y = (tid) => TOP + row.get(tid) * ROW + ROW / 2;

  const width = LEFT + times.length * COLUMN + 40;
  const height = TOP + tracks.length * ROW + 10;
  const svg = element('svg', { width, height, viewBox: `0 0 ${width} ${height}` });
  const defs = element('defs', {}, svg);
  for (const [key, color] of Object.entries(COLORS)) {
    const marker = element('marker', { id: `head-${key}`, viewBox: '0 0 10 10', refX: 9, refY: 5,
      markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse' }, defs);
    element('path', { d: 'M0,0 L10,5 L0,10 z', fill: color }, marker);
  }
  tracks.forEach((t, i) => {
    element('rect', { x: 0, y: TOP + i * ROW, width, height: ROW, fill: i % 2 ? '#f4f6f8' : '#fff' }, svg);
    const label = element('text', { x: 8, y: TOP + i * ROW + ROW / 2 + 4, class: 'track' }, svg);
    label.textContent = names.get(t);
  });
  // The time of every few columns, in microseconds from the trace's start.
  const step = Math.max(1, Math.ceil(70 / COLUMN));
  times.forEach((t, i) => {
    if (i % step) return;
    const label = element('text', { x: LEFT + i * COLUMN + 2, y: 16, class: 'axis' }, svg);
    label.textContent = t < 1000 ? `${t.toFixed(0)} µs` : `${(t / 1000).toFixed(2)} ms`;
    element('line', { x1: LEFT + i * COLUMN, x2: LEFT + i * COLUMN, y1: 20, y2: height, stroke: '#e3e3e3' }, svg);
  });

  // Arrows first, so the boxes sit on top of their ends.
  const flows = new Map();
  for (const e of events) {
    if (e.ph !== 's' && e.ph !== 'f') continue;
    const f = flows.get(`${e.cat}/${e.id}`) || { cat: e.cat };
    f[e.ph] = e;
    flows.set(`${e.cat}/${e.id}`, f);
  }
  // An arrow's end is the slice around it on its track.
  const byTrack = new Map();
  for (const s of slices) {
    if (!byTrack.has(s.tid)) byTrack.set(s.tid, []);
    byTrack.get(s.tid).push(s);
  }
  for (const list of byTrack.values()) list.sort((a, b) => a.ts - b.ts);
  const around = (end) => {
    const list = byTrack.get(end.tid) || [];
    let low = 0;
    let high = list.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (list[mid].ts <= end.ts) low = mid + 1;
      else high = mid;
    }
    const s = list[low - 1];
    return s && end.ts <= s.ts + s.dur ? s : null;
  };
  for (const f of flows.values()) {
    const from = f.s && around(f.s);
    const to = f.f && around(f.f);
    if (!from || !to) continue;
    const key = f.cat === 'message' ? 'send' : f.cat === 'window' ? 'window' : f.cat;
    const x1 = x(from.ts);
    const x2 = x(to.ts);
    const y1 = y(from.tid);
    const y2 = y(to.tid) + (y(to.tid) > y1 ? -9 : 9);
    element('line', { x1, y1, x2, y2, stroke: COLORS[key] || '#999', 'stroke-width': 1.6,
      'marker-end': `url(#head-${COLORS[key] ? key : 'send'})` }, svg);
  }
  const detail = document.getElementById('detail');
  for (const s of slices) {
    const box = element('rect', { x: x(s.ts) - 8, y: y(s.tid) - 8, width: 16, height: 16, rx: 3,
      fill: colorOf(s), class: 'slice' }, svg);
    element('title', {}, box).textContent = `${s.name} (${s.ts} µs)`;
    box.addEventListener('click', () => {
      detail.textContent = `${names.get(s.tid)}: ${s.name} at ${s.ts} µs\n${JSON.stringify(s.args, null, 1)}`;
    });
    // Starts are what one looks for: their program's name beside the box.
    if (s.cat === 'program' && s.name.startsWith('start ')) {
      const label = element('text', { x: x(s.ts) + 11, y: y(s.tid) - 10, class: 'label' }, svg);
      label.textContent = s.name;
    }
  }
  document.getElementById('view').replaceChildren(svg);
  const dropped = trace.otherData?.dropped ?? 0;
  document.getElementById('summary').textContent =
    `${slices.length} slices on ${tracks.length} tracks over ${times.length ? (times.at(-1) / 1000).toFixed(2) : 0} ms` +
    (dropped ? `; ${dropped} events lost to a full buffer` : '') +
    (slices.length < allSlices.length ? `; only the first ${MAX_MOMENTS} moments are drawn` : '');
}

async function openFile(file) {
  try {
    showTrace(JSON.parse(await file.text()));
  } catch (error) {
    document.getElementById('summary').textContent = `${file.name} is no trace: ${error.message}`;
  }
}

showLegend();
window.showTrace = showTrace;
document.getElementById('file').addEventListener('change', (e) => e.target.files[0] && openFile(e.target.files[0]));
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  if (e.dataTransfer.files[0]) openFile(e.dataTransfer.files[0]);
});
