// The web view seen through raw HTTP and WebSocket connections: many streams, slow and half-open
// connections, look-alike Host and Origin names, oversized and chunked bodies, redirects, fetches
// of foreign pages, the history and its export, the access token and the capacity it keeps.
// Every connection goes to panelhost on a loopback port; the clients' own addresses are other
// loopback addresses where a test needs a client address of its own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import zlib from 'node:zlib';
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

// A live stream: its messages (a long one comes compressed, raw deflate in a binary message), the
// frames as they came, and a wait for one that passes a test. hello: the first message to send.
function openStream(host, { headers = {}, localAddress, hello } = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${host.port}/live`, { headers, localAddress });
  const messages = [];
  const frames = [];
  const waiters = [];
  if (hello) ws.once('open', () => ws.send(JSON.stringify(hello)));
  ws.on('message', (data, binary) => {
    frames.push({ data, binary });
    const msg = JSON.parse((binary ? zlib.inflateRawSync(data) : data).toString());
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
  const closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
  return { ws, messages, frames, opened, closed, until, snapshot: until((m) => m.type === 'snapshot') };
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

  test('no answer sends the browser elsewhere: paths of other hosts are not ours', async () => {
    for (const path of ['//evil.example/', '//evil.example/?token=x', '/\\evil.example/', '/api\\state']) {
      const r = await request(host, { path });
      assert.equal(r.status, 404, path);
      assert.equal(r.headers.location, undefined, path);
    }
  });

  test('data and actions are refused to fetches of other sites before any work', async () => {
    for (const site of ['cross-site', 'same-site']) {
      for (const path of ['/api/history.csv', '/api/state', '/api/traffic']) {
        const r = await request(host, { path, headers: { 'Sec-Fetch-Site': site } });
        assert.equal(r.status, 403, `${site} ${path}`);
      }
      const press = JSON.stringify({ panel: '1', control: 'PrimaryMap' });
      const r = await request(host, { method: 'POST', path: '/api/press', body: press,
        headers: { ...json(press), 'Sec-Fetch-Site': site } });
      assert.equal(r.status, 403, `${site} press`);
      await assert.rejects(openStream(host, { headers: { 'Sec-Fetch-Site': site } }).opened, /HTTP 403/);
    }
    // A link from elsewhere may open the page itself; the page's own requests are same-origin.
    assert.equal((await request(host, { path: '/', headers: { 'Sec-Fetch-Site': 'cross-site' } })).status, 200);
    assert.equal((await request(host, { path: '/api/state', headers: { 'Sec-Fetch-Site': 'same-origin' } })).status, 200);
    assert.deepEqual(await shownPanels(host), ['1', '3'], 'no refused press reached the script');
  });

  test('one compression per update: every stream gets the same frame, no stream compresses', async () => {
    const streams = Array.from({ length: 5 }, () => openStream(host));
    await Promise.all(streams.map((s) => s.snapshot));
    for (const s of streams) assert.equal(s.ws.extensions, '', 'no permessage-deflate');
    assert.ok(streams[0].frames[0].binary, 'the snapshot comes compressed');
    // A page change: a large update.
    await post(host, '/api/press', { panel: '1', control: 'PrimaryMap' });
    const updates = await Promise.all(streams.map((s) => s.until((m) => m.type === 'update' &&
      m.panels.some((p) => p.id === '6' && p.shown))));
    const big = updates.map((u, i) => streams[i].frames[streams[i].messages.indexOf(u)]);
    for (const f of big) assert.deepEqual(f.data, big[0].data, 'the same bytes to every stream');
    await post(host, '/api/press', { panel: '1', control: 'StAUMD' });
    await Promise.all(streams.map((s) => s.until((m) => m.type === 'update' && m.panels.some((p) => p.id === '3' && p.shown))));
    for (const s of streams) s.ws.terminate();
  });

  test('the history has one row per press, names the control, and keeps no change that changed nothing', async () => {
    const history = async (q) => JSON.parse((await request(host, { path: `/api/history?${q}` })).body);
    await post(host, '/api/press', { panel: '1', control: 'CTAUMD' });
    await post(host, '/api/press', { panel: '4', control: 'Pad_7' });
    await post(host, '/api/press', { panel: '4', control: 'AllZero' });
    const before = (await history('limit=1')).entries[0];
    assert.equal(before.cause, 'press');
    assert.match(before.control, /\(AllZero, panel 4\)$/);
    assert.equal(before.count, 128, 'every slot of the range, in one row');
    assert.ok(before.changes.every(([slot, , after]) => slot >= 501 && slot <= 628 && after === '0'), JSON.stringify(before.changes.slice(0, 3)));
    // Again: every slot is 0 already, so nothing changed and no row is added.
    await post(host, '/api/press', { panel: '4', control: 'AllZero' });
    await post(host, '/api/slot', { slot: 501, text: '0' });
    const after = await history('limit=5');
    assert.equal(after.entries[after.entries.length - 1].id, before.id);
    // A slot filter picks the rows that touched it; words look at the control too.
    const filtered = await history('slot=510&q=allzero');
    assert.deepEqual(filtered.entries.map((e) => e.id), [before.id]);
    await post(host, '/api/press', { panel: '1', control: 'StAUMD' });
  });

  test('the traffic names layout files, not where the server keeps them', async () => {
    const r = JSON.parse((await request(host, { path: '/api/traffic?words=PI&limit=20' })).body);
    assert.ok(r.entries.length > 0);
    for (const e of r.entries) {
      assert.doesNotMatch(e.text, /\//, e.text);
      assert.ok(Number.isFinite(e.at) && e.at > 1.6e12, 'a wall-clock time with every entry');
    }
    assert.ok(r.entries.some((e) => /'Menu_Bar\.zarn_ui'/.test(e.text)));
  });

  test('the export is streamed from the events held, bounded, and a press is not held behind it', async () => {
    // A long history: slot writes from many connections.
    const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
    let next = 0;
    const one = (n) => new Promise((resolve, reject) => {
      const body = JSON.stringify({ slot: 313 + (n % 50), text: `v${n}` });
      const req = http.request({ host: '127.0.0.1', port: host.port, path: '/api/slot', method: 'POST', agent,
        headers: { Host: `127.0.0.1:${host.port}`, ...json(body) } }, (res) => { res.resume(); res.on('end', resolve); });
      req.on('error', reject);
      req.end(body);
    });
    await Promise.all(Array.from({ length: 16 }, async () => { while (next < 30000) await one(++next); }));
    agent.destroy();

    const csv = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: host.port, path: '/api/history.csv', agent: false,
        headers: { Host: `127.0.0.1:${host.port}` } }, resolve);
      req.on('error', reject);
      req.end();
    });
    assert.equal(csv.statusCode, 200);
    assert.equal(csv.headers['transfer-encoding'], 'chunked', 'written piece by piece');
    csv.pause(); // the reader stalls: the export cannot end before the press below
    let ended = false;
    csv.on('end', () => { ended = true; });
    const pressed = await post(host, '/api/press', { panel: '3', control: 'Pad_5' });
    assert.equal(pressed.status, 200);
    assert.equal(ended, false, 'the press was answered while the export was still being written');
    let text = '';
    csv.setEncoding('utf8');
    csv.on('data', (d) => { text += d; });
    csv.resume();
    await new Promise((r) => csv.on('end', r));
    const lines = text.split('\r\n').filter(Boolean);
    assert.equal(lines[0], 'time,clock_s,event,cause,control,slot,range,old,new,detail');
    assert.ok(lines.length > 30000, `${lines.length} lines`);
    assert.match(lines[1], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d,\d+\.\d{3},\d+,/);
    await post(host, '/api/press', { panel: '3', control: 'Clear' });
  });

  test('a press sent on the stream is answered on it, its change already there', async () => {
    const s = openStream(host);
    await s.snapshot;
    s.ws.send(JSON.stringify({ id: 7, press: { panel: '3', control: 'Pad_8' } }));
    const answer = await s.until((m) => m.type === 'answer');
    assert.equal(answer.id, 7);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    const update = s.messages.findIndex((m) => m.type === 'update' &&
      m.controls.some((c) => c.panel === '3' && c.control.id === 'Value' && c.control.props.text === '8'));
    assert.ok(update >= 0 && update < s.messages.indexOf(answer), 'the update came first');
    for (const [message, error] of [
      [{ id: 8, press: { panel: '3' } }, /"control"/],
      [{ id: 9, press: { panel: '2', control: 'Assign' } }, /not shown/],
      [{ id: 10, nonsense: true }, /a message must be/],
    ]) {
      s.ws.send(JSON.stringify(message));
      const refused = await s.until((m) => m.type === 'answer' && m.id === message.id);
      assert.equal(refused.ok, false);
      assert.match(refused.error, error);
    }
    s.ws.send('not json at all');
    const garbled = await s.until((m) => m.type === 'answer' && m.id === null);
    assert.equal(garbled.ok, false);
    await post(host, '/api/press', { panel: '3', control: 'Clear' });
    s.ws.terminate();
  });

  test('every snapshot names the session, and answers to presses carry it', async () => {
    const s = openStream(host);
    const snap = await s.snapshot;
    assert.match(snap.session, /^[0-9a-f]{16}$/);
    const r = JSON.parse((await post(host, '/api/press', { panel: '3', control: 'Clear' })).body);
    assert.equal(r.session, snap.session);
    s.ws.terminate();
  });
});


describe('with --token', () => {
  let host;
  before(async () => { host = await startHost(['--token']); });
  after(async () => { await host.stop(); });

  const bearer = () => ({ Authorization: `Bearer ${host.token}` });

  test('data and actions need the token in a header; the page itself does not, and no cookie is set', async () => {
    assert.match(host.token, /^[0-9a-f]{64}$/, 'printed with the address');
    for (const path of ['/api/state', '/api/history.csv', '/api/traffic']) {
      const r = await request(host, { path });
      assert.equal(r.status, 401, path);
      assert.equal((await request(host, { path, headers: bearer() })).status, 200, path);
    }
    assert.equal((await post(host, '/api/press', { panel: '1', control: 'StAUMD' })).status, 401);
    for (const path of ['/', '/app.js', '/style.css']) {
      const r = await request(host, { path });
      assert.equal(r.status, 200, `${path}: the page holds nothing of the session`);
      assert.equal(r.headers['set-cookie'], undefined);
    }
    assert.deepEqual(await (async () => {
      const r = await request(host, { path: '/api/state', headers: bearer() });
      return JSON.parse(r.body).panels.filter((p) => p.shown).map((p) => p.id);
    })(), ['1', '2'], 'no refused press reached the script');
  });

  test('the address with the token leaves at once for the same path, the token after #', async () => {
    const first = await request(host, { path: `/?token=${host.token}` });
    assert.equal(first.status, 303);
    assert.equal(first.headers.location, `/#token=${host.token}`);
    assert.equal(first.headers['set-cookie'], undefined);
    // Already holding it (in a header) changes nothing: the token still leaves the address.
    const again = await request(host, { path: `/?token=${host.token}`, headers: bearer() });
    assert.equal(again.status, 303);
    assert.equal(again.headers.location, `/#token=${host.token}`);
  });

  test('a wrong token is refused the same way wherever it is wrong', async () => {
    const wrong = host.token.slice(0, -1) + (host.token.endsWith('0') ? '1' : '0');
    const answers = [
      await request(host, { path: `/?token=${wrong}` }),
      await request(host, { path: `/?token=${host.token}x` }),
      await request(host, { path: '/api/state', headers: { Authorization: `Bearer ${wrong}` } }),
      await request(host, { path: `/api/state?token=${wrong}`, headers: bearer() }),
      await request(host, { path: '/api/state' }),
    ];
    for (const a of answers) {
      assert.equal(a.status, 401);
      assert.equal(a.body, answers[0].body, 'the same answer: no hint of what was wrong');
    }
  });

  test('the live stream takes the token in its first message, and closes without it', async () => {
    const good = openStream(host, { hello: { token: host.token } });
    await good.snapshot;
    const viaHeader = openStream(host, { headers: bearer() });
    await viaHeader.snapshot;
    const wrong = openStream(host, { hello: { token: 'nope' } });
    await wrong.closed;
    const silent = openStream(host);
    await silent.closed; // within the short time a stream has to show it
    for (const s of [wrong, silent]) assert.equal(s.messages.length, 0, 'nothing of the session');
    good.ws.terminate();
    viaHeader.ws.terminate();
  });

  test('a crowd without the token cannot keep the user out: every press of the user is served', async () => {
    // 16 addresses, each re-opening what the server cuts, as fast as it can.
    let stop = false;
    const crowd = [];
    const keep = (address) => {
      if (stop) return;
      const c = rawConnection(host.port, address);
      crowd.push(c);
      c.socket.on('close', () => { setTimeout(() => keep(address), 5); });
    };
    for (let a = 0; a < 16; ++a) for (let i = 0; i < 64; ++i) keep(`127.0.2.${a + 1}`);
    await new Promise((r) => setTimeout(r, 1000));
    try {
      let served = 0;
      for (let i = 0; i < 24; ++i) {
        const r = await post(host, '/api/press', { panel: '1', control: i % 2 ? 'StAUMD' : 'MixerInput' }, bearer()).catch(() => ({ status: 0 }));
        if (r.status === 200) ++served;
      }
      assert.equal(served, 24);
    } finally {
      stop = true;
      for (const c of crowd) c.socket.destroy();
    }
  });
});
