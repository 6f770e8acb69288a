#!/usr/bin/python
# Firmware brought to the image store's newest: tessan3-cli audit, then update-firmware.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: tessan3_firmware
short_description: Bring modules to the image store's newest firmware
description:
  - Writes the image store's newest firmware into the module I(mac), or into every module whose
    firmware is older (I(all_outdated)), with C(tessan3-cli update-firmware).
  - Which modules are outdated is what C(tessan3-cli audit) says; a module that is up to date is
    not touched, so the task is C(changed) only when an image was written.
  - In check mode nothing is written and the task reports which modules would be updated.
version_added: "3.0.0"
author: Veltrac Engineering
extends_documentation_fragment:
  - veltrac.tessan3.tessan3
options:
  mac:
    description:
      - The module's Ethernet address.
    type: str
  all_outdated:
    description:
      - Every module whose firmware is older than the store's newest image.
      - One of I(mac) and I(all_outdated) is required.
    type: bool
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: Which modules need new firmware (nothing written)
  veltrac.tessan3.tessan3_firmware:
    all_outdated: true
    images: /srv/tessan3/images
  check_mode: true
  register: firmware

- name: Update the press line's module
  veltrac.tessan3.tessan3_firmware:
    mac: "00:E0:62:20:00:01"
    images: /srv/tessan3/images
"""

RETURN = r"""
outdated:
  description:
    - The modules chosen whose firmware is older than the store's, from C(tessan3-cli audit
      --format json) (C(module), C(moduleType), C(firmware), C(firmwareNewest), ...).
  returned: always
  type: list
  elements: dict
updates:
  description:
    - One object per module updated, from C(tessan3-cli update-firmware --format json)
      (C(module), C(before), C(after), C(result), C(updated)); empty in check mode.
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.veltrac.tessan3.plugins.module_utils.tessan3_cli import (
    Tessan3Cli,
    argument_spec,
    same_module,
)

AUDIT_FOUND_SOMETHING = 1  # audit's exit status when anything is outdated or in conflict


def chosen_outdated(module, audit):
    if module.params["all_outdated"]:
        return [m for m in audit if m["firmwareOutdated"]]
    found = [m for m in audit if same_module(m["module"], module.params["mac"])]
    if not found:
        module.fail_json(msg="no module %s was found" % module.params["mac"])
    return [m for m in found if m["firmwareOutdated"]]


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            mac=dict(type="str"),
            all_outdated=dict(type="bool"),
        ),
        mutually_exclusive=[("mac", "all_outdated")],
        required_one_of=[("mac", "all_outdated")],
        supports_check_mode=True,
    )
    if not module.params["mac"] and not module.params["all_outdated"]:
        module.fail_json(msg="all_outdated: false names no module; give mac instead")
    cli = Tessan3Cli(module)
    audit = cli.run_json(["audit", "--format", "json"], accepted=(0, AUDIT_FOUND_SOMETHING))
    outdated = chosen_outdated(module, audit)
    if module.check_mode or not outdated:
        module.exit_json(changed=bool(outdated), outdated=outdated, updates=[])
    target = ["--all-outdated"] if module.params["all_outdated"] else [module.params["mac"]]
    updates = cli.run_json(["update-firmware"] + target + ["--format", "json"], writes=True)
    module.exit_json(
        changed=any(u["updated"] for u in updates), outdated=outdated, updates=updates
    )


if __name__ == "__main__":
    main()
