"""The modules' argument handling: which command lines a task's parameters make, which
parameters are refused, and how the program's answer becomes the task's result. The program is
replaced by a recorder that answers what tessan3-cli would; the modules against the real program
are tested by the playbook tests (tests/ansible)."""
import contextlib
import io
import json
import os
import stat
import tempfile
import unittest
from unittest import mock

import collection  # noqa: F401 (makes ansible_collections.veltrac.tessan3 importable)

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes

from ansible_collections.veltrac.tessan3.plugins.module_utils import tessan3_cli
from ansible_collections.veltrac.tessan3.plugins.modules import (
    tessan3_backup,
    tessan3_facts,
    tessan3_firmware,
    tessan3_restore,
    tessan3_settings,
)

CLI = "/opt/tessan3/bin/tessan3-cli"
MAC = "00:E0:62:20:00:02"


class Recorder:
    """Stands for tessan3-cli: records each command line and answers in turn."""

    def __init__(self, *answers):
        self.answers = list(answers)
        self.commands = []

    def __call__(self, argv, **kwargs):
        self.commands.append(argv)
        rc, out, err = self.answers.pop(0)
        return rc, json.dumps(out) if not isinstance(out, str) else out, err


def run(module, params, *answers, check_mode=False, diff=False):
    """Runs a module's main() with the task's parameters; its result and the command lines."""
    args = dict(params, _ansible_check_mode=check_mode, _ansible_diff=diff)
    recorder = Recorder(*answers)
    out = io.StringIO()
    with mock.patch.object(basic, "_ANSIBLE_ARGS",
                           to_bytes(json.dumps({"ANSIBLE_MODULE_ARGS": args}))), \
            mock.patch.object(basic.AnsibleModule, "run_command",
                              lambda module, argv, **kwargs: recorder(argv, **kwargs)), \
            contextlib.redirect_stdout(out):
        with unittest.TestCase().assertRaises(SystemExit):
            module.main()
    return json.loads(out.getvalue()), recorder.commands


class SharedOptions(unittest.TestCase):
    """Every module builds the link options the same way."""

    CASES = [
        ({}, ["--no-settings"]),
        ({"broadcast": ["192.168.1.255", "10.0.0.255:28784"]},
         ["--broadcast", "192.168.1.255", "--broadcast", "10.0.0.255:28784", "--no-settings"]),
        ({"broadcast": "192.168.1.255"}, ["--broadcast", "192.168.1.255", "--no-settings"]),
        ({"search": ["10.1.3.0/24", "10.2.0.5-40"]},
         ["--search", "10.1.3.0/24", "--search", "10.2.0.5-40", "--no-settings"]),
        ({"protocol": "serial", "com": 3}, ["--protocol", "serial", "--com", "3",
                                           "--no-settings"]),
        ({"images": "/srv/images", "journal": "/var/log/tessan3.jsonl"},
         ["--images", "/srv/images", "--journal", "/var/log/tessan3.jsonl", "--no-settings"]),
        ({"use_settings": True}, []),
    ]

    def test_options_make_the_command_line(self):
        for params, options in self.CASES:
            with self.subTest(params=params):
                _, commands = run(tessan3_facts, dict(params, cli=CLI), (0, [], ""))
                self.assertEqual(commands, [[CLI] + options + ["scan", "--format", "json"]])

    def test_refused_values(self):
        for params, says in [({"protocol": "tcp"}, "protocol"), ({"com": 9}, "com"),
                             ({"use_settings": "perhaps"}, "use_settings")]:
            with self.subTest(params=params):
                result, commands = run(tessan3_facts, dict(params, cli=CLI), (0, [], ""))
                self.assertTrue(result.get("failed"))
                self.assertIn(says, result["msg"])
                self.assertEqual(commands, [])

    def test_the_program_is_found_on_the_path(self):
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "tessan3-cli")
            with open(program, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(program, stat.S_IRWXU)
            with mock.patch.dict(os.environ, {"PATH": folder}):
                _, commands = run(tessan3_facts, {}, (0, [], ""))
                self.assertEqual(commands[0][0], program)
            with mock.patch.dict(os.environ, {"PATH": os.path.join(folder, "none")}):
                result, commands = run(tessan3_facts, {})
                self.assertTrue(result["failed"])
                self.assertIn("tessan3-cli", result["msg"])
                self.assertEqual(commands, [])

    def test_a_failure_carries_the_programs_own_message(self):
        err = "Change the settings of 00:E0:62:20:00:02?\ntessan3-cli: ip: \"1.2.3.300\" is " \
              "not an address (a.b.c.d)\n"
        result, _ = run(tessan3_settings, {"cli": CLI, "mac": MAC, "settings": {"ip": "1.2.3.300"}},
                        (2, "", err))
        self.assertTrue(result["failed"])
        self.assertEqual(result["msg"], 'ip: "1.2.3.300" is not an address (a.b.c.d)')
        self.assertEqual(result["rc"], 2)

    def test_output_that_is_no_json_fails(self):
        result, _ = run(tessan3_facts, {"cli": CLI}, (0, "Module  Type\n", ""))
        self.assertTrue(result["failed"])
        self.assertIn("printed no JSON", result["msg"])


class Settings(unittest.TestCase):
    REPORT = {"module": MAC, "dryRun": False, "changed": True, "written": True,
              "changes": [{"key": "name", "before": "Line 2", "after": "Line 3"}]}

    def test_settings_become_key_value_words(self):
        settings = {"name": "Line 3", "ip": "10.1.3.20", "dhcp": False, "id": 7,
                    "serial.rts": True}
        _, commands = run(tessan3_settings, {"cli": CLI, "mac": MAC, "settings": settings},
                          (0, self.REPORT, ""))
        self.assertEqual(commands, [[CLI, "--no-settings", "set", MAC, "name=Line 3",
                                     "ip=10.1.3.20", "dhcp=off", "id=7", "serial.rts=on",
                                     "--format", "json", "--yes"]])

    def test_check_mode_asks_for_a_dry_run_and_answers_nothing(self):
        dry = dict(self.REPORT, dryRun=True, written=False)
        result, commands = run(tessan3_settings, {"cli": CLI, "mac": MAC,
                                                  "settings": {"name": "Line 3"}},
                               (0, dry, ""), check_mode=True, diff=True)
        self.assertEqual(commands[0][-3:], ["--format", "json", "--dry-run"])
        self.assertNotIn("--yes", commands[0])
        self.assertTrue(result["changed"])
        self.assertEqual(result["diff"]["before"], "name: Line 2\n")
        self.assertEqual(result["diff"]["after"], "name: Line 3\n")

    def test_changed_is_what_the_program_wrote(self):
        for written in (True, False):
            with self.subTest(written=written):
                report = dict(self.REPORT, written=written,
                              changes=self.REPORT["changes"] if written else [])
                result, _ = run(tessan3_settings, {"cli": CLI, "mac": MAC,
                                                   "settings": {"name": "Line 3"}},
                                (0, report, ""))
                self.assertEqual(result["changed"], written)

    def test_required_parameters(self):
        for params, says in [({"settings": {"name": "x"}}, "mac"), ({"mac": MAC}, "settings"),
                             ({"mac": MAC, "settings": {}}, "at least one")]:
            with self.subTest(params=params):
                result, commands = run(tessan3_settings, dict(params, cli=CLI))
                self.assertTrue(result["failed"])
                self.assertIn(says, result["msg"])
                self.assertEqual(commands, [])


class Backup(unittest.TestCase):
    def answer(self, key_true):
        return [{"module": MAC, "path": "/b/00E062200002.json", "changed": key_true,
                 "written": key_true},
                {"module": "00:E0:62:20:00:03", "path": "/b/00E062200003.json",
                 "changed": False, "written": False}]

    def test_command_lines(self):
        cases = [
            ({"dest": "/b"}, False, ["backup", "--all", "-o", "/b", "--format", "json",
                                     "--keep-same"]),
            ({"dest": "/b", "modules": [MAC, "10.1.3.7"]}, False,
             ["backup", MAC, "10.1.3.7", "-o", "/b", "--format", "json", "--keep-same"]),
            ({"dest": "/b"}, True, ["backup", "--all", "-o", "/b", "--format", "json",
                                    "--dry-run"]),
        ]
        for params, check, words in cases:
            with self.subTest(params=params, check=check):
                result, commands = run(tessan3_backup, dict(params, cli=CLI),
                                       (0, self.answer(True), ""), check_mode=check)
                self.assertEqual(commands, [[CLI, "--no-settings"] + words])
                self.assertTrue(result["changed"])
                self.assertEqual(result["written"], ["/b/00E062200002.json"])
                self.assertEqual(len(result["files"]), 2)

    def test_nothing_written_is_no_change(self):
        result, _ = run(tessan3_backup, {"cli": CLI, "dest": "/b"}, (0, self.answer(False), ""))
        self.assertFalse(result["changed"])
        self.assertEqual(result["written"], [])


class Restore(unittest.TestCase):
    def test_command_lines_and_change(self):
        report = {"module": MAC, "dryRun": False, "changed": True, "written": True,
                  "changes": [{"key": "name", "before": "a", "after": "b"}],
                  "records": ["written: name"]}
        cases = [
            ({"src": "/b/x.json"}, False, ["restore", "/b/x.json", "--format", "json", "--yes"]),
            ({"src": "/b/x.json", "mac": MAC}, False,
             ["restore", "/b/x.json", "--format", "json", "--to", MAC, "--yes"]),
            ({"src": "/b/x.json"}, True, ["restore", "/b/x.json", "--format", "json",
                                          "--dry-run"]),
        ]
        for params, check, words in cases:
            with self.subTest(params=params, check=check):
                answer = dict(report, written=not check)
                result, commands = run(tessan3_restore, dict(params, cli=CLI), (0, answer, ""),
                                       check_mode=check)
                self.assertEqual(commands, [[CLI, "--no-settings"] + words])
                self.assertTrue(result["changed"])


class Firmware(unittest.TestCase):
    AUDIT = [{"module": "00:E0:62:20:00:01", "firmwareOutdated": True},
             {"module": MAC, "firmwareOutdated": False}]
    UPDATED = [{"module": "00:E0:62:20:00:01", "before": "4.1.7", "after": "4.2.0",
                "result": "updated", "updated": True}]

    def test_choice_of_modules_is_refused_unless_exactly_one(self):
        for params, says in [({}, "one of"), ({"mac": MAC, "all_outdated": True}, "mutually"),
                             ({"all_outdated": False}, "give mac")]:
            with self.subTest(params=params):
                result, commands = run(tessan3_firmware, dict(params, cli=CLI),
                                       (1, self.AUDIT, ""))
                self.assertTrue(result["failed"])
                self.assertIn(says, result["msg"])

    def test_what_is_run(self):
        audit = [CLI, "--no-settings", "audit", "--format", "json"]
        cases = [
            # parameters, check mode, commands after the audit, changed
            ({"all_outdated": True}, False,
             [[CLI, "--no-settings", "update-firmware", "--all-outdated", "--format", "json",
               "--yes"]], True),
            ({"mac": "00e062200001"}, False,
             [[CLI, "--no-settings", "update-firmware", "00e062200001", "--format", "json",
               "--yes"]], True),
            ({"mac": MAC}, False, [], False),  # up to date: nothing written
            ({"all_outdated": True}, True, [], True),  # check mode: reported only
        ]
        for params, check, after, changed in cases:
            with self.subTest(params=params, check=check):
                # audit's exit status 1 says something is outdated: not a failure
                result, commands = run(tessan3_firmware, dict(params, cli=CLI),
                                       (1, self.AUDIT, ""), (0, self.UPDATED, ""),
                                       check_mode=check)
                self.assertFalse(result.get("failed"), result)
                self.assertEqual(commands, [audit] + after)
                self.assertEqual(result["changed"], changed)

    def test_a_module_not_found_fails(self):
        result, _ = run(tessan3_firmware, {"cli": CLI, "mac": "00:E0:62:99:99:99"},
                        (0, self.AUDIT, ""))
        self.assertTrue(result["failed"])
        self.assertIn("00:E0:62:99:99:99", result["msg"])


class Helpers(unittest.TestCase):
    def test_program_message(self):
        cases = [
            ("tessan3-cli: one\nnoise\ntessan3-cli: two\n", "", "one; two"),
            ("plain words\n", "", "plain words"),
            ("", "out only\n", "out only"),
            ("", "", "tessan3-cli failed without a message"),
        ]
        for err, out, message in cases:
            with self.subTest(err=err):
                self.assertEqual(tessan3_cli.program_message(err, out), message)

    def test_same_module(self):
        cases = [("00:E0:62:11:22:33", "00e062112233", True),
                 ("00-E0-62-11-22-33", "00:e0:62:11:22:33", True),
                 ("00:E0:62:11:22:33", "00:E0:62:11:22:34", False)]
        for a, b, same in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(tessan3_cli.same_module(a, b), same)


if __name__ == "__main__":
    unittest.main()
