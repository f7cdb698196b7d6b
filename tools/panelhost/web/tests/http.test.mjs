// The web view seen through raw HTTP and WebSocket connections: many streams, slow and half-open
// connections, look-alike Host and Origin names, oversized and chunked bodies, the access token.
// Every connection goes to panelhost on a loopback port; the clients' own addresses are other
// loopback addresses where a test needs a client address of its own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import WebSocket from 'ws';
import { startHost } from './panelhost.mjs';

function request(host, { method = 'GET', path = '/', headers = {}, body, localAddress } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: host.port, path, method, localAddress, agent: false,
      headers: { Host: `127.0.0.1:${host.port}`, ...headers },
    }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const json = (body) => ({ 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });

function post(host, path, value, headers = {}) {
  const body = JSON.stringify(value);
  return request(host, { method: 'POST', path, headers: { ...json(body), ...headers }, body });
}

// A live stream: its messages, and a wait for one that passes a test.
function openStream(host, { headers = {}, localAddress } = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${host.port}/live`, { headers, localAddress });
  const messages = [];
  const waiters = [];
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    messages.push(msg);
    for (const w of [...waiters]) {
      if (w.test(msg)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(msg);
      }
    }
  });
  const opened = new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('unexpected-response', (req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    ws.once('error', reject);
  });
  opened.catch(() => {});
  const until = (test) => {
    const seen = messages.find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve) => waiters.push({ test, resolve }));
  };
  return { ws, messages, opened, until, snapshot: until((m) => m.type === 'snapshot') };
}

// A raw connection: what it received, and when the server closed it.
function rawConnection(port, localAddress) {
  const socket = net.connect({ host: '127.0.0.1', port, localAddress });
  const c = { socket, received: '' };
  socket.on('data', (d) => { c.received += d; });
  socket.on('error', () => {});
  c.connected = new Promise((resolve) => socket.once('connect', resolve));
  c.closed = new Promise((resolve) => socket.once('close', resolve));
  return c;
}

const shownPanels = async (host) =>
  JSON.parse((await request(host, { path: '/api/state' })).body).panels.filter((p) => p.shown).map((p) => p.id);

describe('on loopback', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host.stop(); });

  test('50 streams get a snapshot and then the change of a press among them', async () => {
    const streams = Array.from({ length: 50 }, () => openStream(host));
    await Promise.all(streams.map((s) => s.snapshot));
    const pressed = await post(host, '/api/press', { panel: '1', control: 'StAUMD' });
    assert.equal(pressed.status, 200, pressed.body);
    const updates = await Promise.all(streams.map((s) => s.until((m) => m.type === 'update' &&
      m.panels.some((p) => p.id === '3' && p.shown))));
    for (const u of updates) {
      // A delta: the panel's layout is known from the snapshot, only that it is shown changes.
      assert.deepEqual(u.panels.find((p) => p.id === '3'), { id: '3', shown: true });
    }
    for (const s of streams) s.ws.terminate();
  });

  test('slow and half-open connections are cut and deny nobody', async () => {
    const slow = Array.from({ length: 60 }, () => rawConnection(host.port, '127.0.0.2'));
    await Promise.all(slow.map((c) => c.connected));
    for (const c of slow) c.socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n`);
    const trickle = setInterval(() => {
      for (const c of slow) if (!c.socket.destroyed) c.socket.write('X-Slow: 1\r\n');
    }, 400);
    const slowBody = rawConnection(host.port, '127.0.0.2');
    await slowBody.connected;
    slowBody.socket.write(`POST /api/slot HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n` +
      'Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{');
    const drip = setInterval(() => { if (!slowBody.socket.destroyed) slowBody.socket.write(' '); }, 400);
    try {
      // Others are served meanwhile.
      assert.equal((await request(host, { path: '/api/state' })).status, 200);
      assert.equal((await post(host, '/api/press', { panel: '3', control: 'Pad_1' })).status, 200);
      await Promise.all(slow.map((c) => c.closed));
      await slowBody.closed;
    } finally {
      clearInterval(trickle);
      clearInterval(drip);
    }
    assert.ok([...slow, slowBody].every((c) => c.received === ''), 'what never ends gets no answer');
  });

  test('one client address holds at most 128 connections, and a killed client gives its back', async () => {
    const held = Array.from({ length: 128 }, () => openStream(host, { localAddress: '127.0.0.3' }));
    await Promise.all(held.map((s) => s.snapshot));
    const extra = rawConnection(host.port, '127.0.0.3');
    await extra.connected;
    extra.socket.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n\r\n`);
    await extra.closed;
    assert.equal(extra.received, '', 'the 129th connection is closed unanswered');
    assert.equal((await request(host, { path: '/api/state' })).status, 200, 'another address is served');

    // Killed without a closing handshake: the server sees the connections end and frees them.
    for (const s of held) s.ws._socket.destroy();
    const again = [];
    for (let i = 0; i < 128; ++i) {
      for (let attempt = 0; ; ++attempt) {
        const s = openStream(host, { localAddress: '127.0.0.3' });
        try {
          await s.opened;
          again.push(s);
          break;
        } catch (e) {
          if (attempt >= 40) throw e;
          await new Promise((r) => setTimeout(r, 50));
        }
      }
    }
    await Promise.all(again.map((s) => s.snapshot));
    for (const s of again) s.ws.terminate();
  });

  test('look-alike Host and Origin names and other ports are refused', async () => {
    const port = host.port;
    const press = JSON.stringify({ panel: '1', control: 'PrimaryMap' });
    const cases = [
      { name: 'rebinding name', Host: `127.evil.example:${port}` },
      { name: 'loopback address as a subdomain', Host: `127.0.0.1.evil.example:${port}` },
      { name: 'localhost as a subdomain', Host: `localhost.evil.example:${port}` },
      { name: 'another port', Host: `127.0.0.1:${port + 1}` },
      { name: 'no port', Host: '127.0.0.1' },
      { name: 'origin a subdomain', Origin: `http://127.0.0.1.evil.example:${port}` },
      { name: 'origin another port', Origin: `http://127.0.0.1:${port + 1}` },
      { name: 'origin elsewhere', Origin: 'http://evil.example' },
      { name: 'origin null', Origin: 'null' },
    ];
    for (const c of cases) {
      const headers = { ...json(press) };
      if (c.Host) headers.Host = c.Host;
      if (c.Origin) headers.Origin = c.Origin;
      const r = await request(host, { method: 'POST', path: '/api/press', headers, body: press });
      assert.equal(r.status, 403, c.name);
      if (c.Host) assert.equal((await request(host, { path: '/api/state', headers: { Host: c.Host } })).status, 403, c.name);
    }
    const foreign = openStream(host, { headers: { Origin: 'http://127.0.0.1.evil.example' } });
    await assert.rejects(foreign.opened, /HTTP 403/);
    assert.equal((await request(host, { method: 'POST', path: '/api/press', headers: { 'Content-Type': 'text/plain' }, body: press })).status, 415);
    assert.equal((await request(host, { method: 'POST', path: '/api/press', headers: { 'Content-Type': 'application/jsonx' }, body: press })).status, 415);
    assert.equal((await post(host, '/api/press', { panel: 1 })).status, 400);

    for (const name of [`localhost:${port}`, `[::1]:${port}`, `127.9.9.9:${port}`]) {
      assert.equal((await request(host, { path: '/api/state', headers: { Host: name } })).status, 200, name);
    }
    assert.deepEqual(await shownPanels(host), ['1', '3'], 'no refused press reached the script');
  });

  test('bodies over 64 KiB are refused however they come, chunked as soon as they pass it', async () => {
    // Chunked: the refusal comes while the client is still sending.
    const c = rawConnection(host.port);
    await c.connected;
    c.socket.write(`POST /api/slot HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n` +
      'Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n');
    const chunk = 'x'.repeat(16 * 1024);
    let sent = 0;
    while (sent < 500 * 1024 && !c.received && !c.socket.destroyed) {
      c.socket.write(`${chunk.length.toString(16)}\r\n${chunk}\r\n`);
      sent += chunk.length;
      await new Promise((r) => setTimeout(r, 5));
    }
    await c.closed;
    assert.match(c.received, /^HTTP\/1\.1 413 /);
    assert.ok(sent < 500 * 1024, `refused after ${sent} bytes`);

    const big = 'y'.repeat(500000);
    assert.equal((await post(host, '/api/slot', { slot: 313, text: big })).status, 413);
    assert.equal((await post(host, '/api/slot', { slot: 313, text: 'z'.repeat(257) })).status, 413,
      'longer than a panel writes');
    const small = JSON.stringify({ slot: 313, text: 'z'.repeat(256) });
    const chunked = await request(host, { method: 'POST', path: '/api/slot', body: small,
      headers: { 'Content-Type': 'application/json', 'Transfer-Encoding': 'chunked' } });
    assert.equal(chunked.status, 200, chunked.body);
    const state = JSON.parse((await request(host, { path: '/api/state' })).body);
    assert.equal(state.slots['313'], 'z'.repeat(256));
  });

  test('answers carry the headers of a control page', async () => {
    const page = await request(host, { path: '/' });
    assert.equal(page.status, 200);
    assert.equal(page.headers['x-frame-options'], 'DENY');
    assert.match(page.headers['content-security-policy'], /frame-ancestors 'none'/);
    assert.match(page.headers['content-security-policy'], /script-src 'self';/);
    assert.equal(page.headers['x-content-type-options'], 'nosniff');
    const api = await request(host, { path: '/api/state' });
    assert.equal(api.headers['cache-control'], 'no-store');
    assert.equal(api.headers['x-frame-options'], 'DENY');
  });
});

describe('with --token', () => {
  let host;
  before(async () => { host = await startHost(['--token']); });
  after(async () => { await host.stop(); });

  test('every request needs the token, from the first visit on as a cookie', async () => {
    assert.match(host.token, /^[0-9a-f]{64}$/, 'printed with the address');
    const cookie = `panelhost_token_${host.port}=${host.token}`;
    for (const path of ['/', '/app.js', '/api/state', '/api/history.csv']) {
      assert.equal((await request(host, { path })).status, 401, path);
    }
    // One digit off: the last one changed, whatever it was.
    const wrong = host.token.slice(0, -1) + (host.token.endsWith('0') ? '1' : '0');
    assert.equal((await request(host, { path: '/api/state', headers: { Cookie: `panelhost_token_${host.port}=${wrong}` } })).status, 401, 'a token one digit off');
    assert.equal((await request(host, { path: `/?token=${host.token}x` })).status, 401);
    assert.equal((await post(host, '/api/press', { panel: '1', control: 'StAUMD' })).status, 401);
    await assert.rejects(openStream(host).opened, /HTTP 401/);

    const first = await request(host, { path: `/?token=${host.token}` });
    assert.equal(first.status, 303);
    assert.equal(first.headers.location, '/', 'the token leaves the address');
    const set = first.headers['set-cookie'][0];
    assert.ok(set.startsWith(`${cookie};`), set);
    assert.match(set, /HttpOnly/);
    assert.match(set, /SameSite=Strict/);

    assert.equal((await request(host, { path: '/', headers: { Cookie: cookie } })).status, 200);
    assert.equal((await request(host, { path: '/api/state', headers: { Authorization: `Bearer ${host.token}` } })).status, 200);
    const live = openStream(host, { headers: { Cookie: cookie, Origin: `http://127.0.0.1:${host.port}` } });
    await live.snapshot;
    live.ws.terminate();

    assert.equal((await post(host, '/api/press', { panel: '1', control: 'StAUMD' }, { Cookie: cookie, Origin: 'http://evil.example' })).status, 403);
    assert.equal((await request(host, { path: '/api/state', headers: { Cookie: cookie, Host: `evil.example:${host.port}` } })).status, 403);
    assert.deepEqual(await (async () => {
      const r = await request(host, { path: '/api/state', headers: { Cookie: cookie } });
      return JSON.parse(r.body).panels.filter((p) => p.shown).map((p) => p.id);
    })(), ['1', '2'], 'no refused press reached the script');
    const pressed = await post(host, '/api/press', { panel: '1', control: 'StAUMD' }, { Cookie: cookie });
    assert.equal(pressed.status, 200, pressed.body);
  });
});
