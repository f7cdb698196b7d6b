// Starts panelhost --web for a test or a measurement, on a free loopback port, and stops it.
//
// Environment: PANELHOST (the program), VANTREL_LIBRARY and PANELHOST_LAYOUTS (the panel
// directory); ctest sets them.
import { spawn } from 'node:child_process';
import net from 'node:net';

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see tools/panelhost/web/README.md)`);
  return value;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function spawnHost(port, extra) {
  const child = spawn(required('PANELHOST'), ['--quiet', '--library', required('VANTREL_LIBRARY'),
    '--panel-dir', required('PANELHOST_LAYOUTS'), '--web', `127.0.0.1:${port}`, ...extra],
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
// printed (with ?token=... under --token), base the same without the query.
export async function startHost(extra = []) {
  // Another program may take the port between the probe and the bind: try a few.
  for (let attempt = 0; ; ++attempt) {
    const port = await freePort();
    const host = spawnHost(port, extra);
    try {
      const url = await host.ready;
      const parsed = new URL(url);
      const token = parsed.searchParams.get('token') || '';
      return {
        ...host, url, port, token, base: `${parsed.origin}/`,
        async stop() {
          if (host.child.exitCode === null) host.child.kill('SIGTERM');
          return host.exited;
        },
      };
    } catch (e) {
      if (attempt >= 3 || !/cannot listen/.test(e.message)) throw e;
    }
  }
}
