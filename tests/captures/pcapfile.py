"""Classic pcap files of IPv4/UDP datagrams (link type RAW), as the simulator writes them, for
the capture scripts: writing made-up datagrams and reading records back. Standard library only."""
import struct

MAGIC = 0xA1B2C3D4
LINKTYPE_RAW = 101
LINKTYPE_USER0 = 147


def ip_checksum(header):
    total = sum(struct.unpack("!10H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def udp_ipv4(src, sport, dst, dport, payload):
    """An IPv4 datagram carrying payload over UDP, header checksum filled in."""
    total = 20 + 8 + len(payload)
    addr = lambda a: bytes(int(x) for x in a.split("."))
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, total, 0, 0, 64, 17, 0, addr(src), addr(dst))
    header = header[:10] + struct.pack("!H", ip_checksum(header)) + header[12:]
    return header + struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload


class Capture:
    """Writes records; time stamps are made up from a record number (one millisecond apart)."""

    def __init__(self, path, linktype=LINKTYPE_RAW):
        self.file = open(path, "wb")
        self.file.write(struct.pack("<IHHiIII", MAGIC, 2, 4, 0, 0, 65535, linktype))

    def record(self, data, number):
        seconds, micros = 1700000000 + number // 1000, (number % 1000) * 1000
        self.file.write(struct.pack("<IIII", seconds, micros, len(data), len(data)) + data)

    def add(self, src, sport, dst, dport, payload, number):
        self.record(udp_ipv4(src, sport, dst, dport, payload), number)

    def close(self):
        self.file.close()


def read(path):
    """(linktype, [(seconds, micros, record bytes)]) of a classic little-endian pcap file."""
    with open(path, "rb") as f:
        data = f.read()
    magic, _, _, _, _, _, linktype = struct.unpack("<IHHiIII", data[:24])
    if magic != MAGIC:
        raise ValueError(path + ": not a little-endian microsecond pcap file")
    records, at = [], 24
    while at + 16 <= len(data):
        seconds, micros, included, _ = struct.unpack("<IIII", data[at : at + 16])
        records.append((seconds, micros, data[at + 16 : at + 16 + included]))
        at += 16 + included
    return linktype, records


def write(path, linktype, records):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", MAGIC, 2, 4, 0, 0, 65535, linktype))
        for seconds, micros, data in records:
            f.write(struct.pack("<IIII", seconds, micros, len(data), len(data)) + data)
