// The web view of the panel host emulator. The server pushes a snapshot and then what changed
// (a WebSocket on /live); the page gathers what arrives and draws it at most once a frame.
// Presses, slot values and parent commands go back as JSON requests that the server runs on the
// panel's own thread.
import { $, el, post } from './util.js';
import { installKeypadKeys, renderPanels, setOffline, updateControl } from './panels.js';
import { followWorkingPanel, installSlotForm, refreshMarks, renderSlotTable, setSlots } from './slots.js';
import { addTraffic, installTrafficFilter, setTraffic, TRAFFIC_KEPT } from './traffic.js';
import { addHistory, HISTORY_KEPT, installHistoryFilter, setHistory } from './history.js';

const PROBLEMS_KEPT = 50;

const state = {
  panels: new Map(), // id -> panel as the host keeps it
  problems: [],
  serverNow: 0,      // server's clock (ms) at recvAt
  recvAt: 0,
};

const serverNow = () => state.serverNow + (performance.now() - state.recvAt);

function syncClock(msg) {
  state.serverNow = msg.now;
  state.recvAt = performance.now();
}

// ---- status --------------------------------------------------------------------------------

function renderStatus(msg) {
  if ('clock' in msg) $('clock').textContent = `clock ${(msg.clock / 1000).toFixed(1)} s`;
  if ('running' in msg) $('script').textContent = msg.running ? 'script running' : 'script ended';
  if (msg.timers) {
    $('timers').textContent = msg.timers.length
      ? msg.timers.map((t) => `timer ${t.id} · ${t.period} ms`).join(', ')
      : 'no timer';
  }
  if (msg.problemCounts) {
    const { errors, warnings } = msg.problemCounts;
    const b = $('problems');
    b.dataset.level = errors ? 'error' : warnings ? 'warning' : 'none';
    b.textContent = errors || warnings ? `${errors} errors, ${warnings} warnings` : 'no problems';
  }
}

function renderProblems() {
  const list = $('problem-list');
  list.textContent = '';
  if (!state.problems.length) list.appendChild(el('div', 'muted', 'The host found nothing wrong.'));
  for (let i = state.problems.length - 1; i >= 0; --i) list.appendChild(el('div', null, state.problems[i].text));
}

// ---- what the server sends -----------------------------------------------------------------

function applySnapshot(msg) {
  syncClock(msg);
  state.panels = new Map(msg.panels.map((p) => [p.id, p]));
  if (msg.library) {
    $('library').textContent = msg.library;
    document.title = `${msg.library} · panelhost`;
  }
  state.problems = msg.problems.slice(-PROBLEMS_KEPT);
  setOffline(false);
  renderSlotTable(msg, serverNow);
  const shown = renderPanels(state.panels, { rebuild: true });
  followWorkingPanel(shown, { force: true });
  renderStatus(msg);
  renderProblems();
  setTraffic(msg.traffic);
  setHistory(msg.history, msg.historyTotal);
  setConnection('live');
  document.body.dataset.ready = 'true';
}

function applyUpdate(msg) {
  syncClock(msg);
  if (msg.panels.length) {
    for (const p of msg.panels) {
      const known = state.panels.get(p.id);
      if (!p.controls && known) known.shown = p.shown; // the same layout, shown or removed
      else if (p.controls) state.panels.set(p.id, p);
    }
    followWorkingPanel(renderPanels(state.panels));
  }
  for (const { panel, control } of msg.controls) updateControl(panel, control);
  setSlots(msg.slots);
  if (msg.traffic.length) addTraffic(msg.traffic);
  if (msg.history.length) addHistory(msg.history, msg.historyTotal);
  if (msg.problems.length) {
    state.problems.push(...msg.problems);
    state.problems.splice(0, Math.max(0, state.problems.length - PROBLEMS_KEPT));
    renderProblems();
  }
  renderStatus(msg);
}

// Updates that arrive between two frames become one: what changed last wins, lists keep their
// newest entries. Whatever the rate, the page draws once a frame and holds a bounded amount.
function mergeUpdate(acc, msg) {
  if (!acc) {
    acc = { ...msg, panels: new Map(), controls: new Map(), slots: new Map(), traffic: [], history: [], problems: [] };
  }
  for (const p of msg.panels) {
    const known = acc.panels.get(p.id);
    if (p.controls) {
      acc.panels.set(p.id, p);
      for (const key of acc.controls.keys()) if (key.startsWith(`${p.id}\n`)) acc.controls.delete(key);
    } else {
      acc.panels.set(p.id, known ? { ...known, shown: p.shown } : p);
    }
  }
  for (const c of msg.controls) acc.controls.set(`${c.panel}\n${c.control.id}`, c);
  for (const s of msg.slots) acc.slots.set(s.slot, s);
  acc.traffic.push(...msg.traffic);
  if (acc.traffic.length > 2 * TRAFFIC_KEPT) acc.traffic.splice(0, acc.traffic.length - TRAFFIC_KEPT);
  acc.history.push(...msg.history);
  if (acc.history.length > 2 * HISTORY_KEPT) acc.history.splice(0, acc.history.length - HISTORY_KEPT);
  acc.problems.push(...msg.problems);
  acc.problems.splice(0, Math.max(0, acc.problems.length - PROBLEMS_KEPT));
  for (const k of ['now', 'clock', 'running', 'problemCounts', 'historyTotal']) acc[k] = msg[k];
  if (msg.timers) acc.timers = msg.timers;
  return acc;
}

// Under a steady stream of updates the page draws at most every DRAW_MS: values stay current to
// the eye, and the main thread keeps time for the engineer's own input.
const DRAW_MS = 50;
let pendingSnapshot = null;
let pendingUpdate = null;
let drawScheduled = false;
let drawnAt = -Infinity;

function draw() {
  drawScheduled = false;
  drawnAt = performance.now();
  if (pendingSnapshot) applySnapshot(pendingSnapshot);
  if (pendingUpdate) {
    const u = pendingUpdate;
    applyUpdate({ ...u, panels: [...u.panels.values()], controls: [...u.controls.values()], slots: [...u.slots.values()] });
  }
  pendingSnapshot = null;
  pendingUpdate = null;
}

function receive(msg) {
  if (msg.type === 'snapshot') {
    pendingSnapshot = msg;
    pendingUpdate = null;
  } else if (msg.type === 'update') {
    pendingUpdate = mergeUpdate(pendingUpdate, msg);
  }
  if (!drawScheduled) {
    drawScheduled = true;
    const run = () => {
      if (drawScheduled) draw();
    };
    setTimeout(() => {
      // A hidden tab draws no frames; it still takes its updates, as often as its timers run.
      if (document.hidden) run();
      else {
        requestAnimationFrame(run);
        setTimeout(run, 250); // hidden meanwhile
      }
    }, Math.max(0, drawnAt + DRAW_MS - performance.now()));
  }
}

function setConnection(s) {
  const c = $('conn');
  c.dataset.state = s;
  c.textContent = s === 'live' ? 'live' : s === 'lost' ? 'reconnecting' : 'connecting';
  $('banner').hidden = s !== 'lost';
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/live`);
  socket.onmessage = (ev) => receive(JSON.parse(ev.data));
  socket.onclose = () => {
    if ($('conn').dataset.state !== 'lost') {
      setConnection('lost');
      setOffline(true);
    }
    setTimeout(connect, 1000);
  };
}

// ---- forms ---------------------------------------------------------------------------------

$('parent-form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  const input = $('parent-text');
  const text = input.value;
  const r = await post('/api/parent', { text });
  const li = el('li');
  li.appendChild(el('div', 'sent', text));
  if (!r.ok) li.appendChild(el('div', 'reply bad', r.error));
  else if (r.reply === null) li.appendChild(el('div', 'reply none', 'no reply (null)'));
  else li.appendChild(el('div', 'reply', r.reply));
  const log = $('parent-log');
  log.insertBefore(li, log.firstChild);
  while (log.children.length > 20) log.removeChild(log.lastChild);
  input.select();
});

$('problems').addEventListener('click', () => {
  const list = $('problem-list');
  list.hidden = !list.hidden;
  $('problems').setAttribute('aria-expanded', list.hidden ? 'false' : 'true');
});

installSlotForm();
installTrafficFilter();
installHistoryFilter();
installKeypadKeys();
setInterval(refreshMarks, 1000);
connect();
