#!/usr/bin/env python3
"""kwest-build's temporaries on their own: an owner mark names a running
process only while that very process runs (not a later one with its id), and
a build removes from its state folder what killed builds left there, never
what a running one writes nor the shards it keeps.

Usage: kwest_build_leftovers_test.py path/to/tools/kwest-build [test...]
"""

import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

temporaries = None


def ended_pid():
    """The id of a process that ran and has ended."""
    proc = subprocess.Popen(["true"])
    proc.wait()
    return proc.pid


class LeftoversTest(unittest.TestCase):
    def test_owner_runs(self):
        pid, started = temporaries.OWNER.split("-")
        cases = [  # (owner mark, runs)
            (temporaries.OWNER, True),
            (pid, True),  # an earlier build's mark: the process id alone
            (pid + "-1", False),  # the same id, another process
            ("%d-%s" % (ended_pid(), started), False),
            ("%d" % ended_pid(), False),
            ("", False),
            ("x-1", False),
        ]
        for owner, runs in cases:
            self.assertEqual(temporaries.owner_runs(owner), runs, owner)

    def test_remove_leftovers(self):
        state = tempfile.mkdtemp(prefix="kwest-build-leftovers.")
        self.addCleanup(shutil.rmtree, state)
        shard = "0123456789abcdef0123"
        dead = "%d-1" % ended_pid()
        kept = ["lock", "joined", "jobs", shard + ".shard", shard + ".shard.text", shard + ".manifest",
                "joined.tmp-" + temporaries.OWNER, "joined.tmp-other", "notes.shard.new"]
        removed = ["joined.tmp-" + dead, shard + ".job.tmp-%d" % ended_pid(), shard + ".shard.new",
                   shard + ".shard.new.text", shard + ".shard.new.tmp-part"]
        for name in kept + removed:
            open(os.path.join(state, name), "wb").close()
        temporaries.remove_leftovers(state)
        self.assertEqual(sorted(os.listdir(state)), sorted(kept))


if __name__ == "__main__":
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, sys.argv[1])
    temporaries = importlib.import_module("kwest_build.temporaries")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
