// The change history: every slot change of the session with its time, old and new value and
// cause, newest first. The filter asks the server, which keeps the whole session; the export is
// the server's CSV of what the filter picks.
import { $, el, clockTime } from './util.js';

export const HISTORY_KEPT = 200; // rows the page shows

let rows = []; // shown records, oldest first
let filter = { slot: '', q: '' };
let first = 0, last = 65535, words = [];

function parseFilter() {
  const slot = $('history-slot').value.trim();
  const q = $('history-words').value.trim();
  const m = slot.match(/^(\d{1,5})(?:\s*-\s*(\d{1,5}))?$/);
  if (slot && !m) return null;
  filter = { slot: m ? (m[2] ? `${m[1]}-${m[2]}` : m[1]) : '', q };
  first = m ? Number(m[1]) : 0;
  last = m ? Number(m[2] ?? m[1]) : 65535;
  words = q.toLowerCase().split(/\s+/).filter(Boolean);
  return filter;
}

function matches(r) {
  if (r.slot < first || r.slot > last) return false;
  const text = `${r.range}\n${r.before}\n${r.after}\n${r.cause}\n${r.detail}`.toLowerCase();
  return words.every((w) => text.includes(w));
}

function query() {
  const p = new URLSearchParams();
  if (filter.slot) p.set('slot', filter.slot);
  if (filter.q) p.set('q', filter.q);
  return p.toString();
}

function rowOf(r) {
  const tr = el('tr');
  tr.dataset.id = r.id;
  tr.dataset.slot = r.slot;
  tr.appendChild(el('td', 'time', clockTime(r.at)));
  const slot = el('td', 'slot-n', r.slot);
  if (r.range) slot.title = r.range;
  tr.appendChild(slot);
  const change = el('td', 'values');
  change.appendChild(el('span', 'before', r.before === '' ? '(empty)' : r.before));
  change.appendChild(el('span', 'arrow', ' \u2192 '));
  change.appendChild(el('span', 'after', r.after === '' ? '(empty)' : r.after));
  tr.appendChild(change);
  const cause = el('td', `cause cause-${r.cause.replace(/\s+/g, '-')}`, r.cause);
  cause.title = r.detail;
  tr.appendChild(cause);
  return tr;
}

function render(total) {
  const body = $('history-rows');
  body.textContent = '';
  const frag = document.createDocumentFragment();
  for (let i = rows.length - 1; i >= 0; --i) frag.appendChild(rowOf(rows[i]));
  body.appendChild(frag);
  count(total);
}

function count(total) {
  const shown = rows.length;
  const what = filter.slot || filter.q ? 'matching' : 'latest';
  $('history-count').textContent = `· ${shown} ${what}${total !== undefined ? ` of ${total}` : ''}`;
  $('history-empty').hidden = shown > 0;
}

export function setHistory(records, total) {
  pending = [];
  if (!parseFilter()) return;
  if (filter.slot || filter.q) {
    applyFilter();
    return;
  }
  rows = records.slice(-HISTORY_KEPT);
  render(total);
}

// Drawn at most every LOG_DRAW_MS, as the traffic log is.
const LOG_DRAW_MS = 250;
let pending = [];
let pendingTotal;
let drawTimer = 0;
let drawnAt = 0;
let drawEvery = LOG_DRAW_MS; // a second while every draw replaces the whole log

export function addHistory(records, total) {
  pending.push(...records);
  if (pending.length > 2 * HISTORY_KEPT) pending.splice(0, pending.length - HISTORY_KEPT);
  pendingTotal = total;
  if (drawTimer) return;
  drawTimer = setTimeout(drawPending, Math.max(0, drawnAt + drawEvery - performance.now()));
}

function drawPending() {
  drawTimer = 0;
  drawnAt = performance.now();
  const records = pending;
  const total = pendingTotal;
  pending = [];
  drawEvery = records.length >= HISTORY_KEPT ? 4 * LOG_DRAW_MS : LOG_DRAW_MS;
  const body = $('history-rows');
  const frag = document.createDocumentFragment();
  const top = rows.length ? rows[rows.length - 1].id : 0;
  for (const r of records.slice(-HISTORY_KEPT)) {
    if (r.id <= top || !matches(r)) continue;
    rows.push(r);
    frag.insertBefore(rowOf(r), frag.firstChild);
  }
  body.insertBefore(frag, body.firstChild);
  if (rows.length > HISTORY_KEPT) rows.splice(0, rows.length - HISTORY_KEPT);
  while (body.children.length > HISTORY_KEPT) body.removeChild(body.lastChild);
  count(total);
}

let ticket = 0;
async function applyFilter() {
  const out = $('history-result');
  if (!parseFilter()) {
    out.textContent = 'Slot: a number or a range, as 312 or 301-428.';
    return;
  }
  out.textContent = '';
  $('history-export').href = `/api/history.csv${query() ? `?${query()}` : ''}`;
  const mine = ++ticket;
  try {
    const res = await fetch(`/api/history?${query()}&limit=${HISTORY_KEPT}`);
    const body = await res.json();
    if (mine !== ticket) return;
    rows = body.entries || [];
    render(body.total);
  } catch {
    out.textContent = 'the panel host does not answer';
  }
}

export function installHistoryFilter() {
  let timer = 0;
  for (const id of ['history-slot', 'history-words']) {
    $(id).addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(applyFilter, 150);
    });
  }
}
