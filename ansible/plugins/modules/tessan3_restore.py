#!/usr/bin/python
# A backup written back onto its module or a replacement: tessan3-cli restore.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: tessan3_restore
short_description: Make a module hold what a backup holds
description:
  - Writes a backup file on the managed host onto the module it was made of, or onto I(mac) (a
    replacement module gets the old one's identity, its module ID, name and address), as
    C(tessan3-cli restore) does; only the records that differ are written, the address last.
  - The task is C(changed) only when the module differed from the backup. In check mode nothing
    is written and the differences are reported; C(--diff) shows them.
  - A backup of another kind of module is refused before anything is written, and fails the task
    with the program's message.
version_added: "3.0.0"
author: Veltrac Engineering
extends_documentation_fragment:
  - veltrac.tessan3.tessan3
options:
  src:
    description:
      - The backup file on the managed host (as M(veltrac.tessan3.tessan3_backup) writes it).
    type: path
    required: true
  mac:
    description:
      - The module to write it onto (C(tessan3-cli restore --to)); the one the backup was made of
        when not given.
    type: str
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
"""

EXAMPLES = r"""
- name: The replacement module takes over the failed one's settings
  veltrac.tessan3.tessan3_restore:
    src: /var/backups/tessan3/00E062200002.json
    mac: "00:E0:62:20:00:0C"
"""

RETURN = r"""
module:
  description: The module written to.
  returned: always
  type: str
changes:
  description: Each setting that differed, as the module held it and as the backup holds it.
  returned: always
  type: list
  elements: dict
records:
  description: "One line per record written: C(written: name), C(FAILED: ...)."
  returned: always
  type: list
  elements: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.veltrac.tessan3.plugins.module_utils.tessan3_cli import (
    Tessan3Cli,
    argument_spec,
    changes_result,
)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            src=dict(type="path", required=True),
            mac=dict(type="str"),
        ),
        supports_check_mode=True,
    )
    words = ["restore", module.params["src"], "--format", "json"]
    if module.params["mac"]:
        words += ["--to", module.params["mac"]]
    report, changed = Tessan3Cli(module).write_or_plan(words)
    module.exit_json(**changes_result(module, report, changed, records=report["records"]))


if __name__ == "__main__":
    main()
