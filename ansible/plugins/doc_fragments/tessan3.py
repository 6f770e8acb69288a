# The parameters every module of the collection shares: where tessan3-cli is and how it reaches
# the modules of the site.
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  cli:
    description:
      - Path of C(tessan3-cli) on the managed host.
      - The one found on the C(PATH) when not given.
    type: path
  broadcast:
    description:
      - Where discovery broadcasts go, C(a.b.c.d) or C(a.b.c.d:port), one per network of the
        site's PC (at most eight); C(tessan3-cli --broadcast).
      - Without it the window's settings give it (with I(use_settings)), else
        C(NLI_BROADCAST_ADDRESS), else 255.255.255.255.
    type: list
    elements: str
  search:
    description:
      - Address ranges whose every address is asked too, so that modules behind routers are
        found (C(a.b.c.d), C(a.b.c.d-a.b.c.e), C(a.b.c.d/nn), a /16 at most);
        C(tessan3-cli --search).
    type: list
    elements: str
  protocol:
    description:
      - The link the modules are reached over.
    type: str
    choices: [udp, ipx, serial]
  com:
    description:
      - The serial port, 1 to 8, for I(protocol=serial).
    type: int
  images:
    description:
      - The image store (the images root) that outdated firmware is judged against.
    type: path
  journal:
    description:
      - The journal file every write to a module is recorded in.
      - Without it, where the program journals by default
        (C($XDG_STATE_HOME/tessan3/journal.jsonl) or C(~/.local/state/tessan3/journal.jsonl)).
    type: path
  use_settings:
    description:
      - Read the window's settings on the managed host (its link, broadcast destination, COM port
        devices and images folder) under the options given.
      - Off by default, so that what a person set in the window does not change what a playbook
        does.
    type: bool
    default: false
requirements:
  - C(tessan3-cli) 3.0.0 or later on the managed host
notes:
  - The modules run C(tessan3-cli) on the managed host and read its JSON; every writing call
    answers the program's question with C(--yes).
"""
