#!/usr/bin/env python3
"""Writes fuzzed.pcap: datagrams of random bytes to UDP port 28784, some starting with the magic
bytes and a fitting data length so that they reach the payload decoders. Nothing is sent; the
seed is fixed, so the file is the same on every run."""
import random
import sys

from pcapfile import Capture

SEED = 28784
COUNT = 400
PORT = 28784


def datagram(rng):
    kind = rng.randrange(4)
    n = rng.randrange(0, 64)
    body = bytes(rng.randrange(256) for _ in range(n))
    if kind == 0:
        return body  # anything at all
    header = b"KV" + bytes([rng.choice([0x52, 0x41])]) + bytes(rng.randrange(256) for _ in range(4))
    if kind == 1:
        return header[: rng.randrange(len(header) + 1)]  # a header cut short
    length = len(body) if kind == 2 else rng.randrange(65536)
    # kind 2: the length fits, the payload is random; kind 3: any length.
    return header + length.to_bytes(2, "little") + body


def main(path):
    rng = random.Random(SEED)
    capture = Capture(path)
    for i in range(COUNT):
        src_port = rng.randrange(1024, 65536)
        capture.add("127.0.0.1", src_port, "127.0.0.1", PORT, datagram(rng), i)
    capture.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzzed.pcap")
