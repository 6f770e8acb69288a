#!/usr/bin/env python3
"""Writes damaged.pcap from good captures: the first packets of each, then copies of some of
them damaged in the three ways a dissector must survive. Standard library only.
  make-damaged.py OUT GOOD [GOOD...]"""
import struct
import sys

import pcapfile

IP_UDP = 28  # IPv4 header without options, then the UDP header
KEEP = 6     # good packets taken from each capture


def with_payload(record, payload):
    """The record's IPv4/UDP datagram carrying another payload, lengths and checksum redone."""
    src, dst = record[12:16], record[16:20]
    sport, dport = struct.unpack("!HH", record[20:24])
    dotted = lambda b: ".".join(str(x) for x in b)
    return pcapfile.udp_ipv4(dotted(src), sport, dotted(dst), dport, payload)


def damages(payload):
    """(what, damaged payload) for one good module packet."""
    yield "cut in the header", payload[:6]
    yield "cut after the header", payload[: len(payload) - 2] if len(payload) > 11 else payload[:9]
    wrong = bytearray(payload)
    wrong[7:9] = struct.pack("<H", len(payload) - 9 + 40)
    yield "data length too long", bytes(wrong)
    bad = bytearray(payload)
    crc = struct.unpack("<H", bad[5:7])[0]
    bad[5:7] = struct.pack("<H", (crc ^ 0x5A5A) or 1)
    yield "bad CRC", bytes(bad)


def main(out, goods):
    records = []
    for path in goods:
        _, good = pcapfile.read(path)
        records.extend(good[:KEEP])
    damaged = []
    # Requests to the module port: the port, not the heuristic, hands them to the dissector,
    # however damaged they are.
    to_port = [r for r in records if struct.unpack("!H", r[2][22:24])[0] == 28784]
    for seconds, micros, record in to_port[:3]:
        for _, payload in damages(record[IP_UDP:]):
            damaged.append((seconds, micros, with_payload(record, payload)))
    pcapfile.write(out, pcapfile.LINKTYPE_RAW, records + damaged)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
