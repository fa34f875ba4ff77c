#!/usr/bin/env python3
"""The cut of kwest-build on its own: the lines of kwestix's walk list read
back byte for byte, and the list cut into shards of contiguous files whose
names stay the same when other shards change.

Usage: kwest_build_cut_test.py path/to/tools/kwest-build [test...]
"""

import importlib
import sys
import unittest

kb = None


class CutTest(unittest.TestCase):
    def test_listed_paths_read_back_as_written(self):
        for path in [b"plain/a.html", b"back\\slash", b"tab\there", b"cr\rlf\n", b"\x7f\x01end", b"\xff\xfe raw",
                     b"\\x41 not an escape"]:
            line = kb.encode_listed(path)
            self.assertEqual(line.count(b"\n"), 1)
            self.assertTrue(line.endswith(b"\n"))
            self.assertEqual(kb.decode_listed(line[:-1]), path)
        self.assertEqual(kb.decode_listed(b"t/cr\\x0Dhere"), b"t/cr\rhere")
        for bad in [b"dangling\\", b"short\\x4", b"other\\q"]:
            with self.assertRaises(ValueError):
                kb.decode_listed(bad)

    def test_shard_keys(self):
        cases = [  # (root, path, depth, key)
            (b"tree", b"tree/index.html", 1, b""),
            (b"tree", b"tree/a/one.html", 1, b"a"),
            (b"tree", b"tree/a/x/deep.html", 1, b"a"),
            (b"tree", b"tree/a/x/deep.html", 2, b"a/x"),
            (b"tree", b"tree/a/x/deep.html", 0, b""),
            (b"tree/", b"tree/a/one.html", 1, b"a"),
            (b"file.html", b"file.html", 1, b""),
        ]
        for root, path, depth, key in cases:
            self.assertEqual(kb.shard_key(root, path, depth), key, (root, path, depth))

    def test_cut_keeps_the_walk_order_and_stable_names(self):
        walk = [b"t/r1", b"t/r2", b"t/a/1", b"t/a/x/2", b"t/b/3", b"t/b/4"]
        shards = kb.cut_list(0, b"t", walk, 1)
        self.assertEqual([s.files for s in shards], [[b"t/r1", b"t/r2"], [b"t/a/1", b"t/a/x/2"], [b"t/b/3", b"t/b/4"]])
        self.assertEqual(sum((s.files for s in shards), []), walk)
        # A file more in one shard names no other shard anew; a root of
        # another place in the list is another shard.
        again = kb.cut_list(0, b"t", walk[:3] + [b"t/a/new"] + walk[3:], 1)
        self.assertEqual([s.id for s in again], [s.id for s in shards])
        self.assertNotEqual(kb.cut_list(1, b"t", walk, 1)[0].id, shards[0].id)
        self.assertEqual(len({s.id for s in shards}), 3)
        # A key met again, apart, is a shard of its own: the list's order is kept.
        apart = kb.cut_list(0, b"t", [b"t/a/1", b"t/b/2", b"t/a/3"], 1)
        self.assertEqual([s.files for s in apart], [[b"t/a/1"], [b"t/b/2"], [b"t/a/3"]])
        self.assertEqual(len({s.id for s in apart}), 3)


if __name__ == "__main__":
    sys.dont_write_bytecode = True  # nothing written into the source tree
    sys.path.insert(0, sys.argv[1])
    kb = importlib.import_module("kwest_build.listing")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
