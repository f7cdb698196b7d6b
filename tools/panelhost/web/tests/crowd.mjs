// A crowd without the access token, in a process of its own so that its work does not slow the
// user's clients: node crowd.mjs PORT CONNECTIONS STREAMS. Each connection comes from a loopback
// address of its own (127.0.2.1 on), sends nothing and is opened again as soon as the server cuts
// it; each stream (from 127.0.7.1 on) is a WebSocket that never shows the token, opened again the
// same way. Prints "cut N" each time another 100 have been cut; runs until killed.
import net from 'node:net';
import WebSocket from 'ws';

const [port, connections, streams] = process.argv.slice(2).map(Number);
let cut = 0;
const again = (open) => {
  if (++cut % 100 === 0) console.log(`cut ${cut}`);
  setTimeout(open, 5);
};

const silentConnection = (address) => {
  const socket = net.connect({ host: '127.0.0.1', port, localAddress: address });
  socket.on('error', () => {});
  socket.on('close', () => again(() => silentConnection(address)));
};
const silentStream = (address) => {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/live`, { localAddress: address });
  ws.on('error', () => {});
  ws.on('close', () => again(() => silentStream(address)));
};

for (let i = 0; i < connections; ++i) silentConnection(`127.0.${2 + Math.floor(i / 250)}.${1 + (i % 250)}`);
for (let i = 0; i < streams; ++i) silentStream(`127.0.7.${1 + (i % 250)}`);
