// The web view of the panel host emulator. The server pushes a snapshot and then what changed
// (a WebSocket on /live); the page draws a lone update at once, what a press changes first, and
// gathers a stream of them into one draw at most every DRAW_MS. Presses, slot values and parent
// commands go back as JSON requests that the server runs on the panel's own thread.
import { $, el, post, takeTokenFromAddress, accessToken, currentSession, setSession, setStreamSend } from './util.js';
import { clearPressErrors, installKeypadKeys, renderPanels, setOffline, updateControl } from './panels.js';
import { followWorkingPanel, installSlotForm, refreshMarks, renderSlotTable, setSlots } from './slots.js';
import { addTraffic, installTrafficFilter, setTraffic, TRAFFIC_KEPT } from './traffic.js';
import { addHistory, HISTORY_KEPT, installHistoryFilter, setHistory } from './history.js';
import { renderScenario } from './scenario.js';

// Before anything can show or send the address; when it held the token the page loads again.
const reloading = takeTokenFromAddress();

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

// Lines that said how a request went belong to the moment they were written: a new connection
// takes the failures away, a new session everything.
function clearOutcomes({ all }) {
  for (const line of document.querySelectorAll('.result[data-outcome]')) {
    if (all || line.dataset.outcome === 'bad') {
      line.textContent = line.dataset.idle || '';
      line.className = 'result muted';
      delete line.dataset.outcome;
    }
  }
  for (const box of document.querySelectorAll('.press-error')) box.remove();
  if (all) $('parent-log').textContent = '';
}

// ---- what the server sends -----------------------------------------------------------------

function applySnapshot(msg) {
  if (currentSession() && msg.session !== currentSession()) {
    $('restarted').hidden = false;
    clearOutcomes({ all: true });
  } else {
    clearOutcomes({ all: false });
  }
  setSession(msg.session);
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
  setHistory(msg.history, msg.historyTotal, msg.ranges);
  renderScenario(msg.scenario);
  setConnection('live');
  document.body.dataset.ready = 'true';
}

function applyUpdate(msg) {
  syncClock(msg);
  // What a press changes on the panel first: that is what the engineer looks at.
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
  renderStatus(msg);
  if (msg.traffic.length) addTraffic(msg.traffic);
  if (msg.history.length) addHistory(msg.history, msg.historyTotal);
  if (msg.problems.length) {
    state.problems.push(...msg.problems);
    state.problems.splice(0, Math.max(0, state.problems.length - PROBLEMS_KEPT));
    renderProblems();
  }
  if ('scenario' in msg) renderScenario(msg.scenario);
}

// Updates that arrive between two draws become one: what changed last wins, lists keep their
// newest entries. Whatever the rate, the page holds a bounded amount.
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
  if ('scenario' in msg) acc.scenario = msg.scenario;
  return acc;
}

// A lone update is drawn as it arrives; under a steady stream the page draws at most every
// DRAW_MS, so that values stay current to the eye and the main thread keeps time for the
// engineer's own input.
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
    if (!pendingSnapshot && !currentSession()) return; // nothing to apply it to yet
    pendingUpdate = mergeUpdate(pendingUpdate, msg);
  } else {
    return;
  }
  if (drawScheduled) return;
  const wait = drawnAt + DRAW_MS - performance.now();
  if (wait <= 0 && !document.hidden) {
    draw(); // the browser paints it with its next frame
    return;
  }
  drawScheduled = true;
  const run = () => {
    if (drawScheduled) draw();
  };
  // A hidden tab draws no frames; it still takes its updates, as often as its timers run.
  setTimeout(run, Math.max(0, wait));
}

const LOST = $('banner').textContent;

function setConnection(s) {
  if (s === 'live') $('banner').textContent = LOST;
  const c = $('conn');
  c.dataset.state = s;
  c.textContent = s === 'live' ? 'live' : s === 'lost' ? 'reconnecting' : 'connecting';
  $('banner').hidden = s !== 'lost';
}

// Updates are taken in the order they came.
let queue = Promise.resolve();
let queued = 0;

async function inflate(buffer) {
  const stream = new Blob([buffer]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Response(stream).text();
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  // The token goes with the upgrade, as a protocol the stream offers beside its own (the only
  // header a browser's WebSocket may set): the stream is the user's from its first byte.
  const token = accessToken();
  const socket = new WebSocket(`${scheme}//${location.host}/live`,
    token ? ['panelhost', `token.${token}`] : ['panelhost']);
  socket.binaryType = 'arraybuffer';
  let current = true;
  let live = false; // a snapshot came on this stream
  const waiting = new Map(); // request id -> resolve, for the answers on this stream
  let nextId = 1;
  const lost = { ok: false, error: 'the panel host does not answer' };
  socket.onopen = () => {
    setStreamSend((body) => new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      socket.send(JSON.stringify({ id, press: body }));
    }));
  };
  socket.onmessage = (ev) => {
    // Texts are short and read at once; a compressed message is inflated first, and whatever came
    // after it waits for it. An answer to this page's own request goes to it straight away.
    const msg = typeof ev.data === 'string' ? JSON.parse(ev.data) : null;
    if (msg && msg.type === 'answer') {
      const resolve = waiting.get(msg.id);
      waiting.delete(msg.id);
      // What this page's own press changed came before its answer: it is drawn now, however
      // lately the page drew, so that quick presses show as quickly as they come.
      const answered = () => {
        if (drawScheduled) draw();
        if (resolve) resolve(msg);
      };
      if (queued === 0) answered();
      else queue = queue.then(answered);
      return;
    }
    live = true;
    if (msg && queued === 0) {
      receive(msg);
      return;
    }
    ++queued;
    const data = ev.data;
    queue = queue.then(async () => {
      const next = msg || JSON.parse(await inflate(data));
      if (current) receive(next);
    }).catch(() => {}).finally(() => { --queued; });
  };
  socket.onclose = async () => {
    current = false; // what the old stream still had is dropped
    pendingUpdate = null;
    setStreamSend(null);
    for (const resolve of waiting.values()) resolve(lost);
    waiting.clear();
    if ($('conn').dataset.state !== 'lost') {
      setConnection('lost');
      setOffline(true);
    }
    // A stream refused from the start: without the token (a new tab opened at the plain
    // address) no reconnecting helps, and the banner says what does.
    if (!live) {
      const res = await fetch('/api/state', { method: 'HEAD', headers: accessToken() ? { Authorization: `Bearer ${accessToken()}` } : {} }).catch(() => null);
      if (res && res.status === 401) {
        $('banner').textContent = 'This web view needs its access token: open the address panelhost printed when it started.';
        setTimeout(connect, 5000);
        return;
      }
    }
    setTimeout(connect, 1000);
  };
}

// ---- forms ---------------------------------------------------------------------------------

$('parent-form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  if (document.body.classList.contains('offline')) return;
  const input = $('parent-text');
  const text = input.value;
  clearPressErrors();
  const r = await post('/api/parent', { text });
  if (r.stale) return;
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

$('restarted-dismiss').addEventListener('click', () => { $('restarted').hidden = true; });

if (!reloading) {
  installSlotForm();
  installTrafficFilter();
  installHistoryFilter();
  installKeypadKeys();
  setInterval(refreshMarks, 1000);
  connect();
}
