#!/usr/bin/env python3
"""kwest-build's manifests on their own: a shard is stale exactly when
anything its index was made from differs (an entry's content, size, times,
inode or kind, an entry gone, the shard file or its stored text gone), and
current when nothing did; the state files are written whole and read back.

Usage: kwest_build_manifest_test.py path/to/tools/kwest-build [test...]
"""

import importlib
import json
import os
import shutil
import sys
import tempfile
import unittest

manifest = listing = None


def write(path, data, mode="wb"):
    with open(path, mode) as f:
        f.write(data)


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kwest-build-manifest.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.root = os.fsencode(os.path.join(self.dir, "tree"))
        os.makedirs(os.path.join(self.root, b"a"))
        for name, text in [(b"a/one.txt", b"one"), (b"a/two.txt", b"two")]:
            write(os.path.join(self.root, name), text)

    def plan(self, checksum, text=False):
        """A shard's plan as the build makes it, with its manifest written as
        after a successful job."""
        shard = listing.cut_list(0, self.root, [self.root + b"/a/one.txt", self.root + b"/a/two.txt"], 1)[0]
        index = os.path.join(self.dir, shard.id + ".shard")
        for path in [index] + ([index + ".text"] if text else []):
            open(path, "wb").close()
        plan = {"index": index, "manifest_path": os.path.join(self.dir, shard.id + ".manifest"),
                "manifest": {"shard": os.fsdecode(shard.path), "checksum": "base",
                             "entries": manifest.list_shard_entries(shard, False, checksum)}}
        manifest.write_atomically(plan["manifest_path"], json.dumps(dict(plan["manifest"], text=text)).encode())
        return shard, plan

    def replan(self, shard, plan, checksum):
        return dict(plan, manifest=dict(plan["manifest"],
                                        entries=manifest.list_shard_entries(shard, False, checksum)))

    def test_staleness(self):
        def rewrite_same_size_and_times():
            st = os.stat(one)
            with open(one, "wb") as f:
                f.write(b"ONE")
            os.utime(one, ns=(st.st_atime_ns, st.st_mtime_ns))

        def replace_by_a_copy():
            shutil.copy2(one, one + b".new")
            os.replace(one + b".new", one)

        def replace_by_a_directory():
            os.remove(one)
            os.mkdir(one)

        cases = [  # (what happens, with --checksum, stale)
            ("nothing", lambda p: None, False, False),
            ("nothing", lambda p: None, True, False),
            ("an edit keeping the size and times", lambda p: rewrite_same_size_and_times(), False, True),
            ("an edit keeping the size and times", lambda p: rewrite_same_size_and_times(), True, True),
            ("the file replaced by a copy", lambda p: replace_by_a_copy(), False, True),
            ("the file replaced by a copy", lambda p: replace_by_a_copy(), True, False),
            ("the file grown", lambda p: write(one, b"more", "ab"), False, True),
            ("the file removed", lambda p: os.remove(one), False, True),
            ("a directory in its place", lambda p: replace_by_a_directory(), True, True),
            ("the shard file removed", lambda p: os.remove(p["index"]), False, True),
            ("the manifest damaged", lambda p: write(p["manifest_path"], b"{not json"), False, True),
            ("the manifest removed", lambda p: os.remove(p["manifest_path"]), False, True),
        ]
        for what, change, checksum, stale in cases:
            with self.subTest(what=what, checksum=checksum):
                self.setUp()
                one = os.path.join(self.root, b"a/one.txt")
                shard, plan = self.plan(checksum)
                change(plan)
                self.assertEqual(manifest.shard_is_stale(self.replan(shard, plan, checksum)), stale)

    def test_stored_text(self):
        # A shard made with its stored text is stale once the text is gone;
        # one made without has none to lose.
        for text in (True, False):
            with self.subTest(text=text):
                shard, plan = self.plan(False, text=text)
                self.assertFalse(manifest.shard_is_stale(plan))
                if text:
                    os.remove(plan["index"] + ".text")
                self.assertEqual(manifest.shard_is_stale(plan), text)

    def test_records(self):
        shard, plan = self.plan(True)
        entries = plan["manifest"]["entries"]
        self.assertEqual([e[2] for e in entries], [3, 3])
        self.assertEqual(entries[0][3], "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed")
        self.assertEqual([manifest.entry_size(e) for e in entries + [["gone/file", "gone"]]], [3, 3, 0])
        os.remove(os.path.join(self.root, b"a/two.txt"))
        self.assertEqual(manifest.list_shard_entries(shard, False)[1], [os.fsdecode(shard.files[1]), "gone"])
        # A FIFO in a file's place is never opened for reading: the build would stall.
        os.mkfifo(os.path.join(self.root, b"a/two.txt"))
        self.assertEqual(manifest.list_shard_entries(shard, False, True)[1][3], "")

    def test_state_files(self):
        path = os.path.join(self.dir, "joined")
        self.assertIsNone(manifest.read_json(path))
        manifest.write_atomically(path, b'{"shards": []}')
        self.assertEqual(manifest.read_json(path), {"shards": []})
        self.assertEqual(sorted(os.listdir(self.dir)), ["joined", "tree"])  # no temporary left


if __name__ == "__main__":
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, sys.argv[1])
    manifest = importlib.import_module("kwest_build.manifest")
    listing = importlib.import_module("kwest_build.listing")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
