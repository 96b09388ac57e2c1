#!/usr/bin/python3
"""A scripted WebSocket server for the feed client's tests.

Reports what it sees as JSON lines on stdout, each stamped "t" with the
monotonic clock; takes commands as JSON lines on stdin, each applied to the
latest connection and acknowledged with a "done" event (with "error" when the
connection closed under it). Exits when stdin closes. Commands: send_text
(data, optional pad: trailing spaces), send_binary (hex), send_raw (hex),
ping (data; reports "pong"), close (code, reason), drop.

  --port N          listen on 127.0.0.1:N (0: any free port)
  --tls CERT KEY    serve wss with this certificate chain and key
  --mute            accept TCP connections and never answer
  --on-connect JSON a list of commands run on every new connection, right
                    after its handshake (a hostile peer without a driver)
"""
import argparse
import asyncio
import json
import ssl
import sys
import time

import websockets


def emit(**event):
    event["t"] = time.monotonic()
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Peer:
    def __init__(self, on_connect=()):
        self.latest = None
        self.on_connect = list(on_connect)

    async def handler(self, ws):
        self.latest = ws
        emit(event="handshake", path=ws.path,
             headers=[[k, v] for k, v in ws.request_headers.raw_items()])
        for cmd in self.on_connect:
            await self.run(cmd, ws)
        try:
            async for message in ws:
                text = message if isinstance(message, str) else message.hex()
                emit(event="received", data=text)
        except websockets.ConnectionClosed:
            pass
        emit(event="closed", code=ws.close_code, reason=ws.close_reason)

    async def run(self, cmd, ws=None):
        ws = ws or self.latest
        op = cmd["op"]
        try:
            if op == "send_text":
                await ws.send(cmd["data"] + " " * cmd.get("pad", 0))
            elif op == "send_binary":
                await ws.send(bytes.fromhex(cmd["hex"]))
            elif op == "ping":
                waiter = await ws.ping(cmd["data"].encode())
                await asyncio.wait_for(waiter, 30)
                emit(event="pong", data=cmd["data"])
            elif op == "close":
                await ws.close(code=cmd.get("code", 1000), reason=cmd.get("reason", ""))
            elif op == "send_raw":  # bytes straight onto the connection, framing included
                ws.transport.write(bytes.fromhex(cmd["hex"]))
            elif op == "drop":
                ws.transport.abort()
            emit(event="done", op=op)
        except (websockets.ConnectionClosed, ConnectionError) as e:
            emit(event="done", op=op, error=str(e))


async def commands(peer):
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            return
        if line.strip():
            await peer.run(json.loads(line))


async def mute_client(reader, writer):
    emit(event="accepted")
    await reader.read()  # hold the connection until the client gives up
    emit(event="gone")
    writer.close()


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.sni_callback = lambda sock, name, _ctx: emit(event="tls_hello", sni=name)
    return ctx


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--mute", action="store_true")
    parser.add_argument("--on-connect", type=json.loads, default=[])
    args = parser.parse_args()

    peer = Peer(args.on_connect)
    if args.mute:
        server = await asyncio.start_server(mute_client, "127.0.0.1", args.port)
    else:
        server = await websockets.serve(
            peer.handler, "127.0.0.1", args.port,
            ssl=tls_context(*args.tls) if args.tls else None,
            compression=None, ping_interval=None, max_size=None)
    emit(event="listening", port=server.sockets[0].getsockname()[1])
    await commands(peer)
    server.close()


asyncio.run(main())
