"""GNU parallel's jobs and the machines it runs them on: how the jobs are
started and ended, what its job log tells of them, and the machines named."""

import argparse
import ctypes
import ctypes.util
import os
import re
import signal
import time

from kwest_build.errors import EXIT_USAGE, BuildError
from kwest_build.temporaries import live_stat_fields

# Seconds within which another machine must answer: when it is reached, and
# whenever it is asked whether it is still there, which ssh does this many
# times in that span before it gives the connection up.
SSH_TIMEOUT = 30
SSH_ALIVE_PROBES = 3

# A shard's job that runs longer than this has hung (a machine that answers
# ssh but whose job makes no progress, a file system that stopped): it is
# ended and tried on another machine. parallel's form: seconds, or with a
# unit (s, m, h, d), or a percentage of the median time of the jobs done.
JOB_TIMEOUT = "6h"

# How parallel ends a job (at its time limit, or when the build is stopped):
# kwestix, asked to end, removes its temporaries first, and is given the
# time for it before it is killed.
TERM_SEQUENCE = "TERM,5000,KILL,25"


def die_with_parent(sig=signal.SIGTERM):
    """For a child process, before it runs its program: the signal that it is
    sent when this process ends, however that happens, even by SIGKILL."""
    parent = os.getpid()
    libc = ctypes.CDLL(ctypes.util.find_library("c") or None, use_errno=True)
    PR_SET_PDEATHSIG = 1

    def arm():
        libc.prctl(PR_SET_PDEATHSIG, int(sig), 0, 0, 0)
        if os.getppid() != parent:  # the parent ended before the signal was armed
            os.kill(os.getpid(), sig)
    return arm

def _session_members(session):
    """The processes of a session that have not ended, found in /proc."""
    members = []
    try:
        names = os.listdir("/proc")
    except OSError:
        return members
    for name in names:
        if not name.isdigit():
            continue
        fields = live_stat_fields(name)
        if fields and len(fields) > 3 and fields[3] == str(session).encode():
            members.append(int(name))
    return members


def end_session(proc, grace=5.0):
    """Ends the process proc, which leads a session of its own, and every
    process left in that session: asked to end at once, killed after the
    grace period."""
    deadline = time.monotonic() + grace
    sig = signal.SIGTERM
    while True:
        left = _session_members(proc.pid)
        if proc.poll() is None and proc.pid not in left:
            left.append(proc.pid)
        if not left:
            break
        if time.monotonic() > deadline:
            if sig == signal.SIGKILL:
                break  # a process that even SIGKILL does not end is the kernel's
            sig, deadline = signal.SIGKILL, time.monotonic() + grace
        for pid in left:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        time.sleep(0.05)
        proc.poll()
    proc.wait()


# The status with which ssh tells that it did not reach the machine, or lost
# the connection; the job itself never ends with it.
SSH_FAILED = "255"


def _timed_out(ending):
    # parallel ends a job past its time limit with the first signal of its
    # termination sequence, and notes the exit value as -1.
    return ending[1] == "-1" and ending[2] not in ("0", "")


def machine_failed(ending):
    """True when a job's ending tells of its machine (not reached, the
    connection lost, hung past the time limit), not of the shard."""
    if ending is None:
        return False
    host, status, _ = ending
    return host not in (":", "") and (status == SSH_FAILED or _timed_out(ending))


def how_job_ended(ending, timeout):
    """Why a shard's job gave no index, as far as parallel's job log tells
    (it keeps the last try of each job)."""
    if ending is None:
        return ": its job did not run"
    host, status, ended_by = ending
    where = "" if host in (":", "") else " on %s" % host
    if _timed_out(ending):
        return ": its job ran past the time limit of %s%s and was ended" % (timeout, where)
    if status == SSH_FAILED and where:
        return ": its job ended with status 255%s: the machine was not reached, or the connection to it was lost" % (
            where)
    if ended_by not in ("0", ""):
        return ": its job was ended by signal %s%s" % (ended_by, where)
    if status != "0":
        return ": its job ended with status %s%s" % (status, where)
    # Ended well but nothing came back: on another machine the command never
    # reached kwest-build, or the machine does not share the build's files.
    return ": its job ended with status 0%s but left no shard file" % where


def named_machines(args):
    """The machines that the command line names, as parallel reads them: a
    comma-separated list, or a file of one a line with comments. None named:
    an empty list (this machine alone)."""
    if args.sshlogin:
        text = args.sshlogin.replace(",", "\n")
    elif args.sshloginfile:
        # parallel's own names for its files of machines.
        path = {"..": os.path.expanduser("~/.parallel/sshloginfile"),
                ".": "/etc/parallel/sshloginfile"}.get(args.sshloginfile, args.sshloginfile)
        try:
            with open(path, "r", errors="replace") as f:
                text = f.read()
        except OSError as e:
            raise BuildError("cannot read %s: %s" % (args.sshloginfile, e.strerror), EXIT_USAGE)
    else:
        return []
    machines = [line.split("#", 1)[0].strip() for line in text.splitlines()]
    return [m for m in machines if m]


def job_endings(joblog):
    """How each shard's job ended, its last try, as parallel's job log
    tells: (machine, exit value, signal) by shard id."""
    endings = {}
    # parallel appends to a job log named with a leading "+".
    path = joblog[1:] if joblog.startswith("+") else joblog
    if not os.path.isfile(path):
        return endings  # none kept, or one the build must not read, such as a terminal
    try:
        with open(path, "rb") as f:
            rows = f.read().splitlines()[1:]
    except OSError:
        return endings
    for row in rows:
        # The command, last, may hold tabs of its own (in the build's path).
        fields = row.split(b"\t", 8)
        if len(fields) == 9 and fields[8].split():
            endings[os.fsdecode(fields[8].split()[-1])] = (os.fsdecode(fields[1]), os.fsdecode(fields[6]),
                                                           os.fsdecode(fields[7]))
    return endings


# Units after all but the last number, so that the pattern cannot try the
# digits of a long number in many ways over.
DURATION = re.compile(r"(?:[0-9]+(?:\.[0-9]+)?[smhd])*[0-9]+(?:\.[0-9]+)?[smhd]?|[0-9]+(?:\.[0-9]+)?%")


def duration(text):
    """parallel's form of a time limit: 90, 1.5, 30s, 2h30m, 1d, 250%."""
    if not DURATION.fullmatch(text):
        raise argparse.ArgumentTypeError("not a duration: %r" % text)
    return text
