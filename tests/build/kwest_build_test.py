#!/usr/bin/env python3
"""kwest-build against one kwestix -i run: a small tree cut into shards, built
through GNU parallel (locally, and through --sshlogin with a stand-in for ssh
that runs the commands here), must be the index file of one run byte for byte
but for its date, whatever the number of shards, with and without IgnoreLimit,
with several configuration files; a changed file parses its shard alone and
the join gives one run's index again; a failed shard leaves the target as it
was.

With StoreText, the stored text travels with its shard: the target's text
reads document by document as one run's, and kwest-web shows excerpts from it.

Usage: kwest_build_test.py path/to/kwest-build path/to/kwestix path/to/kwest-web [test...]
"""

import fcntl
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

KWEST_BUILD = KWESTIX = KWEST_WEB = None

CONFIG = b"""MetaNames author
PropertyNames author category
FileRules directory contains ^\\.noindex$
FileRules filename contains ~$
FileRules pathname contains /private
FileRules title contains Obsolete
FileRules filename is ^skipme$
IndexOnly .html .txt .pdf
NoContents .pdf
"""

# A name that a shell would expand, split and choke on.
AWKWARD = "sp ace $(touch PWNED) `touch PWNED2` it's x\"y"

# (relative path, text) of every document; the directories cut into shards.
DOCUMENTS = [
    ("index.html", "<html><title>Home</title><body>welcome alpha common</body></html>"),
    ("readme.txt", "plain text readme common"),
    ("a/one.html", '<html><head><title>One</title><meta name="author" content="smith">'
                   '<meta name="category" content="guide"></head><body>alpha beta common</body></html>'),
    ("a/x/deep.html", "<html><title>Deep</title><body><b>bold</b> alphabet common</body></html>"),
    ("a/y/deeper.txt", "gamma delta common"),
    ("b/two.html", '<html><head><meta name="author" content="jones"></head><body>beta gamma common '
                   '<!-- hidden remark --></body></html>'),
    ("b/Upper.html", "<html><title>Upper case</title><body>epsilon common</body></html>"),
    ("c/three.txt", "alpha gamma zeta common"),
    ("d/four.html", "<html><title>Four</title><body>oldword theta common</body></html>"),
    ("e/five.html", "<html><title>Obsolete page</title><body>never seen common</body></html>"),
    ("e/kept.html", "<html><title>Kept</title><body><h1>heading</h1> iota common</body></html>"),
    ("f/six.html", '<html><head><meta name="author" content="smith"></head><body>kappa alpha common</body></html>'),
    ("g/seven.txt", "lambda mu common"),
    ("g/private/secret.txt", "secret words"),
    ("h/eight.html", "<html><title>Eight</title><body>nu xi alpha common</body></html>"),
    ("old~/ignored.txt", "ignored tilde"),
    ("skipped/.noindex", ""),
    ("skipped/page.txt", "skipped entirely"),
    (".hidden/dot.txt", "dot directory"),
    (AWKWARD + "/odd.html", "<html><title>Odd name</title><body>omicron alpha common</body></html>"),
    ("b/skipme/inner.txt", "inner words"),
    ("c/manual.pdf", "contents never read"),
    ("g/data.csv", "csv data"),
    ("\udcff\udcfe raw/raw.txt", "raw bytes common"),  # a name that is no UTF-8
    ("new\nline/nl.txt", "newline dir"),
]
# Links, which the walk does not follow: (link, what it points to).
LINKS = [("linkdir", "a"), ("a/linkfile.txt", "one.html")]

# One of each kind: words, and, or, not, groups, prefixes, meta names,
# structure tags, properties shown, words that are in no document.
QUERIES = [
    ["common"], ["alpha"], ["alpha", "and", "gamma"], ["beta", "or", "zeta"], ["common", "not", "alpha"],
    ["(alpha", "or", "beta)", "and", "not", "gamma"], ["alph*"], ["author=smith"], ["author=(smith", "or", "jones)"],
    ["oldword"], ["newword"], ["secret"], ["inner"], ["contents"], ["manual*"], ["csv"], ["raw"], ["newline"], ["skipped"], ["tilde"], ["dot"], ["never"], ["missing"],
    ["-t", "t", "-w", "home"], ["-t", "B", "-w", "bold"], ["-t", "h", "-w", "heading"], ["-t", "c", "-w", "remark"],
    ["-p", "author", "category", "-w", "alpha"],
]


def write_tree(root):
    for rel, text in DOCUMENTS:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    for link, points_to in LINKS:
        os.symlink(points_to, os.path.join(root, link))


def answers(index, query):
    """The answer of a search without its header lines, each hit without its
    rank, in path order."""
    args = query if query[0].startswith("-") else ["-w"] + query
    out = subprocess.run([KWESTIX] + args + ["-f", index], capture_output=True, check=True).stdout
    kept, hits = [], []
    for line in out.split(b"\n"):
        if line.startswith(b"# Number of hits") or not line.startswith(b"#"):
            if line[:1].isdigit():
                hits.append(line.split(b" ", 1)[1])
            else:
                kept.append(line)
    return kept + sorted(hits)


def running(pid):
    """True while the process exists and has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# Stands in for ssh to machines by name, all of them this machine: takes the
# options, the machine and "--", notes the machine, its process and the
# options, then acts as that machine would. "dead" refuses the connection;
# "silent" never answers, and so ends when ssh's connection time is up;
# "drops" loses the connection while a shard's job runs; "stalls" runs
# commands but a shard's job there never ends; any other runs the command
# with a login shell, as sshd would (which names that shell in SHELL, the one
# parallel's remote side runs the job with).
MACHINES_SSH = r"""#!/bin/sh
timeout= options=
while [ $# -gt 0 ]; do
  case "$1" in -oConnectTimeout=*) timeout=${1#-oConnectTimeout=};; -*) ;; *) break;; esac
  options="$options $1"; shift
done
host=$1; shift
[ "$1" = "--" ] && shift
echo "$host $$$options" >> "%(log)s"
case "$host" in
  dead) echo "ssh: connect to host dead port 22: Connection refused" >&2; exit 255;;
  silent) sleep "${timeout:-1000}"; echo "ssh: connect to host silent port 22: Connection timed out" >&2; exit 255;;
esac
case "$*" in
  *--run-shard*|*2d2d72756e2d7368617264*)  # as parallel sends it: in hexadecimal
    case "$host" in
      drops) echo "Connection to drops closed by remote host." >&2; exit 255;;
      stalls) exec sleep 1000;;
    esac;;
esac
SHELL=/bin/sh exec /bin/sh -c "$*"
"""


def index_body(path):
    """An index file without the header lines that name it and its date."""
    with open(path, "rb") as f:
        return [line for line in f.read().split(b"\n")
                if not line.startswith((b"# Saved as:", b"# Indexed on:"))]


# The identity of an index's stored text, random for each run.
TEXT_IDENTITY = re.compile(rb"\(stored-text:([0-9a-f]{32})\)")


def masked_body(path):
    """index_body with the stored text's identity masked."""
    return [TEXT_IDENTITY.sub(b"(stored-text:)", line) for line in index_body(path)]


def stored_records(path):
    """The identity of a stored text and each document's record, in order."""
    with open(path, "rb") as f:
        data = f.read()
    assert data.startswith(b"KwestText 1\n") and data.endswith(b"KwTxEnd\n"), path
    count, table = struct.unpack_from("<QQ", data, len(data) - 24)
    starts = struct.unpack_from("<%dQ" % (count + 1), data, table)
    return data[12:44], [data[starts[i]:starts[i + 1]] for i in range(count)]


class BuildTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kwest-build-test.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.tree = os.path.join(self.dir, "tree")
        write_tree(self.tree)
        self.config = os.path.join(self.dir, "site.conf")
        with open(self.config, "wb") as f:
            f.write(CONFIG)

    def run_in_dir(self, argv, timeout=300, **kw):
        # A build that hangs fails the test instead of holding it.
        return subprocess.run(argv, cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL, timeout=timeout,
                              **kw)

    def single_run(self, name="built.kwestix", configs=None, roots=("tree",)):
        """One kwestix -i run, into a folder of its own under the target's name."""
        out = os.path.join(self.dir, "one")
        os.makedirs(out, exist_ok=True)
        argv = [KWESTIX]
        for config in configs or [self.config]:
            argv += ["-c", config]
        self.run_in_dir(argv + ["-i"] + list(roots) + ["-f", os.path.join(out, name), "-v", "0"], check=True)
        return os.path.join(out, name)

    def build(self, *extra, kwestix=None, status=0, target="built.kwestix", env=None, configs=None,
              roots=("tree",)):
        argv = [KWEST_BUILD]
        for config in configs or [self.config]:
            argv += ["-c", config]
        result = self.run_in_dir(argv + ["-f", target, "--kwestix", kwestix or KWESTIX] + list(extra) + list(roots),
                                 env=env)
        self.assertEqual(result.returncode, status, result.stderr.decode(errors="replace"))
        return result

    def failing_kwestix(self, condition):
        """A kwestix whose shard jobs end with status 3 while the shell test holds
        (given the shard's list of files as $list); the walk and the join run."""
        failing = os.path.join(self.dir, "failing-kwestix")
        with open(failing, "w") as f:
            f.write('#!/bin/sh\nlist=; prev=\nfor a; do [ "$prev" = --files-from ] && list=$a; prev=$a; done\n'
                    'if [ -n "$list" ] && %s; then exit 3; fi\nexec "%s" "$@"\n' % (condition, KWESTIX))
        os.chmod(failing, 0o755)
        return failing

    def assert_same_index(self, built, **single):
        """The target is the index file of one run, byte for byte but for its date."""
        self.assertEqual(index_body(built), index_body(self.single_run(os.path.basename(built), **single)))

    def jobs_run(self):
        with open(os.path.join(self.dir, "built.kwestix.shards", "joblog")) as f:
            return [line.split("\t") for line in f.read().splitlines()[1:]]

    def job_of(self, joblog_row):
        shard_id = joblog_row[8].split()[-1]
        with open(os.path.join(self.dir, "built.kwestix.shards", shard_id + ".job"), "rb") as f:
            return f.read()

    def assert_same_answers(self, built, single):
        for query in QUERIES:
            self.assertEqual(answers(built, query), answers(single, query), query)

    def assert_no_shell_ran(self):
        for name in ("PWNED", "PWNED2"):
            self.assertFalse(os.path.exists(os.path.join(self.dir, name)))
            self.assertFalse(os.path.exists(os.path.join(self.tree, name)))

    def test_sharded_build_is_one_run(self):
        # A second configuration file that turns the words of most files into
        # stop words, over the whole collection, and names the index.
        limit = os.path.join(self.dir, "limit.conf")
        with open(limit, "wb") as f:
            f.write(b"IgnoreLimit 50 3\nIndexName Sharded test\n")
        cuts = [  # (roots, depth, shards)
            (["tree"], "0", 1),
            (["tree/a", "tree/b"], "0", 2),
            (["tree/a", "tree/b", "tree/c", "tree/d", "tree/h"], "1", 7),
            (["tree", "tree/b"], "1", 12),  # a root given twice is indexed twice, as by one run
        ]
        ssh = os.path.join(self.dir, "local-ssh")
        with open(ssh, "w") as f:  # runs the command here, as a login on another machine would
            f.write('#!/bin/sh\nwhile [ $# -gt 0 ]; do case "$1" in -*) shift;; *) break;; esac; done\n'
                    'shift\n[ "$1" = "--" ] && shift\nSHELL=/bin/sh exec /bin/sh -c "$*"\n')
        os.chmod(ssh, 0o755)
        for where, hosts in (("here", []), ("ssh", ["--sshlogin", "2/stand-in", "--ssh", ssh])):
            for configs in ([self.config], [self.config, limit]):
                for roots, depth, count in cuts:
                    with self.subTest(where=where, configs=len(configs), shards=count):
                        listed = self.build("--depth", depth, "--list", configs=configs, roots=roots)
                        self.assertEqual(len(listed.stdout.splitlines()), count, listed.stdout)
                        target = "built-%s-%d-%d.kwestix" % (where, len(configs), count)
                        self.build("-j", "4", "--depth", depth, *hosts, configs=configs, roots=roots,
                                   target=target)
                        self.assert_same_index(os.path.join(self.dir, target), configs=configs, roots=roots)
        with open(os.path.join(self.dir, "built-ssh-2-12.kwestix"), "rb") as f:
            index = f.read()
        self.assertIn(b"# Name: Sharded test\n", index)
        common = self.run_in_dir([KWESTIX, "-w", "common", "-f", "built-ssh-2-12.kwestix"]).stdout
        self.assertIn(b"too common", common)  # removed by the counts of the whole collection
        built = os.path.join(self.dir, "built-here-1-12.kwestix")
        self.assertIn(b"odd.html", b"".join(answers(built, ["omicron"])))
        self.assertIn(b"raw.txt", b"".join(answers(built, ["raw"])))
        self.assert_no_shell_ran()

    def assert_same_stored_text(self, built, single):
        """The target is one run's index but for the date and its stored
        text's identity, and its text holds the run's documents in order."""
        self.assertEqual(masked_body(built), masked_body(single))
        for index in (built, single):
            with open(index, "rb") as f:
                named = TEXT_IDENTITY.findall(f.read())
            identity, _ = stored_records(index + ".text")
            self.assertEqual(named, [identity], index)
        self.assertEqual(stored_records(built + ".text")[1], stored_records(single + ".text")[1])
        for query in (['"alpha beta"', "-P"], ['"common alpha"', "-P"], ["alpha", "-P"]):
            self.assertEqual(answers(built, query), answers(single, query), query)

    def web_hits(self, config, index_set, query):
        proc = subprocess.Popen([KWEST_WEB, "--listen", "127.0.0.1:0", "--config", config], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            m = re.match(r"Listening on (http://127\.0\.0\.1:\d+/)", proc.stdout.readline())
            self.assertIsNotNone(m)
            url = m.group(1) + "?" + urllib.parse.urlencode({"q": query, "set": index_set, "format": "json"})
            with urllib.request.urlopen(url, timeout=20) as r:
                return json.loads(r.read())["hits"]
        finally:
            proc.terminate()
            proc.wait(timeout=10)
            proc.stdout.close()

    def test_stored_text_travels_with_its_shard(self):
        text_conf = os.path.join(self.dir, "text.conf")
        with open(text_conf, "wb") as f:
            f.write(b"TextMode unicode\nStoreText yes\n")
        configs = [self.config, text_conf]
        roots = ["tree/a", "tree/b", "tree/c", "tree/d", "tree/h"]
        ssh = os.path.join(self.dir, "local-ssh")
        with open(ssh, "w") as f:  # runs the command here, as a login on another machine would
            f.write('#!/bin/sh\nwhile [ $# -gt 0 ]; do case "$1" in -*) shift;; *) break;; esac; done\n'
                    'shift\n[ "$1" = "--" ] && shift\nSHELL=/bin/sh exec /bin/sh -c "$*"\n')
        os.chmod(ssh, 0o755)
        for target, roots, depth, count, hosts in (
                ("one-shard.kwestix", ["tree"], "0", 1, []),
                ("ssh.kwestix", roots, "1", 7, ["--sshlogin", "2/stand-in", "--ssh", ssh]),
                ("built.kwestix", roots, "1", 7, [])):
            with self.subTest(shards=count, hosts=hosts[:2]):
                listed = self.build("--depth", depth, "--list", configs=configs, roots=roots)
                self.assertEqual(len(listed.stdout.splitlines()), count)
                self.build("-j", "4", "--depth", depth, *hosts, configs=configs, roots=roots, target=target)
                built = os.path.join(self.dir, target)
                self.assert_same_stored_text(built, self.single_run(target, configs=configs, roots=roots))
        built, single = os.path.join(self.dir, "built.kwestix"), os.path.join(self.dir, "one", "built.kwestix")

        # The search page shows excerpts from the joined text as from one run's.
        web_conf = os.path.join(self.dir, "web.conf")
        with open(web_conf, "w") as f:
            f.write("IndexSet built %s\nIndexSet one %s\n" % (built, single))
        hits = self.web_hits(web_conf, "built", "gamma")
        self.assertGreater(len(hits), 1)
        self.assertTrue(all("<mark>gamma</mark>" in h["excerpt_html"] for h in hits), hits)
        self.assertEqual([(h["path"], h["excerpt_html"]) for h in hits],
                         [(h["path"], h["excerpt_html"]) for h in self.web_hits(web_conf, "one", "gamma")])

        # One changed file: its shard alone is parsed again, with its text.
        changed = os.path.join(self.tree, "d", "four.html")
        with open(changed, "w") as f:
            f.write("<html><title>Four again</title><body>newword theta common</body></html>")
        os.utime(changed, ns=(0, os.stat(changed).st_mtime_ns + 1_000_000_000))
        self.build("-j", "4", "--depth", "1", configs=configs, roots=roots)
        jobs = self.jobs_run()
        self.assertEqual(len(jobs), 1)
        self.assertIn(b'"tree/d"', self.job_of(jobs[0]))
        self.assert_same_stored_text(built, self.single_run("built.kwestix", configs=configs, roots=roots))
        self.assertIn("<mark>newword</mark>", self.web_hits(web_conf, "built", "newword")[0]["excerpt_html"])

        # A shard whose text is lost: the join writes the index without any
        # text and names none; its answers are the run's all the same.
        state = os.path.join(self.dir, "built.kwestix.shards")
        with open(os.path.join(state, "joined")) as f:
            shards = [os.path.join(state, shard_id + ".shard") for shard_id, _ in json.load(f)["shards"]]
        os.remove(shards[2] + ".text")
        argv = [KWESTIX, "-c", self.config, "-c", text_conf, "-f", "lost.kwestix", "-v", "0", "--join"] + shards
        joined = self.run_in_dir(argv)
        self.assertEqual(joined.returncode, 0, joined.stderr)
        self.assertIn(b"is missing or is not its own: the index is written without stored text", joined.stdout)
        lost = os.path.join(self.dir, "lost.kwestix")
        self.assertFalse(os.path.exists(lost + ".text"))
        with open(lost, "rb") as f:
            self.assertNotIn(b"(stored-text:", f.read())
        self.assert_same_answers(lost, single)
        # A shard's text of another run is not taken for its own either.
        shutil.copy(shards[1] + ".text", shards[2] + ".text")
        self.assertEqual(self.run_in_dir(argv).returncode, 0)
        self.assertFalse(os.path.exists(lost + ".text"))

        # kwest-build parses again a shard whose text is gone, and the target has its text again.
        os.remove(shards[2] + ".text")
        os.remove(os.path.join(state, "joblog"))
        self.build("-j", "4", "--depth", "1", configs=configs, roots=roots)
        self.assertEqual(len(self.jobs_run()), 1)
        self.assertTrue(os.path.isfile(shards[2] + ".text"))
        self.assert_same_stored_text(built, single)

    def test_configuration_files_are_checked(self):
        result = self.build(configs=[self.config, os.path.join(self.dir, "missing.conf")], status=2)
        self.assertIn(b"cannot read the configuration file", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "built.kwestix")))

    def test_build_through_sshlogin(self):
        log = os.path.join(self.dir, "ssh.log")
        ssh = os.path.join(self.dir, "local-ssh")
        with open(ssh, "w") as f:
            # Stands in for ssh: drops the options, the host and "--", then
            # lets a login shell run the command line on this machine, as sshd
            # would; sshd names that shell in SHELL, which parallel's remote
            # side runs the job with.
            f.write('#!/bin/sh\nwhile [ $# -gt 0 ]; do case "$1" in -*) shift;; *) break;; esac; done\n'
                    'shift\n[ "$1" = "--" ] && shift\necho "$1" >> "%s"\n'
                    'SHELL=/bin/sh exec /bin/sh -c "$*"\n' % log)
        os.chmod(ssh, 0o755)
        self.build("--sshlogin", "2/stand-in", "--ssh", ssh)
        self.assertGreaterEqual(len(self.jobs_run()), 8)
        self.assertTrue(all(job[1] == "stand-in" for job in self.jobs_run()))
        with open(log) as f:
            self.assertGreaterEqual(len(f.read().splitlines()), 8)
        self.assert_same_index(os.path.join(self.dir, "built.kwestix"))
        self.assert_no_shell_ran()

        # The machines named in a file, after a change: one shard runs there.
        hosts = os.path.join(self.dir, "hosts")
        with open(hosts, "w") as f:
            f.write("2/stand-in\n")
        with open(os.path.join(self.tree, "h", "eight.html"), "a") as f:
            f.write(" appended")
        self.build("--sshloginfile", hosts, "--ssh", ssh)
        self.assertEqual([job[1] for job in self.jobs_run()], ["stand-in"])
        self.assert_same_index(os.path.join(self.dir, "built.kwestix"))

        # A machine that runs nothing (no shared files, a broken login): the
        # job "succeeds" there, the build says that no index came back.
        nothing = os.path.join(self.dir, "ssh-to-nowhere")
        with open(nothing, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(nothing, 0o755)
        with open(os.path.join(self.tree, "h", "eight.html"), "a") as f:
            f.write(" again")
        result = self.build("--sshlogin", "1/elsewhere", "--ssh", nothing, status=1)
        self.assertIn(b"tree/h failed: its job ended with status 0 on elsewhere but left no shard file", result.stderr)

    def test_changed_file_reindexes_its_shard_alone(self):
        self.build("-j", "4")
        changed = os.path.join(self.tree, "d", "four.html")
        with open(changed, "w") as f:
            f.write("<html><title>Four again</title><body>newword theta common</body></html>")
        os.utime(changed, ns=(0, os.stat(changed).st_mtime_ns + 1_000_000_000))
        self.build("-j", "4")
        jobs = self.jobs_run()
        self.assertEqual(len(jobs), 1)
        self.assertIn(b'"tree/d"', self.job_of(jobs[0]))
        built = os.path.join(self.dir, "built.kwestix")
        self.assert_same_index(built)
        self.assertEqual(answers(built, ["oldword"]), [b"err: no results", b".", b""])

        # A file deleted, one renamed into another shard, one whose edit keeps
        # its size and puts its time back: each parses its shards again, and
        # the target is one run's index again.
        os.remove(os.path.join(self.tree, "c", "three.txt"))
        os.rename(os.path.join(self.tree, "f", "six.html"), os.path.join(self.tree, "g", "six.html"))
        edited = os.path.join(self.tree, "h", "eight.html")
        before = os.stat(edited)
        with open(edited, "r+") as f:
            text = f.read()
            f.seek(0)
            f.write(text.replace("alpha", "omega"))
        os.utime(edited, ns=(before.st_atime_ns, before.st_mtime_ns - 5_000_000_000))
        self.build("-j", "4")
        self.assertEqual(len(self.jobs_run()), 3)  # c, g and h; f has no file left
        self.assert_same_index(built)
        self.assertIn(b"eight.html", b"".join(answers(built, ["omega"])))

        # Nothing changed since: the target is current and no job runs.
        before = os.stat(built).st_mtime_ns
        os.remove(os.path.join(self.dir, "built.kwestix.shards", "joblog"))
        self.build()
        self.assertFalse(os.path.exists(os.path.join(self.dir, "built.kwestix.shards", "joblog")))
        self.assertEqual(os.stat(built).st_mtime_ns, before)

    def test_failed_shard_leaves_the_target(self):
        # A kwestix that fails on the shard tree/c while the file fail-c exists.
        marker = os.path.join(self.dir, "fail-c")
        failing = self.failing_kwestix('[ -e "%s" ] && grep -q "^tree/c/" "$list"' % marker)
        self.build(kwestix=failing)
        built = os.path.join(self.dir, "built.kwestix")
        with open(built, "rb") as f:
            good = f.read()
        for rel in ("c/three.txt", "b/two.html"):
            with open(os.path.join(self.tree, rel), "a") as f:
                f.write(" more")
        open(marker, "w").close()
        result = self.build(kwestix=failing, status=1)
        self.assertIn(b"tree/c failed: its job ended with status 1\n", result.stderr)
        with open(built, "rb") as f:
            self.assertEqual(f.read(), good)
        # The shard that succeeded is kept; the next build indexes the other.
        os.remove(marker)
        self.build(kwestix=failing)
        jobs = self.jobs_run()
        self.assertEqual(len(jobs), 1)
        self.assertIn(b'"tree/c"', self.job_of(jobs[0]))
        self.assert_same_index(built)

    def test_stopped_build_stops_its_jobs_and_leaves_the_target(self):
        self.build()
        built = os.path.join(self.dir, "built.kwestix")
        with open(built, "rb") as f:
            good = f.read()
        with open(os.path.join(self.tree, "c", "three.txt"), "a") as f:
            f.write(" more")
        # A kwestix that notes its process and never ends by itself.
        pids = os.path.join(self.dir, "pids")
        hanging = os.path.join(self.dir, "hanging-kwestix")
        with open(hanging, "w") as f:
            f.write('#!/bin/sh\necho $$ >> "%s"\nexec sleep 60\n' % pids)
        os.chmod(hanging, 0o755)
        build = subprocess.Popen([KWEST_BUILD, "-c", self.config, "-f", "built.kwestix", "--kwestix", hanging,
                                  "tree"], cwd=self.dir, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(200):
            if os.path.exists(pids):
                break
            time.sleep(0.05)
        build.send_signal(signal.SIGTERM)
        _, stderr = build.communicate(timeout=30)
        self.assertEqual(build.returncode, 1, stderr)
        self.assertIn(b"the target is unchanged", stderr)
        with open(built, "rb") as f:
            self.assertEqual(f.read(), good)
        with open(pids) as f:
            jobs = [int(pid) for pid in f.read().split()]
        self.assertTrue(jobs)
        deadline = time.monotonic() + 5
        while any(running(pid) for pid in jobs) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse([pid for pid in jobs if running(pid)])

    def test_edits_that_keep_size_and_time_are_seen(self):
        # Each edit keeps the file's size and puts its modification time
        # back; the build must index the shard again and lose the old word.
        page = os.path.join(self.tree, "d", "four.html")
        spare = os.path.join(self.dir, "spare.html")
        edits = [
            ("touch -r", lambda text: (self.write(page, text), subprocess.run(["touch", "-r", spare, page],
                                                                                check=True))),
            ("cp -p", lambda text: (self.write(spare, text), subprocess.run(["cp", "-p", spare, page], check=True))),
        ]
        built = os.path.join(self.dir, "built.kwestix")
        for mode in ([], ["--checksum"]):
            for name, edit in edits:
                with self.subTest(edit=name, mode=mode):
                    self.write(page, "<html><title>Four</title><body>oldword theta common</body></html>")
                    shutil.copy2(page, spare)  # the same size and times
                    self.build(*mode)
                    self.assertEqual(answers(built, ["newword"]), [b"err: no results", b".", b""])
                    edit("<html><title>Four</title><body>newword theta common</body></html>")
                    self.assertEqual(os.stat(page).st_size, os.stat(spare).st_size)
                    self.assertEqual(os.stat(page).st_mtime_ns, os.stat(spare).st_mtime_ns)
                    self.build(*mode)
                    self.assertEqual(answers(built, ["oldword"]), [b"err: no results", b".", b""])
                    self.assertEqual(len(self.jobs_run()), 1)
                    self.assert_same_index(built)

        # By content, a file touched but not changed leaves the target current.
        before = os.stat(built).st_mtime_ns
        subprocess.run(["touch", page], check=True)
        os.remove(os.path.join(self.dir, "built.kwestix.shards", "joblog"))
        self.build("--checksum")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "built.kwestix.shards", "joblog")))
        self.assertEqual(os.stat(built).st_mtime_ns, before)

    def write(self, path, text):
        with open(path, "w") as f:
            f.write(text)

    def machines_ssh(self):
        """The stand-in for ssh to named machines, and the file it notes them in."""
        log = os.path.join(self.dir, "machines.log")
        ssh = os.path.join(self.dir, "machines-ssh")
        self.write(ssh, MACHINES_SSH % {"log": log})
        os.chmod(ssh, 0o755)
        return ssh, log

    def assert_stand_ins_ended(self, log):
        with open(log) as f:
            pids = [int(line.split()[1]) for line in f.read().splitlines()]
        deadline = time.monotonic() + 5
        while any(running(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse([pid for pid in pids if running(pid)])

    def test_failing_machines_give_their_shards_to_the_others(self):
        ssh, log = self.machines_ssh()
        single = self.single_run()
        cases = [
            # machines, options, a machine the build finds down
            ("2/good,2/dead", [], "2/dead"),
            ("1/silent,2/good", ["--ssh-timeout", "1"], "1/silent"),
            ("1/drops,2/good", [], None),
            ("1/stalls,2/good", ["--timeout", "2"], None),
        ]
        for n, (machines, options, down) in enumerate(cases):
            with self.subTest(machines=machines):
                target = "built-%d.kwestix" % n
                result = self.build("--sshlogin", machines, "--ssh", ssh, *options, target=target)
                self.assert_same_answers(os.path.join(self.dir, target), single)
                # Every login is told to give up on a machine that does not answer.
                limit = options[1] if options[:1] == ["--ssh-timeout"] else "30"
                with open(log) as f:
                    logins = [line.split(" ", 2)[2] for line in f.read().splitlines()]
                self.assertEqual(set(logins), {"-oBatchMode=yes -oConnectTimeout=%s -oServerAliveInterval=%d "
                                               "-oServerAliveCountMax=3" % (limit, max(1, int(limit) // 3))})
                with open(os.path.join(self.dir, target + ".shards", "joblog")) as f:
                    jobs = [line.split("\t") for line in f.read().splitlines()[1:]]
                # The job log keeps the last try of each shard: all on the good machine.
                self.assertGreaterEqual(len(jobs), 8)
                self.assertEqual([(job[1], job[6]) for job in jobs], [("good", "0")] * len(jobs))
                if down:
                    self.assertIn(("kwest-build: %s does not answer" % down).encode(), result.stderr)
                else:
                    # Shards went there (after it answered), failed, and were
                    # done again elsewhere.
                    with open(log) as f:
                        there = machines.split(",")[0].split("/")[1]
                        tries = [line for line in f.read().splitlines() if line.split()[0] == there]
                    self.assertGreaterEqual(len(tries), 2)
                self.assert_stand_ins_ended(log)
                os.remove(log)

    def test_build_with_no_machine_to_take_the_shards_fails(self):
        ssh, log = self.machines_ssh()
        self.build("--sshlogin", "2/good", "--ssh", ssh)
        built = os.path.join(self.dir, "built.kwestix")
        with open(built, "rb") as f:
            good = f.read()
        with open(os.path.join(self.tree, "c", "three.txt"), "a") as f:
            f.write(" more")
        cases = [
            ("dead,silent", ["--ssh-timeout", "1"], b"kwest-build: no machine answers (dead, silent); "),
            ("1/stalls", ["--timeout", "2", "--depth", "0"],
             b"kwest-build: shard tree failed: its job ran past the time limit of 2 on stalls and was ended\n"
             b"kwest-build: no machine could take the shard\n"),
            ("1/drops,1/stalls", ["--timeout", "2", "--depth", "0"],
             b"\nkwest-build: no machine could take the shard\n"),
        ]
        for machines, options, message in cases:
            with self.subTest(machines=machines):
                # A hang shows as the test's own time limit running out.
                result = self.run_in_dir([KWEST_BUILD, "-c", self.config, "-f", "built.kwestix", "--kwestix",
                                          KWESTIX, "--sshlogin", machines, "--ssh", ssh] + options + ["tree"],
                                         timeout=120)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                with open(built, "rb") as f:
                    self.assertEqual(f.read(), good)
                self.assert_stand_ins_ended(log)

    def test_killed_builds_leave_nothing_behind(self):
        options = ["--depth", "2"]  # many shards
        self.build(*options)
        state = os.path.join(self.dir, "built.kwestix.shards")
        expected = (sorted(os.listdir(self.dir)), sorted(os.listdir(state)))
        with open(self.config, "ab") as f:
            f.write(b"# edited\n")
        took = time.monotonic()
        self.build(*options)
        took = time.monotonic() - took
        seed = random.randrange(1 << 30)
        moments = random.Random(seed)
        for n in range(12):
            with open(self.config, "ab") as f:
                f.write(b"# edited %d\n" % n)  # every shard is indexed again
            build = subprocess.Popen([KWEST_BUILD, "-c", self.config, "-f", "built.kwestix", "--kwestix", KWESTIX]
                                     + options + ["tree"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(moments.uniform(0, took))
            build.kill()
            build.wait()
            # What it started ends with it, and holds its lock until then.
            with open(os.path.join(state, "lock")) as lock:
                deadline = time.monotonic() + 30
                while True:
                    try:
                        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                        break
                    except OSError:
                        self.assertLess(time.monotonic(), deadline, "seed %d" % seed)
                        time.sleep(0.05)
        self.build(*options)
        self.assertEqual((sorted(os.listdir(self.dir)), sorted(os.listdir(state))), expected, "seed %d" % seed)
        self.assert_same_index(os.path.join(self.dir, "built.kwestix"))

    def test_help_and_version(self):
        result = self.run_in_dir([KWEST_BUILD, "--help"])
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"usage: kwest-build "))
        self.assertIn(b"--checksum", result.stdout)
        version = subprocess.run([KWESTIX, "-V"], capture_output=True, check=True).stdout.split()[-1]
        result = self.run_in_dir([KWEST_BUILD, "--version", "--kwestix", KWESTIX])
        self.assertEqual((result.returncode, result.stdout), (0, b"kwest-build " + version + b"\n"))
        self.assertEqual(self.run_in_dir([KWEST_BUILD, "-f", "x.kwestix"]).returncode, 2)

    def test_target_in_a_missing_folder_is_an_error(self):
        result = self.build(status=2, target="no/such/folder/built.kwestix")
        self.assertIn(b"folder does not exist", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "no")))

    def test_failure_is_told_whatever_the_paths_hold(self):
        # parallel's job log keeps tabs of the command (the target's folder
        # here) as they are; the shard is still found there.
        failing = self.failing_kwestix("true")
        os.mkdir(os.path.join(self.dir, "tab\there"))
        result = self.build("--depth", "0", kwestix=failing, status=1, target="tab\there/built.kwestix")
        self.assertIn(b"shard tree failed: its job ended with status 1\n", result.stderr)

    def test_parallel_ended_by_a_signal_leaves_the_target(self):
        self.build()
        built = os.path.join(self.dir, "built.kwestix")
        with open(built, "rb") as f:
            good = f.read()
        stubs = os.path.join(self.dir, "stubs")
        os.mkdir(stubs)
        with open(os.path.join(stubs, "parallel"), "w") as f:
            f.write("#!/bin/sh\nkill -TERM $$\n")
        os.chmod(os.path.join(stubs, "parallel"), 0o755)
        with open(os.path.join(self.tree, "b", "two.html"), "a") as f:
            f.write(" more")
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        result = self.build(status=1, env=env)
        self.assertIn(b"GNU parallel was ended by signal 15;", result.stderr)
        with open(built, "rb") as f:
            self.assertEqual(f.read(), good)

    def test_missing_root_is_an_error(self):
        self.build()
        built = os.path.join(self.dir, "built.kwestix")
        shutil.rmtree(self.tree)
        result = self.build(status=1)
        self.assertIn(b"cannot read tree", result.stderr)
        self.assertTrue(os.path.isfile(built))


if __name__ == "__main__":
    KWEST_BUILD, KWESTIX, KWEST_WEB = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)  # then the tests to run, if named
