"""The build: the shards planned, the stale ones indexed through GNU
parallel, and the join; and the job that parallel runs for each shard."""

import collections
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

from kwest_build.errors import EXIT_FAILED, EXIT_OK, EXIT_USAGE, BuildError
from kwest_build.jobs import (SSH_ALIVE_PROBES, SSH_TIMEOUT, TERM_SEQUENCE, die_with_parent, end_session, how_job_ended,
                              job_endings, machine_failed, named_machines)
from kwest_build.listing import cut_list, decode_listed, encode_listed, listed_file_count
from kwest_build.manifest import (entry_size, list_shard_entries, read_json, shard_is_stale, stat_or_none,
                                  write_atomically)
from kwest_build.temporaries import SHARD_ID, remove_leftovers

# Lines of a failed kwestix run's output shown with the failure.
FAILURE_LINES = 10

# How often (seconds) the progress line on a terminal is redrawn at most.
PROGRESS_INTERVAL = 0.2

# Before a build, each machine is asked to run a command: it must answer
# within this many ssh timeouts, and seconds more for parallel to start.
PROBE_TIME_FACTOR = 2
PROBE_START_TIME = 5

class Progress:
    """One line on a terminal, redrawn as shards finish; nothing elsewhere."""

    def __init__(self, enabled, total):
        self.enabled = enabled
        self.total = total
        self.done = 0
        self.files = 0
        self.start = time.monotonic()
        self.last = 0.0

    def step(self, files):
        self.done += 1
        self.files += files
        self.show(force=self.done == self.total)

    def show(self, force=False, what="indexed"):
        if not self.enabled:
            return
        now = time.monotonic()
        if not force and now - self.last < PROGRESS_INTERVAL:
            return
        self.last = now
        sys.stderr.write("\r\033[Kkwest-build: %d of %d shards %s, %d files, %s elapsed " %
                         (self.done, self.total, what, self.files, _elapsed(now - self.start)))
        sys.stderr.flush()

    def clear(self):
        if self.enabled:
            sys.stderr.write("\r\033[K")

    def say(self, text):
        if self.enabled:
            sys.stderr.write("\r\033[K" + text + "\n")
            sys.stderr.flush()


def _elapsed(seconds):
    s = int(seconds)
    return "%d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)


def find_kwestix(given, program):
    """The kwestix program: the one given, KWESTIX, the one beside this
    program (the launcher, at its real path), or the one on PATH."""
    if given:
        return os.path.abspath(given)
    if os.environ.get("KWESTIX"):
        return os.path.abspath(os.environ["KWESTIX"])
    here = os.path.dirname(program)
    beside = os.path.join(here, "kwestix")
    if os.access(beside, os.X_OK):
        return beside
    found = shutil.which("kwestix")
    if found:
        return os.path.abspath(found)
    raise BuildError("cannot find kwestix: give --kwestix or set KWESTIX", EXIT_USAGE)

class Build:
    def __init__(self, args, program):
        self.args = args
        # The launcher's real path: parallel runs it for every shard, on
        # this machine or at the same path on another.
        self.program = program
        self.target = os.path.abspath(args.target)
        self.state = self.target + ".shards"
        self.joblog = args.joblog or os.path.join(self.state, "joblog")
        self.kwestix = find_kwestix(args.kwestix, program)
        self.remote_kwestix = args.remote_kwestix or self.kwestix
        self.show = (sys.stderr.isatty() or args.progress) and not args.quiet
        self.machines = named_machines(args)

    def _machines_that_answer(self):
        """The machines named that run a command when asked, each asked at
        once through parallel, as the jobs will be; the others are left out,
        with a warning. A machine that does not answer within the ssh
        timeout (and a little more, for parallel to start) counts as down.
        No machine answering ends the build."""
        limit = self.args.ssh_timeout or SSH_TIMEOUT
        wait = PROBE_TIME_FACTOR * limit + PROBE_START_TIME
        probes = []
        for machine in self.machines:
            if machine == ":":
                probes.append((machine, None))  # this machine
                continue
            # parallel ends the probe at the same time by itself: it outlives a
            # build that is killed while parallel starts, when it does not yet
            # end its jobs when asked.
            cmd = ["parallel", "--will-cite", "--timeout", str(wait), "--nonall", "--sshlogin", machine,
                   "--ssh", self.ssh_command(), "true"]
            try:
                probes.append((machine, subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                         stderr=subprocess.DEVNULL, start_new_session=True,
                                                         preexec_fn=die_with_parent())))
            except OSError as e:
                raise BuildError("cannot run GNU parallel: %s" % e.strerror)
        deadline = time.monotonic() + wait
        answering, down = [], []
        try:
            for machine, proc in probes:
                if proc is not None:
                    try:
                        proc.wait(timeout=max(0.0, deadline - time.monotonic()))
                    except subprocess.TimeoutExpired:
                        pass
                    end_session(proc, grace=1.0)
                (answering if proc is None or proc.returncode == 0 else down).append(machine)
        finally:
            for _, proc in probes:
                if proc is not None and proc.returncode is None:
                    end_session(proc, grace=1.0)
        for machine in down:
            sys.stderr.write("kwest-build: %s does not answer; its shards go to the other machines\n" % machine)
        if not answering:
            raise BuildError("no machine answers (%s); %s is unchanged" % (", ".join(down), self.target))
        return answering

    def ssh_command(self):
        """How parallel reaches the machines: the command given (or ssh), told
        never to ask for a password, to give up on a machine that does not
        answer within the ssh timeout, and to end a connection that stops
        answering for as long."""
        command = self.args.ssh or os.environ.get("PARALLEL_SSH") or "ssh"
        limit = self.args.ssh_timeout
        if limit == 0:
            return command
        # An option given in the command comes first, and so is the one that ssh keeps.
        return command + " -oBatchMode=yes -oConnectTimeout=%d -oServerAliveInterval=%d -oServerAliveCountMax=%d" % (
            limit, max(1, limit // SSH_ALIVE_PROBES), SSH_ALIVE_PROBES)

    def run(self):
        self.configs = self._snapshot_config()
        # The build's own copies of the configuration files: every shard and
        # the join read the configuration as it was when the build began.
        self.state_configs = [os.path.join(self.state, "config-%d.conf" % i) for i in range(len(self.configs))]
        if self.args.list:
            shards = self._cut(self._config_files_now())
            for shard in shards:
                sys.stdout.buffer.write(b"%d %s\n" % (len(shard.files), shard.path))
            return EXIT_OK
        # A target in a folder that does not exist is a mistyped path: made
        # here, the index would be built where nobody looks for it.
        if not os.path.isdir(os.path.dirname(self.target)):
            raise BuildError("cannot write %s: its folder does not exist" % self.args.target, EXIT_USAGE)
        # The shard jobs are read from here and run: nobody else may write it.
        os.makedirs(self.state, mode=0o700, exist_ok=True)
        with open(os.path.join(self.state, "lock"), "w") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                raise BuildError("another build of %s is running" % self.target)
            # Every process of this build holds the lock: one that outlives
            # the build keeps the next build from the files it still writes.
            self.lock_fd = lock.fileno()
            remove_leftovers(self.state)
            for path, data in zip(self.state_configs, self.configs):
                write_atomically(path, data)
            return self._build(self._cut(self.state_configs))

    def _config_files_now(self):
        return [os.path.abspath(c) for c in self.args.config]

    def _config_args(self, files):
        argv = []
        for f in files:
            argv += ["-c", f]
        if self.args.follow_links:
            argv.append("-l")
        return argv

    def _cut(self, config_files):
        """The shards, in walk order, from kwestix's list of each root's walk."""
        shards = []
        for number, root in enumerate(self.args.roots):
            raw = os.fsencode(root)
            if raw.startswith(b"-"):
                raw = b"./" + raw  # kwestix would take it for an option
            if stat_or_none(raw) is None:
                # A missing root (an unmounted disk, say) would empty the index.
                raise BuildError("cannot read %s" % root)
            argv = [os.fsencode(self.kwestix)] + [os.fsencode(a) for a in self._config_args(config_files)] + \
                [b"--list-walk", raw]
            result = subprocess.run(argv, capture_output=True, stdin=subprocess.DEVNULL)
            if result.returncode != 0:
                said = (result.stderr or result.stdout).decode(errors="replace").strip().splitlines()
                raise BuildError("kwestix cannot list the files of %s: %s" % (root, said[-1] if said else
                                                                             "status %d" % result.returncode),
                                 EXIT_USAGE)
            try:
                paths = [decode_listed(line) for line in result.stdout.split(b"\n") if line]
            except ValueError:
                raise BuildError("kwestix listed the files of %s in a form this kwest-build cannot read" % root)
            shards.extend(cut_list(number, raw, paths, self.args.depth))
        return shards

    def _snapshot_config(self):
        """The bytes of every configuration file, read now; a file that cannot be read ends the build."""
        configs = []
        for path in self.args.config:
            try:
                with open(path, "rb") as f:
                    configs.append(f.read())
            except OSError as e:
                raise BuildError("cannot read the configuration file %s: %s" % (path, e.strerror), EXIT_USAGE)
        return configs

    def _target_identity(self):
        # The target's stored text and word directory, when it has them, are
        # part of it: one removed or replaced since the join makes the target
        # stale.
        st = stat_or_none(os.fsencode(self.target))
        if st is None:
            return None
        identity = [st.st_size, st.st_mtime_ns]
        for companion in (".text", ".words"):
            cst = stat_or_none(os.fsencode(self.target + companion))
            if cst is not None:
                identity += [cst.st_size, cst.st_mtime_ns]
        return identity

    def _program_identity(self):
        st = os.stat(self.kwestix)
        return "%s %d %d" % (self.kwestix, st.st_size, st.st_mtime_ns)

    def _build(self, shards):
        base = hashlib.sha256(b"\0".join(self.configs) + b"\0%d\0" % len(self.configs) +
                              self._program_identity().encode() +
                              (b"\0follow" if self.args.follow_links else b"")).hexdigest()
        plans = [self._plan(shard, base) for shard in shards]
        stale = [p for p in plans if shard_is_stale(p)]
        # The target is current when it is the join of exactly these shards,
        # untouched since.
        joined = [[p["id"], p["digest"]] for p in plans]
        record = os.path.join(self.state, "joined")
        if not stale and read_json(record) == {"shards": joined, "target": self._target_identity()}:
            Progress(self.show, len(plans)).say("kwest-build: %s is current (%d shards)" % (self.target, len(plans)))
            return EXIT_OK

        progress = Progress(self.show, len(stale))
        progress.show(force=True)
        try:
            failed = self._index(stale, progress)
        except BaseException:
            progress.clear()  # the error is said on a line of its own
            raise
        if failed:
            progress.clear()
            endings = job_endings(self.joblog)
            for p in failed:
                sys.stderr.write("kwest-build: shard %s failed%s\n" % (os.fsdecode(p["shard"].path),
                                                                      how_job_ended(endings.get(p["id"]),
                                                                                    self.args.timeout)))
            if self.machines and all(machine_failed(endings.get(p["id"])) for p in failed):
                sys.stderr.write("kwest-build: no machine could take %s\n" %
                                 ("the shard" if len(failed) == 1 else "these shards"))
            sys.stderr.write("kwest-build: %d of %d shards failed; %s is unchanged\n" % (len(failed), len(stale),
                                                                                        self.target))
            return EXIT_FAILED
        progress.show(force=True, what="indexed, joining")
        try:
            self._join(plans)
        except BaseException:
            progress.clear()
            raise
        write_atomically(record, json.dumps({"shards": joined, "target": self._target_identity()}).encode())
        self._remove_unused(plans)
        progress.say("kwest-build: %s replaced: %d shards, %d indexed again, %s" % (
            self.target, len(plans), len(stale), _elapsed(time.monotonic() - progress.start)))
        return EXIT_OK

    def _plan(self, shard, base):
        """The job of one shard: its list of files, its kwestix arguments and its manifest."""
        list_path = os.path.join(self.state, shard.id + ".list")
        index = os.path.join(self.state, shard.id + ".shard")
        argv = [self.remote_kwestix] + self._config_args(self.state_configs) + \
            ["--files-from", list_path, "--shard", index + ".new", "-v", "0"]
        manifest = {
            "shard": os.fsdecode(shard.path),
            "checksum": base,
            "entries": list_shard_entries(shard, self.args.follow_links, self.args.checksum),
        }
        digest = hashlib.sha256(json.dumps(manifest).encode()).hexdigest()
        return {"id": shard.id, "shard": shard,
                "list_path": list_path, "argv": argv, "index": index, "manifest": manifest, "digest": digest,
                "manifest_path": os.path.join(self.state, shard.id + ".manifest")}

    def _index(self, stale, progress):
        """Indexes the stale shards through GNU parallel; returns the plans that failed."""
        if not stale:
            return []
        for p in stale:
            # Without its manifest a shard counts as stale until it succeeds.
            # (What an earlier job left of its output went with the build's leftovers.)
            if os.path.exists(p["manifest_path"]):
                os.remove(p["manifest_path"])
            write_atomically(p["list_path"], b"".join(encode_listed(f) for f in p["shard"].files))
            job = {"cwd": os.getcwd(), "argv": p["argv"], "out": p["index"] + ".new",
                   "shard": os.fsdecode(p["shard"].path), "list": p["list_path"], "jobs": self.args.jobs, "shards": len(stale)}
            write_atomically(os.path.join(self.state, p["id"] + ".job"), json.dumps(job).encode())
        # The largest shards start first, so that no large one is left to run
        # alone at the end; the join keeps the walk's order whatever the order
        # the jobs ran in.
        by_size = sorted(stale, key=lambda p: -sum(entry_size(e) for e in p["manifest"]["entries"]))
        ids_file = os.path.join(self.state, "jobs")
        write_atomically(ids_file, "".join(p["id"] + "\n" for p in by_size).encode())

        hosts, retries = [], self.args.retries or 1
        if self.machines:
            answering = self._machines_that_answer()
            machines_file = os.path.join(self.state, "machines")
            write_atomically(machines_file, "".join(m + "\n" for m in answering).encode())
            hosts = ["--sshloginfile", machines_file, "--ssh", self.ssh_command()]
            # A shard whose machine failed it (the connection lost, past the
            # time limit) is tried on each of the others, and once more.
            retries = self.args.retries or len(answering) + 1
        # The command is quoted by parallel itself (-q); its only argument is a
        # shard id of hexadecimal digits, read from a file of our own.
        cmd = ["parallel", "--will-cite", "-q", "--joblog", self.joblog,
               "--retries", str(retries), "--halt", "never", "--line-buffer", "--termseq", TERM_SEQUENCE,
               "--arg-file", ids_file] + hosts
        if not re.fullmatch(r"[0.smhd%]+", self.args.timeout):  # a limit of 0 is none
            cmd += ["--timeout", self.args.timeout]
        if self.args.jobs:
            cmd += ["-j", self.args.jobs]
        cmd += self.args.parallel_option
        cmd += [self.program, "--run-shard", self.state, "{}"]
        # parallel and its jobs run in a session of their own, so that a
        # stopped build can end every one of them: parallel, stopped while it
        # starts jobs, can leave one running after it has ended. A build that
        # is killed outright takes parallel, and so its jobs, with it.
        try:
            proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True,
                                    pass_fds=(self.lock_fd,), preexec_fn=die_with_parent())
        except OSError as e:
            raise BuildError("cannot run GNU parallel: %s" % e.strerror)
        try:
            for line in proc.stdout:
                words = line.split()
                if len(words) == 3 and words[0] == b"kwest-build-shard-done":
                    progress.step(int(words[2]))
            proc.wait()
        except BaseException:
            # Interrupted or stopped: parallel and its jobs stop too.
            end_session(proc)
            raise
        # A job that parallel ended at its time limit can leave processes of
        # its own, such as a stand-in for ssh that waits on a machine.
        end_session(proc)

        if proc.returncode < 0:
            raise BuildError("GNU parallel was ended by signal %d; %s is unchanged" % (-proc.returncode, self.target))
        failed = []
        for p in stale:
            new = p["index"] + ".new"
            if os.path.isfile(new):
                # A shard's stored text (StoreText) lies beside its shard
                # file and moves first: the shard file names it, and the join
                # takes the text of no other run for it.
                if os.path.isfile(new + ".text"):
                    os.replace(new + ".text", p["index"] + ".text")
                    text = True
                else:
                    text = False
                    if os.path.exists(p["index"] + ".text"):
                        os.remove(p["index"] + ".text")
                os.replace(new, p["index"])
                write_atomically(p["manifest_path"], json.dumps(dict(p["manifest"], text=text)).encode())
            else:
                failed.append(p)
        return failed

    def _join(self, plans):
        """Joins the shard files, in walk order, into the target: kwestix
        writes the index that one run over all their files writes, and
        replaces the target only with a complete one; its header names the
        target as the command line gave it."""
        target = self.args.target if not self.args.target.startswith("-") else self.target
        argv = [self.kwestix] + self._config_args(self.state_configs) + ["-f", target, "-v", "0", "--join"] + \
            [p["index"] for p in plans]
        result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                pass_fds=(self.lock_fd,), preexec_fn=die_with_parent())
        if result.returncode != 0:
            said = result.stderr.decode(errors="replace").strip().splitlines()
            raise BuildError("joining the shards failed (%s); %s is unchanged" %
                             (said[-1] if said else "status %d" % result.returncode, self.target))

    def _remove_unused(self, plans):
        keep = {p["id"] for p in plans}
        for name in os.listdir(self.state):
            stem = name.split(".")[0]
            if SHARD_ID.fullmatch(stem) and stem not in keep:
                os.remove(os.path.join(self.state, name))


def shard_threads(jobs, shards):
    """The threads of one shard's index run: the processors of this machine
    shared among the shards it indexes at once (parallel's -j, a number; one
    per processor otherwise; never more than the shards to index), so that
    the runs side by side do not crowd each other out."""
    try:
        processors = max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        processors = max(1, os.cpu_count() or 1)
    try:
        at_once = int(jobs) if jobs else processors
    except (TypeError, ValueError):
        at_once = processors
    if at_once <= 0:  # parallel's -j 0: as many as it can
        at_once = processors
    if isinstance(shards, int) and shards > 0:
        at_once = min(at_once, shards)
    return max(1, processors // at_once)


def run_shard(state, shard_id):
    """The job that parallel runs: one kwestix index run of one shard, with
    the arguments the build wrote for it. No shell sees them."""
    if not SHARD_ID.fullmatch(shard_id):
        sys.stderr.write("kwest-build: bad shard id %r\n" % shard_id)
        return EXIT_USAGE
    job = read_json(os.path.join(state, shard_id + ".job"))
    try:
        argv, out, shard = job["argv"], job["out"], job["shard"]
        # The roots are read from where the build was started, on every machine.
        os.chdir(job["cwd"])
    except (TypeError, KeyError, OSError):
        sys.stderr.write("kwest-build: shard %s has no usable job\n" % shard_id)
        return EXIT_FAILED
    # kwestix reports a bad configuration on its output: the last lines are
    # kept to show when the run fails.
    last_lines = collections.deque(maxlen=FAILURE_LINES)
    try:
        # kwestix ends with this job, which parallel ends at its time limit;
        # it keeps the build's lock, which the job has from parallel, while
        # it runs.
        env = dict(os.environ, KWEST_THREADS=str(shard_threads(job.get("jobs"), job.get("shards"))))
        with subprocess.Popen([os.fsencode(a) for a in argv], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              close_fds=False, preexec_fn=die_with_parent(), env=env) as proc:
            for line in proc.stdout:
                last_lines.append(line)
        status = proc.returncode
    except OSError as e:
        sys.stderr.write("kwest-build: cannot run %s: %s\n" % (argv[0], e.strerror))
        return EXIT_FAILED
    if status != 0 or not os.path.isfile(out):
        if os.path.exists(out):
            os.remove(out)
        sys.stderr.buffer.write(b"".join(last_lines))
        sys.stderr.buffer.write(b"kwest-build: kwestix failed on %s (status %d)\n" % (os.fsencode(shard), status))
        return EXIT_FAILED
    print("kwest-build-shard-done %s %d" % (shard_id, listed_file_count(job["list"])), flush=True)
    return EXIT_OK
