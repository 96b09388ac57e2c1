// A scriptable QUIC feed server for tests and benchmarks.
//
//   node quic_peer.mjs --cert CERT.pem --key KEY.pem [--host 127.0.0.1] [--port 0] [--alpn ID]
//                      [--client-ca CA.pem]   (a client must show a certificate CA.pem signed)
//
// Prints events on stdout, one per line:
//   listening <port>        once, when the server is ready
//   conn <n> <ms>           a client connected (n counts from 1), at this monotonic time
//   closing <ms>            the close command starts, at this monotonic time
//   auth <size> <base64>    the size and bytes of the request line, line feed included
//   key <size> <base64>     then the api_key member's value as JSON.parse reads the line
//                           (its UTF-8 size and bytes), or "key invalid" when the line is
//                           not JSON or that member is not a string
//   closed <n>              connection n has ended
//   done <command>          a command from stdin has been carried out
//   error <text>            a command failed
// Reads commands on stdin, one per line, carried out in order on the newest connection:
//   reply <base64>          reply line for later requests (line feed not included; default {"status":"ok"})
//   delay <ms>              hold later replies this long after the request arrives
//   stream <base64>         one server-opened unidirectional stream holding exactly these bytes
//   msg <count> <base64>    count streams, each a 4-byte big-endian length and the body
//   reset <count> <base64>  count streams, each given these bytes and then reset (never finished)
//   stall <base64>          one stream given these bytes and then left open, never finished
//   flood <base64>          framed streams of this body without end, in the background, until
//                           the connection ends; then prints "flooded <streams started>
//                           <streams the client's credit let open>"
//   close                   end the newest connection at once
//   quit                    stop the server and exit
import crypto from 'node:crypto';
import fs from 'node:fs';
import readline from 'node:readline';
import { QUICServer, events } from '@matrixai/quic';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

const say = (line) => process.stdout.write(line + '\n');
const b64 = (text) => Buffer.from(text, 'base64');

let replyLine = Buffer.from('{"status":"ok"}');
let replyDelay = 0;
let connCount = 0;
let current = null;

const tokenKey = crypto.randomBytes(32);
const server = new QUICServer({
  crypto: {
    key: tokenKey.buffer,
    ops: {
      async sign(key, data) {
        return crypto.createHmac('sha256', Buffer.from(key)).update(Buffer.from(data)).digest().buffer;
      },
      async verify(key, data, sig) {
        const mac = crypto.createHmac('sha256', Buffer.from(key)).update(Buffer.from(data)).digest();
        return crypto.timingSafeEqual(mac, Buffer.from(sig));
      },
    },
  },
  config: {
    key: fs.readFileSync(option('key'), 'utf8'),
    cert: fs.readFileSync(option('cert'), 'utf8'),
    applicationProtos: [option('alpn', 'vantorlex-scanner')],
    verifyPeer: option('client-ca') !== undefined,
    ...(option('client-ca') ? { ca: fs.readFileSync(option('client-ca'), 'utf8') } : {}),
    maxIdleTimeout: 60000,
  },
});

function parsedKey(line) {
  let key;
  try {
    key = JSON.parse(line.toString('utf8')).api_key;
  } catch {
    return 'key invalid';
  }
  if (typeof key !== 'string') return 'key invalid';
  const bytes = Buffer.from(key, 'utf8');
  return `key ${bytes.length} ${bytes.toString('base64')}`;
}

// Reads the request line from the client's control stream; replies; then leaves the stream open.
async function serveControl(stream) {
  const reader = stream.readable.getReader();
  let got = Buffer.alloc(0);
  while (!got.includes(0x0a)) {
    const { value, done } = await reader.read();
    if (done) return;
    got = Buffer.concat([got, Buffer.from(value)]);
  }
  const line = got.subarray(0, got.indexOf(0x0a) + 1);
  say(`auth ${line.length} ${line.toString('base64')}`);
  say(parsedKey(line));
  if (replyDelay > 0) await new Promise((r) => setTimeout(r, replyDelay));
  const writer = stream.writable.getWriter();
  await writer.write(Buffer.concat([replyLine, Buffer.from('\n')]));
  writer.releaseLock();
  reader.releaseLock();
}

server.addEventListener(events.EventQUICServerConnection.name, (evt) => {
  const conn = evt.detail;
  const n = ++connCount;
  current = conn;
  say(`conn ${n} ${performance.now().toFixed(1)}`);
  conn.addEventListener(events.EventQUICConnectionStream.name, (sevt) => {
    serveControl(sevt.detail).catch(() => {});
  });
  conn.addEventListener(events.EventQUICConnectionStopped.name, () => {
    if (current === conn) current = null;
    say(`closed ${n}`);
  }, { once: true });
});

let opened = 0;  // streams the flood got to open

// The library can miss the client's STOP_SENDING on a stream that waits for flow-control
// credit, and then leaves the write pending for ever. The transport knows: while the write
// waits, ask it whether the stream still takes data.
async function writeUnlessStopped(conn, stream, writer, bytes) {
  let poll;
  const stopped = new Promise((_, reject) => {
    let seen = false;
    poll = setInterval(() => {
      try {
        conn.conn.streamCapacity(stream.streamId);
        seen = true;
      } catch (e) {
        // Stopped, or already gone after a stop (a stream not yet made reads as gone too).
        if (seen || /StreamStopped\(/.test(String(e?.message))) reject(new Error('stopped by the client'));
      }
    }, 5);
  });
  const written = writer.write(bytes);
  written.catch(() => {});
  try {
    await Promise.race([written, stopped]);
  } finally {
    clearInterval(poll);
  }
}

async function sendStream(conn, bytes, { reset = false, finish = true } = {}) {
  while (conn.conn.peerStreamsLeftUni() === 0) {
    // Credit never comes back to a connection that has gone.
    if (current !== conn) throw new Error('connection gone');
    await new Promise((r) => setTimeout(r, 1));
  }
  const stream = conn.newStream('uni');
  opened++;
  const writer = stream.writable.getWriter();
  if (bytes.length > 0) await writeUnlessStopped(conn, stream, writer, bytes);
  if (!finish) return;
  if (reset) {
    await writer.abort('reset by the test peer');
  } else {
    await writer.close();
  }
}

// Streams in flight until the connection goes; the count goes to stdout at the end.
async function flood(conn, bytes) {
  let sent = 0;
  opened = 0;
  const inflight = new Set();
  try {
    while (current === conn) {
      const p = sendStream(conn, bytes).finally(() => inflight.delete(p));
      inflight.add(p);
      sent++;
      if (inflight.size >= 64) await Promise.race(inflight);
    }
  } catch {
    // The connection ended under a write: that is the point of the exercise.
  }
  // Writes cut off by the close may never settle: give them a moment, not forever.
  await Promise.race([Promise.allSettled(inflight), new Promise((r) => setTimeout(r, 2000))]);
  say(`flooded ${sent} ${opened}`);
}

function framed(body) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length, 0);
  return Buffer.concat([head, body]);
}

async function run(words) {
  const [cmd, a, b] = words;
  if (cmd === 'reply') {
    replyLine = b64(a ?? '');
    return;
  }
  if (cmd === 'delay') {
    replyDelay = Number(a);
    return;
  }
  if (cmd === 'quit') {
    await server.stop({ force: true });
    process.exit(0);
  }
  if (current === null) throw new Error('no connection');
  const conn = current;
  if (cmd === 'stream') {
    await sendStream(conn, b64(a ?? ''));
  } else if (cmd === 'msg') {
    const bytes = framed(b64(b ?? ''));
    const count = Number(a);
    // A window of streams in flight keeps the peer busy without unbounded memory here.
    const inflight = new Set();
    for (let i = 0; i < count; i++) {
      const p = sendStream(conn, bytes).finally(() => inflight.delete(p));
      inflight.add(p);
      if (inflight.size >= 64) await Promise.race(inflight);
    }
    await Promise.all(inflight);
  } else if (cmd === 'reset') {
    for (let i = 0; i < Number(a); i++) await sendStream(conn, b64(b ?? ''), { reset: true });
  } else if (cmd === 'stall') {
    await sendStream(conn, b64(a ?? ''), { finish: false });
  } else if (cmd === 'flood') {
    flood(conn, framed(b64(a ?? '')));
  } else if (cmd === 'close') {
    say(`closing ${performance.now().toFixed(1)}`);
    await conn.stop({ isApp: true, errorCode: 0, force: true });
  } else {
    throw new Error(`unknown command ${cmd}`);
  }
}

await server.start({ host: option('host', '127.0.0.1'), port: Number(option('port', '0')) });
say(`listening ${server.port}`);

const lines = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on('line', (line) => {
  const words = line.trim().split(/\s+/);
  if (words[0] === '') return;
  queue = queue.then(() => run(words))
    .then(() => say(`done ${words[0]}`))
    .catch((e) => say(`error ${words[0]} ${String(e?.message ?? e).replace(/\s+/g, ' ')}`));
});
lines.on('close', () => {
  queue.then(() => server.stop({ force: true })).finally(() => process.exit(0));
});
