#!/usr/bin/python
# The modules a site's PC finds, as facts: tessan3-cli scan --format json.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: tessan3_facts
short_description: The communication modules a site's PC finds
description:
  - Scans the link with C(tessan3-cli scan --format json) and returns the modules found as the
    fact C(tessan3_modules), sorted by module type.
  - Reads only; nothing is written to any module.
version_added: "3.0.0"
author: Veltrac Engineering
extends_documentation_fragment:
  - veltrac.tessan3.tessan3
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: Find the modules of the site
  veltrac.tessan3.tessan3_facts:
    broadcast: [192.168.1.255]
    images: /srv/tessan3/images

- name: Name the modules whose firmware is older than the store's
  ansible.builtin.debug:
    msg: "{{ tessan3_modules | selectattr('newerFirmware') | map(attribute='ethernetAddress') }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts set.
  returned: always
  type: dict
  contains:
    tessan3_modules:
      description:
        - One object per module found, with the keys of C(tessan3-cli scan --format json).
      type: list
      elements: dict
      contains:
        ethernetAddress:
          description: The module's Ethernet address, C(00:E0:62:11:22:33).
          type: str
        moduleType:
          description: The module type as the list shows it.
          type: str
        ipAddress:
          description: The IP address in use.
          type: str
        configuredIpAddress:
          description: The IP address configured.
          type: str
        obtainIpAutomatically:
          description: Whether the module obtains its address automatically.
          type: bool
        moduleId:
          description: The module ID.
          type: int
        name:
          description: The module's name.
          type: str
        description:
          description: The module's description.
          type: str
        family:
          description: The family code.
          type: int
        familyName:
          description: The family in words.
          type: str
        platform:
          description: The platform code.
          type: int
        generation:
          description: 1 or 2.
          type: int
        firmwareVersion:
          description: The firmware version.
          type: str
        bootLoaderVersion:
          description: The boot loader version.
          type: str
        newerFirmware:
          description: The image store holds newer firmware (the F flag).
          type: bool
        newerBootLoader:
          description: The image store holds a newer boot loader (the B flag).
          type: bool
        conflict:
          description: The module shares its module ID or IP address with another.
          type: bool
        read:
          description: The module answered every request of the scan.
          type: bool
      sample:
        - ethernetAddress: "00:E0:62:20:00:01"
          moduleType: Q2-LCM
          ipAddress: 10.1.3.20
          name: Line 1 LCM
          moduleId: 21
          firmwareVersion: 4.1.7
          newerFirmware: true
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.veltrac.tessan3.plugins.module_utils.tessan3_cli import (
    Tessan3Cli,
    argument_spec,
)


def main():
    module = AnsibleModule(argument_spec=argument_spec(), supports_check_mode=True)
    modules = Tessan3Cli(module).run_json(["scan", "--format", "json"])
    module.exit_json(changed=False, ansible_facts=dict(tessan3_modules=modules))


if __name__ == "__main__":
    main()
