"""The command line: its options, and the program's main."""

import argparse
import signal
import subprocess
import sys

from kwest_build.build import Build, find_kwestix, run_shard
from kwest_build.errors import EXIT_FAILED, EXIT_OK, BuildError
from kwest_build.jobs import JOB_TIMEOUT, SSH_TIMEOUT, duration

USAGE = "kwest-build [-c config]... -f target [-j jobs] [--sshlogin hosts | --sshloginfile file] [options] root..."


def print_version(args, program):
    """The version of the Kwest release, as its kwestix reports it: the two
    are one release, and the program keeps the number."""
    kwestix = find_kwestix(args.kwestix, program)
    try:
        out = subprocess.run([kwestix, "-V"], capture_output=True, stdin=subprocess.DEVNULL, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise BuildError("cannot ask %s for its version: %s" % (kwestix, getattr(e, "strerror", None) or e))
    words = out.split()
    if len(words) != 2:
        raise BuildError("%s gave no version" % kwestix)
    sys.stdout.write("kwest-build %s\n" % words[1].decode(errors="replace"))
    return EXIT_OK


def parse_arguments(argv):
    p = argparse.ArgumentParser(prog="kwest-build", usage=USAGE, description=(
        "Builds one index from the roots in shards: GNU parallel has kwestix parse each shard, "
        "kwestix --join writes the index one run writes, and replaces the target only when all succeeded. Only "
        "shards whose files, configuration or program changed are indexed again."),
        epilog="Exit status: 0 the target was replaced or was already current; 1 a shard or the join "
               "failed and the target is unchanged; 2 bad usage.")
    p.add_argument("roots", nargs="*", metavar="root", help="directories or files to index, in this order")
    p.add_argument("-c", dest="config", action="append", default=[], metavar="config",
                   help="a configuration file of the index run (repeatable: read in order, as kwestix -c reads them)")
    p.add_argument("-f", dest="target", metavar="target", help="the index file to build")
    p.add_argument("-j", dest="jobs", metavar="jobs",
                   help="shards indexed at once on each machine (parallel's -j; default: one per core)")
    hosts = p.add_mutually_exclusive_group()
    hosts.add_argument("--sshlogin", metavar="hosts", help="machines to run shards on (parallel's --sshlogin)")
    hosts.add_argument("--sshloginfile", metavar="file", help="a file naming the machines (parallel's --sshloginfile)")
    p.add_argument("--ssh", metavar="command", help="the command parallel reaches the machines with (parallel's --ssh)")
    p.add_argument("--depth", type=int, default=1, metavar="N",
                   help="cut directories into shards down to N levels below each root (default 1)")
    p.add_argument("--retries", type=int, metavar="N", help="times a shard is tried, on another machine each "
                   "time while there are others (default: once on each machine that answers, and once more; 1 on this "
                   "machine alone)")
    p.add_argument("--timeout", type=duration, default=JOB_TIMEOUT, metavar="duration",
                   help="a shard's job running longer is ended, and tried again as --retries allows "
                   "(parallel's --timeout: seconds, 30m, 2h, 200%% of the median; 0: no limit; default "
                   + JOB_TIMEOUT + ")")
    p.add_argument("--ssh-timeout", type=int, default=SSH_TIMEOUT, metavar="seconds",
                   help="a machine that does not answer ssh within this time, at login or later, is given up "
                   "(default %d; 0: the ssh command is given no options)" % SSH_TIMEOUT)
    p.add_argument("--checksum", action="store_true", help="tell changed files by their content, read "
                   "whole, not by their size, times and inode")
    p.add_argument("--joblog", metavar="file", help="parallel's job log (default TARGET.shards/joblog)")
    p.add_argument("--kwestix", metavar="path", help="the kwestix program (default: KWESTIX, beside this "
                   "program, or on PATH)")
    p.add_argument("--remote-kwestix", metavar="path", help="the kwestix program on the other machines "
                   "(default: the local path)")
    p.add_argument("--list", action="store_true", help="print the shards in walk order, one per line (the number of "
                   "its files and the directory they share), and build nothing")
    p.add_argument("-l", dest="follow_links", action="store_true", help="follow symbolic links (kwestix -l)")
    p.add_argument("--parallel-option", action="append", default=[], metavar="option",
                   help="one more option for parallel (repeatable)")
    shown = p.add_mutually_exclusive_group()
    shown.add_argument("--progress", action="store_true", help="show progress even when not on a terminal")
    shown.add_argument("-q", "--quiet", action="store_true", help="show no progress")
    p.add_argument("--version", action="store_true", help="print the version and end")
    args = p.parse_args(argv)
    if args.version:
        return args  # the version needs no target and no roots
    if not args.target or not args.roots:
        p.error("the following arguments are required: %s" %
                ", ".join(n for n, v in (("-f", args.target), ("root", args.roots)) if not v))
    if args.depth < 0 or (args.retries is not None and args.retries < 1) or args.ssh_timeout < 0:
        p.error("--depth must be 0 or more, --retries 1 or more and --ssh-timeout 0 or more")
    return args


def _stop(signum, frame):
    raise KeyboardInterrupt


def main(argv, program):
    """Runs the program on its arguments and returns its exit status;
    program is the launcher's real path."""
    if len(argv) == 3 and argv[0] == "--run-shard":
        return run_shard(argv[1], argv[2])
    args = parse_arguments(argv)
    signal.signal(signal.SIGTERM, _stop)  # a stopped service ends as an interrupted build
    try:
        if args.version:
            return print_version(args, program)
        return Build(args, program).run()
    except BuildError as e:
        sys.stderr.write("kwest-build: %s\n" % e)
        return e.status
    except KeyboardInterrupt:
        sys.stderr.write("kwest-build: interrupted; the target is unchanged\n")
        return EXIT_FAILED
