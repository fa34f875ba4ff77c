#!/usr/bin/env python3
"""The order check of tests/layers.py on small trees: each case is a tree of
files and whether the check must pass it."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.py")

# (what the case shows, {path: text}, passes)
CASES = [
    ("a later layer includes an earlier one",
     {"core/a.h": "", "index/b.cpp": '#include "core/a.h"\n'}, True),
    ("an earlier layer includes a later one",
     {"core/a.h": '#include "index/b.h"\n', "index/b.h": ""}, False),
    ("siblings of one layer include each other",
     {"search/a.h": '#include "merge/b.h"\n', "merge/b.h": ""}, False),
    ("a relative include climbs into a later layer",
     {"text/a.cpp": '#include "../driver/b.h"\n', "driver/b.h": ""}, False),
    ("a header beside the file is its own folder",
     {"index/a.cpp": '#include "a.h"\n', "index/a.h": "", "a.h": '#include "driver/x.h"\n', "driver/x.h": ""}, True),
    ("an include in angle brackets counts",
     {"core/a.cc": "#include <web/b.hpp>\n", "web/b.hpp": ""}, False),
    ("a file of any C or C++ ending counts",
     {"config/a.inc": '#include "search/b.h"\n', "search/b.h": ""}, False),
    ("an include in a comment does not count",
     {"core/a.h": '// #include "driver/b.h"\n/* #include "web/c.h" */\n', "driver/b.h": "", "web/c.h": ""}, True),
    ("a forward declaration of a later layer's type",
     {"index/a.h": "namespace kwest {\nstruct Engine;\n}\n", "driver/engine.h": "struct Engine {\n};\n"}, False),
    ("a forward declaration of an earlier layer's type",
     {"index/a.h": "struct Settings;\n", "config/s.h": "struct Settings {\n};\n"}, True),
    ("a nested type declared and defined in its own folder",
     {"index/a.h": "class Joiner {\n  struct Reader;\n};\n", "index/a.cpp": "struct Joiner::Reader {\n};\n",
      "sources/r.h": "struct Reader {\n};\n"}, True),
    ("a folder missing from the order",
     {"plugins/a.cpp": '#include "core/a.h"\n', "core/a.h": ""}, False),
    ("build trees and folders without sources are left alone",
     {"build/x.cpp": '#include "web/a.h"\n', "docs/readme.txt": "", "web/a.h": ""}, True),
]


def main():
    failed = 0
    for what, files, passes in CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            if (run.returncode == 0) != passes:
                failed += 1
                print(f"FAIL: {what}: status {run.returncode}, expected {'0' if passes else 'non-zero'}\n{run.stdout}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases right")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
