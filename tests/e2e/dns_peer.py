#!/usr/bin/python3
"""A DNS server for one name, over UDP, for the end-to-end suites.

  dns_peer.py --name NAME --a ADDR [--port 53] [--drop-aaaa]

Answers A queries for NAME with ADDR and AAAA queries with no address (or, with
--drop-aaaa, not at all, as a resolver behind a broken middlebox does); any other
name gets NXDOMAIN. Prints "listening" once ready and one line per query seen:
"query <type number> <name>". Exits when stdin closes.
"""
import argparse
import socket
import sys
import threading

A, AAAA = 1, 28


def question(packet):
    """The queried name (lower case), its type, and where the question ends."""
    labels, i = [], 12
    while packet[i]:
        labels.append(packet[i + 1:i + 1 + packet[i]].decode("ascii", "replace"))
        i += 1 + packet[i]
    qtype = int.from_bytes(packet[i + 1:i + 3], "big")
    return ".".join(labels).lower(), qtype, i + 5


def answer(packet, end, rcode, address=None):
    flags = 0x8180 | rcode  # a response, recursion desired and available
    head = packet[:2] + flags.to_bytes(2, "big") + (1).to_bytes(2, "big")
    head += (1 if address else 0).to_bytes(2, "big") + bytes(4)
    body = packet[12:end]
    if address:
        body += b"\xc0\x0c" + A.to_bytes(2, "big") + (1).to_bytes(2, "big")
        body += (60).to_bytes(4, "big") + (4).to_bytes(2, "big") + socket.inet_aton(address)
    return head + body


def serve(sock, args):
    while True:
        packet, peer = sock.recvfrom(4096)
        name, qtype, end = question(packet)
        print("query %d %s" % (qtype, name), flush=True)
        if name != args.name.lower():
            sock.sendto(answer(packet, end, 3), peer)
        elif qtype == A:
            sock.sendto(answer(packet, end, 0, args.a), peer)
        elif qtype == AAAA and args.drop_aaaa:
            continue
        else:
            sock.sendto(answer(packet, end, 0), peer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--a", required=True)
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--drop-aaaa", action="store_true")
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", args.port))
    threading.Thread(target=serve, args=(sock, args), daemon=True).start()
    print("listening", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
