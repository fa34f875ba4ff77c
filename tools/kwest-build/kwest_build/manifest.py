"""The manifests of the shards: what each shard's index was made from."""

import hashlib
import json
import os
import stat

from kwest_build.temporaries import OWNER


def stat_or_none(path):
    try:
        return os.stat(path)
    except OSError:
        return None


# Manifests: what a shard's index was made from. A shard is indexed again
# when anything it could read differs: an entry added, removed, resized or
# modified anywhere below it, the configuration, or the program.

def _entry_record(full, follow, checksum):
    """What the manifest keeps of one entry: its path, kind and size, then
    either its content's checksum or its modification time, change time and
    inode; None when it is gone. An edit that keeps the size and puts the
    modification time back (touch -r, cp -p) still moves the change time,
    which nothing but the clock sets; a file replaced by another has another
    inode."""
    try:
        st = os.stat(full) if follow else os.lstat(full)
    except OSError:
        return None
    record = [os.fsdecode(full), stat.S_IFMT(st.st_mode), st.st_size]
    if checksum:
        record.append(_content_checksum(full, follow) if stat.S_ISREG(st.st_mode) else "")
    else:
        record += [st.st_mtime_ns, st.st_ctime_ns, st.st_ino]
    return record


CHECKSUM_BLOCK = 1 << 20


def _content_checksum(full, follow):
    """The SHA-256 of a regular file's content, or "unreadable". The file is
    opened without waiting, and read only when it still is a regular file:
    one replaced by a FIFO since it was looked at must not stall the build."""
    flags = os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | (0 if follow else os.O_NOFOLLOW)
    try:
        fd = os.open(full, flags)
    except OSError:
        return "unreadable"
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return "not a file"
        digest = hashlib.sha256()
        while True:
            block = os.read(fd, CHECKSUM_BLOCK)
            if not block:
                return digest.hexdigest()
            digest.update(block)
    except OSError:
        return "unreadable"
    finally:
        os.close(fd)


def entry_size(record):
    """The size a manifest record gives, 0 for an entry that has none."""
    return record[2] if len(record) > 2 and isinstance(record[2], int) else 0


def list_shard_entries(shard, follow, checksum=False):
    return [_entry_record(path, follow, checksum) or [os.fsdecode(path), "gone"] for path in shard.files]


def shard_is_stale(plan):
    """True when a shard must be parsed again: its manifest differs, or its
    shard file, or the stored text it was made with, is gone."""
    saved = read_json(plan["manifest_path"])
    if not isinstance(saved, dict) or not os.path.isfile(plan["index"]):
        return True
    text = saved.pop("text", False)
    return saved != plan["manifest"] or (text is True and not os.path.isfile(plan["index"] + ".text"))


def write_atomically(path, data):
    tmp = path + ".tmp-" + OWNER
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def read_json(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return None
