// The slots of the ranges the facility declares for views: a table of current values, the
// changes marked for a while, the latest listed above, and the form that sets a slot. The table
// is one stop of Tab: the arrow keys move between its cells, Enter takes one into the form.
import { $, el, ago, post } from './util.js';
import { clearPressErrors } from './panels.js';

const RECENT_MS = 15000; // how long a changed slot stays marked
const RECENT_SHOWN = 8;  // changes listed above the table

const cells = new Map(); // slot -> element
const closed = new Set();
let marked = new Set();
let slots = new Map();   // slot -> text
let changed = new Map(); // slot -> { at, by }
let ranges = [];
let serverNow = () => 0;

const byText = (by) => (by === 'panel' ? 'written by the panel' : 'set on the device');

function cellTitle(n) {
  const c = changed.get(n);
  const text = slots.get(n) ?? '';
  return c ? `slot ${n}: ${text} · ${byText(c.by)} ${ago(serverNow() - c.at)} ago` : `slot ${n}: ${text}`;
}

function pick(n) {
  $('slot-number').value = n;
  $('slot-value').value = slots.get(n) ?? '';
  $('slot-value').focus();
  $('slot-value').select();
}

export function renderSlotTable(snapshot, now) {
  serverNow = now;
  slots = new Map(Object.entries(snapshot.slots).map(([k, v]) => [Number(k), v]));
  changed = new Map(Object.entries(snapshot.changed).map(([k, v]) => [Number(k), v]));
  ranges = snapshot.ranges;
  const host = $('slot-table');
  host.textContent = '';
  cells.clear();
  marked = new Set();
  const d = snapshot.device;
  $('driver').textContent = d ? `${d.name}, device ${d.device}` : 'no slot ranges in this facility';
  if (!d) return;
  for (const r of ranges) {
    const det = el('details', 'range');
    det.dataset.first = r.first;
    det.open = !closed.has(r.first);
    det.addEventListener('toggle', () => {
      if (det.open) closed.delete(r.first);
      else closed.add(r.first);
    });
    det.appendChild(el('summary', null, `${r.label} · ${r.first}–${r.last}`));
    const grid = el('div', 'range-cells');
    for (let n = r.first; n <= r.last; ++n) {
      const cell = el('div', 'slot');
      cell.dataset.slot = n;
      cell.setAttribute('role', 'button');
      cell.tabIndex = cells.size === 0 ? 0 : -1;
      cell.appendChild(el('span', 'n', n));
      cell.appendChild(el('span', 'v', slots.get(n) ?? ''));
      cell.setAttribute('aria-label', `slot ${n}`);
      cell.addEventListener('click', () => pick(n));
      grid.appendChild(cell);
      cells.set(n, cell);
    }
    det.appendChild(grid);
    host.appendChild(det);
  }
  refreshMarks();
}

const COLUMNS = 12; // as the grid lays them out

function moveTo(cell) {
  if (!cell) return;
  for (const c of $('slot-table').querySelectorAll('.slot[tabindex="0"]')) c.tabIndex = -1;
  cell.tabIndex = 0;
  cell.focus();
}

function cellKeys(ev) {
  const cell = ev.target.closest('.slot');
  if (!cell || ev.ctrlKey || ev.metaKey || ev.altKey) return;
  const n = Number(cell.dataset.slot);
  const all = [...cells.keys()];
  const i = all.indexOf(n);
  const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: COLUMNS, ArrowUp: -COLUMNS,
    PageDown: 8 * COLUMNS, PageUp: -8 * COLUMNS }[ev.key];
  if (step) {
    moveTo(cells.get(all[Math.max(0, Math.min(all.length - 1, i + step))]));
  } else if (ev.key === 'Home' || ev.key === 'End') {
    moveTo(cells.get(ev.key === 'Home' ? all[0] : all[all.length - 1]));
  } else if (ev.key === 'Enter' || ev.key === ' ') {
    pick(n);
  } else {
    return;
  }
  ev.preventDefault();
}

// Values, marks and the list of the latest changes are drawn together, so that a chip never says
// other than its cell (the page draws its updates at most every 50 ms under a flood).
export function setSlots(list) {
  for (const s of list) {
    slots.set(s.slot, s.text);
    changed.set(s.slot, { at: s.at, by: s.by });
    const cell = cells.get(s.slot);
    if (cell) cell.lastChild.textContent = s.text;
  }
  if (list.length) refreshMarks();
}

// Marks fade with time; this redraws only, it asks the server nothing.
export function refreshMarks() {
  const now = serverNow();
  const recent = [...changed.entries()].filter(([, c]) => now - c.at < RECENT_MS)
    .sort((a, b) => b[1].at - a[1].at);
  const next = new Set();
  recent.forEach(([n, c], i) => {
    const cell = cells.get(n);
    if (!cell) return;
    next.add(n);
    cell.classList.add('recent');
    cell.classList.toggle('by-device', c.by === 'device');
    cell.classList.toggle('latest', i === 0);
    cell.title = cellTitle(n);
  });
  for (const n of marked) {
    if (next.has(n)) continue;
    const cell = cells.get(n);
    if (cell) {
      cell.classList.remove('recent', 'latest', 'by-device');
      cell.title = cellTitle(n);
    }
  }
  marked = next;

  const list = $('recent');
  list.textContent = '';
  const latest = [...changed.entries()].sort((a, b) => b[1].at - a[1].at).slice(0, RECENT_SHOWN);
  if (!latest.length) list.appendChild(el('span', 'muted', 'No slot has changed yet.'));
  for (const [n, c] of latest) {
    const chip = el('span', `change by-${c.by}`, `${n} = ${slots.get(n) ?? ''}  · ${ago(now - c.at)}`);
    chip.title = byText(c.by);
    chip.dataset.slot = n;
    list.appendChild(chip);
  }
}

// When another working panel is shown, the table turns to the range it edits.
let followed = '';
export function followWorkingPanel(ids, { force = false } = {}) {
  const key = ids.join(',');
  if (key === followed && !force) return;
  followed = key;
  const range = ranges.find((r) => ids.includes(r.panel));
  const det = range && $('slot-table').querySelector(`details[data-first="${range.first}"]`);
  if (det) $('slot-table').scrollTop = det.offsetTop;
}

export function installSlotForm() {
  $('slot-table').addEventListener('keydown', cellKeys);
  $('slot-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    if (document.body.classList.contains('offline')) return;
    const slot = Number($('slot-number').value);
    const text = $('slot-value').value;
    const out = $('slot-result');
    clearPressErrors();
    const r = await post('/api/slot', { slot, text });
    if (r.stale) return;
    out.className = `result ${r.ok ? 'good' : 'bad'}`;
    out.dataset.outcome = r.ok ? 'good' : 'bad';
    out.textContent = r.ok ? `Slot ${slot} set to "${text}".` : r.error;
  });
}
