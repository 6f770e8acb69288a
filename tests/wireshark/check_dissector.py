#!/usr/bin/env python3
"""Runs tshark with the dissector (tools/wireshark/nli.lua) over the committed captures
(tests/captures/) and checks what it decodes. tshark only reads files here.
  check_dissector.py fields|damaged|fuzzed|listing|tables TSHARK SOURCE-DIR [DUMP-PROGRAM]
Exit 77 (skipped) when tshark is not installed."""
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77
GROUPS = ["discovery", "setup", "base-io", "memory", "serial-plc", "flash", "errors"]

# Requests each capture holds, by function code (the driver's calls in make-captures.sh).
REQUESTS = {
    "discovery": {0x05, 0x01, 0x02, 0x04, 0x0E, 0x17, 0x14, 0x09},
    "setup": {0x05, 0x0A, 0x0B, 0x0C, 0x0D},
    "base-io": {0x05, 0x08, 0x18, 0x0F, 0x07, 0x06, 0x30},
    "memory": {0x05, 0x26, 0x25, 0x24, 0x27, 0x28, 0x29},
    "serial-plc": {0x05, 0x19, 0x1A, 0x23},
    "flash": {0x05, 0xAA, 0xFB, 0xA1, 0xAD, 0xF2, 0xF0, 0xF7, 0xF6, 0xF8, 0xA4, 0xA7, 0xA2,
              0xA0, 0xA6, 0xA8},
    "errors": {0x05, 0x0B, 0x0D, 0x7E, 0x0E, 0x0F},
}

# (capture, display filter, fields, expected rows as a set of tab-joined lines)
FIELDS = [
    ("discovery", 'nli.answer_kind == "Discovery answer" && nli.function == 0x05', ["nli.mac"],
     {"00:e0:62:10:00:0%d" % i for i in range(1, 8)}),
    ("discovery", "nli.function == 0x09 && nli.answer == 0", ["nli.item", "nli.data_length"],
     {"22\t11"}),
    ("setup", "nli.function == 0x0c && nli.answer == 0", ["nli.addressed", "nli.mac", "nli.item",
     "nli.text"], {"1\t00:e0:62:10:00:01\t38\tCapture test"}),
    ("setup", "nli.function == 0x0c && nli.answer == 1", ["nli.answer_kind", "nli.status",
     "nli.status.name", "nli.response_to"], None),
    ("setup", "nli.function == 0x0b && nli.answer == 1", ["nli.item", "nli.status", "nli.text"],
     {"22\t0x0000\tLine 1 LCM"}),
    ("memory", "nli.function == 0x24 && nli.answer == 0", ["nli.memory_type", "nli.data_length",
     "nli.address", "nli.data"], {"1\t4\t0x00000100\tdeadbeef"}),
    ("memory", "nli.function == 0x28 && nli.answer == 0", ["nli.base", "nli.slot"], None),
    ("serial-plc", "nli.function == 0x19 && nli.answer == 1", ["nli.plc.answer", "nli.status"],
     {"0x20\t", "0x22\t0x0000"}),
    ("serial-plc", "nli.function == 0x23 && nli.answer == 0", ["nli.serial"], None),
    ("flash", "nli.function == 0xf7 && nli.answer == 0", ["nli.flash.first", "nli.flash.last"],
     {"0x00f00000\t0x00f00fff"}),
    ("flash", "nli.function == 0xa6 && nli.answer == 0", ["nli.flash.segment", "nli.flash.offset",
     "nli.flash.words", "nli.data"], {"0xe000\t0x0000\t4\t0102030405060708"}),
    ("flash", "nli.function == 0xf6 && nli.answer == 0", ["nli.flash.address", "nli.flash.length"],
     {"0x00f00000\t8"}),
    ("flash", "nli.function == 0xf7 && nli.answer == 1", ["nli.answer_kind", "nli.status",
     "nli.status.name", "nli.status.text"],
     {"Acknowledgement\t0x0000\tNLIE_SUCCESS\tNo Error in lower 12 bits",
      "Completion\t0x0075\tNLIE_INVALID_LOCATION\tNLIE_INVALID_LOCATION"}),
    ("errors", "nli.status != 0", ["nli.function", "nli.status", "nli.status.name",
     "nli.status.text"],
     {"0x0b\t0x006e\tNLIE_NOT_FOUND\tNLIE_NOT_FOUND", "0x0d\t0x006e\tNLIE_NOT_FOUND\tNLIE_NOT_FOUND",
      "0x7e\t0x0071\tNLIE_INVALID_REQUEST_INT\tNLIE_INVALID_REQUEST_INT"}),
    ("errors", "frame.number == 10", ["nli.response_to", "nli.seq", "nli.crc.status"],
     {"9\t2\t1"}),
]


class Tshark:
    def __init__(self, program, top):
        self.program, self.top = program, top
        self.home = tempfile.mkdtemp()
        self.failures = 0

    def run(self, capture, *args, scripts=(), env=None):
        cmd = [self.program, "-X", "lua_script:" + os.path.join(self.top, "tools/wireshark/nli.lua")]
        for s in scripts:
            cmd += ["-X", "lua_script:" + s]
        cmd += ["-o", "gui.max_tree_depth:64", "-r", capture] + list(args)
        environment = dict(os.environ, HOME=self.home, **(env or {}))
        r = subprocess.run(cmd, capture_output=True, text=True, env=environment)
        err = "\n".join(l for l in r.stderr.splitlines() if not l.startswith("Running as user"))
        self.expect(r.returncode == 0, "%s: exit %d" % (" ".join(cmd), r.returncode))
        self.expect(err == "", "%s: stderr: %s" % (capture, err[:2000]))
        self.expect("Lua Error" not in r.stdout, "%s: Lua Error in the output" % capture)
        return r.stdout

    def expect(self, ok, message):
        if not ok:
            print("FAILED:", message)
            self.failures += 1

    def capture(self, group):
        return os.path.join(self.top, "tests/captures", group + ".pcap")


def fields(t):
    for group, wanted in REQUESTS.items():
        out = t.run(t.capture(group), "-2", "-Y", "nli && nli.answer == 0", "-T", "fields", "-e",
                    "nli.function")
        got = {int(x, 16) for x in out.split()}
        t.expect(got == wanted, "%s: request functions %s, wanted %s" % (
            group, sorted(hex(x) for x in got), sorted(hex(x) for x in wanted)))
    for group, display, names, wanted in FIELDS:
        args = ["-2", "-Y", display, "-T", "fields"]
        for n in names:
            args += ["-e", n]
        rows = {l for l in t.run(t.capture(group), *args).splitlines() if l.strip()}
        if wanted is None:  # present and complete: every field filled in every row
            t.expect(rows and all(all(c for c in r.split("\t")) for r in rows),
                     "%s [%s]: rows %s" % (group, display, rows))
        else:
            t.expect(rows == wanted, "%s [%s]: got %s, wanted %s" % (group, display, rows, wanted))


def damaged(t):
    out = t.run(t.capture("damaged"), "-2", "-V")
    for expert in ["Bad CRC", "Length does not fit", "Packet too short"]:
        t.expect(expert in out, "damaged: no expert info \"%s\"" % expert)
    listing = t.run(t.capture("damaged"), "-2")
    t.expect("[length does not fit]" in listing, "damaged: no packet listed with a bad length")


def fuzzed(t):
    t.run(t.capture("fuzzed"), "-2", "-V")
    listed = t.run(t.capture("fuzzed"), "-2", "-Y", "nli").splitlines()
    sys.path.insert(0, os.path.join(t.top, "tests/captures"))
    import pcapfile
    # UDP hands an empty datagram to no protocol above it.
    _, records = pcapfile.read(t.capture("fuzzed"))
    wanted = sum(1 for _, _, r in records if len(r) > 28)
    t.expect(len(listed) == wanted, "fuzzed: %d of %d datagrams reached nli" % (len(listed), wanted))


def listing(t):
    for group in GROUPS:
        lines = t.run(t.capture(group), "-2", "-Y", "nli").splitlines()
        everything = t.run(t.capture(group), "-2").splitlines()
        t.expect(len(lines) == len(everything) > 0, "%s: %d of %d packets are nli" % (
            group, len(lines), len(everything)))
        for line in lines:
            named = re.search(r"(Request|Answer): (Flash: )?[A-Z]", line)
            status_named = "status 0x" not in line or re.search(r"status 0x[0-9A-F]{4} \S", line)
            unknown_ok = group == "errors" and "Function 0x7E" in line
            t.expect((named or unknown_ok) and status_named, "%s: %s" % (group, line))


def tables(t, dump_program):
    library = {}
    for line in subprocess.run([dump_program], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        code, text = line.split("\t", 1)
        library[int(code)] = text
    header = open(os.path.join(t.top, "lib/include/nli.h")).read()
    names = {}
    for name, value in re.findall(r"#define (NLIE_\w+) (0x[0-9A-Fa-f]+|\d+)\b", header):
        names.setdefault(int(value, 0), name)
    items = {int(v, 0): n for n, v in re.findall(r"#define (DT_\w+) (0x[0-9A-Fa-f]+|\d+)", header)}
    dump = os.path.join(t.home, "tables.txt")
    t.run(t.capture("discovery"), "-c", "1", env={"NLI_TABLE_DUMP": dump})
    lua_results, lua_items = {}, {}
    for line in open(dump).read().splitlines():
        kind, code, name, text = line.split("\t")
        if kind == "result":
            lua_results[int(code)] = (name, text)
        else:
            lua_items[int(code)] = name
    t.expect(set(lua_results) == set(library), "result codes: only in the dissector %s, only in "
             "the library %s" % (sorted(set(lua_results) - set(library)),
                                 sorted(set(library) - set(lua_results))))
    for code, text in library.items():
        if code in lua_results:
            t.expect(lua_results[code] == (names.get(code, ""), text),
                     "result %d: dissector %s, library %s" % (code, lua_results[code],
                                                                (names.get(code, ""), text)))
    t.expect(lua_items == items, "items: dissector %s, nli.h %s" % (lua_items, items))


def main():
    kind, program, top = sys.argv[1], sys.argv[2], sys.argv[3]
    if program == "none" or not os.access(program, os.X_OK):
        print("tshark is not installed")
        return SKIP
    t = Tshark(program, top)
    if kind == "tables":
        tables(t, sys.argv[4])
    else:
        {"fields": fields, "damaged": damaged, "fuzzed": fuzzed, "listing": listing}[kind](t)
    print("%s: %d failures" % (kind, t.failures))
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
