#!/usr/bin/python3
"""The Ansible collection run as a site's engineer runs it: ansible-playbook with the local
connection against tessan3-sim's demo plant on loopback addresses of the test's own, the outcome
read from the json callback.

Usage: ansible_driver.py CHECK TESSAN3_CLI TESSAN3_SIM SOURCE_DIR
  doc       ansible-doc shows every module
  unit      the modules' unit tests (ansible/tests/unit)
  version   galaxy.yml's version is the project's
  playbook  tests/ansible/playbook.yml against one simulated plant (127.0.93.1)
  example   ansible/examples/ twice against two simulated sites (127.0.94.1, 127.0.95.1): the
            second run changes nothing
Exit status 0 passed, 1 failed, 77 skipped (ansible-core is not installed).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
MODULES = ["tessan3_facts", "tessan3_settings", "tessan3_backup", "tessan3_restore",
           "tessan3_firmware"]
DEMO_PLANT = "sim/plants/plant-demo.json"
DEMO_IMAGES = "sim/plants/demo-images"
# The simulator prints its broadcast endpoint once every endpoint is open; a start that takes
# longer than this has failed.
SIM_START_LIMIT_S = 20
# One playbook run; far more than it needs, so that a hang ends the test rather than CI.
PLAYBOOK_LIMIT_S = 240


class Checks:
    """Each check's line, and the closing count."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        ok = bool(ok)
        print(("ok      " if ok else "FAILED  ") + what)
        self.passed += ok
        self.failed += not ok

    def exit(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed or not self.passed else 0)


class Scratch:
    """The test's own folder: HOME, Ansible's home and temporary folders, and the collection
    where Ansible looks for it (ansible_collections/veltrac/tessan3 linking to ansible/)."""

    def __init__(self, source):
        self.path = tempfile.mkdtemp(prefix="tessan3-ansible-")
        collection = os.path.join(self.path, "collections", "ansible_collections", "veltrac")
        os.makedirs(collection)
        os.symlink(os.path.join(source, "ansible"), os.path.join(collection, "tessan3"))
        for folder in ("home", "ansible", "tmp", "state"):
            os.makedirs(os.path.join(self.path, folder))

    def join(self, *parts):
        return os.path.join(self.path, *parts)

    def environment(self, cli):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ANSIBLE_", "TESSAN3_", "NLI_"))}
        env.update(
            HOME=self.join("home"),
            XDG_STATE_HOME=self.join("state"),
            ANSIBLE_HOME=self.join("ansible"),
            ANSIBLE_LOCAL_TEMP=self.join("tmp"),
            ANSIBLE_REMOTE_TEMP=self.join("tmp"),
            ANSIBLE_COLLECTIONS_PATH=self.join("collections"),
            ANSIBLE_CALLBACK_RESULT_FORMAT="json",
            ANSIBLE_PYTHON_INTERPRETER="/usr/bin/python3",
            ANSIBLE_NOCOLOR="1",
            ANSIBLE_RETRY_FILES_ENABLED="0",
            ANSIBLE_DEPRECATION_WARNINGS="0",
            PATH=os.path.dirname(cli) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        )
        return env

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Simulator:
    """tessan3-sim on the demo plant, its broadcast endpoint on `bind` (loopback only)."""

    def __init__(self, sim, source, bind, port=None):
        assert bind.startswith("127."), "the simulator stays on loopback"
        argv = [sim, "--plant", os.path.join(source, DEMO_PLANT), "--bind", bind]
        if port:
            argv += ["--port", str(port)]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.broadcast = None
        seen = []
        deadline = time.monotonic() + SIM_START_LIMIT_S
        while self.broadcast is None and time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            seen.append(line)
            found = re.match(r"export NLI_BROADCAST_ADDRESS=(\S+)", line)
            if found:
                self.broadcast = found.group(1)
        if self.broadcast is None:
            self.stop()
            raise RuntimeError("the simulator did not start:\n" + "".join(seen))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def have_ansible():
    return shutil.which("ansible-playbook") is not None


def run_playbook(scratch, cli, argv):
    """ansible-playbook -v's output (each result as JSON) and its exit status."""
    done = subprocess.run(["ansible-playbook", "-v"] + argv, cwd=scratch.path,
                          env=scratch.environment(cli), capture_output=True, text=True,
                          timeout=PLAYBOOK_LIMIT_S)
    if done.stderr.strip():
        print(done.stderr)
    return done.stdout, done.returncode


TASK = re.compile(r"^TASK \[(.*)\] \**$", re.M)
RESULT = re.compile(r"^(ok|changed|fatal|failed): \[([^\]]+)\](?:: FAILED!)?"
                    r"(?: => \(item=[^\n]*?\))? => ", re.M)
RECAP = re.compile(r"^(\S+) +: ok=(\d+) +changed=(\d+) +unreachable=(\d+) +failed=(\d+)", re.M)


def task_results(output, host):
    """Each task's last result for a host by task name, with the text shown for the task (its
    diff) as "_shown" and how it ended (ok, changed, fatal) as "_status"."""
    results = {}
    starts = list(TASK.finditer(output))
    for k, start in enumerate(starts):
        end = starts[k + 1].start() if k + 1 < len(starts) else len(output)
        shown = output[start.end():end]
        for found in RESULT.finditer(shown):
            if found.group(2) == host:
                result, _ = json.JSONDecoder().raw_decode(shown, found.end())
                results[start.group(1)] = dict(result, _shown=shown, _status=found.group(1))
    return results


def recap(output):
    """The play recap: per host, its counts."""
    return {m.group(1): dict(ok=int(m.group(2)), changed=int(m.group(3)),
                             unreachable=int(m.group(4)), failures=int(m.group(5)))
            for m in RECAP.finditer(output)}


def cli_json(cli, scratch, broadcast, *words):
    """What tessan3-cli says of the plant, read outside Ansible."""
    done = subprocess.run([cli, "--no-settings", "--broadcast", broadcast] + list(words),
                          env=scratch.environment(cli), capture_output=True, text=True)
    return json.loads(done.stdout)


def check_doc(cli, sim, source):
    failures = Checks()
    scratch = Scratch(source)
    try:
        for name in MODULES:
            done = subprocess.run(["ansible-doc", "-t", "module", "veltrac.tessan3." + name],
                                  cwd=scratch.path, env=scratch.environment(cli),
                                  capture_output=True, text=True)
            shown = done.stdout
            failures.check(done.returncode == 0 and "> VELTRAC.TESSAN3." + name.upper() in shown
                           and "EXAMPLES:" in shown and "RETURN VALUES:" in shown
                           and "- broadcast" in shown,
                           "ansible-doc shows %s with its examples, return values and the shared "
                           "options %s" % (name, done.stderr.strip()))
    finally:
        scratch.remove()
    failures.exit()


def ansible_python():
    """The Python that runs Ansible (ansible-playbook's own interpreter), which has its
    libraries."""
    with open(shutil.which("ansible-playbook")) as f:
        first = f.readline()
    return first[2:].split()[0] if first.startswith("#!") else sys.executable


def check_unit(cli, sim, source):
    done = subprocess.run([ansible_python(), "-m", "unittest", "discover", "-v", "-s",
                           os.path.join(source, "ansible", "tests", "unit")])
    sys.exit(done.returncode)


def check_version(cli, sim, source):
    failures = Checks()
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        project = re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)
    with open(os.path.join(source, "ansible", "galaxy.yml")) as f:
        galaxy = re.search(r"^version: *(\S+)$", f.read(), re.M).group(1)
    failures.check(galaxy == project,
                   "galaxy.yml's version %s is the project's %s" % (galaxy, project))
    failures.exit()


def check_playbook(cli, sim, source):
    failures = Checks()
    scratch = Scratch(source)
    plant = Simulator(sim, source, "127.0.93.1")
    try:
        output, status = run_playbook(scratch, cli, [
            "-i", "localhost,", "-c", "local",
            os.path.join(source, "tests", "ansible", "playbook.yml"),
            "-e", json.dumps({"broadcast": plant.broadcast, "scratch": scratch.path,
                              "images": os.path.join(source, DEMO_IMAGES), "cli": cli})])
        failures.check(status == 0, "the playbook ran (exit status %d)" % status)
        results = task_results(output, "localhost")
        for name, ok, what in PLAYBOOK_CHECKS:
            result = results.get(name)
            good = result is not None and bool(ok(result))
            failures.check(good, "%s: %s" % (name, what) +
                           ("" if good else "\n" + str(result)[:3000]))
        # What the module holds at the end, read by the program itself.
        now = cli_json(cli, scratch, plant.broadcast, "get", LINE_LCM, "--format", "json")
        good = now.get("name") == "Line 3" and now.get("ip") == "10.1.3.20"
        failures.check(good, "the restore left the module as it was backed up: %s" % now)
    finally:
        plant.stop()
        scratch.remove()
    failures.exit()


LINE_LCM = "00:E0:62:20:00:02"  # a second-generation communication module
PRESS_LCM = "00:E0:62:20:00:01"  # runs firmware 4.1.7; the demo store holds 4.2.0
PLANT_SIZE = 12


def names(result):
    return [m["name"] for m in result["ansible_facts"]["tessan3_modules"]]


def got(result):
    """A registered `tessan3-cli get --format json`."""
    return json.loads(result["stdout"])


# Each task of playbook.yml and what its result must show.
PLAYBOOK_CHECKS = [
    ("facts", lambda r: len(r["ansible_facts"]["tessan3_modules"]) == PLANT_SIZE
     and "Line 2 LCM" in names(r) and not r["changed"]
     and {"ethernetAddress", "moduleType", "ipAddress", "firmwareVersion", "newerFirmware",
          "conflict"} <= set(r["ansible_facts"]["tessan3_modules"][0]),
     "every module of the plant, with scan's keys"),
    ("settings in check mode", lambda r: r["changed"]
     and {"key": "name", "before": "Line 2 LCM", "after": "Line 3"} in r["changes"]
     and "-name: Line 2 LCM" in r["_shown"] and "+name: Line 3" in r["_shown"]
     and "+ip: 10.1.3.20" in r["_shown"],
     "would change, and the diff shows before and after"),
    ("get after check mode", lambda r: got(r)["name"] == "Line 2 LCM",
     "check mode wrote nothing"),
    ("settings", lambda r: r["_status"] == "changed" and len(r["changes"]) == 2,
     "changes the module"),
    ("get after settings", lambda r: got(r)["name"] == "Line 3" and got(r)["ip"] == "10.1.3.20",
     "the module holds the settings"),
    ("settings again", lambda r: r["_status"] == "ok" and r["changes"] == [], "changes nothing"),
    ("settings with a bad value", lambda r: r["_status"] == "fatal"
     and r["msg"] == 'ip: "10.1.3.300" is not an address (a.b.c.d)',
     "fails with the program's message"),
    ("backup", lambda r: r["changed"] and len(r["files"]) == PLANT_SIZE
     and len(r["written"]) == PLANT_SIZE, "one file per module"),
    ("backup again", lambda r: not r["changed"] and r["written"] == []
     and len(r["files"]) == PLANT_SIZE, "the same state is not written again"),
    ("rename", lambda r: r["changed"], "the module now differs from its backup"),
    ("backup in check mode", lambda r: r["changed"]
     and [os.path.basename(p) for p in r["written"]] == ["00E062200002.json"],
     "would write the one module that changed"),
    ("backup file after check mode", lambda r: '"name": "Line 3"' in r["stdout"],
     "check mode left the file as it was"),
    ("restore in check mode", lambda r: r["changed"]
     and r["changes"] == [{"key": "name", "before": "Line 4", "after": "Line 3"}]
     and "-name: Line 4" in r["_shown"] and "+name: Line 3" in r["_shown"],
     "would write the name back, and the diff shows it"),
    ("get after restore check mode", lambda r: got(r)["name"] == "Line 4",
     "check mode wrote nothing"),
    ("restore", lambda r: r["changed"] and "written: name" in r["records"], "writes the name"),
    ("restore again", lambda r: not r["changed"] and r["records"] == [], "writes nothing"),
    ("firmware in check mode", lambda r: r["changed"] and r["updates"] == []
     and [m["module"] for m in r["outdated"]] == [PRESS_LCM],
     "the one outdated module would be updated"),
    ("facts after firmware check mode",
     lambda r: [m["newerFirmware"] for m in r["ansible_facts"]["tessan3_modules"]
                if m["ethernetAddress"] == PRESS_LCM] == [True],
     "check mode wrote no image"),
    ("firmware", lambda r: r["changed"] and r["updates"][0]["module"] == PRESS_LCM
     and r["updates"][0]["before"] == "4.1.7" and r["updates"][0]["after"] == "4.2.0"
     and r["updates"][0]["updated"], "the module runs the store's image"),
    ("firmware again", lambda r: not r["changed"] and r["outdated"] == [] and r["updates"] == [],
     "nothing is outdated"),
    ("firmware for a module not found", lambda r: r["_status"] == "fatal"
     and "00:E0:62:99:99:99" in r["msg"], "fails and names it"),
]


# What ansible/examples/host_vars name the line LCM of each site.
EXAMPLE_LINE_LCM_NAMES = {"north": "North line LCM", "south": "South packing LCM"}


def check_example(cli, sim, source):
    failures = Checks()
    scratch = Scratch(source)
    sites = {"north": Simulator(sim, source, "127.0.94.1", 28784)}
    try:
        sites["south"] = Simulator(sim, source, "127.0.95.1", 28784)
        examples = os.path.join(source, "ansible", "examples")
        argv = ["-i", os.path.join(examples, "inventory.yml"), os.path.join(examples, "site.yml")]
        for run in ("first", "second"):
            output, status = run_playbook(scratch, cli, argv)
            stats = recap(output)
            good = status == 0 and sorted(stats) == ["north", "south"] and all(
                s["failures"] == 0 and s["unreachable"] == 0 for s in stats.values())
            failures.check(good, "%s run: both sites, no failures (exit status %d) %s"
                           % (run, status, json.dumps(stats)))
            changed = {host: s["changed"] for host, s in stats.items()}
            good = all(c > 0 for c in changed.values()) if run == "first" else all(
                c == 0 for c in changed.values())
            failures.check(good, "%s run: changed per site %s" % (run, changed))
            for host in sites:
                report_task = task_results(output, host).get("Report outdated firmware", {})
                good = "1 with outdated firmware: %s (Q2-LCM 4.1.7)" % PRESS_LCM == \
                    report_task.get("msg")
                failures.check(good, "%s run, %s: the outdated module reported (%s)"
                               % (run, host, report_task.get("msg")))
        for host, site in sites.items():
            backups = scratch.join("home", "tessan3-backups", host)
            count = len(os.listdir(backups)) if os.path.isdir(backups) else 0
            failures.check(count == PLANT_SIZE, "%s: %d backups on the site's PC" % (host, count))
            now = cli_json(cli, scratch, site.broadcast, "get", LINE_LCM, "--format", "json")
            wanted = EXAMPLE_LINE_LCM_NAMES[host]
            failures.check(now.get("name") == wanted, "%s: the module is named %s" % (host, now))
    finally:
        for site in sites.values():
            site.stop()
        scratch.remove()
    failures.exit()


CHECKS = {"doc": check_doc, "unit": check_unit, "version": check_version,
          "playbook": check_playbook, "example": check_example}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in CHECKS:
        sys.exit(__doc__)
    check, cli, sim, source = sys.argv[1:]
    if check != "version" and not have_ansible():
        print("ansible-playbook is not installed: skipped")
        sys.exit(SKIPPED)
    CHECKS[check](os.path.abspath(cli), os.path.abspath(sim), os.path.abspath(source))


if __name__ == "__main__":
    main()
