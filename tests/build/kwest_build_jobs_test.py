#!/usr/bin/env python3
"""kwest-build's reading of GNU parallel on its own: how each shard's job
ended, from the job log's lines; whether the ending tells of the machine or
of the shard, and the words that say it; the machines named on the command
line or in a file; the time limits that parallel takes.

Usage: kwest_build_jobs_test.py path/to/tools/kwest-build [test...]
"""

import argparse
import importlib
import os
import shutil
import sys
import tempfile
import unittest

jobs = errors = build = None

HEADER = b"Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
FIRST = "0123456789abcdef0123"
SECOND = "fedcba9876543210fedc"


def row(host, status, signal, command):
    return b"1\t%s\t1.0\t0.5\t0\t0\t%s\t%s\t%s\n" % (host, status, signal, command)


class JobsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kwest-build-jobs.")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_job_log(self):
        log = os.path.join(self.dir, "joblog")
        with open(log, "wb") as f:
            f.write(HEADER)
            f.write(row(b":", b"1", b"0", b"/opt/kwest-build --run-shard /s " + FIRST.encode()))
            # The build's path may hold tabs and spaces: the id is the command's last word.
            f.write(row(b"far", b"255", b"0", b"/odd\tpath/kwest-build --run-shard /s\tt " + SECOND.encode()))
            # The last try of a job is the one kept.
            f.write(row(b"near", b"-1", b"15", b"/opt/kwest-build --run-shard /s " + FIRST.encode()))
            f.write(b"a damaged line\n\n1\t:\t1.0\n")
        endings = {FIRST: ("near", "-1", "15"), SECOND: ("far", "255", "0")}
        self.assertEqual(jobs.job_endings(log), endings)
        self.assertEqual(jobs.job_endings("+" + log), endings)  # parallel's form for a log appended to
        self.assertEqual(jobs.job_endings(os.path.join(self.dir, "none")), {})
        self.assertEqual(jobs.job_endings(self.dir), {})  # no regular file: never read

    def test_how_a_job_ended(self):
        cases = [  # (ending, the machine's fault, what is said after "shard S failed")
            (None, False, ": its job did not run"),
            ((":", "1", "0"), False, ": its job ended with status 1"),
            (("far", "1", "0"), False, ": its job ended with status 1 on far"),
            ((":", "255", "0"), False, ": its job ended with status 255"),
            (("far", "255", "0"), True, ": its job ended with status 255 on far: the machine was not reached, "
                                        "or the connection to it was lost"),
            (("far", "-1", "15"), True, ": its job ran past the time limit of 2h on far and was ended"),
            ((":", "-1", "15"), False, ": its job ran past the time limit of 2h and was ended"),
            (("far", "-1", "0"), False, ": its job ended with status -1 on far"),
            (("far", "0", "9"), False, ": its job was ended by signal 9 on far"),
            (("", "0", "0"), False, ": its job ended with status 0 but left no shard file"),
            (("far", "0", "0"), False, ": its job ended with status 0 on far but left no shard file"),
        ]
        for ending, machine, said in cases:
            with self.subTest(ending=ending):
                self.assertEqual(jobs.machine_failed(ending), machine)
                self.assertEqual(jobs.how_job_ended(ending, "2h"), said)

    def test_named_machines(self):
        machines = os.path.join(self.dir, "machines")
        with open(machines, "w") as f:
            f.write("# the build farm\n4/alpha\n\n  beta  # the slow one\n:\n")
        cases = [  # (--sshlogin, --sshloginfile, machines)
            (None, None, []),
            ("alpha", None, ["alpha"]),
            ("alpha, 2/beta,,:", None, ["alpha", "2/beta", ":"]),
            (None, machines, ["4/alpha", "beta", ":"]),
        ]
        for sshlogin, sshloginfile, named in cases:
            with self.subTest(sshlogin=sshlogin, sshloginfile=sshloginfile):
                args = argparse.Namespace(sshlogin=sshlogin, sshloginfile=sshloginfile)
                self.assertEqual(jobs.named_machines(args), named)
        with self.assertRaises(errors.BuildError) as raised:
            jobs.named_machines(argparse.Namespace(sshlogin=None, sshloginfile=os.path.join(self.dir, "none")))
        self.assertEqual(raised.exception.status, errors.EXIT_USAGE)
        self.assertTrue(str(raised.exception).startswith("cannot read %s: " % os.path.join(self.dir, "none")))

    def test_durations(self):
        for text in ["0", "90", "1.5", "30s", "2h30m", "1d", "1d2h3m4.5s", "250%", "0.5%"]:
            self.assertEqual(jobs.duration(text), text)
        for text in ["", "h", "2x", "-1", "1.s", "2%h", "2h%", "1 h", "9" * 5000 + "q"]:
            with self.assertRaises(argparse.ArgumentTypeError, msg=text):
                jobs.duration(text)

    def test_shard_threads(self):
        # (processors, -j, shards to index) -> threads of each shard's index run
        cases = [(8, None, 20, 1), (8, None, 2, 4), (8, "4", 20, 2), (8, "4", 1, 8), (8, "3", 3, 2),
                 (8, "16", 20, 1), (8, "0", 20, 1), (8, "50%", 20, 1), (8, "x", None, 1), (1, "4", 4, 1),
                 (4, None, None, 1), (4, "2", 0, 2)]
        real = os.sched_getaffinity
        try:
            for processors, at_once, shards, threads in cases:
                os.sched_getaffinity = lambda pid, n=processors: set(range(n))
                self.assertEqual(build.shard_threads(at_once, shards), threads, (processors, at_once, shards))
        finally:
            os.sched_getaffinity = real


if __name__ == "__main__":
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, sys.argv[1])
    jobs = importlib.import_module("kwest_build.jobs")
    errors = importlib.import_module("kwest_build.errors")
    build = importlib.import_module("kwest_build.build")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
