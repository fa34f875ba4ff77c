#!/usr/bin/env python3
"""Checks that the folders of the engine depend on one another in one
direction only: core, config, text, index, then search, merge and sources,
then the driver, then the front ends. A folder may use its own headers and
those of the layers before it, so no two folders depend on each other.

A dependency is an include, whatever its spelling ("index/reader.h",
"../index/reader.h", a header beside the file, <index/reader.h>), or a
forward declaration of a type that only a later layer or a sibling defines
(a lower layer naming a type of the driver hides the dependency an include
would show). Every C and C++ file counts, whatever its ending. A folder with
sources that the table below does not name is refused, so a new folder is
placed in the order on purpose.

  tests/layers.py [source-dir]          checks, naming every dependency that goes the wrong way
  tests/layers.py --list [source-dir]   prints every folder -> folder edge
"""
import os
import re
import subprocess
import sys

# The place of each folder with sources in the order; a folder may depend on
# folders of lower numbers only. None: not part of the engine or its front
# ends (tests, fuzz targets and benchmarks may use every layer).
LAYERS = {
    "core": 0,
    "config": 1,
    "text": 2,
    "index": 3,
    "search": 4,
    "merge": 4,
    "sources": 4,
    "driver": 5,
    "rexx": 6,
    "web": 6,
    "man": 6,
    "tests": None,
    "fuzz": None,
    "bench": None,
}

SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".c", ".cc", ".cpp", ".cxx", ".c++", ".inc", ".ipp", ".tcc")

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(["<])([^">]+)[">]', re.M)
# A type declared without its body ("class Engine;", "struct Settings;").
FORWARD = re.compile(r"^[ \t]*(?:class|struct|union|enum[ \t]+(?:class|struct))[ \t]+([A-Za-z_]\w*)[ \t]*;", re.M)
# A type defined with its body or bases ("class Engine {", "struct A : B {",
# "struct Outer::Inner {").
DEFINITION = re.compile(
    r"^[ \t]*(?:template[ \t]*<[^;{]*>[ \t]*)?(?:class|struct|union|enum(?:[ \t]+(?:class|struct))?)[ \t]+"
    r"(?:\[\[[^\]]*\]\][ \t]*)?(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)(?:[ \t]+final)?[ \t]*(?::[^;{]*)?\{",
    re.M,
)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def is_build_tree(name):
    return name == "build" or name.startswith("build-") or name.startswith(".")


def visible_files(root):
    """The files git shows in the tree (tracked, or new and not ignored), so
    that a scratch folder that git ignores is not taken for a layer; None
    outside a git work tree."""
    try:
        run = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if run.returncode != 0:
        return None
    return {os.path.normpath(os.path.join(root, p)) for p in run.stdout.decode("utf-8", "replace").split("\0") if p}


VISIBLE = None


def source_files(root, folder):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
        dirnames[:] = sorted(d for d in dirnames if not is_build_tree(d))
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            if name.lower().endswith(SOURCE_ENDINGS) and (VISIBLE is None or os.path.normpath(path) in VISIBLE):
                yield path


def folder_of(root, path):
    """The top folder of a path inside root, or None outside it or at its top."""
    rel = os.path.relpath(path, root)
    parts = rel.split(os.sep)
    if parts[0] == ".." or len(parts) < 2:
        return None
    return parts[0]


def resolve(root, including, spelled, quoted):
    """The folder an include names, or None for a header outside the tree."""
    candidates = []
    if quoted:
        candidates.append(os.path.normpath(os.path.join(os.path.dirname(including), spelled)))
    candidates.append(os.path.normpath(os.path.join(root, spelled)))
    for candidate in candidates:
        if os.path.exists(candidate):
            return folder_of(root, candidate)
    # A header that is not there (generated, or a mistake) still names its
    # folder when it is spelled from the top or climbs out of its own.
    first = spelled.split("/")[0]
    if first in LAYERS:
        return first
    if spelled.startswith("../") and quoted:
        return folder_of(root, candidates[0])
    return None


def main(argv):
    listing = len(argv) > 0 and argv[0] == "--list"
    if listing:
        argv = argv[1:]
    root = os.path.abspath(argv[0] if argv else os.path.join(os.path.dirname(__file__), ".."))
    global VISIBLE
    VISIBLE = visible_files(root)

    problems = []
    folders = []
    for name in sorted(os.listdir(root)):
        if is_build_tree(name) or not os.path.isdir(os.path.join(root, name)):
            continue
        if next(source_files(root, name), None) is None:
            continue
        if name not in LAYERS:
            problems.append(f"unknown folder: {name} (place it in the order of tests/layers.py)")
            continue
        if LAYERS[name] is not None:
            folders.append(name)

    texts = {}
    defined = {}  # type name -> folders that define it
    for folder in folders:
        for path in source_files(root, folder):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = COMMENT.sub("", f.read())
            texts[path] = (folder, text)
            for name in DEFINITION.findall(text):
                defined.setdefault(name, set()).add(folder)

    edges = {}  # (from, to) -> files
    for path, (folder, text) in texts.items():
        for quote, spelled in INCLUDE.findall(text):
            to = resolve(root, path, spelled, quote == '"')
            if to is None and spelled.startswith("../"):
                problems.append(f"include outside the tree: {os.path.relpath(path, root)} includes {spelled}")
            if to is not None and to != folder:
                edges.setdefault((folder, to), set()).add(os.path.relpath(path, root))
        for name in FORWARD.findall(text):
            owners = defined.get(name)
            if not owners or folder in owners:
                continue
            if any(LAYERS.get(o) is not None and LAYERS[o] < LAYERS[folder] for o in owners):
                continue
            for owner in sorted(owners):
                edges.setdefault((folder, owner), set()).add(f"{os.path.relpath(path, root)} declares {name}")

    if listing:
        for (a, b) in sorted(edges):
            print(f"{a} -> {b}")
        return 0

    for (a, b), where in sorted(edges.items()):
        if LAYERS.get(b) is None:
            problems.append(f"wrong way: {a} -> {b} (a folder outside the engine)")
        elif LAYERS[b] >= LAYERS[a]:
            shown = ", ".join(sorted(where)[:3])
            problems.append(f"wrong way: {a} -> {b} (from {shown})")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
