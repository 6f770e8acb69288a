#!/usr/bin/python
# Backups of a site's modules into a folder on its PC: tessan3-cli backup --keep-same.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: tessan3_backup
short_description: Back modules up into a folder on the managed host
description:
  - Saves every settings record of each module into I(dest), one file per module named by its
    Ethernet address (C(00E062112233.json)), as C(tessan3-cli backup) writes it.
  - A module whose backup in I(dest) already holds the same identity, versions and records is
    left as it is (a backup also carries its time, which does not count), so the task is
    C(changed) only when a file was written.
  - In check mode nothing is written and the task reports which files would be.
  - The paths are returned, for C(ansible.builtin.fetch) to bring the files home.
version_added: "3.0.0"
author: Veltrac Engineering
extends_documentation_fragment:
  - veltrac.tessan3.tessan3
options:
  dest:
    description:
      - The folder on the managed host the backups go to; made when missing.
    type: path
    required: true
  modules:
    description:
      - The modules to back up, by Ethernet address, IP address or module ID.
      - Every module found when not given.
    type: list
    elements: str
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: Back up every module of the site
  veltrac.tessan3.tessan3_backup:
    dest: /var/backups/tessan3
  register: backup

- name: Bring the backups home
  ansible.builtin.fetch:
    src: "{{ item }}"
    dest: "backups/{{ inventory_hostname }}/"
    flat: true
  loop: "{{ backup.files }}"
"""

RETURN = r"""
files:
  description: The backup file of every module, written now or before.
  returned: always
  type: list
  elements: str
  sample: [/var/backups/tessan3/00E062200001.json]
written:
  description: The files written by this task (in check mode, those that would be).
  returned: always
  type: list
  elements: str
backups:
  description:
    - One object per module from C(tessan3-cli backup --format json), with C(module), C(path),
      C(changed) (the folder held no backup of this state) and C(written).
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.veltrac.tessan3.plugins.module_utils.tessan3_cli import (
    Tessan3Cli,
    argument_spec,
)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            dest=dict(type="path", required=True),
            modules=dict(type="list", elements="str"),
        ),
        supports_check_mode=True,
    )
    chosen = module.params["modules"] or ["--all"]
    words = ["backup"] + chosen + ["-o", module.params["dest"], "--format", "json"]
    words.append("--dry-run" if module.check_mode else "--keep-same")
    backups = Tessan3Cli(module).run_json(words)
    key = "changed" if module.check_mode else "written"
    written = [b["path"] for b in backups if b[key]]
    module.exit_json(
        changed=bool(written),
        files=[b["path"] for b in backups],
        written=written,
        backups=backups,
    )


if __name__ == "__main__":
    main()
