// The web view in a real browser: starts panelhost --web on a free loopback port with the Vantrel
// library, and walks the panels as an engineer would: by mouse, and one edit by keyboard alone.
//
// Environment: PANELHOST (the program), VANTREL_LIBRARY, PANELHOST_LAYOUTS (the panel directory),
// SCREENSHOT_DIR (where the pictures go) and optionally CHROMIUM (else chromium on PATH).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { required, startHost, stopSignal } from './panelhost.mjs';

function onPath(program) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return undefined;
}

const shots = required('SCREENSHOT_DIR');
const browserPath = process.env.CHROMIUM || onPath('chromium') || onPath('chromium-browser');
if (!browserPath) throw new Error('no chromium on PATH (Debian package chromium)');
fs.mkdirSync(shots, { recursive: true });

let host, context, base, profile;
const pageErrors = [];

before(async () => {
  host = await startHost();
  base = host.base;
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 1600, height: 1000 },
    acceptDownloads: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  // Every wait is for a state; its limit only ends a walk that would never get there, and leaves
  // time enough for a loaded machine and the sanitizers' build (how fast the page catches up is
  // measured, by ./panel bench web, not held here).
  context.setDefaultTimeout(60000);
});

after(async () => {
  if (context) await context.close().catch(() => {});
  if (host && host.child.exitCode === null) host.child.kill('SIGKILL');
  // The browser has gone; its profile goes with it.
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function openPage(viewport) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(base);
  await page.locator('body[data-ready="true"]').waitFor();
  return page;
}

const control = (panel, id) => `[data-panel="${panel}"][data-control="${id}"]`;

// Waits until the text control shows exactly text.
async function shows(page, panel, id, text) {
  await page.locator(`${control(panel, id)} .value`, { hasText: new RegExp(`^${text}$`) }).waitFor();
}

async function sheet(page, panel, id, name) {
  await page.locator(`${control(panel, id)}[data-sheet="${name}"]`).waitFor();
}

async function slotShows(page, slot, text) {
  await page.locator(`.slot[data-slot="${slot}"] .v`, { hasText: new RegExp(`^${text}$`) }).waitFor();
}

// Waits until the newest traffic row that matches kind also matches text (the log is drawn a
// few times a second).
async function newestTraffic(page, kind, text) {
  await page.locator('#traffic li .x', { hasText: kind }).first().filter({ hasText: text }).waitFor();
}

async function clickEntry(page, panel, list, prefix) {
  await page.locator(`${control(panel, list)} .entry`, { hasText: new RegExp(`^${prefix} `) }).click();
}

function shot(page, name) {
  return page.screenshot({ path: path.join(shots, name), fullPage: true });
}

async function api(route, body) {
  const res = await fetch(new URL(route, base), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

let page;

test('the page shows the menu bar and the mixer input panel after start-up', async () => {
  page = await openPage();
  await sheet(page, '1', 'MixerInput', 'KQSourceSelected');
  await page.locator('section.panel[data-panel="2"]').waitFor();
  assert.equal(await page.locator('section.panel').count(), 2, 'menu bar and one working panel');
  await sheet(page, '2', 'Dest_1', 'KQGroupSelected');
  assert.equal(await page.locator(control('2', 'Assign')).isDisabled(), true, 'Assign starts disabled');
  await shot(page, '01-start.png');
});

// Presses Tab until the element that matches selector has the focus.
async function tabTo(page, selector) {
  for (let i = 0; i < 80; ++i) {
    if (await page.evaluate((sel) => document.activeElement && document.activeElement.matches(sel), selector)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${selector}`);
}

test('one edit on panel 3 by keyboard alone: destination 012 found by typing, keys 4 and 2, Set', async () => {
  await tabTo(page, control('1', 'StAUMD'));
  await page.keyboard.press('Enter');
  await page.locator('section.panel[data-panel="3"]').waitFor();
  await sheet(page, '1', 'StAUMD', 'KQSourceSelected');
  await sheet(page, '1', 'MixerInput', 'KQSourceDeselected');
  assert.equal(await page.locator('section.panel[data-panel="2"]').count(), 0, 'panel 2 is removed');

  await tabTo(page, `.list${control('3', 'MtxDest')}`);
  assert.equal(await page.locator(`.list${control('3', 'MtxDest')}`).getAttribute('aria-labelledby') !== null, true);
  await page.keyboard.type('012');
  await page.locator(`${control('3', 'MtxDest')} .entry.active`, { hasText: /^012 / }).waitFor();
  await page.keyboard.press('Enter');
  await shows(page, '3', 'DestID', '12');
  await page.locator(`${control('3', 'MtxDest')} .entry.selected`, { hasText: /^012 / }).waitFor();
  // Arrows and Home move the mark without pressing; the selection stays where Enter put it.
  await page.keyboard.press('ArrowDown');
  await page.locator(`${control('3', 'MtxDest')} .entry.active`, { hasText: /^013 / }).waitFor();
  await page.keyboard.press('Home');
  await page.locator(`${control('3', 'MtxDest')} .entry.active`, { hasText: /^001 / }).waitFor();
  await shows(page, '3', 'DestID', '12');

  await page.keyboard.press('Tab'); // out of the list: digits now drive the keypad
  await page.keyboard.type('4');
  await shows(page, '3', 'Value', '4');
  await page.keyboard.type('2');
  await shows(page, '3', 'Value', '42');
  await tabTo(page, control('3', 'Set'));
  await page.keyboard.press('Enter');
  await shows(page, '3', 'UMD_ID', '42');
  await shows(page, '3', 'Value', '0');
  await slotShows(page, 312, '42');
  await page.locator('.slot.recent.latest[data-slot="312"]').waitFor();
  await newestTraffic(page, /^IW /, /^IW 12 '42' 312 1/);
  await page.locator('#history-rows tr[data-slot="312"] .after', { hasText: /^42$/ }).waitFor();
  const row = page.locator('#history-rows tr[data-slot="312"]').first();
  assert.equal(await row.locator('.cause-name').textContent(), 'press');
  assert.match(await row.locator('.control').textContent(), /\(Set, panel 3\)$/, 'the control pressed, named');
  assert.match(await row.locator('.time').textContent(), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$/, 'date and time of day');
  assert.match(await row.locator('.clock').textContent(), /^\d+\.\d{3}$/, "the emulator's seconds beside it");
  await shot(page, '02-studio-a-umd-set.png');
});

test('a list filter narrows the entries and Enter picks the only one left', async () => {
  const filter = page.locator(`section.panel[data-panel="3"] .list-filter`);
  assert.equal(await filter.getAttribute('aria-label'), 'Filter the list Destination');
  await filter.fill('spare 3');
  await page.waitForFunction(() => [...document.querySelectorAll('[data-panel="3"][data-control="MtxDest"] .entry')]
    .filter((r) => !r.hidden).length === 1);
  await filter.press('Enter');
  await shows(page, '3', 'DestID', '127');
  await filter.fill('');
  await page.locator(`${control('3', 'MtxDest')} .entry`, { hasText: /^012 / }).click();
  await shows(page, '3', 'DestID', '12');
});

test('an Assign on the mixer input panel flashes, writes the slot and clears the choice', async () => {
  await page.click(control('1', 'MixerInput'));
  await page.locator('section.panel[data-panel="2"]').waitFor();

  await page.click(control('2', 'Out_5'));
  await sheet(page, '2', 'Out_5', 'KQSourceSelected');
  assert.equal(await page.locator(control('2', 'Assign')).isDisabled(), true, 'an output alone does not arm');
  await page.click(control('2', 'MixIn_7'));
  await sheet(page, '2', 'MixIn_7', 'KQSourceSelected');

  const assign = page.locator(control('2', 'Assign'));
  await sheet(page, '2', 'Assign', 'KQ_TakeHigh');
  assert.equal(await assign.isEnabled(), true, 'a complete choice arms Assign');
  // The flash, driven by the panel's timer in real time: low, then high again.
  // Looks come from the layouts: the take's is the third lit sheet the layouts name.
  await page.locator(`${control('2', 'Assign')}[data-sheet="KQ_TakeLow"][data-look="unlit-2"]`).waitFor();
  await shot(page, '03-mixer-assign-flashing.png');
  await page.locator(`${control('2', 'Assign')}[data-sheet="KQ_TakeHigh"][data-look="lit-2"]`).waitFor();

  await assign.click();
  await slotShows(page, 107, '5');
  await shows(page, '2', 'Src_7', '5');
  await sheet(page, '2', 'Out_5', 'KQSourceDeselected');
  await sheet(page, '2', 'MixIn_7', 'KQSourceDeselected');
  await page.locator(`${control('2', 'Assign')}:disabled`).waitFor();
  await newestTraffic(page, /^IW /, /^IW 12 '5' 107 1/);
  await page.locator('#timers', { hasText: 'no timer' }).waitFor();
});

test('a disabled control delivers nothing', async () => {
  const log = await (await fetch(new URL('/api/traffic?limit=1', base))).json();
  const before = log.entries[0].seq;
  await page.locator(control('2', 'Assign')).dispatchEvent('click');
  const refused = await api('/api/press', { panel: '2', control: 'Assign' });
  assert.equal(refused.status, 409);
  assert.match(refused.body.error, /disabled/);
  // A press that is delivered shows up in the log; nothing came before it.
  await page.click(control('2', 'Cancel'));
  await page.locator('#traffic li .x', { hasText: /^press 2 Cancel/ }).first().waitFor();
  const seqs = await page.locator('#traffic li').evaluateAll((rows, since) =>
    rows.filter((r) => Number(r.dataset.seq) > Number(since)).map((r) => r.querySelector('.x').textContent), before);
  assert.deepEqual(seqs.filter((t) => t.startsWith('press')), ['press 2 Cancel']);
});

test('a press the host refuses shows its error beside the control pressed', async () => {
  // The page believes Assign enabled; the host knows better.
  await page.locator(control('2', 'Assign')).evaluate((b) => { b.disabled = false; });
  await page.click(control('2', 'Assign'));
  const error = page.locator('section.panel[data-panel="2"] .press-error[data-control="Assign"]');
  await error.waitFor();
  assert.match(await error.textContent(), /^Assign: .*disabled/);
  assert.equal(await error.getAttribute('role'), 'alert');
  // Beside it: right after the row of the control pressed.
  assert.equal(await error.evaluate((e) => !!e.previousElementSibling.querySelector('[data-control="Assign"]')), true);
});

test('a Set on the primary source panel maps source 5 to tally 9', async () => {
  await page.click(control('1', 'PrimaryMap'));
  await page.locator('section.panel[data-panel="6"]').waitFor();
  await clickEntry(page, '6', 'VidSrc', '005');
  await shows(page, '6', 'Source_ID', '5');
  await clickEntry(page, '6', 'Tally', '009');
  await shows(page, '6', 'Tally_ID', '9');
  await page.locator(`${control('6', 'Tally')} .entry.selected`, { hasText: /^009 / }).waitFor();
  await page.click(control('6', 'Set'));
  await slotShows(page, 705, '9');
  assert.equal(await page.locator(`${control('6', 'Tally')} .entry.selected`).count(), 0,
    'the Tally list loses its selection');
  await shows(page, '6', 'Tally_ID', '9');
  await shows(page, '6', 'Source_ID', '5');
  await shot(page, '04-primary-source-set.png');
});

test('a parent command shows its reply', async () => {
  await page.fill('#parent-text', 'myParam=abc');
  await page.click('#parent-form button');
  await page.locator('#parent-log li').first().locator('.reply.none').waitFor();
  await page.fill('#parent-text', 'return=myParam');
  await page.click('#parent-form button');
  await page.locator('#parent-log li').first().locator('.reply', { hasText: /^myParam=abc$/ }).waitFor();
  assert.equal(await page.locator('#parent-log li').count(), 2);
});

test('a slot set as the infodriver would reaches the panel through its revertive', async () => {
  await page.click(control('1', 'StAUMD'));
  await page.locator('section.panel[data-panel="3"]').waitFor();
  await shows(page, '3', 'UMD_ID', '42');
  await page.fill('#slot-number', '312');
  await page.fill('#slot-value', '77');
  await page.click('#slot-form button');
  await shows(page, '3', 'UMD_ID', '77');
  await slotShows(page, 312, '77');
  await page.locator('.slot.recent.by-device[data-slot="312"]').waitFor();
  await newestTraffic(page, /^revertive device 12 slot 312 /, /"77"$/);
});

test('a second tab sees the same live state, and each sees what the other does', async () => {
  const second = await openPage();
  await second.locator('section.panel[data-panel="3"]').waitFor();
  await shows(second, '3', 'UMD_ID', '77');
  await shows(second, '3', 'DestID', '12');
  await slotShows(second, 312, '77');
  await slotShows(second, 705, '9');
  await second.locator('.slot.recent[data-slot="107"]').waitFor();

  await second.click(control('3', 'Pad_1'));
  await shows(page, '3', 'Value', '1');
  await shows(second, '3', 'Value', '1');
  await page.click(control('3', 'Clear'));
  await shows(second, '3', 'Value', '0');
  await second.close();
});

test('the traffic log is newest first and filters by command word', async () => {
  const rows = page.locator('#traffic li');
  const seqs = (await rows.evaluateAll((all) => all.map((r) => Number(r.dataset.seq))));
  assert.ok(seqs.length > 10 && seqs.length <= 400, `a bounded log (${seqs.length} rows)`);
  assert.deepEqual(seqs, [...seqs].sort((a, b) => b - a), 'newest first');

  await page.fill('#traffic-filter', 'IW');
  await page.locator('#traffic-count', { hasText: 'iw' }).waitFor();
  await page.waitForFunction(() => [...document.querySelectorAll('#traffic li')]
    .every((r) => r.dataset.word === 'IW'));
  const writes = await rows.locator('.x').allTextContents();
  assert.deepEqual(writes, ["IW 12 '9' 705 1", "IW 12 '5' 107 1", "IW 12 '42' 312 1"]);

  await page.fill('#traffic-filter', 'press tick');
  await page.locator('#traffic-count', { hasText: 'press tick' }).waitFor();
  const words = await rows.evaluateAll((all) => [...new Set(all.map((r) => r.dataset.word))].sort());
  assert.deepEqual(words, ['press', 'tick']);
  await page.fill('#traffic-filter', '');

});

test('the picture for the README: the UMD panel after the edits, at 1280x720', async () => {
  const shotPage = await openPage({ width: 1280, height: 720 });
  await shotPage.locator('section.panel[data-panel="3"]').waitFor();
  await shotPage.locator(`${control('3', 'MtxDest')} .entry.selected`, { hasText: /^012 / }).waitFor();
  await shotPage.evaluate(() => document.activeElement && document.activeElement.blur());
  await shotPage.screenshot({ path: path.join(shots, 'page.png') });
  await shotPage.close();
});

test('twelve tabs of one browser are all live and all press', async () => {
  const tabs = [page];
  for (let i = 1; i < 12; ++i) tabs.push(await openPage());
  for (const t of tabs) await t.locator('section.panel[data-panel="3"]').waitFor();
  // Each tab presses once every tab shows what the last press did, and from the front, as a
  // person would: a click never races the redraw of the press before it.
  for (let i = 0; i < tabs.length; ++i) {
    const digit = String((i % 9) + 1);
    await tabs[i].bringToFront();
    await tabs[i].click(control('3', 'Clear'));
    for (const t of tabs) await shows(t, '3', 'Value', '0');
    await tabs[i].click(control('3', `Pad_${digit}`));
    for (const t of tabs) await shows(t, '3', 'Value', digit);
  }
  await page.bringToFront();
  await page.click(control('3', 'Clear'));
  for (const t of tabs.slice(1)) await t.close();
});

// Slot writes from many connections at once, as fast as the server takes them.
async function flood(slot, count, parallel) {
  let next = 0;
  const agent = new http.Agent({ keepAlive: true, maxSockets: parallel });
  const one = (n) => new Promise((resolve, reject) => {
    const body = JSON.stringify({ slot, text: `flood ${n}` });
    const req = http.request(new URL('/api/slot', base), {
      method: 'POST', agent, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => { res.resume(); res.on('end', resolve); });
    req.on('error', reject);
    req.end(body);
  });
  const worker = async () => { while (next < count) await one(++next); };
  await Promise.all(Array.from({ length: parallel }, worker));
  agent.destroy();
}

test('a page under a flood of changes catches up with the last value', async () => {
  await flood(313, 3000, 16);
  const last = 'flood 3000';
  await slotShows(page, 313, last);
  await page.locator('#history-rows tr[data-slot="313"] .after').first().filter({ hasText: last }).waitFor();
  const state = JSON.parse(await (await fetch(new URL('/api/state', base))).text());
  assert.equal(state.slots['313'], last);
  assert.ok(state.historyTotal >= 3000, 'every write is in the history');
});

test('the change history filters by slot and words and exports CSV', async () => {
  await page.fill('#history-slot', '312');
  await page.waitForFunction(() => [...document.querySelectorAll('#history-rows tr')].length > 0 &&
    [...document.querySelectorAll('#history-rows tr')].every((r) => r.dataset.slot === '312'));
  await page.fill('#history-words', 'set slot');
  await page.locator('#history-rows tr .after', { hasText: /^77$/ }).waitFor();
  await page.waitForFunction(() => [...document.querySelectorAll('#history-rows tr .cause')].every((c) => c.textContent === 'set slot'));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#history-export')]);
  const csv = fs.readFileSync(await download.path(), 'utf8').split('\r\n');
  assert.equal(csv[0], 'time,clock_s,event,cause,control,slot,range,old,new,detail');
  assert.deepEqual(csv.slice(1).filter(Boolean).map((l) => l.split(',').slice(3).join(',')),
    ['set slot,,312,Studio A UMD,42,77,set slot 312']);
  await page.fill('#history-slot', '');
  await page.fill('#history-words', '');
  await page.locator('#history-rows tr[data-slot="313"]').first().waitFor();
});

test('a page from elsewhere cannot frame the panel', async () => {
  const framer = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><iframe id="f" src="${base}" width="800" height="600"></iframe>`);
  });
  await new Promise((resolve) => framer.listen(0, '127.0.0.2', resolve));
  const { port } = framer.address();
  try {
    const foreign = await context.newPage();
    await foreign.goto(`http://127.0.0.2:${port}/`);
    await foreign.waitForTimeout(500);
    const frame = foreign.frames().find((f) => f !== foreign.mainFrame());
    assert.ok(frame, 'the frame exists');
    assert.equal(await frame.locator('body[data-ready="true"]').count(), 0, 'the panel did not load in it');
    await foreign.close();
  } finally {
    framer.close();
  }
});

// Every text on the page against the colour behind it (WCAG's contrast ratio); disabled controls,
// which carry no information, excepted.
function lowContrast() {
  // rgb(r, g, b[, a]), or color(srgb r g b[ / a]) as mixed colours compute.
  const parse = (c) => {
    const n = (c.match(/[\d.]+/g) || []).map(Number);
    return c.startsWith('color(') ? n.map((v, i) => (i < 3 ? v * 255 : v)) : n;
  };
  const lum = ([r, g, b]) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const background = (e) => {
    for (let n = e; n; n = n.parentElement) {
      const c = parse(getComputedStyle(n).backgroundColor);
      if (c.length === 3 || (c.length === 4 && c[3] > 0.5)) return c.slice(0, 3);
    }
    return [255, 255, 255];
  };
  const bad = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const e = t.parentElement;
    if (!t.textContent.trim() || !e.checkVisibility() || e.closest(':disabled, .disabled, [aria-disabled="true"], [hidden]')) continue;
    const fg = parse(getComputedStyle(e).color).slice(0, 3);
    const a = lum(fg), b = lum(background(e));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 4.5) bad.push(`${e.className || e.tagName} "${t.textContent.trim().slice(0, 20)}" ${ratio.toFixed(2)}`);
  }
  return [...new Set(bad)];
}

test('at 1280x720 every working panel stays in view, no caption is cut, and every text has contrast 4.5:1', async () => {
  const small = await openPage({ width: 1280, height: 720 });
  for (const [menu, panel] of [['MixerInput', '2'], ['StAUMD', '3'], ['CTAUMD', '4'], ['CTAAUMD', '5'], ['PrimaryMap', '6']]) {
    await small.click(control('1', menu));
    await small.locator(`section.panel[data-panel="${panel}"]`).waitFor();
    const outside = await small.evaluate(() => [...document.querySelectorAll('section.panel [data-control]')]
      .filter((e) => {
        const r = e.getBoundingClientRect();
        return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight;
      }).map((e) => e.dataset.control));
    assert.deepEqual(outside, [], `panel ${panel}: controls out of view`);
    const cut = await small.evaluate(() => [...document.querySelectorAll('section.panel .btn')]
      .filter((b) => b.checkVisibility() && b.scrollWidth > b.clientWidth + 1).map((b) => b.dataset.control));
    assert.deepEqual(cut, [], `panel ${panel}: captions cut`);
    // Colours are read once they have settled.
    await small.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    assert.deepEqual(await small.evaluate(lowContrast), [], `panel ${panel}`);
  }
  const unnamed = await small.evaluate(() => [...document.querySelectorAll('button, input, [role="listbox"], [role="option"]')]
    .filter((e) => e.checkVisibility() && !(e.getAttribute('aria-label') || e.getAttribute('aria-labelledby') ||
      e.labels?.length || e.textContent.trim()))
    .map((e) => e.id || e.dataset.control || e.outerHTML.slice(0, 60)));
  assert.deepEqual(unnamed, [], 'every control, list and field has an accessible name');
  await small.click(control('1', 'StAUMD'));
  await small.locator('section.panel[data-panel="3"]').waitFor();
  await small.close();
});

test('the slot table is one stop of Tab, its cells reached by the arrow keys', async () => {
  await page.locator('#slot-table .slot[tabindex="0"]').first().focus();
  const first = await page.evaluate(() => document.activeElement.dataset.slot);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  const moved = await page.evaluate(() => document.activeElement.dataset.slot);
  assert.equal(Number(moved), Number(first) + 13, 'one right, one row down');
  assert.equal(await page.locator('#slot-table .slot[tabindex="0"]').count(), 1, 'one stop of Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#slot-number'), moved, 'Enter takes the cell into the form');
  // From the field before the table, Tab lands on it.
  await page.locator('#slot-form button').focus();
  await tabTo(page, '#slot-table .slot');
});

test('the traffic names the layout files, not where the server keeps them', async () => {
  await page.fill('#traffic-filter', 'PI');
  await page.locator('#traffic li .x', { hasText: /^PI '1' 'Menu_Bar\.zarn_ui'/ }).first().waitFor();
  const texts = await page.locator('#traffic li .x').allTextContents();
  assert.ok(texts.every((t) => !t.includes('/')), texts.join('\n'));
  await page.fill('#traffic-filter', '');
});

test('at 1920x1080 the working panel fills the window and a long list shows the rows that fit', async () => {
  const big = await openPage({ width: 1920, height: 1080 });
  await big.locator('section.panel[data-panel="3"]').waitFor();
  await big.waitForTimeout(300);
  const m = await big.evaluate(() => {
    const list = document.querySelector('[data-panel="3"][data-control="MtxDest"]');
    const row = list.querySelector('.entry').getBoundingClientRect().height;
    const panel = document.querySelector('section.panel[data-panel="3"]').getBoundingClientRect();
    return { rows: list.clientHeight / row, bottom: panel.bottom, right: panel.right };
  });
  assert.ok(m.rows >= 20, `${m.rows.toFixed(1)} rows of the list in view`);
  assert.ok(m.bottom > 0.9 * 1080 && m.bottom <= 1080, `the panel ends at ${m.bottom}`);
  await big.close();
});

test('with --token the token leaves the address at once, no cookie carries it, and the tab keeps it', async () => {
  const guarded = await startHost(['--token']);
  const seen = [];
  const other = http.createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><p>another program on another port</p>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  try {
    const tab = await context.newPage();
    tab.on('pageerror', (e) => pageErrors.push(e.message));
    await tab.goto(guarded.url);
    await tab.locator('body[data-ready="true"]').waitFor();
    assert.equal(tab.url(), guarded.base, 'neither the query nor the fragment keeps the token');
    assert.equal(await tab.evaluate(() => sessionStorage.getItem('panelhost-token')), guarded.token);
    assert.deepEqual(await context.cookies(), [], 'no cookie at all');
    await tab.click(control('1', 'StAUMD'));
    await tab.locator('section.panel[data-panel="3"]').waitFor();
    await tab.reload();
    await tab.locator('body[data-ready="true"]').waitFor();
    await tab.click(control('1', 'PrimaryMap'));
    await tab.locator('section.panel[data-panel="6"]').waitFor();
    // A new tab at the plain address has no token: it says what to open.
    const plain = await context.newPage();
    await plain.goto(guarded.base);
    await plain.locator('#banner', { hasText: 'needs its access token' }).waitFor();
    assert.equal(await plain.locator('body[data-ready="true"]').count(), 0, 'nothing of the session shown');
    await plain.close();
    // What another program on this machine receives from the browser: nothing of the token, in
    // the page's request and in whatever else the browser asks of it (its icon, say).
    await tab.goto(`http://127.0.0.1:${other.address().port}/`);
    assert.ok(seen.some((r) => r.url === '/'), 'the page was asked for');
    for (const r of seen) {
      assert.equal(r.headers.cookie, undefined, `a cookie came with ${r.url}`);
      assert.ok(!JSON.stringify(r).includes(guarded.token), `the token came with ${r.url}`);
    }
    await tab.close();
  } finally {
    other.close();
    await guarded.stop();
  }
});

test('panelhost stops cleanly; the page says the connection is lost and disables its controls', async () => {
  assert.deepEqual(pageErrors, [], 'no script errors in the page');
  await page.bringToFront();
  await page.locator('section.panel[data-panel="3"]').waitFor();
  host.child.kill(stopSignal);
  const { code } = await host.exited;
  assert.equal(code, 0, host.output());
  assert.match(host.output(), /web view stopped/);
  await page.locator('#banner').waitFor();
  assert.match(await page.locator('#banner').textContent(), /connection .* lost/);
  await page.locator(`${control('3', 'Set')}:disabled`).waitFor();
  assert.equal(await page.locator('#slot-form button').isDisabled(), true);
  assert.equal(await page.locator('#history-export').isDisabled(), true, 'the export too');
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('4');
  assert.equal(await page.locator('.btn.keyed').count(), 0, 'digit keys press nothing');
});

test('a panelhost started again is said aloud: a new session, and nothing of the old one stays', async () => {
  assert.match(await page.locator('#slot-result').textContent(), /^Slot \d+ set to/, 'an outcome of the old session');
  host = await startHost([], { port: host.port });
  await page.locator('#restarted').waitFor();
  assert.match(await page.locator('#restarted').textContent(), /panelhost restarted: new session, history cleared/);
  await page.locator('#conn[data-state="live"]').waitFor();
  assert.doesNotMatch(await page.locator('#slot-result').textContent(), /set to/, 'the old outcome is gone');
  assert.equal(await page.locator('#parent-log li').count(), 0);
  assert.equal(await page.locator('#history-rows tr').count(), 0, 'the new session has no history');
  // The new session starts where its panel starts.
  await page.locator('section.panel[data-panel="2"]').waitFor();
  assert.equal(await page.locator(control('1', 'StAUMD')).isEnabled(), true);
  await page.click('#restarted-dismiss');
  assert.equal(await page.locator('#restarted').isHidden(), true);
  assert.deepEqual(pageErrors, [], 'no script errors in the page');
  await context.close();
  context = undefined;
});
