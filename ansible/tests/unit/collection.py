"""Makes the collection importable as ansible_collections.veltrac.tessan3, as Ansible finds it:
a temporary ansible_collections/veltrac/tessan3 linking to this tree's ansible/ folder, put on
the module search path."""
import atexit
import os
import shutil
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def install():
    base = tempfile.mkdtemp(prefix="tessan3-collection-")
    atexit.register(shutil.rmtree, base, True)
    os.makedirs(os.path.join(base, "ansible_collections", "veltrac"))
    os.symlink(ROOT, os.path.join(base, "ansible_collections", "veltrac", "tessan3"))
    sys.path.insert(0, base)


install()
