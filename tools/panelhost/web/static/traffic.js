// The traffic log: every call on the channel, newest first, and a filter by command word that
// searches the whole log the host keeps.
import { $, el, clockSeconds, clockTime, dateTime, getJson } from './util.js';

export const TRAFFIC_KEPT = 400; // entries the log keeps, newest first

let all = [];  // the last TRAFFIC_KEPT entries, oldest first
let view = []; // what the log shows (all, or the filtered ones), oldest first
let words = [];

function row(e, fresh) {
  const toScript = e.dir === 'host>script';
  const li = el('li', toScript ? 'h2s' : 's2h');
  if (fresh) li.classList.add('fresh');
  li.dataset.seq = e.seq;
  li.dataset.word = e.word;
  // The clock of the history and its export: the time of day (the date in the title), and the
  // emulator's seconds beside it.
  const t = el('span', 't', clockTime(e.at));
  t.title = `${dateTime(e.at)} · emulator clock ${clockSeconds(e.t)} s`;
  li.appendChild(t);
  li.appendChild(el('span', 'c', clockSeconds(e.t)));
  const d = el('span', 'd', toScript ? '\u25B6' : '\u25C0');
  d.title = toScript ? 'host to script' : 'script to host';
  li.appendChild(d);
  li.appendChild(el('span', 'ty', e.type === null ? '-' : e.type));
  const x = el('span', 'x', e.text);
  if ('reply' in e) {
    x.appendChild(el('span', 'r', e.reply === null ? '  \u21D2 null' : `  \u21D2 "${e.reply}"`));
  }
  li.appendChild(x);
  return li;
}

const matches = (e) => !words.length || words.includes((e.word || '').toLowerCase());

function render() {
  const list = $('traffic');
  list.textContent = '';
  const frag = document.createDocumentFragment();
  for (let i = view.length - 1; i >= 0; --i) frag.appendChild(row(view[i], false));
  list.appendChild(frag);
  count();
}

function count() {
  const n = view.length;
  $('traffic-count').textContent = words.length
    ? `· ${n} ${words.join(' ')}, newest first`
    : `· last ${n}, newest first`;
}

export function setTraffic(entries) {
  pending = [];
  all = entries.slice(-TRAFFIC_KEPT);
  applyFilter();
}

// The log is drawn at most every LOG_DRAW_MS: under a flood its rows are the page's heaviest work,
// and nobody reads a log that scrolls faster than that.
const LOG_DRAW_MS = 250;
let pending = [];
let drawTimer = 0;
let drawnAt = 0;
let drawEvery = LOG_DRAW_MS; // a second while every draw replaces the whole log

export function addTraffic(entries) {
  pending.push(...entries);
  if (pending.length > 2 * TRAFFIC_KEPT) pending.splice(0, pending.length - TRAFFIC_KEPT);
  if (drawTimer) return;
  drawTimer = setTimeout(drawPending, Math.max(0, drawnAt + drawEvery - performance.now()));
}

function drawPending() {
  drawTimer = 0;
  drawnAt = performance.now();
  const entries = pending;
  pending = [];
  drawEvery = entries.length >= TRAFFIC_KEPT ? 4 * LOG_DRAW_MS : LOG_DRAW_MS;
  const list = $('traffic');
  const frag = document.createDocumentFragment();
  for (const e of entries.slice(-TRAFFIC_KEPT)) {
    all.push(e);
    const last = view[view.length - 1];
    if (matches(e) && (!last || e.seq > last.seq)) {
      view.push(e);
      frag.insertBefore(row(e, true), frag.firstChild);
    }
  }
  list.insertBefore(frag, list.firstChild);
  if (all.length > TRAFFIC_KEPT) all.splice(0, all.length - TRAFFIC_KEPT);
  if (view.length > TRAFFIC_KEPT) view.splice(0, view.length - TRAFFIC_KEPT);
  while (list.children.length > TRAFFIC_KEPT) list.removeChild(list.lastChild);
  count();
}

let ticket = 0;
async function applyFilter() {
  words = $('traffic-filter').value.split(/[\s,]+/).filter(Boolean).map((w) => w.toLowerCase());
  const mine = ++ticket;
  if (!words.length) {
    view = all.slice();
    render();
    return;
  }
  // The server searches its whole log, not only what this page kept.
  const body = await getJson(`/api/traffic?words=${encodeURIComponent(words.join(','))}&limit=${TRAFFIC_KEPT}`);
  const fetched = body ? body.entries || [] : all.filter(matches);
  if (mine !== ticket) return;
  const top = fetched.length ? fetched[fetched.length - 1].seq : 0;
  view = fetched.concat(all.filter((e) => e.seq > top && matches(e)));
  render();
}

export function installTrafficFilter() {
  let timer = 0;
  $('traffic-filter').addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(applyFilter, 150);
  });
}
