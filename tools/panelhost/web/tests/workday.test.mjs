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

  test('is closed once a message waits too long for it, however lively the peer is otherwise', { timeout: 120000 }, async () => {
    // The peer sends a message every second (so it is never idle: the server waits two) and
    // reads nothing.
    const idle = new WebSocket(`ws://127.0.0.1:${host.port}/live`);
    await new Promise((resolve) => idle.once('open', resolve));
    idle._socket.pause();
    idle.on('error', () => {});
    const closed = new Promise((resolve) => idle.once('close', resolve));
    let n = 0;
    const lively = setInterval(() => {
      if (idle.readyState === WebSocket.OPEN) idle.send(JSON.stringify({ id: ++n, nonsense: true }));
    }, 1000);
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
      // Cut for the message it did not take, not for the answers it left: fewer were sent than a
      // stream may leave unread (64), however long the buffers took to fill.
      assert.ok(n < 64, `${n} messages sent before the stream was cut`);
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

describe('a scenario played in the page', () => {
  const scenario = (name, text) => {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-play-')), name);
    fs.writeFileSync(file, text);
    return file;
  };

  test('at the pace of its own times: the page shows the step being run, then the verdict', async () => {
    const file = scenario('keypad.scn', [
      'say the keypad, a second a key',
      'press 1 StAUMD',
      'advance 1s',
      'press 3 Pad_4',
      'advance 1s',
      'press 3 Pad_2',
      'expect control 3 Value text 42',
      'advance 1s',
      'expect control 3 Value text 41',
      '',
    ].join('\n'));
    const host = await startHost(['--scenario', file, '--pace', '1']);
    try {
      assert.match(host.output(), /plays .*keypad\.scn at 1 times its own pace, from when a page is open/);
      const tab = await openTab(host.url); // the scenario starts now that a page is open
      await tab.locator('#scenario-state[data-state="running"]').waitFor();
      await tab.locator('#scenario-step .source', { hasText: /^advance 1s$/ }).waitFor();
      // While it plays the panel takes none of the page's own presses.
      await tab.locator('section.panel[data-panel="3"]').waitFor();
      await tab.click(control('3', 'Pad_9'));
      await tab.locator('.press-error[data-control="Pad_9"]', { hasText: 'a scenario is playing' }).waitFor();
      const state = tab.locator('#scenario-state[data-state="failed"]');
      await state.waitFor();
      assert.match(await state.textContent(), /keypad\.scn: 9 lines, 1 failed, 0 host errors, 0 warnings$/);
      assert.deepEqual(await tab.locator('#scenario-failures li').allTextContents(),
        [`${file}:9: expectation failed: text of 'Value' on panel '3' is "42", expected "41"`]);
      await shows(tab, '3', 'Value', '42');
      // Over, it leaves the page up with its result, and the panel is the page's again.
      await tab.click(control('3', 'Clear'));
      await tab.click(control('3', 'Pad_7'));
      await shows(tab, '3', 'Value', '7');
      await tab.close();
    } finally {
      const { code } = await host.stop();
      assert.equal(code, 1, 'the scenario did not pass');
    }
  });

  test('Ctrl-C in the middle of a long step stops the scenario there, and says so', async () => {
    const file = scenario('long.scn', 'press 1 PrimaryMap\nadvance 3600s\nexpect shown 6\n');
    const host = await startHost(['--scenario', file, '--pace', '1']);
    let stopped;
    try {
      const tab = await openTab(host.url);
      await tab.locator('#scenario-step .source', { hasText: /^advance 3600s$/ }).waitFor();
      await tab.locator('#scenario-state[data-state="running"]').waitFor();
      await tab.close();
    } finally {
      stopped = await host.stop();
    }
    assert.equal(stopped.code, 1, `a scenario stopped before its end has not passed: ${host.output()}`);
    assert.match(host.output(), /long\.scn: 2 lines, 0 failed, 0 host errors, 0 warnings \(stopped before its end\)/);
    assert.match(host.output(), /web view stopped/);
  });

  test('without a pace it runs as fast as it can, and the page shows the result', async () => {
    const file = scenario('quick.scn', 'press 1 PrimaryMap\nadvance 60s\nexpect shown 6\n');
    const host = await startHost(['--scenario', file]);
    try {
      const tab = await openTab(host.url);
      const state = tab.locator('#scenario-state[data-state="passed"]');
      await state.waitFor();
      assert.match(await state.textContent(), /quick\.scn: 3 lines, 0 failed, 0 host errors, 0 warnings$/);
      await tab.locator('section.panel[data-panel="6"]').waitFor();
      await tab.close();
    } finally {
      const { code } = await host.stop();
      assert.equal(code, 0, host.output());
    }
  });
});

describe('the page', () => {
  let host, tab;
  before(async () => {
    host = await startHost();
    tab = await openTab(host.base);
  });
  after(async () => {
    await tab.close();
    await host.stop();
  });

  const setSlot = async (slot, text) => {
    await tab.fill('#slot-number', String(slot));
    await tab.fill('#slot-value', text);
    await tab.click('#slot-form button');
  };

  test('a press the host refuses says why until the next action, however long that takes', async () => {
    await tab.clock.install(); // the page's time from here on is the test's
    await tab.locator(control('2', 'Assign')).evaluate((b) => { b.disabled = false; });
    await tab.click(control('2', 'Assign'));
    const error = tab.locator('.press-error[data-control="Assign"]');
    await error.waitFor();
    await tab.clock.fastForward('01:00');
    assert.equal(await error.count(), 1, 'still there a minute later');
    await tab.click(control('2', 'Cancel'));
    await error.waitFor({ state: 'detached' });
  });

  test('quick presses of the keypad are drawn as they are answered, however lately the page drew', async () => {
    await tab.click(control('1', 'StAUMD'));
    await tab.click(control('3', 'Clear'));
    await shows(tab, '3', 'Value', '0');
    await tab.locator('body').click({ position: { x: 5, y: 5 } });
    // The page's timers stand still: only what answers its presses may draw it.
    await tab.clock.pauseAt(Date.now() + 60000);
    try {
      await tab.keyboard.press('4');
      await shows(tab, '3', 'Value', '4');
      await tab.keyboard.press('2');
      await shows(tab, '3', 'Value', '42');
    } finally {
      await tab.clock.resume();
    }
  });

  test('the latest-changes chips say what their cells show, at the same moment', async () => {
    await tab.reload(); // real time again
    await tab.locator('#conn[data-state="live"]').waitFor();
    await tab.evaluate(() => {
      window.seen = [];
      const cell = document.querySelector('.slot[data-slot="312"] .v');
      new MutationObserver(() => {
        const chip = document.querySelector('#recent .change[data-slot="312"]');
        window.seen.push([cell.textContent, chip ? chip.textContent : '']);
      }).observe(cell, { childList: true, characterData: true, subtree: true });
    });
    for (const value of ['77', '78', '79']) {
      await setSlot(312, value);
      await tab.locator('#slot-result', { hasText: `Slot 312 set to "${value}".` }).waitFor();
    }
    await tab.waitForFunction(() => window.seen.some(([v]) => v === '79'));
    for (const [value, chip] of await tab.evaluate(() => window.seen)) {
      assert.match(chip, new RegExp(`^312 = ${value} `), `the cell shows ${value}, its chip "${chip}"`);
    }
  });

  test('"Set slot" refuses a slot no range declares, saying which ranges there are', async () => {
    for (const slot of [5000, 0]) {
      await setSlot(slot, '1');
      await tab.locator('#slot-result.bad', { hasText: `slot ${slot} is in no range the facility declares: 101-136 (` }).waitFor();
    }
    assert.match(await tab.locator('#slot-result').textContent(), /301-428 \(.+\), 501-628 \(.+\)/);
  });

  test('the history\'s rows and count go together when its fields cannot be answered', async () => {
    await tab.fill('#history-slot', '312');
    await tab.locator('#history-count', { hasText: /^· \d+ matching of \d+$/ }).waitFor();
    await tab.route('**/api/history?**', (route) => route.abort());
    await tab.fill('#history-slot', '');
    await tab.locator('#history-result', { hasText: 'does not answer' }).waitFor();
    assert.equal(await tab.locator('#history-rows tr').count(), 0);
    assert.equal(await tab.locator('#history-count').textContent(), '', 'no count of rows not shown');
    await tab.unroute('**/api/history?**');
    await tab.fill('#history-slot', '312');
    await tab.locator('#history-count', { hasText: /^· \d+ matching of \d+$/ }).waitFor();
    await tab.fill('#history-slot', '');
  });

  test('at 1920x1080 every working panel uses the screen, and all of it stays in view', async () => {
    await tab.setViewportSize({ width: 1920, height: 1080 });
    for (const [menu, panel] of [['MixerInput', '2'], ['StAUMD', '3'], ['CTAUMD', '4'], ['CTAAUMD', '5'], ['PrimaryMap', '6']]) {
      await tab.click(control('1', menu));
      await tab.locator(`section.panel[data-panel="${panel}"]`).waitFor();
      // Once it has been fitted to the window (a frame after it is drawn).
      await tab.waitForFunction((id) => new Promise((resolve) => requestAnimationFrame(() =>
        requestAnimationFrame(() => resolve(document.querySelector(`section.panel[data-panel="${id}"]`))))), panel);
      const bottom = await tab.evaluate((id) => document.querySelector(`section.panel[data-panel="${id}"]`).getBoundingClientRect().bottom, panel);
      assert.ok(bottom > 0.9 * 1080 && bottom <= 1080, `panel ${panel} ends at ${bottom}`);
      assert.deepEqual(await tab.evaluate(hiddenControls), [], `panel ${panel}`);
    }
    await tab.setViewportSize({ width: 1280, height: 720 });
    await tab.click(control('1', 'MixerInput'));
    await tab.locator('section.panel[data-panel="2"]').waitFor();
    await tab.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));
    assert.deepEqual(await tab.evaluate(hiddenControls), [], 'and at 1280x720');
  });
});

describe('the token in the address', () => {
  test('leaves the address and the tab\'s history entry once the page has it', async () => {
    const host = await startHost(['--token']);
    try {
      const tab = await openTab(host.url);
      assert.equal(tab.url(), host.base);
      const cdp = await context.newCDPSession(tab);
      const { entries } = await cdp.send('Page.getNavigationHistory');
      for (const e of entries) {
        assert.ok(!e.url.includes(host.token) && !e.userTypedURL.includes(host.token), JSON.stringify(e));
      }
      await tab.click(control('1', 'StAUMD'));
      await tab.locator('section.panel[data-panel="3"]').waitFor();
      await tab.close();
    } finally {
      await host.stop();
    }
  });
});
