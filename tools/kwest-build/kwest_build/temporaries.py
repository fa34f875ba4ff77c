"""The temporaries a build writes and what builds that were killed left of them."""

import os
import re

# Temporaries and the processes they belong to. Every file that the build
# writes for a moment carries its owner: the process id and the moment the
# process started, which no later process with the same id shares. A build
# that was killed outright leaves them behind; the next build removes those
# whose owner no longer runs, and never a running one's.

def live_stat_fields(pid):
    """The fields of /proc/PID/stat after the command (state, parent, process
    group, session, ...), or None when the process does not run or has ended
    and waits to be reaped."""
    try:
        with open("/proc/%s/stat" % pid, "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return fields if fields and fields[0] != b"Z" else None


def _start_time(pid):
    """When the process started (clock ticks since boot), or None when it does not run."""
    fields = live_stat_fields(pid)
    # The start time is the 20th field after the command.
    return fields[19].decode() if fields and len(fields) >= 20 else None


OWNER = "%d-%s" % (os.getpid(), _start_time(os.getpid()) or "0")


def owner_runs(owner):
    """True while the process that an owner mark names still runs."""
    pid, dash, started = owner.partition("-")
    if not pid.isdigit():
        return False
    running = _start_time(int(pid))
    # Earlier builds marked their temporaries with the process id alone.
    return running is not None and (running == started or not dash)


OWNED_TEMPORARY = re.compile(r".*\.tmp-([0-9]+(?:-[0-9]+)?)")
SHARD_ID = re.compile(r"[0-9a-f]{20}")
SHARD_OUTPUT = re.compile(SHARD_ID.pattern + r"\.shard\.new(?:\..*)?")


def _owner_of(name):
    """The owner mark of one of the build's temporaries, None for any other name."""
    match = OWNED_TEMPORARY.fullmatch(name)
    if match is None:
        return None
    return match.group(1)


def remove_leftovers(state):
    """Removes what builds that were killed left in the state folder: their
    temporaries, and shard indexes (whole, or still being written by kwestix)
    that no build took in. Called with the build's lock held, which every
    process of a running build on this machine holds too, kwestix included:
    a shard index found now has no writer left here."""
    for name in os.listdir(state):
        owner = _owner_of(name)
        if (owner is not None and not owner_runs(owner)) or SHARD_OUTPUT.fullmatch(name):
            try:
                os.remove(os.path.join(state, name))
            except FileNotFoundError:
                pass
