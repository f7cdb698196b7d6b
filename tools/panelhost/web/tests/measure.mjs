// Measures the web view under load, on this machine: concurrent viewers, a keypad press from the
// click to the painted frame in Chromium beside a static page's, press latency among 50 streams,
// a flood of large updates with one viewer and with fifty, bytes per update under a flood of
// presses, the page's catch-up after a flood and its main thread's load, and the server's memory
// under oversized uploads; then the working day: two quick presses, presses among a load of reads,
// and the user's presses and a new tab during a crowd without the token. Prints a table; asserts
// nothing (`./panel bench web` runs it).
//
// node measure.mjs [all|workday]: workday measures the working day alone (as under Wine).
// Environment: as for the tests (PANELHOST, VANTREL_LIBRARY, PANELHOST_LAYOUTS, CHROMIUM,
// PANELHOST_WRAPPER).
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import WebSocket from 'ws';
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startHost } from './panelhost.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const rows = [];
const loadAtStart = os.loadavg()[0];
const report = (what, figure) => {
  rows.push([what, figure]);
  console.error(`${what}: ${figure}`);
};

const agent = new http.Agent({ keepAlive: true, maxSockets: 32 });
function post(host, route, value) {
  const body = JSON.stringify(value);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: host.port, path: route, method: 'POST', agent,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function stream(host, localAddress) {
  const ws = new WebSocket(`ws://127.0.0.1:${host.port}/live`, { localAddress });
  const s = { ws, messages: 0, bytes: 0, listeners: [] };
  s.snapshot = new Promise((resolve, reject) => {
    ws.once('error', reject);
    ws.on('message', (data, binary) => {
      s.messages += 1;
      if (binary) data = zlib.inflateRawSync(data);
      s.bytes += data.length;
      if (s.messages === 1) resolve(data.length);
      for (const l of s.listeners) l(data);
    });
  });
  return s;
}

const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;
const wireBytes = (s) => s.ws._socket.bytesRead;

function rssKiB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
  return Number(m[1]);
}

async function viewers(host) {
  const n = 400;
  const start = performance.now();
  const all = Array.from({ length: n }, (_, i) => stream(host, `127.0.1.${1 + (i % 8)}`));
  const sizes = await Promise.all(all.map((s) => s.snapshot));
  report(`${n} viewers (WebSocket streams) opened at once, all with their snapshot`, ms(performance.now() - start));
  report('a snapshot, uncompressed / as sent (raw deflate, once for every stream)', `${(sizes[0] / 1024).toFixed(1)} KiB / ${(wireBytes(all[0]) / 1024).toFixed(1)} KiB`);
  const s = all[0];
  const before = s.messages;
  await post(host, '/api/press', { panel: '1', control: 'StAUMD' });
  await new Promise((r) => setTimeout(r, 300));
  report(`a press among ${n} viewers reaches each of them`, s.messages > before ? 'yes' : 'NO');
  for (const v of all) v.ws.terminate();
}

async function pressLatency(host) {
  const all = Array.from({ length: 50 }, () => stream(host));
  await Promise.all(all.map((s) => s.snapshot));
  const answer = [], seen = [];
  const watcher = all[49];
  for (let i = 0; i < 400; ++i) {
    const control = i % 2 ? 'Clear' : 'Pad_1';
    const sent = performance.now();
    const update = new Promise((resolve) => {
      watcher.listeners = [(data) => {
        if (data.toString().includes('"Value"')) resolve(performance.now());
      }];
    });
    await post(host, '/api/press', { panel: '3', control });
    answer.push(performance.now() - sent);
    seen.push((await update) - sent);
    await new Promise((r) => setTimeout(r, 20)); // a press after a quiet frame, as a person presses
  }
  report('press answered, among 50 open streams (400 presses: median / 95th / max)',
    `${ms(percentile(answer, 50))} / ${ms(percentile(answer, 95))} / ${ms(Math.max(...answer))}`);
  report('press to its change on a stream (median / 95th)', `${ms(percentile(seen, 50))} / ${ms(percentile(seen, 95))}`);
  for (const v of all) v.ws.terminate();
}

// A browser of its own profile, which its close removes.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-measure-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    viewport: { width: 1280, height: 720 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

// In the page: from the click on a button (when a page can first act on it) to the frame painted
// after the text watched changes (the frame after the next animation frame: a message posted from
// it runs once that frame is drawn).
function watchPaint(selector) {
  window.paintTimes = [];
  let downAt = 0;
  document.addEventListener('click', () => { downAt = performance.now(); }, true);
  new MutationObserver(() => {
    if (!downAt) return;
    const start = downAt;
    downAt = 0;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.paintTimes.push(performance.now() - start);
      channel.port2.postMessage(0);
    });
  }).observe(document.querySelector(selector), { childList: true, characterData: true, subtree: true });
}

async function clicksToPaint(page, buttons, count) {
  for (let i = 0; i < count; ++i) {
    await page.click(buttons[i % buttons.length]);
    await page.waitForFunction((n) => window.paintTimes.length >= n, i + 1, { polling: 5 });
    await page.waitForTimeout(60); // a person's pace: a quiet frame or more between presses
  }
  return page.evaluate(() => window.paintTimes);
}

// The floor beside it: a static page whose button changes its text at once, and one whose button
// changes it when a loopback server has answered a POST, as a press is answered.
async function staticBaseline(context, count) {
  const server = http.createServer((req, res) => {
    if (req.method === 'POST') {
      req.resume();
      req.on('end', () => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('{"ok":true}'); });
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><button id="now">now</button><button id="posted">posted</button>
      <div id="shown">0</div><script>
      let n = 0;
      const shown = document.getElementById('shown');
      document.getElementById('now').onclick = () => { shown.textContent = ++n; };
      document.getElementById('posted').onclick = async () => {
        await (await fetch('/', { method: 'POST', body: '{}' })).json();
        shown.textContent = ++n;
      };
      </script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.evaluate(watchPaint, '#shown');
    const local = await clicksToPaint(page, ['#now'], count);
    await page.evaluate(() => { window.paintTimes = []; });
    const fetched = await clicksToPaint(page, ['#posted'], count);
    await page.close();
    return { local, fetched };
  } finally {
    server.close();
  }
}

// A page of the web view at host's address, live, with the Studio A panel (its keypad) shown.
async function keypadPage(context, host) {
  const page = await context.newPage();
  await page.goto(host.url);
  await page.locator('#conn[data-state="live"]').waitFor();
  await page.click('[data-panel="1"][data-control="StAUMD"]');
  await page.locator('section.panel[data-panel="3"]').waitFor();
  return page;
}

async function clickToPaint(host) {
  const context = await launch();
  const count = 100;
  try {
    const page = await keypadPage(context, host);
    await page.evaluate(watchPaint, '[data-panel="3"][data-control="Value"] .value');
    const pressed = await clicksToPaint(page, ['[data-panel="3"][data-control="Pad_1"]',
      '[data-panel="3"][data-control="Clear"]'], count);
    await page.close();
    const base = await staticBaseline(context, count);
    const fig = (xs) => `${ms(percentile(xs, 50))} / ${ms(percentile(xs, 95))}`;
    report(`keypad click to painted frame in Chromium, ${count} presses (median / 95th)`, fig(pressed));
    report('beside it, a static page: its text changed at once / after a loopback POST', `${fig(base.local)} / ${fig(base.fetched)}`);
  } finally {
    await context.close();
  }
}

// Presses whose updates are large (page changes, All zero, Set one to one), as fast as 16
// connections send them, with n viewers reading every update.
async function largeFlood(host, viewers) {
  const all = Array.from({ length: viewers }, (_, i) => stream(host, `127.0.3.${1 + (i % 8)}`));
  await Promise.all(all.map((s) => s.snapshot));
  const presses = [
    ['1', 'CTAUMD'], ['4', 'AllZero'], ['1', 'PrimaryMap'], ['6', 'SetOneToOne'],
    ['1', 'CTAAUMD'], ['5', 'AllZero'], ['1', 'StAUMD'], ['3', 'AllZero'],
  ];
  const start = performance.now();
  const count = await flood(host, 4, 16, (i) => {
    const [panel, control] = presses[i % presses.length];
    return ['/api/press', { panel, control }];
  });
  const rate = count / ((performance.now() - start) / 1000);
  for (const v of all) v.ws.terminate();
  await post(host, '/api/press', { panel: '1', control: 'StAUMD' });
  return rate;
}

async function floodRatio(host) {
  const one = await largeFlood(host, 1);
  const fifty = await largeFlood(host, 50);
  report('flood of large updates (page changes, All zero, Set one to one): presses/s with 1 viewer / 50 viewers',
    `${Math.round(one)} / ${Math.round(fifty)} (50 viewers: ${(fifty / one).toFixed(2)} of one)`);
}

async function flood(host, seconds, parallel, make) {
  const end = performance.now() + seconds * 1000;
  let count = 0;
  const worker = async () => {
    while (performance.now() < end) await post(host, ...make(count++));
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  return count;
}

async function updatesUnderFlood(host) {
  await post(host, '/api/press', { panel: '1', control: 'StAUMD' }); // the panel the presses are for
  const s = stream(host);
  await s.snapshot;
  const m0 = s.messages, b0 = s.bytes, w0 = wireBytes(s);
  const start = performance.now();
  const presses = await flood(host, 5, 16, (i) => ['/api/press', { panel: '3', control: i % 2 ? 'Clear' : `Pad_${1 + (i % 9)}` }]);
  const seconds = (performance.now() - start) / 1000;
  const messages = s.messages - m0;
  report('flood of presses (16 connections, 5 s)', `${Math.round(presses / seconds)} presses/s`);
  report('updates a stream gets meanwhile', `${Math.round(messages / seconds)} per second`);
  report('bytes per update, uncompressed / as sent', `${Math.round((s.bytes - b0) / messages)} B / ${Math.round((wireBytes(s) - w0) / messages)} B`);
  report('bytes per second to each stream, as sent', `${((wireBytes(s) - w0) / seconds / 1024).toFixed(0)} KiB/s`);
  s.ws.terminate();
}

async function pageUnderFlood(host) {
  const context = await launch();
  try {
    const page = await keypadPage(context, host);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const t0 = await busy();
    const start = performance.now();
    let last = '';
    const writes = await flood(host, 5, 16, (i) => {
      last = `flood ${i}`;
      return ['/api/slot', { slot: 313 + (i % 100), text: last }];
    });
    const floodEnd = performance.now();
    const t1 = await busy();
    const lastSlot = 313 + ((writes - 1) % 100);
    await page.waitForFunction(([slot, text]) =>
      document.querySelector(`.slot[data-slot="${slot}"] .v`).textContent === text, [lastSlot, `flood ${writes - 1}`], { polling: 'raf' });
    const caughtUp = performance.now() - floodEnd;
    report('page under a flood of slot writes (16 connections, 5 s)', `${Math.round(writes / ((floodEnd - start) / 1000))} writes/s`);
    report('page main thread busy during the flood', `${Math.round((100 * (t1 - t0)) / ((floodEnd - start) / 1000))} %`);
    report('page shows the last value after the flood ends', ms(caughtUp));
  } finally {
    await context.close();
  }
}

async function oversizedUploads(host) {
  const before = rssKiB(host.child.pid);
  const upload = () => new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: host.port });
    let sent = 0;
    let answered = false;
    socket.on('data', () => { answered = true; });
    socket.on('error', () => {});
    socket.on('close', () => resolve(sent));
    socket.on('connect', async () => {
      socket.write(`POST /api/slot HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`);
      const chunk = `${(1 << 20).toString(16)}\r\n${'x'.repeat(1 << 20)}\r\n`;
      while (!answered && sent < 256 * (1 << 20) && !socket.destroyed) {
        if (!socket.write(chunk)) await new Promise((r) => socket.once('drain', r));
        sent += 1 << 20;
      }
      socket.end();
    });
  });
  const sent = await Promise.all([upload(), upload(), upload(), upload()]);
  const after = rssKiB(host.child.pid);
  report('four parallel chunked uploads of up to 256 MiB: written by each client before the refusal reached it',
    sent.map((b) => `${(b / (1 << 20)).toFixed(0)} MiB`).join(', '));
  report('server memory (RSS) before / after them', `${(before / 1024).toFixed(1)} MiB / ${(after / 1024).toFixed(1)} MiB`);
}

// A stream that sends presses and resolves each with the time its answer came.
async function pressStream(port, headers = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/live`, { headers });
  const waiting = new Map();
  ws.on('message', (data, binary) => {
    if (binary) return;
    const msg = JSON.parse(data);
    if (msg.type === 'answer') waiting.get(msg.id)?.(performance.now());
  });
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  let next = 1;
  const press = (panel, control) => {
    const id = next++;
    const answered = new Promise((resolve) => waiting.set(id, resolve));
    ws.send(JSON.stringify({ id, press: { panel, control } }));
    return answered;
  };
  return { ws, press };
}

const fig = (xs) => `${ms(percentile(xs, 50))} / ${ms(percentile(xs, 95))}`;

// Two presses sent back to back on a stream, until both are answered; and in Chromium, keys 4 and
// 2 15 ms apart, from the 2 to the painted frame that shows 42.
async function twoQuickPresses(host) {
  const s = await pressStream(host.port);
  await s.press('1', 'StAUMD');
  const pairs = [];
  for (let i = 0; i < 100; ++i) {
    const sent = performance.now();
    s.press('3', 'Pad_4');
    pairs.push((await s.press('3', 'Pad_2')) - sent);
    await s.press('3', 'Clear');
  }
  s.ws.terminate();
  report('two presses sent back to back on a stream, both answered (100 pairs: median / 95th)', fig(pairs));

  const context = await launch();
  try {
    const page = await keypadPage(context, host);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    const shown = [];
    for (let i = 0; i < 30; ++i) {
      await page.click('[data-panel="3"][data-control="Clear"]');
      await page.locator('[data-panel="3"][data-control="Value"] .value', { hasText: /^0$/ }).waitFor();
      await page.waitForTimeout(60); // a person's pace between tries
      shown.push(await page.evaluate(() => new Promise((resolve) => {
        const value = document.querySelector('[data-panel="3"][data-control="Value"] .value');
        let second = 0;
        new MutationObserver((_, observer) => {
          if (value.textContent !== '42') return;
          observer.disconnect();
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now() - second);
            channel.port2.postMessage(0);
          });
        }).observe(value, { childList: true, characterData: true, subtree: true });
        const key = (k) => document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
        key('4');
        setTimeout(() => { second = performance.now(); key('2'); }, 15);
      })));
    }
    report('keys 4 then 2 15 ms apart in Chromium: from the 2 to the frame showing 42 (30 tries: median / 95th)', fig(shown));
  } finally {
    await context.close();
  }
}

// Presses on a stream, one at a time, while 16 connections read the state as fast as it comes.
async function pressesAmongReads(host) {
  const bearer = host.token ? { Authorization: `Bearer ${host.token}` } : {};
  const s = await pressStream(host.port, bearer);
  await s.press('1', 'StAUMD');
  let stop = false;
  const readAgent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  const read = () => new Promise((resolve) => {
    http.get({ host: '127.0.0.1', port: host.port, path: '/api/state', agent: readAgent, headers: bearer }, (res) => {
      res.resume();
      res.on('end', resolve);
    }).on('error', resolve);
  });
  let reads = 0;
  const readers = Array.from({ length: 16 }, async () => { while (!stop) { await read(); ++reads; } });
  const started = performance.now();
  const latency = [];
  for (let i = 0; i < 200; ++i) {
    const sent = performance.now();
    latency.push((await s.press('3', i % 2 ? 'Clear' : 'Pad_1')) - sent);
  }
  const seconds = (performance.now() - started) / 1000;
  stop = true;
  await Promise.all(readers);
  readAgent.destroy();
  s.ws.terminate();
  report(`press answered while 16 connections read the state (${Math.round(reads / seconds)} reads/s; 200 presses: median / 95th)`, fig(latency));
}

// A press with the token on a connection of its own, its time until answered.
function freshPress(host) {
  const body = JSON.stringify({ panel: '1', control: 'StAUMD' });
  return new Promise((resolve) => {
    const sent = performance.now();
    const req = http.request({ host: '127.0.0.1', port: host.port, path: '/api/press', method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), Authorization: `Bearer ${host.token}` } },
    (res) => { res.resume(); res.on('end', () => resolve(res.statusCode === 200 ? performance.now() - sent : null)); });
    req.on('error', () => resolve(null));
    req.end(body);
  });
}

// With --token, a crowd of a thousand loopback addresses that connect and send nothing and two
// hundred streams that never show the token, all opened again as soon as they are cut: the
// user's fresh presses and a new tab's time from its address to live.
async function crowdFlood() {
  const host = await startHost(['--token']);
  const crowd = spawn(process.execPath, [path.join(here, 'crowd.mjs'), String(host.port), '1000', '200'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let cut = 0;
  crowd.stdout.on('data', (d) => { for (const m of String(d).matchAll(/cut (\d+)/g)) cut = Number(m[1]); });
  const context = await launch();
  try {
    while (cut < 500) await new Promise((r) => setTimeout(r, 50));
    const cutBefore = cut;
    const started = performance.now();
    const presses = [];
    for (let i = 0; i < 50; ++i) presses.push(await freshPress(host));
    const answered = presses.filter((p) => p !== null);
    report('during the crowd: the user\'s fresh presses answered, and their time (50 presses: median / 95th)',
      `${answered.length} of ${presses.length}, ${answered.length ? fig(answered) : '-'}`);
    const live = [];
    for (let i = 0; i < 5; ++i) {
      const page = await context.newPage();
      const opened = performance.now();
      try {
        await page.goto(host.url);
        await page.locator('#conn[data-state="live"]').waitFor({ timeout: 30000 });
        live.push(ms(performance.now() - opened));
      } catch {
        live.push('not live in 30 s');
      }
      await page.close();
    }
    const rate = (cut - cutBefore) / ((performance.now() - started) / 1000);
    report(`during the crowd (about ${Math.round(rate)} of its connections cut a second): a new tab with the token, from its address to live (5 tabs: each)`,
      live.join(', '));
  } finally {
    crowd.kill();
    await context.close();
    await host.stop();
  }
}

const only = process.argv[2] || 'all';
const host = await startHost();
try {
  if (only === 'all') {
    await viewers(host);
    await clickToPaint(host);
    await pressLatency(host);
    await floodRatio(host);
    await updatesUnderFlood(host);
    await pageUnderFlood(host);
    await oversizedUploads(host);
  } else {
    await clickToPaint(host);
  }
  await twoQuickPresses(host);
} finally {
  agent.destroy();
  await host.stop();
}
const guarded = await startHost(['--token']);
try {
  await pressesAmongReads(guarded);
} finally {
  await guarded.stop();
}
await crowdFlood();
// When and where, for a record of the run: every figure here moves with the machine and its load.
const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const when = `${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())} ` +
  `${pad(now.getUTCHours())}:${pad(now.getUTCMinutes())} UTC`;
const cpus = os.cpus();
console.log(`measured ${when} on ${cpus.length} cores (${cpus[0].model}), ` +
  `load average ${loadAtStart.toFixed(2)} at the start`);
console.log('| measurement | figure |\n|---|---|');
for (const [what, figure] of rows) console.log(`| ${what} | ${figure} |`);
