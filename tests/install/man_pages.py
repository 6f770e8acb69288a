#!/usr/bin/env python3
"""Checks of the manual pages in docs/man, each run as one ctest:

  render PAGE.gz                  man renders it without a warning, no line wider than the
                                  terminal, and lexgrog finds its whatis entry
  help PAGE PROGRAM               the OPTIONS of a program's page and its --help name the same
                                  options; for tessan3-cli also every command, each command's
                                  options and every set key
  header NLI_H PAGE...            every call of nli.h is in the page of its group, with the
                                  header's prototype, and no page declares a call nli.h lacks
  example PAGE CC INCLUDE LIBDIR  the C program in the page's EXAMPLES builds against the
                                  library and runs
  installed BUILD_DIR             each install component puts exactly its pages, compressed,
                                  where man looks

Every failure names the page and what is wrong; the exit status is 1 when anything is.
"""
import os
import re
import subprocess
import sys
import tempfile

WIDTH = 80
# An option as help texts and pages write it: a dash or two and a letter, not inside a word,
# an address range or a date.
OPTION = re.compile(r"(?<![\w.\-/])(--?[A-Za-z][A-Za-z0-9-]*)")

# nli.h's groups and the pages that describe them.
GROUP_PAGES = {
    "Transports and devices": "libnli-transport.3",
    "Packet engine": "libnli-engine.3",
    "Discovery": "libnli-discovery.3",
    "Result codes": "libnli-results.3",
    "Module information and setup data": "libnli-setup.3",
    "Base definition and I/O": "libnli-base-io.3",
    "Memory and shared RAM": "libnli-memory.3",
    "Serial pass-through and PLC requests": "libnli-serial.3",
    "Remote master, controller module and panel adapter": "libnli-remote.3",
}

failures = []


def fail(message):
    failures.append(message)


# --- reading roff -------------------------------------------------------------------------------

ESCAPES = [(r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\&", ""), (r"\e", "\\")]


def plain(line):
    """A roff source line as the reader sees its words: macro name dropped, fonts and escapes
    resolved."""
    if line.startswith("."):
        parts = line.split(None, 1)
        line = parts[1].replace('"', "") if len(parts) > 1 else ""
    line = re.sub(r"\\f[BIRP]|\\f\(..", "", line)
    for escape, text in ESCAPES:
        line = line.replace(escape, text)
    return line


def sections(path):
    """{section name: [source lines]} of a page, in order."""
    out = {}
    name = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                name = plain(line).strip()
                out[name] = []
            elif name is not None:
                out[name].append(line)
    return out


def subsections(lines):
    """[(title, lines)] of the .SS subsections among lines."""
    out = []
    for line in lines:
        if line.startswith(".SS "):
            out.append((plain(line).strip(), []))
        elif out:
            out[-1][1].append(line)
    return out


def tags(lines):
    """The lines that label .TP paragraphs."""
    return [plain(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line.startswith(".TP")]


def options_in(text):
    return set(OPTION.findall(text))


def text_of(lines):
    return "\n".join(plain(line) for line in lines)


# --- render -------------------------------------------------------------------------------------


def check_render(page):
    name = os.path.basename(page)
    env = dict(os.environ, MANWIDTH=str(WIDTH), MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    run = subprocess.run(["man", "--warnings", "-l", "-E", "UTF-8", page], env=env,
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        fail(f"{name}: man --warnings reports (exit {run.returncode}):\n{run.stderr.rstrip()}")
    for number, line in enumerate(run.stdout.splitlines(), 1):
        if len(line) > WIDTH:
            fail(f"{name}: rendered line {number} is {len(line)} columns wide: {line.strip()}")
    if not run.stdout.strip():
        fail(f"{name}: man rendered nothing")
    whatis = subprocess.run(["lexgrog", page], capture_output=True, text=True)
    if whatis.returncode != 0 or "parse failed" in whatis.stdout:
        fail(f"{name}: lexgrog finds no whatis entry: {whatis.stdout.strip()}")


# --- help ---------------------------------------------------------------------------------------


def help_text(program, *words):
    run = subprocess.run([program, *words, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        fail(f"{os.path.basename(program)} {' '.join(words)} --help: exit {run.returncode}")
    return run.stdout + run.stderr


def block(text, heading):
    """The indented lines after a line that is exactly `heading`, up to the next blank line."""
    match = re.search(r"^" + re.escape(heading) + r"\n((?:[ \t].*\n?)*)", text, re.M)
    return match.group(1) if match else ""


def check_help(page, program):
    name = os.path.basename(program)
    page_name = os.path.basename(page)
    where = f"{name}: {page_name}"
    text = help_text(program)
    commands_block = block(text, "Commands:")
    global_options = options_in(text.replace(commands_block, ""))
    if not global_options:
        fail(f"{name}: --help names no option")
    parts = sections(page)
    if "OPTIONS" not in parts:
        fail(f"{where} has no OPTIONS section")
        return
    options_section = text_of(parts["OPTIONS"])
    for option in sorted(global_options - options_in(options_section)):
        fail(f"{where}: option {option} of --help is missing from OPTIONS")
    listed = set().union(*(options_in(tag) for tag in tags(parts["OPTIONS"])))
    for option in sorted(listed - global_options):
        fail(f"{where}: OPTIONS lists {option}, which --help does not know")
    if commands_block:
        check_commands(program, page, parts, commands_block, global_options)


def check_commands(program, page, parts, commands_block, global_options):
    name = os.path.basename(program)
    where = f"{name}: {os.path.basename(page)}"
    commands = re.findall(r"^  ([a-z][a-z-]*)(?: |$)", commands_block, re.M)
    entries = {title.split()[0]: lines for title, lines in subsections(parts.get("COMMANDS", []))}
    for command in commands:
        if command not in entries:
            fail(f"{where}: command {command} has no entry in COMMANDS")
    for command in sorted(set(entries) - set(commands)):
        fail(f"{where}: COMMANDS describes {command}, which --help does not list")
    for command in commands:
        if command not in entries:
            continue
        usage = help_text(program, command)
        entry = text_of(entries[command])
        known = options_in(usage)
        for option in sorted(known - options_in(entry)):
            fail(f"{where}: option {option} of '{command} --help' is missing under {command}")
        for option in sorted(options_in(entry) - known - global_options):
            fail(f"{where}: {command} names {option}, which '{command} --help' does not know")
        if command == "set":
            check_set_keys(where, usage, entries[command])


def check_set_keys(where, usage, lines):
    keys = re.findall(r"^  ([a-z][a-z0-9.-]*)  ", block(usage, "Keys:"), re.M)
    if not keys:
        fail(f"{where}: 'set --help' lists no keys")
    described = {tag.split()[0] for tag in tags(lines) if tag and not tag.startswith("-")}
    for key in keys:
        if key not in described:
            fail(f"{where}: set key {key} has no entry under set")
    for key in sorted(described - set(keys)):
        fail(f"{where}: set describes key {key}, which 'set --help' does not list")


# --- header -------------------------------------------------------------------------------------


def normalise(declaration):
    declaration = re.sub(r"\s+", " ", declaration.replace("NLI_API", "")).strip()
    return re.sub(r"\( ", "(", re.sub(r" \)", ")", declaration))


def header_groups(header):
    """{group heading: [declarations]} of nli.h's exported calls."""
    with open(header, encoding="utf-8") as f:
        parts = re.split(r"/\* -{20,}\n \* (.*?)\n \* -{20,} \*/", f.read())
    groups = {}
    for heading, body in zip(parts[1::2], parts[2::2]):
        calls = [normalise(d) for d in re.findall(r"NLI_API\s+(.*?;)", body, re.S)]
        groups.setdefault(heading, []).extend(calls)
    return groups


def call_name(declaration):
    return re.search(r"(\w+)\(", declaration).group(1)


def synopsis_declarations(page):
    lines = [plain(line) for line in sections(page).get("SYNOPSIS", []) if not line.startswith(".")]
    text = re.sub(r"/\*.*?\*/", "", " ".join(lines))
    return [normalise(d) + ";" for d in text.split(";") if re.search(r"\w+\(.*\)\s*$", d)
            and "typedef" not in d and "#define" not in d]


def check_header(header, pages):
    by_name = {os.path.basename(p): p for p in pages}
    groups = header_groups(header)
    declared = {d for calls in groups.values() for d in calls}
    for heading, calls in groups.items():
        if not calls:
            continue
        page_name = GROUP_PAGES.get(heading)
        if page_name not in by_name:
            fail(f"nli.h: the group \"{heading}\" has no manual page")
            continue
        page = by_name[page_name]
        in_synopsis = set(synopsis_declarations(page))
        parts = sections(page)
        described = text_of(parts.get("DESCRIPTION", []) + parts.get("RETURN VALUE", []))
        names = plain(" ".join(parts.get("NAME", [])))
        for call in calls:
            function = call_name(call)
            if call not in in_synopsis:
                fail(f"{page_name}: SYNOPSIS lacks nli.h's prototype {call}")
            if not re.search(r"\b" + re.escape(function) + r"\b", described):
                fail(f"{page_name}: DESCRIPTION does not describe {function}")
            if not re.search(r"\b" + re.escape(function) + r"\b", names):
                fail(f"{page_name}: NAME does not name {function}")
    for page in pages:
        for declaration in synopsis_declarations(page):
            if declaration not in declared:
                fail(f"{os.path.basename(page)}: SYNOPSIS declares {declaration}, "
                     "which nli.h does not")


# --- installed ----------------------------------------------------------------------------------

# What each install component holds of the manual: the packages are made from these components.
LIBRARY_PAGES = ["libnli.3", "libnli-transport.3", "libnli-engine.3", "libnli-discovery.3",
                 "libnli-results.3", "libnli-setup.3", "libnli-base-io.3", "libnli-memory.3",
                 "libnli-serial.3", "libnli-remote.3"]
COMPONENT_PAGES = {
    "tessan3": ["man1/tessan3.1.gz"],
    "tessan3-cli": ["man1/tessan3-cli.1.gz", "man1/tessan3-pack.1.gz"],
    "tessan3-tools": ["man1/tessan3-mkimage.1.gz", "man1/tessan3-flash.1.gz"],
    "tessan3-sim": ["man1/tessan3-sim.1.gz"],
    "libnli-dev": ["man3/" + page + ".gz" for page in LIBRARY_PAGES],
}


def check_installed(build):
    for component, wanted in COMPONENT_PAGES.items():
        with tempfile.TemporaryDirectory() as prefix:
            run = subprocess.run(["cmake", "--install", build, "--component", component,
                                  "--prefix", prefix], capture_output=True, text=True)
            if run.returncode != 0:
                fail(f"component {component} does not install: {run.stderr.strip()}")
                continue
            found = sorted(os.path.relpath(os.path.join(d, f), prefix)
                           for d, _, files in os.walk(os.path.join(prefix, "share", "man"))
                           for f in files)
            pages = sorted("share/man/" + page for page in wanted)
            if found != pages:
                fail(f"component {component} installs {found}, not {pages}")
            for page in found:
                with open(os.path.join(prefix, page), "rb") as f:
                    head = f.read(10)
                # gzip -n: no file name (flag 0x08) and no time stamp (bytes 4 to 7 zero).
                if head[:2] != b"\x1f\x8b" or head[3] & 0x08 or head[4:8] != b"\0\0\0\0":
                    fail(f"{component}: {page} is not compressed with gzip -n")


# --- example ------------------------------------------------------------------------------------


def check_example(page, cc, include, libdir):
    name = os.path.basename(page)
    lines = sections(page).get("EXAMPLES", [])
    program, current, inside = None, [], False
    for line in lines:
        if line == ".EX":
            inside, current = True, []
        elif line == ".EE":
            inside = False
            if any("int main" in l for l in current):
                program = "\n".join(current)
        elif inside:
            current.append(plain(line))
    if program is None:
        fail(f"{name}: EXAMPLES holds no C program")
        return
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "example.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(program + "\n")
        binary = os.path.join(scratch, "example")
        build = subprocess.run([cc, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                                "-I", include, source, "-L", libdir, "-lnli", "-o", binary],
                               capture_output=True, text=True)
        if build.returncode != 0:
            fail(f"{name}: the example does not build:\n{build.stderr.rstrip()}")
            return
        # Nothing listens there: the program must run through and find nothing.
        env = dict(os.environ, LD_LIBRARY_PATH=libdir, NLI_BROADCAST_ADDRESS="127.0.0.1:9")
        run = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            fail(f"{name}: the example exits {run.returncode}: {run.stderr.strip()}")


def main(argv):
    checks = {"render": check_render, "help": check_help, "example": check_example,
              "installed": check_installed,
              "header": lambda header, *pages: check_header(header, pages)}
    if len(argv) < 2 or argv[1] not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    checks[argv[1]](*argv[2:])
    for message in failures:
        print("FAILED:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
