# The one place where the collection's modules meet tessan3-cli: the options every module shares,
# the command line they make, the run, and the JSON that comes back. Everything about modules
# and their records is the program's business; this file only carries words between Ansible and
# it.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The parameters every module takes (documented in doc_fragments/tessan3.py).
SHARED_ARGUMENTS = dict(
    cli=dict(type="path"),
    broadcast=dict(type="list", elements="str"),
    search=dict(type="list", elements="str"),
    protocol=dict(type="str", choices=["udp", "ipx", "serial"]),
    com=dict(type="int", choices=list(range(1, 9))),
    images=dict(type="path"),
    journal=dict(type="path"),
    use_settings=dict(type="bool", default=False),
)

MESSAGE_PREFIX = "tessan3-cli: "


def argument_spec(**own):
    """The shared parameters with a module's own."""
    arguments = dict(SHARED_ARGUMENTS)
    arguments.update(own)
    return arguments


def setting_words(settings):
    """KEY=VALUE words for `set` from a dictionary. YAML reads on/off and yes/no as booleans;
    the program takes on and off."""
    words = []
    for key, value in settings.items():
        if isinstance(value, bool):
            value = "on" if value else "off"
        words.append("%s=%s" % (key, value))
    return words


def program_message(stderr, stdout=""):
    """What the program said went wrong: its own lines ("tessan3-cli: ..."), else all it wrote."""
    lines = [line for line in stderr.splitlines() if line.strip()]
    own = [line[len(MESSAGE_PREFIX):] for line in lines if line.startswith(MESSAGE_PREFIX)]
    chosen = own or lines or [line for line in stdout.splitlines() if line.strip()]
    return "; ".join(chosen) if chosen else "tessan3-cli failed without a message"


def same_module(a, b):
    """Whether two Ethernet addresses name one module, whichever separators they are written
    with (00:E0:62:11:22:33, 00-e0-62-11-22-33, 00E062112233)."""

    def plain(text):
        return "".join(c for c in text if c not in ":- ").upper()

    return plain(a) == plain(b)


class Tessan3Cli:
    """tessan3-cli as the modules run it: with the link options the task gave, the window's
    settings left aside unless use_settings is true, and every question answered yes for a
    writing command."""

    def __init__(self, module):
        self.module = module
        params = module.params
        self.program = params.get("cli") or module.get_bin_path("tessan3-cli", required=True)

    def options(self):
        params = self.module.params
        words = []
        for destination in params.get("broadcast") or []:
            words += ["--broadcast", destination]
        for address_range in params.get("search") or []:
            words += ["--search", address_range]
        if params.get("protocol"):
            words += ["--protocol", params["protocol"]]
        if params.get("com") is not None:
            words += ["--com", str(params["com"])]
        if params.get("images"):
            words += ["--images", params["images"]]
        if params.get("journal"):
            words += ["--journal", params["journal"]]
        if not params.get("use_settings"):
            words.append("--no-settings")
        return words

    def command(self, words, writes=False):
        """The command line of one run; a writing run answers the program's question."""
        return [self.program] + self.options() + list(words) + (["--yes"] if writes else [])

    def run_json(self, words, writes=False, accepted=(0,)):
        """Runs the program and returns what it printed as JSON. An exit status outside
        `accepted` (or output that is no JSON) fails the task with the program's message."""
        argv = self.command(words, writes)
        rc, out, err = self.module.run_command(argv, environ_update={"LC_ALL": "C.UTF-8"})
        if rc not in accepted:
            self.module.fail_json(
                msg=program_message(err, out), rc=rc, cmd=argv, stdout=out, stderr=err
            )
        try:
            return json.loads(out)
        except ValueError:
            self.module.fail_json(
                msg="tessan3-cli printed no JSON: %s" % program_message(err, out),
                rc=rc,
                cmd=argv,
                stdout=out,
                stderr=err,
            )

    def write_or_plan(self, words):
        """A writing command: in check mode its dry run, else the write. Its JSON report and
        whether the task changed something: in check mode whether it would (the report's
        "changed"), else whether it wrote ("written")."""
        if self.module.check_mode:
            report = self.run_json(list(words) + ["--dry-run"])
            return report, report["changed"]
        report = self.run_json(words, writes=True)
        return report, report["written"]


def diff_of(changes, header):
    """Ansible's before/after from the program's changes ([{key, before, after}])."""
    before = "".join("%s: %s\n" % (c["key"], c["before"]) for c in changes)
    after = "".join("%s: %s\n" % (c["key"], c["after"]) for c in changes)
    return dict(before_header=header, after_header=header, before=before, after=after)


def changes_result(module, report, changed, **extra):
    """The task's result from a report of changes ({module, changes, ...}), with Ansible's
    before/after when the task runs with --diff."""
    result = dict(changed=changed, module=report["module"], changes=report["changes"], **extra)
    if module._diff:
        result["diff"] = diff_of(report["changes"], report["module"])
    return result
