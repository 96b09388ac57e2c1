#!/usr/bin/python3
"""A scripted WebSocket server for the feed client's tests.

Reports what it sees as JSON lines on stdout, each stamped "t" with the
monotonic clock; takes commands as JSON lines on stdin, each applied to the
latest connection and acknowledged with a "done" event (with "error" when the
connection closed under it). Exits when stdin closes. Commands: send_text
(data, optional pad: trailing spaces), send_binary (hex), send_raw (hex),
ping (data; reports "pong"), close (code, reason), drop, sleep (s: seconds; in an
--on-connect script, to pace it).

  --host ADDR       listen on this address (default 127.0.0.1)
  --port N          listen on ADDR:N (0: any free port)
  --tls CERT KEY    serve wss with this certificate chain and key
  --tls-1.2         with --tls: speak TLS 1.2 at most
  --mute            accept TCP connections and never answer
  --hold            answer the opening handshake by hand, run the --on-connect
                    script (send_text, send_raw, close, sleep: seconds; endless:
                    a text message of fragments of "size" bytes that never ends,
                    sent until the client leaves) and then keep TCP open
                    whatever the client does, until it leaves
  --on-connect JSON a list of commands run on every new connection, right
                    after its handshake (a hostile peer without a driver)
  --answer STATUS HEADERS
                    with --hold: answer the opening handshake with this status
                    ("101 Switching Protocols" by default) and these extra header
                    lines (a JSON object); any status but 101 ends the connection
  --body TEXT       with --answer and a status but 101: send this body (UTF-8)

The "handshake" event carries the request's path and headers, and "api_key":
the percent-decoded text after "api_key=" in the path (null when absent); over
TLS also "resumed": whether the client resumed an earlier TLS session, and "tls": the
version spoken ("TLSv1.3").
"""
import argparse
import asyncio
import base64
import hashlib
import json
import ssl
import sys
import time
import urllib.parse

import websockets


def emit(**event):
    event["t"] = time.monotonic()
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def handshake_event(path, headers, **more):
    _, found, key = path.partition("api_key=")
    emit(event="handshake", path=path, headers=headers,
         api_key=urllib.parse.unquote(key, errors="strict") if found else None, **more)


class Peer:
    def __init__(self, on_connect=()):
        self.latest = None
        self.on_connect = list(on_connect)

    async def handler(self, ws):
        self.latest = ws
        tls = ws.transport.get_extra_info("ssl_object")
        more = {"resumed": tls.session_reused, "tls": tls.version()} if tls is not None else {}
        handshake_event(ws.path, [[k, v] for k, v in ws.request_headers.raw_items()], **more)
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
            elif op == "sleep":
                await asyncio.sleep(cmd["s"])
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


ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def frame(opcode, payload, fin=True):
    """One unmasked server frame."""
    n = len(payload)
    first = (0x80 if fin else 0) | opcode
    if n < 126:
        head = bytes([first, n])
    elif n < 65536:
        head = bytes([first, 126]) + n.to_bytes(2, "big")
    else:
        head = bytes([first, 127]) + n.to_bytes(8, "big")
    return head + payload


async def hold_client(reader, writer, script, status, extra, body=""):
    request = (await reader.readuntil(b"\r\n\r\n")).decode("latin-1").split("\r\n")
    fields = [line.split(":", 1) for line in request[1:] if ":" in line]
    headers = {k.strip().lower(): v.strip() for k, v in fields}
    accept = base64.b64encode(hashlib.sha1(
        (headers["sec-websocket-key"] + ACCEPT_GUID).encode()).digest()).decode()
    upgrade = status.startswith("101")
    lines = (["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Accept: " + accept]
             if upgrade else ["Content-Length: %d" % len(body.encode()), "Connection: close"])
    lines += ["%s: %s" % item for item in extra.items()]
    writer.write(("HTTP/1.1 %s\r\n%s\r\n\r\n" % (status, "\r\n".join(lines))).encode())
    if not upgrade:
        writer.write(body.encode())
    handshake_event(request[0].split(" ")[1], [[k.strip(), v.strip()] for k, v in fields])
    if not upgrade:
        await writer.drain()
        writer.close()
        emit(event="closed", code=None, reason="")
        return
    try:
        for cmd in script:
            op = cmd["op"]
            if op == "sleep":
                await asyncio.sleep(cmd["s"])
            elif op == "send_text":
                writer.write(frame(1, cmd["data"].encode()))
            elif op == "send_raw":
                writer.write(bytes.fromhex(cmd["hex"]))
            elif op == "close":
                writer.write(frame(8, cmd.get("code", 1000).to_bytes(2, "big")))
            elif op == "endless":
                fragment = b" " * cmd["size"]
                writer.write(frame(1, fragment, fin=False))
                while True:
                    await writer.drain()
                    writer.write(frame(0, fragment, fin=False))
            await writer.drain()
            emit(event="sent", op=op)
        while await reader.read(65536):
            pass  # the client's close frame, if any: TCP stays open regardless
    except ConnectionError:
        pass
    emit(event="closed", code=None, reason="")
    writer.close()


def tls_context(cert, key, tls12, client_ca=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    if tls12:
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    if client_ca:  # a client must show a certificate this CA signed
        ctx.verify_mode = ssl.CERT_REQUIRED
        ctx.load_verify_locations(client_ca)
        # No session to resume: a resumed handshake would skip the client's certificate.
        ctx.num_tickets = 0
        ctx.options |= ssl.OP_NO_TICKET
    ctx.sni_callback = lambda sock, name, _ctx: emit(event="tls_hello", sni=name)
    return ctx


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls-1.2", dest="tls12", action="store_true")
    parser.add_argument("--client-ca", metavar="CA")
    parser.add_argument("--mute", action="store_true")
    parser.add_argument("--hold", action="store_true")
    parser.add_argument("--on-connect", type=json.loads, default=[])
    parser.add_argument("--answer", nargs=2, metavar=("STATUS", "HEADERS"),
                        default=["101 Switching Protocols", "{}"])
    parser.add_argument("--body", default="")
    args = parser.parse_args()

    peer = Peer(args.on_connect)
    if args.mute:
        server = await asyncio.start_server(mute_client, args.host, args.port)
    elif args.hold:
        server = await asyncio.start_server(
            lambda r, w: hold_client(r, w, args.on_connect, args.answer[0],
                                     json.loads(args.answer[1]), args.body),
            args.host, args.port)
    else:
        server = await websockets.serve(
            peer.handler, args.host, args.port,
            ssl=tls_context(*args.tls, args.tls12, args.client_ca) if args.tls else None,
            compression=None, ping_interval=None, max_size=None)
    emit(event="listening", port=server.sockets[0].getsockname()[1])
    await commands(peer)
    server.close()


asyncio.run(main())
