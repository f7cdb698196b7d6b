// The change history: one row per event of the session (a press with the control pressed, a slot
// set, a parent command, a tick), with its date and time, the emulator's clock, and every slot it
// changed, newest first. The filter asks the server, which keeps the session's history; the export
// is the server's CSV of what the filter picks.
import { $, el, clockSeconds, clockTime, dateTime, download, getJson } from './util.js';

export const HISTORY_KEPT = 200; // rows the page shows
const LISTED = 4; // changes of a row written out; the rest are counted

let rows = []; // shown records, oldest first
let filter = { slot: '', q: '' };
let first = 0, last = 65535, words = [];
let example = '';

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

const inRange = (c) => c[0] >= first && c[0] <= last;

function matches(r) {
  if (!r.changes.some(inRange)) return false;
  const text = `${r.cause}\n${r.control}\n${r.detail}\n${r.changes.map((c) => `${c[1]}\n${c[2]}`).join('\n')}`.toLowerCase();
  return words.every((w) => text.includes(w));
}

function query() {
  const p = new URLSearchParams();
  if (filter.slot) p.set('slot', filter.slot);
  if (filter.q) p.set('q', filter.q);
  return p.toString();
}

const shown = (v) => (v === '' ? '(empty)' : v);

function changeText(c) {
  return `${c[0]}: ${shown(c[1])} \u2192 ${shown(c[2])}`;
}

function changesCell(r) {
  const td = el('td', 'values');
  const list = r.changes;
  const same = list.length > 1 && list.every((c) => c[2] === list[0][2]);
  if (list.length > LISTED && same) {
    const slots = list.map((c) => c[0]);
    td.appendChild(el('span', 'count', `${r.count} slots ${Math.min(...slots)}\u2013${Math.max(...slots)}`));
    td.appendChild(el('span', 'arrow', ' \u2192 '));
    td.appendChild(el('span', 'after', shown(list[0][2])));
  } else {
    list.slice(0, LISTED).forEach((c, i) => {
      const one = el('span', 'change');
      one.dataset.slot = c[0];
      one.appendChild(el('span', 'slot-n', `${c[0]}: `));
      one.appendChild(el('span', 'before', shown(c[1])));
      one.appendChild(el('span', 'arrow', ' \u2192 '));
      one.appendChild(el('span', 'after', shown(c[2])));
      if (i > 0) td.appendChild(document.createTextNode(' '));
      td.appendChild(one);
    });
    if (r.count > LISTED) td.appendChild(el('span', 'count', ` and ${r.count - LISTED} more`));
  }
  td.title = list.slice(0, 40).map(changeText).join('\n') + (r.count > 40 ? `\n… ${r.count - 40} more` : '');
  return td;
}

function rowOf(r) {
  const tr = el('tr');
  tr.dataset.id = r.id;
  tr.dataset.slot = r.changes[0][0];
  tr.dataset.slots = r.changes.map((c) => c[0]).join(' ');
  const time = el('td', 'time');
  time.appendChild(el('span', 'date', `${dateTime(r.at).slice(0, 10)} `));
  time.appendChild(el('span', 'tod', clockTime(r.at)));
  tr.appendChild(time);
  tr.appendChild(el('td', 'clock', clockSeconds(r.clock)));
  const what = el('td', `cause cause-${r.cause.replace(/\s+/g, '-')}`);
  what.appendChild(el('span', 'cause-name', r.cause));
  if (r.control) what.appendChild(el('span', 'control', ` \u00b7 ${r.control}`));
  what.title = r.detail;
  tr.appendChild(what);
  tr.appendChild(changesCell(r));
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
  const n = rows.length;
  const what = filter.slot || filter.q ? 'matching' : 'latest';
  $('history-count').textContent = `· ${n} ${what}${total !== undefined ? ` of ${total}` : ''}`;
  $('history-empty').hidden = n > 0;
}

// Rows that cannot be said to match the fields go, and their count with them: nothing shown
// is left from what the fields held before.
function clearRows() {
  rows = [];
  pending = [];
  $('history-rows').textContent = '';
  $('history-count').textContent = '';
  $('history-empty').hidden = true;
}

// ranges: the facility's declared ranges, whose first gives the filter its example.
export function setHistory(records, total, ranges) {
  pending = [];
  if (ranges && ranges.length) {
    const r = ranges[0];
    example = `${r.first} or ${r.first}-${r.last}`;
    $('history-slot').placeholder = `${r.first}-${r.last}`;
  }
  if (!parseFilter()) {
    applyFilter(); // says what is wrong with the fields
    return;
  }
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

function say(text) {
  const out = $('history-result');
  out.textContent = text;
  if (text) out.dataset.outcome = 'bad';
  else delete out.dataset.outcome;
}

let ticket = 0;
async function applyFilter() {
  const mine = ++ticket;
  if (!parseFilter()) {
    clearRows();
    say(`Slot: a number or a range${example ? `, as ${example}` : ''}.`);
    return;
  }
  say('');
  const body = await getJson(`/api/history?${query()}&limit=${HISTORY_KEPT}`);
  if (mine !== ticket) return;
  if (!body) {
    clearRows();
    say('the panel host does not answer');
    return;
  }
  rows = body.entries || [];
  render(body.total);
}

export function installHistoryFilter() {
  let timer = 0;
  for (const id of ['history-slot', 'history-words']) {
    $(id).addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(applyFilter, 150);
    });
  }
  $('history-export').addEventListener('click', async () => {
    if (document.body.classList.contains('offline') || !parseFilter()) return;
    try {
      await download(`/api/history.csv${query() ? `?${query()}` : ''}`, 'slot-changes.csv');
    } catch {
      say('the export failed: the panel host does not answer');
    }
  });
}
