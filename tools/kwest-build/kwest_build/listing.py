"""The walk's listing and its cut into shards."""

import hashlib
import re

# The cut. kwestix lists the files that one index run over the roots parses,
# in its order (--list-walk); the build cuts that list, never deciding itself
# what is indexed. A shard is a stretch of the list: the files of one root
# that share their first --depth directories below it. Parsed in the list's
# order and joined in it, the shards give the index of one run.

class Shard:
    def __init__(self, root_number, root, key, occurrence=1):
        self.root = root            # bytes, as given
        self.key = key              # bytes: the directories below the root the files share
        self.path = join_path(root, key) if key else root
        self.files = []             # bytes, in walk order
        name = b"%d\0%s\0%s" % (root_number, root, key) + (b"\0%d" % occurrence if occurrence > 1 else b"")
        self.id = hashlib.sha256(name).hexdigest()[:20]


def decode_listed(line):
    """A path of kwestix's list: a doubled backslash is one, \\xHH a byte."""
    if b"\\" not in line:
        return line
    out, i = bytearray(), 0
    while i < len(line):
        c = line[i]
        if c == 0x5C:
            if line[i + 1:i + 2] == b"\\":
                out.append(0x5C)
                i += 2
                continue
            if line[i + 1:i + 2] == b"x" and len(line) >= i + 4:
                out.append(int(line[i + 2:i + 4], 16))
                i += 4
                continue
            raise ValueError("bad escape")
        out.append(c)
        i += 1
    return bytes(out)


LISTED_ESCAPES = re.compile(rb"[\x00-\x1f\x7f\\]")


def encode_listed(path):
    """The line kwestix --files-from reads for a path."""
    if not LISTED_ESCAPES.search(path):
        return path + b"\n"
    out = bytearray()
    for c in path:
        if c == 0x5C:
            out += b"\\\\"
        elif c < 0x20 or c == 0x7F:
            out += b"\\x%02X" % c
        else:
            out.append(c)
    return bytes(out) + b"\n"


def shard_key(root, path, depth):
    """The directories below the root that a listed file's shard is named by."""
    rest = path[len(root):] if path.startswith(root) else b""
    rest = rest.lstrip(b"/")
    parts = rest.split(b"/")[:-1]  # the file's own name is no directory
    return b"/".join(parts[:depth])


def cut_list(root_number, root, paths, depth):
    """The shards of one root's listed files, in walk order: a new shard
    wherever the key changes, so that every shard is a stretch of the list
    whatever order the walk takes (a key met again makes a shard of its own)."""
    shards, seen = [], {}
    for path in paths:
        key = shard_key(root, path, depth)
        if not shards or shards[-1].key != key:
            seen[key] = seen.get(key, 0) + 1
            shards.append(Shard(root_number, root, key, seen[key]))
        shards[-1].files.append(path)
    return shards


def join_path(directory, name):
    """The full path of an entry as the walk builds it: no second '/' after one that ends the directory."""
    return directory + name if directory.endswith(b"/") else directory + b"/" + name


def listed_file_count(path):
    """The number of files a shard's list names, 0 when unreadable."""
    try:
        with open(path, "rb") as f:
            return sum(1 for line in f if line.strip(b"\n"))
    except OSError:
        return 0
