"""Shared pieces of the gateway tests: the collections and their indexes, a
lighttpd that runs kwest-web as its CGI program, the standalone server, and
the engine's own line answer to compare with. Everything listens on
127.0.0.1 on a free port."""

import html
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

DELIM = "\x1f"
PROPERTIES = ["author", "description"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, what):
    for _ in range(200):
        if proc.poll() is not None:
            raise RuntimeError(what + " ended early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(what + " does not listen")


def write(path, text, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode, encoding="latin-1" if mode == "w" else None) as f:
        f.write(text)


HOSTILE = '&lt;script&gt;alert("t")&lt;/script&gt; \'q\' &amp; more'


def make_generated(root):
    """A collection of 27 pages for paging and hostile fields: titles, paths and
    properties with script tags and quotes, a path stored as javascript:."""
    docs = os.path.join(root, "gen")
    for i in range(25):
        body = "common word%d " % i + "filler " * (i % 7) + ("pear " * (i % 3))
        write(os.path.join(docs, "page%02d.html" % i),
              '<html><head><title>Page %d common</title><meta name="author" content="Writer %d">'
              '<meta name="description" content="About common page %d"></head><body>%s</body></html>'
              % (i, i % 4, i, body))
    write(os.path.join(docs, "<b>evil'.html"),
          '<html><head><title>%s</title><meta name="author" content="&quot;&gt;&lt;img src=x onerror=alert(1)&gt;">'
          '</head><body>common hostile</body></html>' % HOSTILE)
    write(os.path.join(docs, "jsdoc.html"), "<html><head><title>js link</title></head><body>common jslink</body></html>")
    conf = os.path.join(root, "gen.conf")
    write(conf, "IndexDir gen\nPropertyNames author description\nMetaNames author\n"
                "ReplaceRules replace ^gen/jsdoc javascript:alert(1)//\n")
    return conf


class Collections:
    """The sample collection and the generated one, indexed by kwestix."""

    def __init__(self, kwestix, source_dir, work):
        self.kwestix = kwestix
        self.work = work
        self.sample = os.path.join(work, "sample.kwestix")
        subprocess.run([kwestix, "-c", "sample/sample.conf", "-f", self.sample], cwd=source_dir, check=True,
                       stdout=subprocess.DEVNULL)
        gen_conf = make_generated(work)
        self.generated = os.path.join(work, "generated.kwestix")
        subprocess.run([kwestix, "-c", gen_conf, "-f", self.generated], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        self.replaced = os.path.join(work, "replaced.kwestix")
        shutil.copy(self.sample, self.replaced)
        self.config = os.path.join(work, "web.conf")
        write(self.config, "# the gateway of the tests\nIndexSet replaced %s\n" % self.replaced +
                           "IndexSet sample %s\nIndexSet generated %s\n"
                           "IndexSet both %s %s\nDefaultSet sample\nHitsPerPage 4\nProperties author description\n"
                           "SiteName Test <Site> \"quoted\"\nTimeLimit 5\nThreads 4\nShowScore yes\n"
                           % (self.sample, self.generated, self.sample, self.generated))

    def line_hits(self, query, files, parts=""):
        """(score, path, title, size, properties) of every hit, from the line
        answer, which prints a property's double quotes as &quot;."""
        args = [self.kwestix, "-w", query, "-d", DELIM, "-p"] + PROPERTIES
        if parts:
            args += ["-t", parts]
        for f in files:
            args += ["-f", f]
        out = subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
        hits = []
        for line in out.split("\n"):
            if line[:1].isdigit():
                f = line.split(DELIM)
                props = dict(zip(PROPERTIES, f[4:]))
                hits.append((int(f[0]), f[1], f[2], int(f[3]), props))
        return hits


class Lighttpd:
    """lighttpd on a free port with kwest-web at /search as a CGI program."""

    def __init__(self, program, config, work):
        self.port = free_port()
        root = os.path.join(work, "docroot")
        os.makedirs(root, exist_ok=True)
        conf = os.path.join(work, "lighttpd.conf")
        write(conf, '\n'.join([
            'server.modules = ("mod_alias", "mod_setenv", "mod_cgi")',
            'server.document-root = "%s"' % root,
            'server.bind = "127.0.0.1"',
            'server.port = %d' % self.port,
            'server.errorlog = "%s"' % os.path.join(work, "lighttpd-error.log"),
            # What the CGI program writes on standard error.
            'server.breakagelog = "%s"' % os.path.join(work, "cgi-stderr.log"),
            # Requests reach kwest-web as sent, so that its own checks are tried.
            'server.http-parseopts = ("url-normalize" => "disable")',
            'alias.url = ("/search" => "%s")' % program,
            '$HTTP["url"] =~ "^/search" { cgi.assign = ("" => "") }',
            'setenv.add-environment = ("KWEST_WEB_CONFIG" => "%s")' % config,
        ]) + '\n')
        self.proc = subprocess.Popen(["lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.proc, "lighttpd")
        self.base = "http://127.0.0.1:%d/search" % self.port

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Standalone:
    """kwest-web --listen on a free port."""

    def __init__(self, program, config):
        self.proc = subprocess.Popen([program, "--listen", "127.0.0.1:0", "--config", config],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"Listening on http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            raise RuntimeError("kwest-web does not listen: " + line)
        self.port = int(m.group(1))
        self.base = "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def fetch(url):
    """(status, headers, body bytes); error statuses are answers too."""
    try:
        with urllib.request.urlopen(url, timeout=20) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


def search_url(base, query, **params):
    params = dict(params)
    params["q"] = query
    return base + "/?" + urllib.parse.urlencode(params, encoding="latin-1")


def json_hits(base, query, **params):
    """Every hit of every page of the JSON answer, and the page count."""
    hits, page, pages = [], 1, 1
    while page <= pages:
        status, _, body = fetch(search_url(base, query, format="json", page=page, **params))
        assert status == 200, (query, status, body[:200])
        answer = json.loads(body.decode("utf-8"))
        pages = answer["pages"]
        for h in answer["hits"]:
            props = {n: v.replace('"', "&quot;").replace("\n", " ") for n, v in h["properties"].items()}
            hits.append((h["score"], h["path"], h["title"], h["size"], props))
        page += 1
    return hits, pages


HIT_RE = re.compile(r'<li class="hit">.*?<span class="score">Score (\d+)</span> &middot; '
                    r'<span class="path">(.*?)</span>', re.S)


def html_hits(base, query, **params):
    """(score, path) of every hit of every page of the HTML answer."""
    hits, page = [], 1
    while True:
        status, _, body = fetch(search_url(base, query, page=page, **params))
        assert status == 200, (query, status)
        text = body.decode("cp1252", errors="replace")
        hits += [(int(s), html.unescape(p)) for s, p in HIT_RE.findall(text)]
        if 'rel="next"' not in text:
            return hits
        page += 1


def work_dir():
    return tempfile.mkdtemp(prefix="kwest-web-test-")
