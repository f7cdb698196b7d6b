// Starts panelhost --web for a test or a measurement on a loopback port the system picks (port
// 0: no other program can take it between a probe and the bind), and stops it.
//
// Environment: PANELHOST (the program), VANTREL_LIBRARY and PANELHOST_LAYOUTS (the panel
// directory); ctest sets them.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see docs/tools.md, "The web view")`);
  return value;
}

// PANELHOST_WRAPPER, when set, runs the program (wine for panelhost.exe).
// What stops it as Ctrl-C would: Wine makes SIGINT the console's Ctrl-C; elsewhere SIGTERM, as a
// service manager sends it.
export const stopSignal = process.env.PANELHOST_WRAPPER ? 'SIGINT' : 'SIGTERM';

// The access token a run keeps for its address goes to a state folder of the tests' own, never
// the user's (panelhost.exe keeps it in the Wine prefix's profile).
const stateHome = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-state-'));
process.on('exit', () => fs.rmSync(stateHome, { recursive: true, force: true }));

function spawnHost(extra, port) {
  const wrapper = process.env.PANELHOST_WRAPPER;
  const program = required('PANELHOST');
  const args = ['--quiet', '--library', required('VANTREL_LIBRARY'),
    '--panel-dir', required('PANELHOST_LAYOUTS'), '--web', `127.0.0.1:${port}`, ...extra];
  const child = spawn(wrapper || program, wrapper ? [program, ...args] : args,
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, XDG_STATE_HOME: stateHome } });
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

// Resolves with { url, base, port, token, child, exited, output, stop }. url is what panelhost
// printed (with ?token=... under --token), base the same without the query. port: 0 for one the
// system picks, or the port of a panelhost stopped before, to start it again there.
export async function startHost(extra = [], { port = 0 } = {}) {
  const host = spawnHost(extra, port);
  const url = await host.ready;
  const parsed = new URL(url);
  return {
    ...host, url, port: Number(parsed.port), token: parsed.searchParams.get('token') || '',
    base: `${parsed.origin}/`,
    async stop() {
      if (host.child.exitCode === null) host.child.kill(stopSignal);
      return host.exited;
    },
  };
}

// The same as startHost on the port of a panelhost stopped before. Until the new one listens,
// anything on the machine may take the port for a moment (an outgoing connection's own port):
// it is tried again while the port is in use, as a user would start it again.
export async function restartHost(extra, port) {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await startHost(extra, { port });
    } catch (e) {
      if (attempt >= 20 || !/already in use|only one usage of each socket address/i.test(e.message)) throw e;
    }
  }
}
