// The web view in a real browser: starts panelhost --web on a free loopback port with the Vantrel
// library, and walks the panels by clicking, as an engineer would.
//
// Environment: PANELHOST (the program), VANTREL_LIBRARY, PANELHOST_LAYOUTS (the panel directory),
// SCREENSHOT_DIR (where the pictures go) and optionally CHROMIUM (else chromium on PATH).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see tools/panelhost/web/README.md)`);
  return value;
}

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

const panelhost = required('PANELHOST');
const library = required('VANTREL_LIBRARY');
const layouts = required('PANELHOST_LAYOUTS');
const shots = required('SCREENSHOT_DIR');
const browserPath = process.env.CHROMIUM || onPath('chromium') || onPath('chromium-browser');
if (!browserPath) throw new Error('no chromium on PATH (Debian package chromium)');
fs.mkdirSync(shots, { recursive: true });

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts panelhost and resolves with its URL once it listens.
function startHost(port) {
  const child = spawn(panelhost, ['--quiet', '--library', library, '--panel-dir', layouts,
    '--web', `127.0.0.1:${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/web view at (http:\/\/\S+)/);
      if (m) resolve(m[1]);
    });
    child.stderr.on('data', (d) => { err += d; });
    child.once('exit', (code) => reject(new Error(`panelhost exited (${code}) before listening:\n${out}${err}`)));
    child.once('error', reject);
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, ready, exited, output: () => out + err };
}

let host, context, base;
const pageErrors = [];

before(async () => {
  // Another program may take the port between the probe and the bind: try a few.
  for (let attempt = 0; ; ++attempt) {
    host = startHost(await freePort());
    try {
      base = await host.ready;
      break;
    } catch (e) {
      if (attempt >= 3 || !/cannot listen/.test(e.message)) throw e;
    }
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 1600, height: 1000 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  context.setDefaultTimeout(20000);
});

after(async () => {
  if (context) await context.close().catch(() => {});
  if (host && host.child.exitCode === null) host.child.kill('SIGKILL');
});

async function openPage() {
  const page = await context.newPage();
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

test('one edit on panel 3: entry 012, keys 4 and 2, Set', async () => {
  await page.click(control('1', 'StAUMD'));
  await page.locator('section.panel[data-panel="3"]').waitFor();
  await sheet(page, '1', 'StAUMD', 'KQSourceSelected');
  await sheet(page, '1', 'MixerInput', 'KQSourceDeselected');
  assert.equal(await page.locator('section.panel[data-panel="2"]').count(), 0, 'panel 2 is removed');

  await clickEntry(page, '3', 'MtxDest', '012');
  await shows(page, '3', 'DestID', '12');
  await page.locator(`${control('3', 'MtxDest')} .entry.selected`, { hasText: /^012 / }).waitFor();

  await page.click(control('3', 'Pad_4'));
  await shows(page, '3', 'Value', '4');
  await page.click(control('3', 'Pad_2'));
  await shows(page, '3', 'Value', '42');
  await page.click(control('3', 'Set'));
  await shows(page, '3', 'UMD_ID', '42');
  await shows(page, '3', 'Value', '0');
  await slotShows(page, 312, '42');
  await page.locator('.slot.recent.latest[data-slot="312"]').waitFor();
  assert.match(await page.locator('#traffic li .x', { hasText: /^IW / }).first().textContent(),
    /^IW 12 '42' 312 1/);
  await shot(page, '02-studio-a-umd-set.png');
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
  await page.locator(`${control('2', 'Assign')}[data-sheet="KQ_TakeLow"][data-look="unlit-take"]`).waitFor();
  await shot(page, '03-mixer-assign-flashing.png');
  await page.locator(`${control('2', 'Assign')}[data-sheet="KQ_TakeHigh"][data-look="lit-take"]`).waitFor();

  await assign.click();
  await slotShows(page, 107, '5');
  await shows(page, '2', 'Src_7', '5');
  await sheet(page, '2', 'Out_5', 'KQSourceDeselected');
  await sheet(page, '2', 'MixIn_7', 'KQSourceDeselected');
  await page.locator(`${control('2', 'Assign')}:disabled`).waitFor();
  assert.match(await page.locator('#traffic li .x', { hasText: /^IW / }).first().textContent(),
    /^IW 12 '5' 107 1/);
  await page.locator('#timers', { hasText: 'no timer' }).waitFor();
});

test('a disabled control delivers nothing', async () => {
  const before = await page.locator('#traffic li').first().getAttribute('data-seq');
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
  await page.locator('.slot.recent.by-infodriver[data-slot="312"]').waitFor();
  assert.match(await page.locator('#traffic li .x', { hasText: /^revertive device 12 slot 312 / })
    .first().textContent(), /"77"$/);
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

  // The picture for the README: the UMD panel after the edits, with its slot marked.
  await page.click(control('1', 'StAUMD'));
  await page.locator('section.panel[data-panel="3"]').waitFor();
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await shot(page, 'page.png');
});

// A request with headers of our choosing, Host included.
function raw(method, route, headers, body) {
  return new Promise((resolve, reject) => {
    const url = new URL(route, base);
    const req = http.request({ host: url.hostname, port: url.port, path: url.pathname + url.search, method, headers },
      (res) => {
        let data = '';
        res.on('data', (d) => { data += d; });
        res.on('end', () => resolve({ status: res.statusCode, body: data }));
      });
    req.on('error', reject);
    req.end(body);
  });
}

test('requests that no loopback page could have sent are refused', async () => {
  const press = JSON.stringify({ panel: '1', control: 'PrimaryMap' });
  const json = { 'Content-Type': 'application/json' };
  assert.equal((await raw('GET', '/', { Host: 'example.invalid' })).status, 403);
  assert.equal((await raw('GET', '/api/state', { Host: `example.invalid:${new URL(base).port}` })).status, 403);
  assert.equal((await raw('POST', '/api/press', { 'Content-Type': 'text/plain' }, press)).status, 415);
  assert.equal((await raw('POST', '/api/press', { ...json, Origin: 'http://example.invalid' }, press)).status, 403);
  assert.equal((await raw('POST', '/api/press', json, '{"panel": 1}')).status, 400);

  const state = JSON.parse((await raw('GET', '/api/state', {})).body);
  const shown = state.panels.filter((p) => p.shown).map((p) => p.id);
  assert.deepEqual(shown, ['1', '3'], 'no refused press reached the script');
  const presses = JSON.parse((await raw('GET', '/api/traffic?words=press&limit=5000', {})).body).entries;
  assert.equal(presses.filter((e) => e.text === 'press 1 PrimaryMap').length, 1,
    'only the press of the walk itself');
});

test('panelhost stops cleanly and tears the panel down', async () => {
  assert.deepEqual(pageErrors, [], 'no script errors in the page');
  await context.close();
  context = undefined;
  host.child.kill('SIGTERM');
  const { code } = await host.exited;
  assert.equal(code, 0, host.output());
  assert.match(host.output(), /web view stopped/);
});
