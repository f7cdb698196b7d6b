// The web view through a working day, in Debian's Chromium and through raw connections: a
// restart under --token with twelve tabs open, a crowd of strangers while the user works,
// presses that come back at once, the page's own manners, and a scenario played in the page.
//
// Environment: as walk.test.mjs (PANELHOST, VANTREL_LIBRARY, PANELHOST_LAYOUTS, SCREENSHOT_DIR,
// optionally CHROMIUM and PANELHOST_WRAPPER).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { chromium } from 'playwright-core';
import { required, restartHost, startHost } from './panelhost.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const shots = required('SCREENSHOT_DIR');
fs.mkdirSync(shots, { recursive: true });

let context;
const pageErrors = [];

before(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-workday-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  context.setDefaultTimeout(30000);
});

after(async () => {
  if (context) await context.close().catch(() => {});
  assert.deepEqual(pageErrors, [], 'no script errors in any page');
});

const control = (panel, id) => `[data-panel="${panel}"][data-control="${id}"]`;

async function openTab(url) {
  const tab = await context.newPage();
  tab.on('pageerror', (e) => pageErrors.push(e.message));
  await tab.goto(url);
  await tab.locator('#conn[data-state="live"]').waitFor();
  return tab;
}

async function shows(tab, panel, id, text) {
  await tab.locator(`${control(panel, id)} .value`, { hasText: new RegExp(`^${text}$`) }).waitFor();
}

// The controls of the panels shown that something else covers, or that lie out of the window.
function hiddenControls() {
  return [...document.querySelectorAll('section.panel [data-control]')].filter((e) => {
    const r = e.getBoundingClientRect();
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return true;
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !top || !(e === top || e.contains(top) || top.contains(e));
  }).map((e) => e.dataset.control);
}

// A press with the token, on a connection of its own as a tab's first request is.
function freshPress(host, value) {
  const body = JSON.stringify(value);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: host.port, path: '/api/press', method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body),
        Authorization: `Bearer ${host.token}` },
    }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
    req.on('error', reject);
    req.end(body);
  });
}

describe('a restart under --token', () => {
  let host;
  after(async () => { if (host) await host.stop(); });

  test('twelve tabs open when panelhost restarts all come back to the new session, with the banner over the panel', async () => {
    host = await startHost(['--token']);
    const kept = host.output().match(/the token is kept in (.+) for the next start here/);
    assert.ok(kept, `the start line names the token file: ${host.output()}`);
    const tabs = [];
    for (let i = 0; i < 12; ++i) tabs.push(await openTab(host.url));
    await tabs[0].click(control('1', 'MixerInput'));
    await host.stop();
    for (const t of tabs) await t.locator('#conn[data-state="lost"]').waitFor();

    const again = await restartHost(['--token'], host.port);
    host = again;
    assert.equal(again.output().match(/the token is kept in (.+) for the next start here/)[1], kept[1]);
    for (const t of tabs) {
      await t.locator('#restarted').waitFor();
      await t.locator('#conn[data-state="live"]').waitFor();
      assert.equal(await t.locator('#banner').isHidden(), true, `${t.url()}: no token asked for`);
    }
    // The new session is taken up: a press from one tab reaches every one.
    await tabs[11].click(control('1', 'StAUMD'));
    await tabs[11].click(control('3', 'Pad_7'));
    for (const t of tabs) await shows(t, '3', 'Value', '7');
    // The banner lies over the panel and covers none of its controls.
    for (const [menu, panel] of [['MixerInput', '2'], ['StAUMD', '3'], ['PrimaryMap', '6']]) {
      await tabs[0].click(control('1', menu));
      await tabs[0].locator(`section.panel[data-panel="${panel}"]`).waitFor();
      assert.deepEqual(await tabs[0].evaluate(hiddenControls), [], `panel ${panel} with the banner`);
    }
    await tabs[0].screenshot({ path: path.join(shots, 'restart-banner-1280x720.png') });
    for (const t of tabs.slice(1)) await t.close();
    await tabs[0].close();
  });

  test('a new token is made only when asked, and the old address is then refused', async () => {
    const tab = await openTab(host.url);
    const old = host.token;
    await host.stop();
    host = await restartHost(['--new-token'], host.port);
    const fresh = host.token;
    assert.notEqual(fresh, old);
    await tab.locator('#banner', { hasText: 'needs its access token' }).waitFor();
    await tab.close();
    await host.stop();
    host = await restartHost(['--token'], host.port);
    assert.equal(host.token, fresh, 'the new token is the one kept from then on');
  });
});

describe('strangers and the user', () => {
  let host;
  before(async () => { host = await startHost(['--token']); });
  after(async () => { await host.stop(); });

  // A crowd of its own process: a thousand loopback addresses that connect and send nothing, and
  // two hundred streams that never show the token, each opened again as soon as it is cut.
  async function crowd() {
    const child = spawn(process.execPath, [path.join(here, 'crowd.mjs'), String(host.port), '1000', '200'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    // Under way once the pool has been full for a while: hundreds of places already taken over.
    await new Promise((resolve, reject) => {
      child.stdout.on('data', (d) => { if (/cut ([5-9]\d\d|\d{4,})/.test(String(d))) resolve(); });
      child.once('exit', (code) => reject(new Error(`the crowd ended (${code})`)));
    });
    return child;
  }

  test('a crowd without the token from a thousand loopback addresses keeps neither the user\'s presses nor a new tab out', async () => {
    const open = await openTab(host.url); // a tab of the user's, open before the crowd comes
    const strangers = await crowd();
    try {
      const statuses = [];
      for (let i = 0; i < 12; ++i) {
        statuses.push(await freshPress(host, { panel: '1', control: i % 2 ? 'StAUMD' : 'CTAUMD' }).catch((e) => e.message));
      }
      assert.deepEqual(statuses, Array(12).fill(200), 'every fresh press of the user is answered');
      const fresh = await openTab(host.url);
      await fresh.click(control('1', 'PrimaryMap'));
      await open.locator('section.panel[data-panel="6"]').waitFor();
      await open.click(control('1', 'StAUMD'));
      await fresh.locator('section.panel[data-panel="3"]').waitFor();
      await fresh.close();
    } finally {
      strangers.kill();
      await open.close();
    }
  });
});

describe('presses at once', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host.stop(); });

  test('two presses sent back to back are both answered within 5 ms', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${host.port}/live`);
    const answered = new Map(); // id -> when its answer came
    const waiting = new Map();
    ws.on('message', (data, binary) => {
      if (binary) return; // the snapshot
      const msg = JSON.parse(data);
      if (msg.type !== 'answer') return;
      answered.set(msg.id, performance.now());
      waiting.get(msg.id)?.(msg);
    });
    await new Promise((resolve) => ws.once('open', resolve));
    const answer = (id) => new Promise((resolve) => {
      if (answered.has(id)) resolve();
      else waiting.set(id, resolve);
    });
    const send = (id, panel, c) => ws.send(JSON.stringify({ id, press: { panel, control: c } }));
    send(1, '1', 'StAUMD');
    await answer(1);
    // Each pair as a keypad gives it: 4 then 2, sent at once; the change of each comes before its
    // answer, so each answer is the second of two small messages, which waits for the client's
    // delayed acknowledgement of the first unless the server sends at once.
    const gaps = [];
    for (let pair = 0; pair < 15; ++pair) {
      const first = 100 + 3 * pair;
      const sent = performance.now();
      send(first, '3', 'Pad_4');
      send(first + 1, '3', 'Pad_2');
      await answer(first + 1);
      gaps.push(answered.get(first + 1) - sent);
      send(first + 2, '3', 'Clear');
      await answer(first + 2);
    }
    ws.terminate();
    const median = [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)];
    assert.ok(median < 5, `both answered after ${median.toFixed(1)} ms (median of ${gaps.map((g) => g.toFixed(1)).join(', ')})`);
  });
});

describe('a stream that does not read', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host.stop(); });

  test('is closed once a message waits too long for it, however lively the peer is otherwise', { timeout: 60000 }, async () => {
    // The peer sends a message every 700 ms (so it is never idle) and reads nothing.
    const idle = new WebSocket(`ws://127.0.0.1:${host.port}/live`);
    await new Promise((resolve) => idle.once('open', resolve));
    idle._socket.pause();
    idle.on('error', () => {});
    const closed = new Promise((resolve) => idle.once('close', resolve));
    let n = 0;
    const lively = setInterval(() => {
      if (idle.readyState === WebSocket.OPEN) idle.send(JSON.stringify({ id: ++n, nonsense: true }));
    }, 700);
    // Large updates, as fast as a stream of presses makes them, until its buffers are full.
    const driver = new WebSocket(`ws://127.0.0.1:${host.port}/live`);
    await new Promise((resolve) => driver.once('open', resolve));
    const answers = new Map();
    driver.on('message', (data, binary) => {
      if (binary) return;
      const msg = JSON.parse(data);
      if (msg.type === 'answer') answers.get(msg.id)?.();
    });
    const presses = [['1', 'CTAUMD'], ['4', 'AllZero'], ['1', 'PrimaryMap'], ['6', 'SetOneToOne']];
    let gone = false;
    closed.then(() => { gone = true; });
    try {
      for (let id = 1; !gone; ++id) {
        const [panel, c] = presses[id % presses.length];
        await new Promise((resolve) => {
          answers.set(id, resolve);
          driver.send(JSON.stringify({ id, press: { panel, control: c } }));
        });
      }
      await closed;
      // Cut for the message it did not take, not for the answers it left: far fewer than a
      // stream may leave (64) were sent.
      assert.ok(n < 40, `${n} messages sent before the stream was cut`);
    } finally {
      clearInterval(lively);
      driver.terminate();
      idle.terminate();
    }
    // The server is as open to others as before.
    const s = new WebSocket(`ws://127.0.0.1:${host.port}/live`);
    await new Promise((resolve) => s.once('message', resolve));
    s.terminate();
  });
});
