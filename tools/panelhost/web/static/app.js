// The web view of the panel host emulator. The server pushes a snapshot and then every change
// (Server-Sent Events on /events); presses, slot values and parent commands go back as JSON
// requests that the server runs on the panel's own thread.
'use strict';

(() => {
  const TRAFFIC_KEPT = 400;  // entries the log keeps, newest first
  const RECENT_MS = 15000;   // how long a changed slot stays marked
  const RECENT_SHOWN = 8;    // changes listed above the slot table
  const PROBLEMS_KEPT = 50;

  // How each state sheet the panel names is drawn. Sheets the layout marks lit or unlit but that
  // are not listed here get the generic looks.
  const LOOKS = {
    KQSourceSelected: 'lit-source',
    KQSourceDeselected: 'unlit-source',
    KQGroupSelected: 'lit-group',
    KQGroupDeselected: 'unlit-group',
    KQ_TakeHigh: 'lit-take',
    KQ_TakeLow: 'unlit-take',
  };

  const $ = (id) => document.getElementById(id);

  const state = {
    panels: new Map(),    // id -> panel as the host keeps it
    slots: new Map(),     // slot -> text
    changed: new Map(),   // slot -> { at, by }
    ranges: [],
    driver: null,
    allTraffic: [],       // the last TRAFFIC_KEPT entries, oldest first
    viewTraffic: [],      // what the log shows (all, or the filtered ones), oldest first
    filterWords: [],
    problems: [],
    serverNow: 0,         // server's clock (ms) at recvAt
    recvAt: 0,
  };

  const panelViews = new Map(); // panel id -> Map control id -> element
  const slotCells = new Map();  // slot -> element
  const closedRanges = new Set();
  let markedSlots = new Set();

  // ---- helpers -------------------------------------------------------------------------------

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function byNumber(a, b) {
    const x = Number(a), y = Number(b);
    if (!Number.isNaN(x) && !Number.isNaN(y)) return x - y;
    return a < b ? -1 : a > b ? 1 : 0;
  }

  function serverNow() {
    return state.serverNow + (performance.now() - state.recvAt);
  }

  function ago(ms) {
    const s = Math.max(0, Math.round(ms / 1000));
    return s < 60 ? `${s} s` : `${Math.round(s / 60)} min`;
  }

  async function post(url, body) {
    try {
      const res = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      try {
        return await res.json();
      } catch {
        return { ok: false, error: `HTTP ${res.status}` };
      }
    } catch {
      return { ok: false, error: 'the panel host does not answer' };
    }
  }

  function notice(text) {
    const n = $('notice');
    n.hidden = !text;
    n.textContent = text || '';
  }

  // ---- panels --------------------------------------------------------------------------------

  function lookOf(panel, sheet) {
    if (!sheet) return 'plain';
    if (LOOKS[sheet]) return LOOKS[sheet];
    if (panel.sheets && sheet in panel.sheets) return panel.sheets[sheet] ? 'lit-generic' : 'plain';
    return 'unknown';
  }

  function otherProps(c) {
    return Object.entries(c.props || {})
      .filter(([k]) => k !== 'text' && k !== 'statesheet')
      .map(([k, v]) => `${k}=${v}`);
  }

  async function press(panelId, controlId, value, node) {
    if (node) node.classList.add('pending');
    const r = await post('/api/press', { panel: panelId, control: controlId, value });
    if (node) node.classList.remove('pending');
    notice(r.ok ? '' : `${panelId} ${controlId}: ${r.error}`);
  }

  function buildButton(panel, c) {
    const b = el('button', 'btn');
    b.type = 'button';
    b.dataset.panel = panel.id;
    b.dataset.control = c.id;
    b.addEventListener('click', () => {
      if (!b.disabled) press(panel.id, c.id, '', b);
    });
    updateButton(b, panel, c);
    return b;
  }

  function updateButton(b, panel, c) {
    const text = (c.props && c.props.text) || '';
    b.textContent = '';
    if (text) b.textContent = text;
    else b.appendChild(el('span', 'caption-empty', c.id));
    const sheet = (c.props && c.props.statesheet) || '';
    b.dataset.sheet = sheet;
    b.dataset.look = lookOf(panel, sheet);
    b.disabled = !c.enabled;
    const extra = otherProps(c);
    b.title = [c.id, sheet && `sheet ${sheet}`, c.enabled ? '' : 'disabled', ...extra]
      .filter(Boolean).join(' · ');
  }

  function buildText(panel, c) {
    const r = el('div', 'readout');
    r.dataset.panel = panel.id;
    r.dataset.control = c.id;
    r.appendChild(el('span', 'label', c.id));
    r.appendChild(el('span', 'value'));
    updateText(r, panel, c);
    return r;
  }

  function updateText(r, panel, c) {
    const text = (c.props && c.props.text) || '';
    const v = r.querySelector('.value');
    v.textContent = text;
    r.title = `${c.id}: ${text}`;
    r.classList.toggle('disabled', !c.enabled);
  }

  function buildList(panel, c) {
    const l = el('div', 'list');
    l.setAttribute('role', 'listbox');
    l.dataset.panel = panel.id;
    l.dataset.control = c.id;
    l.addEventListener('click', (ev) => {
      const row = ev.target.closest('.entry');
      const current = findControl(panel.id, c.id);
      if (!row || !current || !current.enabled) return;
      press(panel.id, c.id, row.textContent, row);
    });
    updateList(l, panel, c, false);
    return l;
  }

  function updateList(l, panel, c, follow) {
    const entries = c.entries || [];
    const signature = entries.join('\n');
    if (l._signature !== signature) {
      l._signature = signature;
      l.textContent = '';
      if (!entries.length) l.appendChild(el('div', 'list-empty', 'empty'));
      entries.forEach((text, i) => {
        const row = el('div', 'entry', text);
        row.setAttribute('role', 'option');
        row.dataset.index = i;
        l.appendChild(row);
      });
    }
    const before = l._selected;
    l.querySelectorAll('.entry').forEach((row, i) => {
      const on = i === c.selected;
      row.classList.toggle('selected', on);
      row.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    l._selected = c.selected;
    l.classList.toggle('disabled', !c.enabled);
    l.setAttribute('aria-disabled', c.enabled ? 'false' : 'true');
    if (follow && before !== c.selected) revealSelected(l);
  }

  function revealSelected(l) {
    const row = l.querySelector('.entry.selected');
    if (!row) return;
    const top = row.offsetTop, bottom = top + row.offsetHeight;
    if (top < l.scrollTop || bottom > l.scrollTop + l.clientHeight) {
      l.scrollTop = Math.max(0, top - l.clientHeight / 2);
    }
  }

  function findControl(panelId, controlId) {
    const p = state.panels.get(panelId);
    return p ? p.controls.find((c) => c.id === controlId) : undefined;
  }

  // Consecutive controls of one kind form a run; a run of one-character buttons is a keypad.
  function runsOf(controls) {
    const runs = [];
    for (const c of controls) {
      const last = runs[runs.length - 1];
      if (last && last.kind === c.kind) last.controls.push(c);
      else runs.push({ kind: c.kind, controls: [c] });
    }
    for (const r of runs) {
      r.keypad = r.kind === 'button' && r.controls.length >= 9 &&
        r.controls.every((c) => ((c.props && c.props.text) || '').length === 1);
    }
    return runs;
  }

  function sectionsOf(panel) {
    const sections = [];
    for (const c of panel.controls) {
      const last = sections[sections.length - 1];
      if (last && last.name === c.section) last.controls.push(c);
      else sections.push({ name: c.section, controls: [c] });
    }
    return sections;
  }

  function buildPanel(panel, scrolls) {
    const root = el('section', 'panel');
    root.dataset.panel = panel.id;
    if (panel.id === '1') root.classList.add('menubar');
    const head = el('div', 'panel-head');
    head.appendChild(el('div', 'panel-title', panel.title || panel.file));
    head.appendChild(el('div', 'panel-id', `panel ${panel.id} · ${panel.file}`));
    root.appendChild(head);

    const controls = new Map();
    const sections = el('div', 'sections');
    for (const s of sectionsOf(panel)) {
      const box = el('div', 'section');
      const buttons = s.controls.filter((c) => c.kind === 'button').length;
      const texts = s.controls.filter((c) => c.kind === 'text').length;
      if (buttons > 12 || texts > 8) box.classList.add('wide');
      if (s.name) box.appendChild(el('div', 'section-title', s.name));
      for (const r of runsOf(s.controls)) {
        const run = el('div', `run ${r.kind}s`);
        if (r.keypad) run.classList.add('keypad');
        for (const c of r.controls) {
          const node = c.kind === 'button' ? buildButton(panel, c)
            : c.kind === 'list' ? buildList(panel, c) : buildText(panel, c);
          controls.set(c.id, node);
          run.appendChild(node);
        }
        box.appendChild(run);
      }
      sections.appendChild(box);
    }
    root.appendChild(sections);
    panelViews.set(panel.id, controls);

    // Lists keep their scroll position across a redraw; a list drawn anew shows its selection.
    requestAnimationFrame(() => {
      for (const [id, node] of controls) {
        if (!node.classList.contains('list')) continue;
        const key = `${panel.id}/${id}`;
        if (scrolls.has(key)) node.scrollTop = scrolls.get(key);
        else revealSelected(node);
      }
    });
    return root;
  }

  function renderPanels() {
    const host = $('panels');
    const scrolls = new Map();
    host.querySelectorAll('.list').forEach((l) => {
      scrolls.set(`${l.dataset.panel}/${l.dataset.control}`, l.scrollTop);
    });
    host.textContent = '';
    panelViews.clear();
    const shown = [...state.panels.values()].filter((p) => p.shown).sort((a, b) => byNumber(a.id, b.id));
    for (const p of shown) host.appendChild(buildPanel(p, scrolls));
    if (!shown.length) host.appendChild(el('div', 'card muted', 'The script shows no panel.'));
    followWorkingPanel(shown.map((p) => p.id));
  }

  // When another working panel is shown, the slot table turns to the range it edits.
  let followedPanels = '';
  function followWorkingPanel(ids) {
    const key = ids.join(',');
    if (key === followedPanels) return;
    followedPanels = key;
    const range = state.ranges.find((r) => ids.includes(r.panel));
    const det = range && $('slot-table').querySelector(`details[data-first="${range.first}"]`);
    if (det) $('slot-table').scrollTop = det.offsetTop;
  }

  function updateControl(panelId, control) {
    const panel = state.panels.get(panelId);
    if (!panel) return;
    const i = panel.controls.findIndex((c) => c.id === control.id);
    if (i < 0) return;
    panel.controls[i] = control;
    const view = panelViews.get(panelId);
    const node = view && view.get(control.id);
    if (!node) return;
    if (control.kind === 'button') updateButton(node, panel, control);
    else if (control.kind === 'list') updateList(node, panel, control, true);
    else updateText(node, panel, control);
  }

  // ---- slot table ----------------------------------------------------------------------------

  function renderSlotTable() {
    const host = $('slot-table');
    host.textContent = '';
    slotCells.clear();
    markedSlots = new Set();
    const d = state.driver;
    $('driver').textContent = d ? `${d.name}, device ${d.device}` : 'no slot ranges in this facility';
    if (!d) return;
    for (const r of state.ranges) {
      const det = el('details', 'range');
      det.dataset.first = r.first;
      det.open = !closedRanges.has(r.first);
      det.addEventListener('toggle', () => {
        if (det.open) closedRanges.delete(r.first);
        else closedRanges.add(r.first);
      });
      det.appendChild(el('summary', null, `${r.label} · ${r.first}–${r.last}`));
      const cells = el('div', 'range-cells');
      for (let n = r.first; n <= r.last; ++n) {
        const cell = el('div', 'slot');
        cell.dataset.slot = n;
        cell.appendChild(el('span', 'n', n));
        cell.appendChild(el('span', 'v', state.slots.get(n) ?? ''));
        cell.addEventListener('click', () => {
          $('slot-number').value = n;
          $('slot-value').value = state.slots.get(n) ?? '';
          $('slot-value').focus();
          $('slot-value').select();
        });
        cells.appendChild(cell);
        slotCells.set(n, cell);
      }
      det.appendChild(cells);
      host.appendChild(det);
    }
    refreshMarks();
  }

  function setSlot(n, text, at, by) {
    state.slots.set(n, text);
    state.changed.set(n, { at, by });
    const cell = slotCells.get(n);
    if (cell) cell.querySelector('.v').textContent = text;
  }

  function refreshMarks() {
    const now = serverNow();
    const recent = [...state.changed.entries()]
      .filter(([, c]) => now - c.at < RECENT_MS)
      .sort((a, b) => b[1].at - a[1].at);
    const marked = new Set();
    recent.forEach(([n, c], i) => {
      const cell = slotCells.get(n);
      if (!cell) return;
      marked.add(n);
      cell.classList.add('recent');
      cell.classList.toggle('by-infodriver', c.by === 'infodriver');
      cell.classList.toggle('latest', i === 0);
    });
    for (const n of markedSlots) {
      if (marked.has(n)) continue;
      const cell = slotCells.get(n);
      if (cell) cell.classList.remove('recent', 'latest', 'by-infodriver');
    }
    markedSlots = marked;
    for (const [n, cell] of slotCells) {
      const c = state.changed.get(n);
      const text = state.slots.get(n) ?? '';
      cell.title = c ? `slot ${n}: ${text} · ${c.by === 'panel' ? 'written by the panel' : 'set on the device'} ${ago(now - c.at)} ago`
        : `slot ${n}: ${text}`;
    }

    const list = $('recent');
    list.textContent = '';
    const latest = [...state.changed.entries()].sort((a, b) => b[1].at - a[1].at).slice(0, RECENT_SHOWN);
    if (!latest.length) list.appendChild(el('span', 'muted', 'No slot has changed yet.'));
    for (const [n, c] of latest) {
      const chip = el('span', `change by-${c.by}`, `${n} = ${state.slots.get(n) ?? ''}  · ${ago(now - c.at)}`);
      chip.title = c.by === 'panel' ? 'written by the panel' : 'set on the device';
      chip.dataset.slot = n;
      list.appendChild(chip);
    }
  }

  // ---- traffic -------------------------------------------------------------------------------

  function trafficRow(e, fresh) {
    const toScript = e.dir === 'host>script';
    const li = el('li', toScript ? 'h2s' : 's2h');
    if (fresh) li.classList.add('fresh');
    li.dataset.seq = e.seq;
    li.dataset.word = e.word;
    li.appendChild(el('span', 't', (e.t / 1000).toFixed(3)));
    const d = el('span', 'd', toScript ? '\u25B6' : '\u25C0');
    d.title = toScript ? 'host to script' : 'script to host';
    li.appendChild(d);
    li.appendChild(el('span', 'ty', e.type >= 0 ? e.type : '-'));
    const x = el('span', 'x', e.text);
    if ('reply' in e) {
      x.appendChild(el('span', 'r', e.reply === null ? '  \u21D2 null' : `  \u21D2 "${e.reply}"`));
    }
    li.appendChild(x);
    return li;
  }

  function matches(e) {
    return !state.filterWords.length || state.filterWords.includes((e.word || '').toLowerCase());
  }

  function renderTraffic() {
    const list = $('traffic');
    list.textContent = '';
    for (let i = state.viewTraffic.length - 1; i >= 0; --i) {
      list.appendChild(trafficRow(state.viewTraffic[i], false));
    }
    trafficCount();
  }

  function trafficCount() {
    const n = state.viewTraffic.length;
    $('traffic-count').textContent = state.filterWords.length
      ? `· ${n} ${state.filterWords.join(' ')}, newest first`
      : `· last ${n}, newest first`;
  }

  function addTraffic(entries) {
    const list = $('traffic');
    for (const e of entries) {
      state.allTraffic.push(e);
      const last = state.viewTraffic[state.viewTraffic.length - 1];
      if (matches(e) && (!last || e.seq > last.seq)) {
        state.viewTraffic.push(e);
        list.insertBefore(trafficRow(e, true), list.firstChild);
      }
    }
    if (state.allTraffic.length > TRAFFIC_KEPT) state.allTraffic.splice(0, state.allTraffic.length - TRAFFIC_KEPT);
    if (state.viewTraffic.length > TRAFFIC_KEPT) state.viewTraffic.splice(0, state.viewTraffic.length - TRAFFIC_KEPT);
    while (list.children.length > TRAFFIC_KEPT) list.removeChild(list.lastChild);
    trafficCount();
  }

  let filterRequest = 0;
  async function applyFilter() {
    const words = $('traffic-filter').value.split(/[\s,]+/).filter(Boolean).map((w) => w.toLowerCase());
    state.filterWords = words;
    const ticket = ++filterRequest;
    if (!words.length) {
      state.viewTraffic = state.allTraffic.slice();
      renderTraffic();
      return;
    }
    // The server searches its whole log, not only what this page kept.
    let fetched = [];
    try {
      const res = await fetch(`/api/traffic?words=${encodeURIComponent(words.join(','))}&limit=${TRAFFIC_KEPT}`);
      fetched = (await res.json()).entries || [];
    } catch {
      fetched = state.allTraffic.filter(matches);
    }
    if (ticket !== filterRequest) return;
    const top = fetched.length ? fetched[fetched.length - 1].seq : 0;
    state.viewTraffic = fetched.concat(state.allTraffic.filter((e) => e.seq > top && matches(e)));
    renderTraffic();
  }

  // ---- status --------------------------------------------------------------------------------

  function renderStatus(msg) {
    if ('clock' in msg) $('clock').textContent = `clock ${(msg.clock / 1000).toFixed(1)} s`;
    if ('running' in msg) {
      $('script').textContent = msg.running ? 'script running' : 'script ended';
    }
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

  // ---- messages from the server --------------------------------------------------------------

  function syncClock(msg) {
    state.serverNow = msg.now;
    state.recvAt = performance.now();
  }

  function applySnapshot(msg) {
    syncClock(msg);
    state.panels = new Map(msg.panels.map((p) => [p.id, p]));
    state.ranges = msg.ranges;
    state.driver = msg.infodriver;
    if (msg.library) {
      $('library').textContent = msg.library;
      document.title = `${msg.library} · panelhost`;
    }
    state.slots = new Map(Object.entries(msg.slots).map(([k, v]) => [Number(k), v]));
    state.changed = new Map(Object.entries(msg.changed).map(([k, v]) => [Number(k), v]));
    state.allTraffic = msg.traffic.slice(-TRAFFIC_KEPT);
    state.problems = msg.problems.slice(-PROBLEMS_KEPT);
    renderSlotTable();
    followedPanels = '';
    renderPanels();
    renderStatus(msg);
    renderProblems();
    applyFilter();
    setConnection('live');
    document.body.dataset.ready = 'true';
  }

  function applyUpdate(msg) {
    syncClock(msg);
    if (msg.panels.length) {
      for (const p of msg.panels) state.panels.set(p.id, p);
      renderPanels();
    }
    for (const { panel, control } of msg.controls) updateControl(panel, control);
    if (msg.slots.length) {
      for (const s of msg.slots) setSlot(s.slot, s.text, s.at, s.by);
      refreshMarks();
    }
    if (msg.traffic.length) addTraffic(msg.traffic);
    if (msg.problems.length) {
      state.problems.push(...msg.problems);
      state.problems.splice(0, Math.max(0, state.problems.length - PROBLEMS_KEPT));
      renderProblems();
    }
    renderStatus(msg);
  }

  function setConnection(s) {
    const c = $('conn');
    c.dataset.state = s;
    c.textContent = s === 'live' ? 'live' : s === 'lost' ? 'reconnecting' : 'connecting';
  }

  function connect() {
    const events = new EventSource('/events');
    events.onmessage = (ev) => {
      const msg = JSON.parse(ev.data);
      if (msg.type === 'snapshot') applySnapshot(msg);
      else if (msg.type === 'update') applyUpdate(msg);
    };
    events.onerror = () => setConnection('lost'); // it reconnects by itself
  }

  // ---- forms ---------------------------------------------------------------------------------

  $('slot-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const slot = Number($('slot-number').value);
    const text = $('slot-value').value;
    const out = $('slot-result');
    const r = await post('/api/slot', { slot, text });
    out.className = `result ${r.ok ? 'good' : 'bad'}`;
    out.textContent = r.ok ? `Slot ${slot} set to "${text}".` : r.error;
  });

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

  let filterTimer = 0;
  $('traffic-filter').addEventListener('input', () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(applyFilter, 150);
  });

  $('problems').addEventListener('click', () => {
    $('problem-list').hidden = !$('problem-list').hidden;
  });

  // Marks on changed slots fade with time; this only redraws, it asks the server nothing.
  setInterval(refreshMarks, 1000);

  connect();
})();
