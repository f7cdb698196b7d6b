// Starts panelhost --web for a test or a measurement on a loopback port the system picks (port
// 0: no other program can take it between a probe and the bind), and stops it.
//
// Environment: PANELHOST (the program), VANTREL_LIBRARY and PANELHOST_LAYOUTS (the panel
// directory); ctest sets them.
import { spawn } from 'node:child_process';

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see docs/tools.md, "The web view")`);
  return value;
}

// PANELHOST_WRAPPER, when set, runs the program (wine for panelhost.exe).
// What stops it as Ctrl-C would: Wine makes SIGINT the console's Ctrl-C; elsewhere SIGTERM, as a
// service manager sends it.
export const stopSignal = process.env.PANELHOST_WRAPPER ? 'SIGINT' : 'SIGTERM';

function spawnHost(extra, port) {
  const wrapper = process.env.PANELHOST_WRAPPER;
  const program = required('PANELHOST');
  const args = ['--quiet', '--library', required('VANTREL_LIBRARY'),
    '--panel-dir', required('PANELHOST_LAYOUTS'), '--web', `127.0.0.1:${port}`, ...extra];
  const child = spawn(wrapper || program, wrapper ? [program, ...args] : args,
    { stdio: ['ignore', 'pipe', 'pipe'] });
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
