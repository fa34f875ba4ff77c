"""Shared pieces of the benchmark scripts: paths, tools, timed runs, tables.

Every measured program runs as a whole process, started with posix_spawn and
reaped with wait4, so its wall time, CPU time and peak resident memory come
from the kernel and the measurement adds no shell or wrapper process.
"""

import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
WORK = os.path.join(BENCH, "work")
CORPUS = os.path.join(WORK, "corpus")
CORPUS6 = os.path.join(WORK, "corpus6")
CORPUS8 = os.path.join(WORK, "corpus8")
CORPUS_SMALL = os.path.join(WORK, "corpus-small")  # 200,000 files of a few hundred bytes
RARE_SMALL = "quillwortex"                           # a word in exactly 4 of them
INDEXES = os.path.join(WORK, "indexes")
KWESTIX = os.environ.get("KWESTIX", os.path.join(ROOT, "build", "driver", "kwestix"))

# Each measured run is killed after this many seconds, so a script always ends.
RUN_LIMIT = float(os.environ.get("BENCH_RUN_LIMIT", "900"))


def say(text=""):
    print(text, flush=True)


def ensure_corpus():
    if not (os.path.isfile(os.path.join(WORK, ".corpus-complete"))
            and os.path.isfile(os.path.join(WORK, ".corpus6-complete"))
            and os.path.isfile(os.path.join(WORK, ".corpus8-complete"))
            and os.path.isfile(os.path.join(WORK, ".corpus-small-complete"))):
        subprocess.run([os.path.join(BENCH, "build-corpus")], check=True)


def ensure_packages(packages):
    """Installs the Debian packages that are missing (as root), else says which."""
    missing = []
    for p in packages:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", p],
                           capture_output=True, text=True)
        if "install ok installed" not in r.stdout:
            missing.append(p)
    if not missing:
        return True
    if os.geteuid() != 0:
        say("please install the Debian packages: " + " ".join(missing))
        return False
    say("Installing " + " ".join(missing) + " ...")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    cmd = ["apt-get", "install", "-y", "--no-install-recommends"] + missing
    if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update"], stdout=subprocess.DEVNULL)
        if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
            say("could not install " + " ".join(missing))
            return False
    return True


def ensure_kwestix():
    """Brings the program up to date (only the program, not the tests), unless
    KWESTIX names a build of its own."""
    if "KWESTIX" in os.environ:
        if os.path.isfile(KWESTIX) and os.access(KWESTIX, os.X_OK):
            return True
        say("KWESTIX=%s is not an executable program" % KWESTIX)
        return False
    build = os.path.join(ROOT, "build")
    ok = True
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        say("Configuring build/ ...")
        ok = subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                            stdout=subprocess.DEVNULL).returncode == 0
    ok = ok and subprocess.run(["cmake", "--build", build, "-j4", "--target", "kwestix"],
                               stdout=subprocess.DEVNULL).returncode == 0
    if not ok:
        say("building kwestix failed")
    return os.path.isfile(KWESTIX) and os.access(KWESTIX, os.X_OK)


def ensure_wordscan():
    """Compiles the reading baseline into bench/work/ when it is missing or older."""
    src = os.path.join(BENCH, "wordscan.cpp")
    exe = os.path.join(WORK, "wordscan")
    if not os.path.isfile(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        os.makedirs(WORK, exist_ok=True)
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", exe, src], check=True)
    return exe


def shared_floor_source():
    """The shared C floor (wordscan.c), from SHARED_WORDSCAN or the shared
    folder beside the checkout's parent or beside the checkout; None if absent."""
    candidates = [os.environ.get("SHARED_WORDSCAN", "")]
    for up in (os.path.dirname(ROOT), os.path.dirname(os.path.dirname(ROOT))):
        candidates.append(os.path.join(up, "shared", "bench", "wordscan.c"))
    return next((c for c in candidates if c and os.path.isfile(c)), None)


def ensure_shared_floor():
    """Compiles the shared C floor into bench/work/ when it is missing or
    older than its source; None when the source cannot be found."""
    src = shared_floor_source()
    if not src:
        return None
    exe = os.path.join(WORK, "wordscan-c")
    if not os.path.isfile(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        os.makedirs(WORK, exist_ok=True)
        subprocess.run(["gcc", "-O2", "-o", exe, src], check=True)
    return exe


class Run:
    """One finished process: its status and what the kernel measured."""

    def __init__(self, status, wall, cpu, maxrss, stderr):
        self.status = status      # exit status, or -signal
        self.wall = wall          # seconds
        self.cpu = cpu            # user + system seconds
        self.maxrss = maxrss      # peak resident memory in bytes
        self.stderr = stderr      # the last line the program wrote on stderr

    @property
    def ok(self):
        return self.status == 0

    def failure(self):
        why = "exit status %d" % self.status if self.status >= 0 else "signal %d" % -self.status
        if self.status == -signal.SIGKILL:
            why += " (killed after %.0f s)" % RUN_LIMIT
        return why + (": " + self.stderr if self.stderr else "")


def _on_alarm(signum, frame):
    pid = _on_alarm.pid
    if pid:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


_on_alarm.pid = 0
signal.signal(signal.SIGALRM, _on_alarm)


def run(argv, stdout=os.devnull, cwd=None, limit=None, cpus=None):
    """Runs argv as a whole process with stdout sent to a file; returns a Run.
    With cpus, the process is pinned to those processors from its start (it
    inherits this process's mask, which is set for the spawn and put back),
    so pinning adds no process of its own to the time."""
    err_path = os.path.join(WORK, ".stderr")
    os.makedirs(WORK, exist_ok=True)
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    exe = argv[0] if "/" in argv[0] else shutil.which(argv[0])
    if exe is None:
        return Run(127, 0.0, 0.0, 0, "%s: not found" % argv[0])
    old = os.getcwd()
    mask = os.sched_getaffinity(0) if cpus else None
    if cwd:
        os.chdir(cwd)
    try:
        if cpus:
            os.sched_setaffinity(0, cpus)
        start = time.perf_counter()
        try:
            pid = os.posix_spawn(exe, argv, os.environ, file_actions=actions)
        finally:
            if mask:
                os.sched_setaffinity(0, mask)
        _on_alarm.pid = pid
        signal.setitimer(signal.ITIMER_REAL, limit or RUN_LIMIT)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        signal.setitimer(signal.ITIMER_REAL, 0)
        _on_alarm.pid = 0
    finally:
        os.chdir(old)
    code = os.waitstatus_to_exitcode(status)
    last = ""
    with open(err_path, "rb") as f:
        lines = [l for l in f.read().decode("utf-8", "replace").splitlines() if l.strip()]
        if lines:
            last = lines[-1].strip()[:200]
    return Run(code, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, last)


def fts5_load_sql(corpus, contentless=False):
    """One INSERT that loads every regular file below corpus into a new FTS5
    table; contentless, the table keeps only the index of the words."""
    if contentless:
        return ("CREATE VIRTUAL TABLE docs USING fts5(body, content='');"
                "INSERT INTO docs(body) SELECT CAST(readfile(name) AS TEXT)"
                " FROM fsdir(%s) WHERE (mode & 61440) = 32768;" % sql_text(corpus))
    return ("CREATE VIRTUAL TABLE docs USING fts5(path UNINDEXED, body);"
            "INSERT INTO docs(path, body) SELECT name, CAST(readfile(name) AS TEXT)"
            " FROM fsdir(%s) WHERE (mode & 61440) = 32768;" % sql_text(corpus))


def fts5_query_cmd(db, word, limit=100):
    """The rowids of the rows that hold the word, as sqlite3 prints them."""
    return ["sqlite3", db, "SELECT rowid FROM docs WHERE docs MATCH %s LIMIT %d;" % (sql_text(word), limit)]


# The indexers compared: name -> (suffix of the index it writes under
# bench/work/indexes/, command that indexes a corpus into an output path).
def word_directory_config():
    """A configuration file that asks for the word directory (WordDirectory yes)."""
    os.makedirs(INDEXES, exist_ok=True)
    path = os.path.join(INDEXES, "word-directory.conf")
    with open(path, "w") as f:
        f.write("WordDirectory yes\n")
    return path


INDEXERS = {
    "kwestix": (".kwestix", lambda c, o: [KWESTIX, "-i", c, "-f", o, "-v", "0"]),
    "kwestix, word directory": (".kwestix", lambda c, o: [KWESTIX, "-c", word_directory_config(), "-i", c, "-f", o,
                                                          "-v", "0"]),
    "fts5": (".fts5", lambda c, o: ["sqlite3", o, fts5_load_sql(c)]),
    "fts5 contentless": (".fts5c", lambda c, o: ["sqlite3", o, fts5_load_sql(c, contentless=True)]),
    "omindex": (".omindex", lambda c, o: ["omindex", "--overwrite", "--db", o, "--url", "/", c]),
}


# The query kinds that the search benches time: (label, kwestix -w words,
# extra kwestix options, quest query, extra quest options, limit); a limit of
# None asks for every hit.
QUERIES = [
    ("common", "function", [], "function", [], 100),
    ("rare", "robustness", [], "robustness", [], 100),
    ("and", "server and query", [], "server AND query", [], 100),
    ("or", "deadlock or checksum", [], "deadlock OR checksum", [], 100),
    ("prefix", "optim*", [], "optim*", [], 100),
    ("all hits", "function", [], "function", [], None),
    ("parentheses, not", "( server or client ) and ( query or index ) and not python", [],
     "(server OR client) AND (query OR index) AND NOT python", [], 100),
    ("nested", "( trigger or cursor or index ) and function not python", [],
     "(trigger OR cursor OR index) AND function AND NOT python", [], 100),
    ("title (-t t)", "function", ["-t", "t"], "title:function", ["--prefix=title:S"], 100),
]
QUEST_FLAGS = "boolean,lovehate,phrase,wildcard"
UNLIMITED = 1000000     # quest needs a number; larger than any corpus here


def quest_cmd(db, query, options, limit):
    return (["quest", "-d", db, "-s", "none", "-f", QUEST_FLAGS, "-o", "and", "-m", str(limit or UNLIMITED)]
            + options + [query])


def kwestix_cmd(files, words, options, limit):
    return [KWESTIX, "-w"] + words.split() + options + ["-f"] + files + (["-m", str(limit)] if limit else [])


def ensure_index(name, indexer, corpus, required=True):
    """The index of bench/work/indexes/ by that name, built from corpus by one
    of INDEXERS when it is missing, or (a kwestix index) older than the
    program. A failed build ends the script when the index is required."""
    os.makedirs(INDEXES, exist_ok=True)
    path = os.path.join(INDEXES, name)
    fresh = os.path.exists(path) and (not indexer.startswith("kwestix")
                                       or os.path.getmtime(path) >= os.path.getmtime(KWESTIX))
    if not fresh:
        say("Building %s ..." % name)
        clear(path)
        res = run(INDEXERS[indexer][1](corpus, path))
        if not res.ok:
            (fail if required else say)("building %s failed: %s" % (name, res.failure()))
    return path


def port_range():
    """The loopback ports a benchmark may take: KWEST_BENCH_PORTS=first-last,
    or None for any port the system hands out."""
    text = os.environ.get("KWEST_BENCH_PORTS", "").strip()
    if not text:
        return None
    try:
        first, last = (int(x) for x in text.split("-", 1))
    except ValueError:
        fail("KWEST_BENCH_PORTS must be first-last, e.g. 20000-20999 (it is %r)" % text)
    if not 1 <= first <= last <= 65535:
        fail("KWEST_BENCH_PORTS: %d-%d is no range of ports" % (first, last))
    return first, last


_ports_taken = set()


def free_port():
    """A loopback port that nothing listens on now, within KWEST_BENCH_PORTS
    when it is set; a port once handed out is not handed out again."""
    span = port_range()
    candidates = range(span[0], span[1] + 1) if span else [0] * 20
    for port in candidates:
        if port in _ports_taken:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            found = s.getsockname()[1]
        if found not in _ports_taken:
            _ports_taken.add(found)
            return found
    fail("no free loopback port%s" % (" in KWEST_BENCH_PORTS=%d-%d" % span if span else ""))


def quiet_cpus(count):
    """The `count` processors of our affinity mask that were idlest over a
    moment, so the pinned runs meet as few of the other loads as may be."""
    allowed = sorted(os.sched_getaffinity(0))

    def busy():
        ticks = {}
        with open("/proc/stat") as f:
            for line in f:
                name = line.split()[0]
                if name.startswith("cpu") and name != "cpu":
                    v = [int(x) for x in line.split()[1:]]
                    ticks[int(name[3:])] = (sum(v) - v[3] - v[4], sum(v))
        return ticks

    before = busy()
    time.sleep(0.5)
    after = busy()
    load = {}
    for c in allowed:
        if c in before and c in after:
            used = after[c][0] - before[c][0]
            total = max(1, after[c][1] - before[c][1])
            load[c] = used / total
    return sorted(allowed, key=lambda c: load.get(c, 1.0))[:count]


def pinned(cpus, argv):
    """argv run on these processors only (taskset); children inherit the mask."""
    return ["taskset", "-c", ",".join(str(c) for c in cpus)] + list(argv)


def start_lighttpd(root, name, types='".html" => "text/html"'):
    """lighttpd serving root on a free loopback port, its configuration and log
    named after name under bench/work/, with these mimetype.assign pairs;
    returns (process, URL of index.html)."""
    port = free_port()
    conf = os.path.join(WORK, name + "-lighttpd.conf")
    with open(conf, "w") as f:
        f.write('server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %d\n'
                'server.errorlog = "%s"\nmimetype.assign = (%s)\n'
                % (root, port, os.path.join(WORK, name + "-lighttpd.log"), types))
    proc = subprocess.Popen(["lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            break
        except OSError:
            time.sleep(0.05)
    return proc, "http://127.0.0.1:%d/index.html" % port


def clear(path):
    """Removes an index file or directory left by an earlier run."""
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def median(values):
    return statistics.median(values) if values else float("nan")


def size_of(path):
    """Bytes of a file, or of every file below a directory."""
    if os.path.isfile(path):
        return os.path.getsize(path)
    total = 0
    for top, _, files in os.walk(path):
        for f in files:
            try:
                total += os.path.getsize(os.path.join(top, f))
            except OSError:
                pass
    return total


def tree_stats(path):
    """(regular files, bytes) below path."""
    files = total = 0
    for top, dirs, names in os.walk(path):
        for n in names:
            p = os.path.join(top, n)
            if os.path.isfile(p) and not os.path.islink(p):
                files += 1
                total += os.path.getsize(p)
    return files, total


def index_counts(path):
    """The text of the '# Counts:' header line of a kwestix index, or None."""
    try:
        with open(path, "rb") as f:
            for _ in range(30):
                line = f.readline()
                if not line:
                    break
                if line.startswith(b"# Counts:"):
                    return line[9:].decode("latin-1").strip()
    except OSError:
        pass
    return None


def mb(n):
    return "%.1f MB" % (n / 1e6)


def sql_text(s):
    """A text as an SQL string literal."""
    return "'" + s.replace("'", "''") + "'"


def table(header, rows):
    """Prints rows of strings as a table with aligned columns."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    fmt = "  ".join("%%-%ds" % w if i == 0 else "%%%ds" % w for i, w in enumerate(widths))
    say(fmt % tuple(header))
    say("  ".join("-" * w for w in widths))
    for r in rows:
        say(fmt % tuple(r))


def rotate(items, round_number):
    """The items in an order that moves by one each round, so no program always runs first."""
    k = round_number % len(items)
    return items[k:] + items[:k]


def rounds_of(jobs, rounds, accepted=None, cpus=None):
    """Runs every job (name -> argv, or a function giving one) `rounds` times,
    alternating; returns name -> list of Runs, or the failure text. accepted
    names the exit statuses other than 0 that count as success, by job; with
    cpus every run is pinned to those processors."""
    accepted = accepted or {}
    runs = {n: [] for n in jobs}
    failed = {}
    for r in range(rounds):
        for n in rotate(list(jobs), r):
            if n in failed:
                continue
            job = jobs[n]
            res = run(job() if callable(job) else job, cpus=cpus)
            if res.ok or res.status in accepted.get(n, ()):
                runs[n].append(res)
            else:
                failed[n] = res.failure()
    return {n: failed.get(n, runs[n]) for n in jobs}


def wall(runs):
    """The median wall seconds of a job's Runs from rounds_of; None for a failure text."""
    return median([x.wall for x in runs]) if isinstance(runs, list) else None


def parse_rounds(argv, default):
    """Reads '--rounds N' (and returns the other arguments)."""
    rounds, rest, i = default, [], 0
    while i < len(argv):
        if argv[i] == "--rounds" and i + 1 < len(argv) and argv[i + 1].isdigit():
            rounds = max(1, int(argv[i + 1]))
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return rounds, rest


def fail(text):
    say(text)
    sys.exit(1)
