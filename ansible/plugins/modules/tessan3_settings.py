#!/usr/bin/python
# The desired settings of one module: tessan3-cli set, which writes only what differs.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: tessan3_settings
short_description: Give one module the settings named
description:
  - Makes the module with Ethernet address I(mac) hold the I(settings) given, with the checks and
    messages of the Tessan 3 window (C(tessan3-cli set --format json)).
  - Only what differs is written, each record read back and compared, every write journalled;
    the task is C(changed) only when something was written.
  - In check mode nothing is written and the task reports what would change
    (C(tessan3-cli set --dry-run)); with C(--diff) it shows each setting before and after.
  - A value the program refuses, or a write that fails, fails the task with the program's
    message.
version_added: "3.0.0"
author: Veltrac Engineering
extends_documentation_fragment:
  - veltrac.tessan3.tessan3
options:
  mac:
    description:
      - The module's Ethernet address (C(00:E0:62:11:22:33), C(00-E0-62-11-22-33) or
        C(00E062112233)).
    type: str
    required: true
  settings:
    description:
      - The settings wanted, by the keys of C(tessan3-cli set --help) (C(name), C(id), C(ip),
        C(mask), C(gateway), C(dhcp), C(serial.*), C(protocol.*), C(email.*)) with their values.
      - A boolean is given to the program as C(on) or C(off).
    type: dict
    required: true
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
"""

EXAMPLES = r"""
- name: Name and address the press line's module
  veltrac.tessan3.tessan3_settings:
    mac: "00:E0:62:20:00:02"
    settings:
      name: Line 3
      ip: 10.1.3.20
      mask: 255.255.255.0
    broadcast: [192.168.1.255]

- name: Protocol time-out of every communication module of the site
  veltrac.tessan3.tessan3_settings:
    mac: "{{ item.ethernetAddress }}"
    settings:
      protocol.ack-timeout: 20
  loop: "{{ tessan3_modules | selectattr('familyName', 'equalto', 'LCM') }}"
"""

RETURN = r"""
module:
  description: The module's Ethernet address as the program writes it.
  returned: always
  type: str
  sample: "00:E0:62:20:00:02"
changes:
  description:
    - Each setting that changed (in check mode, that would change), as the module held it and as
      it holds it now.
  returned: always
  type: list
  elements: dict
  sample:
    - key: name
      before: Line 2 LCM
      after: Line 3
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.veltrac.tessan3.plugins.module_utils.tessan3_cli import (
    Tessan3Cli,
    argument_spec,
    changes_result,
    setting_words,
)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            mac=dict(type="str", required=True),
            settings=dict(type="dict", required=True),
        ),
        supports_check_mode=True,
    )
    if not module.params["settings"]:
        module.fail_json(msg="settings: name at least one setting")
    words = ["set", module.params["mac"]] + setting_words(module.params["settings"])
    words += ["--format", "json"]
    report, changed = Tessan3Cli(module).write_or_plan(words)
    module.exit_json(**changes_result(module, report, changed))


if __name__ == "__main__":
    main()
