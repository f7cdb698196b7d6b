// Small helpers the page's modules share: elements, the access token, and requests that belong
// to one session of panelhost.

export const $ = (id) => document.getElementById(id);

export function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

export function byNumber(a, b) {
  const x = Number(a), y = Number(b);
  if (!Number.isNaN(x) && !Number.isNaN(y)) return x - y;
  return a < b ? -1 : a > b ? 1 : 0;
}

export function ago(ms) {
  const s = Math.max(0, Math.round(ms / 1000));
  return s < 60 ? `${s} s` : `${Math.round(s / 60)} min`;
}

// ---- the access token ------------------------------------------------------------------------
// Where panelhost asks for a token it arrives in the address once (after '#', which no browser
// sends anywhere). It moves at once to this tab's sessionStorage, which only this page's origin
// (this host and port) reads, and leaves the address; requests carry it in a header, the live
// stream with its upgrade. No cookie: browsers send cookies to every port of a host.
const TOKEN_KEY = 'panelhost-token';

// True when the token was in the address: it is out of it at once, and the page loads again at
// the clean address, so that the tab's history entry keeps nothing of it either (replacing the
// address alone leaves the one the tab was opened with in the entry).
export function takeTokenFromAddress() {
  const fromHash = location.hash.match(/^#token=([0-9A-Za-z]+)$/);
  const query = new URLSearchParams(location.search);
  const found = fromHash ? fromHash[1] : query.get('token');
  if (!found) return false;
  sessionStorage.setItem(TOKEN_KEY, found);
  query.delete('token');
  const rest = query.toString();
  const clean = `${location.pathname}${rest ? `?${rest}` : ''}`;
  history.replaceState(null, '', clean);
  location.replace(clean);
  return true;
}

export const accessToken = () => sessionStorage.getItem(TOKEN_KEY) || '';

function headers(extra = {}) {
  const t = accessToken();
  return t ? { ...extra, Authorization: `Bearer ${t}` } : extra;
}

// ---- requests of one session -------------------------------------------------------------------
// An answer that comes from a session the page no longer shows (panelhost restarted meanwhile) is
// dropped: its callers get { stale: true } and show nothing of it.
let session = '';
export const currentSession = () => session;
export function setSession(id) { session = id; }

// A JSON request; the answer's body, or { ok: false, error } when there is none.
export async function post(url, body) {
  const sent = session;
  let r;
  try {
    const res = await fetch(url, {
      method: 'POST',
      headers: headers({ 'Content-Type': 'application/json' }),
      body: JSON.stringify(body),
    });
    try {
      r = await res.json();
    } catch {
      r = { ok: false, error: `HTTP ${res.status}` };
    }
  } catch {
    r = { ok: false, error: 'the panel host does not answer' };
  }
  if (sent !== session || (r.session && r.session !== session)) return { ok: false, stale: true };
  return r;
}

// A press goes on the live stream while it is open (a shorter way than a request), else as a
// request; the answer is the same either way.
let streamSend = null; // body -> Promise of the answer, while the stream is open
export function setStreamSend(send) { streamSend = send; }

export async function press(body) {
  if (!streamSend) return post('/api/press', body);
  const sent = session;
  const r = await streamSend(body);
  if (sent !== session || (r.session && r.session !== session)) return { ok: false, stale: true };
  return r;
}

// A GET of JSON: the body, or null when there is none or it belongs to another session.
export async function getJson(url) {
  const sent = session;
  try {
    const res = await fetch(url, { headers: headers() });
    const body = await res.json();
    return sent === session ? body : null;
  } catch {
    return null;
  }
}

// A GET of a file, saved as name: a plain link cannot carry the token's header.
export async function download(url, name) {
  const res = await fetch(url, { headers: headers() });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const blob = await res.blob();
  const a = el('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// ---- time ------------------------------------------------------------------------------------
const two = (n) => String(n).padStart(2, '0');

// A time of day with milliseconds.
export function clockTime(unixMs) {
  const d = new Date(unixMs);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`;
}

// The date and the time of day, as the history and its export show them.
export function dateTime(unixMs) {
  const d = new Date(unixMs);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${clockTime(unixMs)}`;
}

// The emulator's clock beside it, in seconds.
export const clockSeconds = (ms) => (ms / 1000).toFixed(3);
