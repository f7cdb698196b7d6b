// The panels the script shows, drawn from their layouts and kept up to date control by control.
// Lists take the keyboard (arrows, Home/End, Page keys, Enter, type-to-find) and have a filter;
// digit keys drive the keypad of the working panel shown; a press that fails says why beside
// the control pressed.
import { $, el, byNumber, press as sendPress } from './util.js';

// How each state sheet is drawn comes from the layouts' sheet lines: every lit sheet gets a
// colour of its own (LOOK_COLOURS of them, then again), in the order of the panels and, within a
// panel, of the names; an unlit sheet takes the colour of the lit one whose name it shares the
// most of (a "...Selected" and its "...Deselected", a "...High" and its "...Low"), dimmed.
const LOOK_COLOURS = 8;
let looks = new Map(); // sheet name -> look

function commonStart(a, b) {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) ++n;
  return n;
}

function learnLooks(panels) {
  const lit = [], unlit = [];
  for (const p of [...panels.values()].sort((a, b) => byNumber(a.id, b.id))) {
    for (const [name, on] of p.sheets || []) {
      if (looks.has(name) || lit.includes(name) || unlit.includes(name)) continue;
      (on ? lit : unlit).push(name);
    }
  }
  let next = [...looks.values()].filter((l) => l.startsWith('lit-')).length;
  for (const name of lit) looks.set(name, `lit-${next++ % LOOK_COLOURS}`);
  const litNames = [...looks.entries()].filter(([, l]) => l.startsWith('lit-'));
  for (const name of unlit) {
    let best = null, bestLength = 0;
    for (const [other, look] of litNames) {
      const n = commonStart(name, other);
      if (n > bestLength) [best, bestLength] = [look, n];
    }
    looks.set(name, best ? `un${best}` : 'plain');
  }
}
const FILTERED_LIST = 12; // lists longer than this get a filter field
const TYPE_AHEAD_MS = 800;

const views = new Map(); // panel id -> { root, file, controls: Map control id -> element }
let panelsOf = () => new Map();

const caption = (c) => (c.props && c.props.text) || '';
const nameOf = (c) => c.label || c.id;

function lookOf(sheet) {
  if (!sheet) return 'plain';
  return looks.get(sheet) || 'unknown';
}

function findControl(panelId, controlId) {
  const p = panelsOf().get(panelId);
  return p ? p.controls.find((c) => c.id === controlId) : undefined;
}

// ---- presses --------------------------------------------------------------------------------

function pressError(node, text) {
  const anchor = node.closest('.list-wrap') || node.closest('.run') || node;
  let box = anchor.nextElementSibling;
  if (!box || !box.classList.contains('press-error')) {
    box = el('div', 'press-error');
    box.setAttribute('role', 'alert');
    anchor.after(box);
  }
  box.dataset.control = node.dataset.control || '';
  box.textContent = text;
}

// Why a press was refused stays until the engineer does something next: a press, a slot set, a
// parent command.
export function clearPressErrors() {
  for (const box of document.querySelectorAll('.press-error')) box.remove();
}

async function press(panelId, controlId, value, node) {
  clearPressErrors();
  node.classList.add('pending');
  const r = await sendPress({ panel: panelId, control: controlId, value });
  node.classList.remove('pending');
  if (r.stale) return;
  if (!r.ok) pressError(node, `${controlId}: ${r.error}`);
}

// ---- buttons and texts ----------------------------------------------------------------------

function buildButton(panel, c) {
  const b = el('button', 'btn');
  b.type = 'button';
  b.dataset.panel = panel.id;
  b.dataset.control = c.id;
  b.addEventListener('click', () => {
    if (!b.disabled && !document.body.classList.contains('offline')) press(panel.id, c.id, '', b);
  });
  updateButton(b, panel, c);
  return b;
}

function updateButton(b, panel, c) {
  const text = caption(c);
  b.textContent = '';
  if (text) b.textContent = text;
  else b.appendChild(el('span', 'caption-empty', c.id));
  // The readable name, and the caption where it says more.
  const name = nameOf(c);
  b.setAttribute('aria-label', !text || name.includes(text) ? name : `${name} (${text})`);
  const sheet = (c.props && c.props.statesheet) || '';
  b.dataset.sheet = sheet;
  b.dataset.look = lookOf(sheet);
  b.disabled = !c.enabled || document.body.classList.contains('offline');
  const extra = Object.entries(c.props || {})
    .filter(([k]) => k !== 'text' && k !== 'statesheet').map(([k, v]) => `${k}=${v}`);
  b.title = [c.label, c.id, sheet && `sheet ${sheet}`, c.enabled ? '' : 'disabled', ...extra]
    .filter(Boolean).join(' · ');
  if (/^[0-9]$/.test(text)) b.setAttribute('aria-keyshortcuts', text);
}

function buildText(panel, c) {
  const r = el('div', 'readout');
  r.dataset.panel = panel.id;
  r.dataset.control = c.id;
  r.setAttribute('role', 'group');
  r.setAttribute('aria-label', nameOf(c));
  const label = el('span', 'label', c.label || '');
  label.appendChild(el('span', 'id', c.id));
  r.appendChild(label);
  r.appendChild(el('span', 'value'));
  updateText(r, panel, c);
  return r;
}

function updateText(r, panel, c) {
  const text = caption(c);
  r.querySelector('.value').textContent = text;
  r.title = `${nameOf(c)} (${c.id}): ${text}`;
  r.classList.toggle('disabled', !c.enabled);
}

// ---- lists ----------------------------------------------------------------------------------

const rowsOf = (l) => [...l.querySelectorAll('.entry')].filter((r) => !r.hidden);

function setActive(l, row) {
  for (const r of l.querySelectorAll('.entry.active')) r.classList.remove('active');
  if (!row) {
    l.removeAttribute('aria-activedescendant');
    l._active = -1;
    return;
  }
  row.classList.add('active');
  l.setAttribute('aria-activedescendant', row.id);
  l._active = Number(row.dataset.index);
  reveal(l, row);
}

function reveal(l, row) {
  const top = row.offsetTop, bottom = top + row.offsetHeight;
  if (top < l.scrollTop) l.scrollTop = top;
  else if (bottom > l.scrollTop + l.clientHeight) l.scrollTop = bottom - l.clientHeight;
}

function pressEntry(panel, c, l, row) {
  const current = findControl(panel.id, c.id);
  if (!current || !current.enabled || document.body.classList.contains('offline')) {
    pressError(l, `${c.id}: the list is disabled`);
    return;
  }
  press(panel.id, c.id, row.textContent, l);
}

function listKeys(panel, c, l, ev) {
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
  const rows = rowsOf(l);
  if (!rows.length) return;
  const active = l.querySelector('.entry.active');
  let i = rows.indexOf(active);
  const typing = l._typedAt !== undefined && performance.now() - l._typedAt < TYPE_AHEAD_MS;
  switch (ev.key) {
    case 'ArrowDown': i = Math.min(rows.length - 1, i + 1); break;
    case 'ArrowUp': i = Math.max(0, i < 0 ? 0 : i - 1); break;
    case 'PageDown': i = Math.min(rows.length - 1, Math.max(0, i) + 10); break;
    case 'PageUp': i = Math.max(0, i - 10); break;
    case 'Home': i = 0; break;
    case 'End': i = rows.length - 1; break;
    case 'Enter':
      ev.preventDefault();
      if (active && !active.hidden) pressEntry(panel, c, l, active);
      return;
    default:
      if (ev.key === ' ' && !typing) {
        ev.preventDefault();
        if (active && !active.hidden) pressEntry(panel, c, l, active);
        return;
      }
      if (ev.key.length !== 1) return;
      // Type to find: the first entry that starts with what was typed lately.
      l._typed = (typing ? l._typed : '') + ev.key.toLowerCase();
      l._typedAt = performance.now();
      {
        const found = rows.find((r) => r.textContent.toLowerCase().startsWith(l._typed)) ||
          rows.find((r) => r.textContent.toLowerCase().includes(l._typed));
        if (found) i = rows.indexOf(found);
      }
  }
  ev.preventDefault();
  setActive(l, rows[i]);
}

function buildList(panel, c) {
  const wrap = el('div', 'list-wrap');
  const id = `list-${panel.id}-${c.id}`;
  const title = el('div', 'list-title', c.label || '');
  title.id = `${id}-title`;
  title.appendChild(el('span', 'id', c.id));
  const filter = el('input', 'list-filter');
  filter.type = 'search';
  filter.placeholder = 'filter';
  filter.autocomplete = 'off';
  filter.setAttribute('aria-label', `Filter the list ${nameOf(c)}`);
  const l = el('div', 'list');
  l.id = id;
  l.tabIndex = 0;
  l.setAttribute('role', 'listbox');
  l.setAttribute('aria-labelledby', title.id);
  l.dataset.panel = panel.id;
  l.dataset.control = c.id;
  l._active = -1;
  l.addEventListener('click', (ev) => {
    const row = ev.target.closest('.entry');
    if (!row) return;
    setActive(l, row);
    pressEntry(panel, c, l, row);
  });
  l.addEventListener('keydown', (ev) => listKeys(panel, c, l, ev));
  // Focus from the keyboard marks an entry to start from; a click marks the entry it hits.
  l.addEventListener('focus', () => {
    if (!l.matches(':focus-visible') || l.querySelector('.entry.active:not([hidden])')) return;
    const rows = rowsOf(l);
    setActive(l, rows.find((r) => r.classList.contains('selected')) || rows[0]);
  });
  filter.addEventListener('input', () => applyListFilter(l, filter.value));
  filter.addEventListener('keydown', (ev) => {
    if (ev.key === 'ArrowDown' || ev.key === 'Enter') {
      ev.preventDefault();
      const rows = rowsOf(l);
      l.focus();
      if (ev.key === 'Enter' && rows.length === 1) pressEntry(panel, c, l, rows[0]);
      else setActive(l, rows[0]);
    }
  });
  wrap.append(title, filter, l);
  updateList(l, panel, c, false);
  return wrap;
}

function applyListFilter(l, text) {
  const t = text.trim().toLowerCase();
  for (const row of l.querySelectorAll('.entry')) row.hidden = !!t && !row.textContent.toLowerCase().includes(t);
  const active = l.querySelector('.entry.active');
  if (active && active.hidden) setActive(l, null);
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
      row.id = `${l.id}-o${i}`;
      row.setAttribute('role', 'option');
      row.dataset.index = i;
      l.appendChild(row);
    });
    const filter = l.parentElement && l.parentElement.querySelector('.list-filter');
    if (filter) {
      filter.hidden = entries.length <= FILTERED_LIST;
      applyListFilter(l, filter.hidden ? '' : filter.value);
    }
    if (l._active >= 0) setActive(l, l.querySelector(`.entry[data-index="${l._active}"]`));
  }
  const before = l._selected;
  l.querySelectorAll('.entry').forEach((row, i) => {
    const on = i === c.selected;
    row.classList.toggle('selected', on);
    row.setAttribute('aria-selected', on ? 'true' : 'false');
  });
  l._selected = c.selected;
  const off = !c.enabled;
  l.classList.toggle('disabled', off);
  l.setAttribute('aria-disabled', off ? 'true' : 'false');
  if (follow && before !== c.selected && document.activeElement !== l) {
    const row = l.querySelector('.entry.selected');
    if (row && !row.hidden) l.scrollTop = Math.max(0, row.offsetTop - l.clientHeight / 2);
  }
}

// ---- panels ---------------------------------------------------------------------------------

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
      r.controls.every((c) => caption(c).length === 1);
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

function buildPanel(panel) {
  const root = el('section', 'panel');
  root.dataset.panel = panel.id;
  // A panel of buttons only is a bar of them (a menu bar): one row, above the working panel.
  if (panel.controls.length && panel.controls.every((c) => c.kind === 'button')) root.classList.add('menubar');
  const headId = `panel-${panel.id}-title`;
  root.setAttribute('aria-labelledby', headId);
  const head = el('div', 'panel-head');
  const title = el('h2', 'panel-title', panel.title || panel.file);
  title.id = headId;
  head.appendChild(title);
  head.appendChild(el('div', 'panel-id', `panel ${panel.id} · ${panel.file}`));
  root.appendChild(head);

  const controls = new Map();
  const sections = el('div', 'sections');
  for (const s of sectionsOf(panel)) {
    const box = el('div', 'section');
    box.setAttribute('role', 'group');
    if (s.name) box.setAttribute('aria-label', s.name);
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
        controls.set(c.id, node.classList.contains('list-wrap') ? node.querySelector('.list') : node);
        run.appendChild(node);
      }
      box.appendChild(run);
    }
    sections.appendChild(box);
  }
  root.appendChild(sections);
  return { root, file: panel.file, controls };
}

// Shows the panels the script shows. A panel keeps its elements while its layout stays, so that
// the focus and the lists' scroll positions survive a change of page.
export function renderPanels(panels, { rebuild = false } = {}) {
  panelsOf = () => panels;
  if (rebuild) looks = new Map();
  learnLooks(panels);
  const host = $('panels');
  if (rebuild) {
    for (const v of views.values()) v.root.remove();
    views.clear();
  }
  const shown = [...panels.values()].filter((p) => p.shown).sort((a, b) => byNumber(a.id, b.id));
  const wanted = [];
  for (const p of shown) {
    let v = views.get(p.id);
    if (!v || v.file !== p.file || v.panel !== p) {
      if (v) v.root.remove();
      v = buildPanel(p);
      v.panel = p;
      views.set(p.id, v);
    }
    wanted.push(v.root);
  }
  for (const child of [...host.children]) if (!wanted.includes(child)) child.remove();
  wanted.forEach((node, i) => {
    if (host.children[i] !== node) host.insertBefore(node, host.children[i] || null);
  });
  if (!shown.length) host.appendChild(el('div', 'card muted empty-panels', 'The script shows no panel.'));
  requestAnimationFrame(() => {
    fitPanels();
    for (const v of views.values()) {
      for (const node of v.controls.values()) {
        if (!node.classList.contains('list') || node._revealed) continue;
        node._revealed = true;
        const row = node.querySelector('.entry.selected');
        if (row) node.scrollTop = Math.max(0, row.offsetTop - node.clientHeight / 2);
      }
    }
  });
  return shown.map((p) => p.id);
}

// The lists of the working panel grow to the height the window leaves them, so that a long list
// shows as many entries as fit; a caption too long for its cell takes two.
const LIST_MIN = 160;
function fitPanels() {
  const column = $('panels').closest('.panels-col');
  if (!column) return;
  const lists = [...$('panels').querySelectorAll('section.panel:not(.menubar) .list')];
  for (const l of lists) l.style.height = `${LIST_MIN}px`;
  for (const p of $('panels').querySelectorAll('section.panel')) p.style.removeProperty('--grow');
  const bottom = column.getBoundingClientRect().bottom;
  const panels = [...$('panels').querySelectorAll('section.panel')];
  // A list beside a taller section grows into the room beside it first: measure again.
  for (let round = 0; round < 4 && lists.length; ++round) {
    const room = Math.floor(bottom - 4 - Math.max(0, ...panels.map((p) => p.getBoundingClientRect().bottom)));
    if (room <= 1) break;
    for (const l of lists) l.style.height = `${l.offsetHeight + room}px`;
  }
  for (const b of $('panels').querySelectorAll('.run.buttons:not(.keypad) .btn')) {
    b.classList.toggle('long', false);
    if (b.scrollWidth > b.clientWidth + 1) b.classList.add('long');
  }
  // A working panel without a list grows its controls instead, to the room the window leaves.
  for (const p of panels) {
    if (!p.classList.contains('menubar') && !p.querySelector('.list')) growTo(p, bottom - 4);
  }
}

// The factor of the controls' heights (--grow) that brings the panel's end to the bottom, by a
// few measures (the secant method), never past it and at most three times as tall.
function growTo(panel, bottom) {
  const measure = (g) => {
    panel.style.setProperty('--grow', String(g));
    return panel.getBoundingClientRect().bottom;
  };
  let g0 = 1, b0 = measure(1);
  if (bottom - b0 < 2) return;
  let g1 = 1.5, b1 = measure(g1);
  for (let round = 0; round < 6 && Math.abs(bottom - b1) >= 2 && Math.abs(b1 - b0) >= 0.5; ++round) {
    const g2 = Math.min(3, Math.max(1, g1 + ((bottom - b1) * (g1 - g0)) / (b1 - b0)));
    [g0, b0] = [g1, b1];
    g1 = g2;
    b1 = measure(g1);
  }
  if (b1 > bottom) measure(b0 <= bottom ? g0 : 1);
}
addEventListener('resize', () => requestAnimationFrame(fitPanels));

export function updateControl(panelId, control) {
  const panel = panelsOf().get(panelId);
  if (!panel) return;
  const i = panel.controls.findIndex((c) => c.id === control.id);
  if (i < 0) return;
  panel.controls[i] = control;
  const v = views.get(panelId);
  const node = v && v.controls.get(control.id);
  if (!node) return;
  if (control.kind === 'button') updateButton(node, panel, control);
  else if (control.kind === 'list') updateList(node, panel, control, true);
  else updateText(node, panel, control);
}

// While the connection is lost nothing can be pressed or sent.
export function setOffline(offline) {
  document.body.classList.toggle('offline', offline);
  for (const node of document.querySelectorAll('main button, main input')) {
    if (offline) {
      if (!node.disabled) node.dataset.offline = 'true';
      node.disabled = true;
    } else if (node.dataset.offline) {
      delete node.dataset.offline;
      node.disabled = false;
    }
  }
  for (const l of document.querySelectorAll('main .list')) {
    l.setAttribute('aria-disabled', offline || l.classList.contains('disabled') ? 'true' : 'false');
  }
}

// Digit keys press the keypad key of the working panel shown, wherever the focus is but in a
// field or a list (which takes them to find entries).
export function installKeypadKeys() {
  document.addEventListener('keydown', (ev) => {
    if (!/^[0-9]$/.test(ev.key) || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    if (document.body.classList.contains('offline')) return;
    const t = ev.target;
    if (t.closest && t.closest('input, textarea, select, .list')) return;
    for (const v of views.values()) {
      if (!v.root.isConnected || v.root.classList.contains('menubar')) continue;
      const key = [...v.root.querySelectorAll('.run.keypad .btn')].find((b) => b.textContent === ev.key);
      if (key && !key.disabled) {
        ev.preventDefault();
        key.classList.add('keyed');
        setTimeout(() => key.classList.remove('keyed'), 150);
        key.click();
        return;
      }
    }
  });
}
