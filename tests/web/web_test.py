"""kwest-web under a real lighttpd (CGI) and as its own server: its hit lists
equal the engine's line answer, paging shows every hit once, and hostile
requests and hostile indexed fields come back escaped or refused.
A search past the time limit and a failing one are tried with KWEST_WEB_SLOW,
the test build whose search of a query holding "slowsearch" outlasts the
limit and of one holding "failsearch" throws.
Usage: web_test.py KWEST_WEB KWESTIX SOURCE_DIR KWEST_WEB_SLOW"""

import html
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

import webtest

PROGRAM, KWESTIX, SOURCE, SLOW_PROGRAM = sys.argv[1:5]

QUERIES = [
    ("sample", "garden", ""),
    ("sample", "gard* and not club", ""),
    ("sample", "author=ann or steam", ""),
    ("sample", "railway", "t"),
    ("sample", "not club", ""),
    ("sample", "(garden or steam) timetable", ""),
    ("sample", "zzzz", ""),
    ("generated", "common", ""),
    ("generated", "word1* or pear", ""),
    ("generated", "common and not filler", ""),
    ("generated", "common", "t"),
    ("both", "common or garden", ""),
]


class Gateway(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = webtest.work_dir()
        cls.c = webtest.Collections(KWESTIX, SOURCE, cls.work)
        cls.files = {"sample": [cls.c.sample], "generated": [cls.c.generated],
                     "both": [cls.c.sample, cls.c.generated]}
        cls.servers = {"cgi": webtest.Lighttpd(PROGRAM, cls.c.config, cls.work),
                       "standalone": webtest.Standalone(PROGRAM, cls.c.config)}

    @classmethod
    def tearDownClass(cls):
        for s in cls.servers.values():
            s.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_hit_lists_equal_the_line_answer_on_every_page(self):
        for mode, server in self.servers.items():
            for set_name, query, parts in QUERIES:
                with self.subTest(mode=mode, query=query, parts=parts):
                    expected = self.c.line_hits(query, self.files[set_name], parts)
                    params = {"set": set_name}
                    if parts:
                        params["t"] = parts
                    got, pages = webtest.json_hits(server.base, query, **params)
                    # The JSON's title is the stored one as text: its references decoded.
                    self.assertEqual(got, [(s, p, html.unescape(t), z, pr) for s, p, t, z, pr in expected])
                    self.assertEqual(pages, (len(expected) + 3) // 4)
                    self.assertEqual(webtest.html_hits(server.base, query, **params),
                                     [(s, p) for s, p, *_ in expected])

    def test_engine_errors_are_said_on_the_page(self):
        cases = [("zzzz", "No page contains zzzz"), ("nosuch=x", "There is no field named nosuch"),
                 ("the", "too common")]
        for mode, server in self.servers.items():
            for query, text in cases:
                with self.subTest(mode=mode, query=query):
                    status, _, body = webtest.fetch(webtest.search_url(server.base, query))
                    self.assertEqual(status, 200)
                    self.assertIn(text, body.decode("cp1252"))

    def test_hostile_fields_and_queries_come_back_escaped(self):
        query = '<script>alert("q")</script> \'x\' or hostile or jslink'
        for mode, server in self.servers.items():
            with self.subTest(mode=mode):
                status, headers, body = webtest.fetch(webtest.search_url(server.base, query, set="generated"))
                text = body.decode("cp1252")
                self.assertEqual(status, 200)
                self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
                self.assertNotIn("<script", text)
                self.assertNotIn("<img", text)
                self.assertNotIn("<b>evil", text)
                self.assertIn("&lt;script&gt;alert(&#39;t&#39;)&lt;/script&gt; &#39;q&#39; &amp; more", text)
                self.assertIn('value="&lt;script&gt;alert(&quot;q&quot;)&lt;/script&gt; &#39;x&#39; or hostile or jslink"', text)
                self.assertNotIn('href="javascript', text)
                self.assertIn("javascript:alert(1)//", text)
                self.assertIn("&lt;b&gt;evil&#39;", text)
                self.assertIn("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;", text)

    def test_bad_requests_are_refused_without_echo(self):
        big = "q=" + "a" * (1 << 20)
        cases = [("q=%zz", 400), ("q=a%4", 400), ("q=a&q=b", 400), ("q=a&page=0", 400), ("q=a&page=x", 400),
                 ("q=a&t=z", 400), ("q=a&format=xml", 400), ("q=a&set=" + self.c.sample, 400),
                 ("q=a&set=../../etc/passwd", 400), ("q=a%00b", 400)]
        for mode, server in self.servers.items():
            for qs, status in cases:
                with self.subTest(mode=mode, qs=qs):
                    got, _, body = webtest.fetch(server.base + "/?" + qs)
                    self.assertEqual(got, status)
                    self.assertNotIn(self.work.encode(), body)
            with self.subTest(mode=mode, qs="1 MB"):
                got, _, body = webtest.fetch(server.base + "/?" + big)
                self.assertIn(got, (400, 414, 431))
                self.assertLess(len(body), 10000)

    def test_methods_head_bodies_and_pipelined_requests(self):
        """HEAD gets the headers alone, other methods 405; two pipelined
        requests get two answers (the standalone server drops a small body of
        a GET; lighttpd refuses it itself); each answer carries the security
        policy."""
        for mode, server in self.servers.items():
            path = urllib.parse.urlparse(server.base).path
            body = b"Content-Length: 3\r\n\r\nabc"
            cases = [(b"HEAD %s/?q=garden", b"\r\n", [b"200"], True), (b"POST %s/?q=garden", body, [b"405"], False),
                     (b"DELETE %s/", body, [b"405"], False)]
            for head, rest, statuses, no_body in cases:
                with self.subTest(mode=mode, request=head):
                    answer = raw_exchange(server.port, head % path.encode() + b" HTTP/1.1\r\nHost: x\r\n"
                                          b"Connection: close\r\n" + rest)
                    self.assertEqual(re.findall(rb"HTTP/1.1 (\d+)", answer), statuses)
                    self.assertIn(b"Content-Security-Policy: default-src 'none'", answer)
                    if no_body:
                        self.assertTrue(answer.endswith(b"\r\n\r\n"))
            with self.subTest(mode=mode, request="pipelined"):
                one = b"GET %s/?q=garden HTTP/1.1\r\nHost: x\r\n" % path.encode()
                one += b"Content-Length: 5\r\n\r\nhello" if mode == "standalone" else b"\r\n"
                two = b"GET %s/?q=steam HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path.encode()
                answer = raw_exchange(server.port, one + two)
                self.assertEqual(re.findall(rb"HTTP/1.1 (\d+)", answer), [b"200", b"200"])

    def test_slow_and_idle_clients_hold_no_connection_thread(self):
        """More clients than threads that send half a request head, or a head
        without the body it announces, or keep a connection open after their
        answer, do not keep the next one waiting."""
        server = self.servers["standalone"]
        held = []
        try:
            for i in range(24):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=20)
                held.append(s)
                if i < 4:  # answered, then kept open and idle
                    s.sendall(b"GET /?q=garden HTTP/1.1\r\nHost: x\r\n\r\n")
                    self.assertEqual(s.recv(12), b"HTTP/1.1 200")
                elif i < 12:
                    s.sendall(b"GET /?q=garden HTTP/1.1\r\nHost: x\r\n")
                else:
                    s.sendall(b"GET /?q=garden HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab")
            status, _, body = webtest.fetch(webtest.search_url(server.base, "garden"))
            self.assertEqual(status, 200)
            self.assertIn(b'class="hit"', body)
        finally:
            for s in held:
                s.close()

    def test_an_index_replaced_by_a_new_one_is_searched_anew(self):
        server = self.servers["standalone"]
        hits, _ = webtest.json_hits(server.base, "garden or common", set="replaced")
        self.assertEqual(len(hits), len(self.c.line_hits("garden or common", [self.c.sample])))
        new = self.c.replaced + ".new"
        shutil.copy(self.c.generated, new)
        os.replace(new, self.c.replaced)
        hits, _ = webtest.json_hits(server.base, "garden or common", set="replaced")
        self.assertEqual(len(hits), len(self.c.line_hits("garden or common", [self.c.generated])))

    def test_pages_are_windows_1252_unless_configured(self):
        for mode, server in self.servers.items():
            with self.subTest(mode=mode):
                for url in (webtest.search_url(server.base, "garden"), server.base + "/?q=%zz"):
                    _, headers, body = webtest.fetch(url)
                    self.assertEqual(headers["Content-Type"], "text/html; charset=windows-1252")
                    self.assertIn(b'<meta charset="windows-1252">', body)
                _, _, body = webtest.fetch(webtest.search_url(server.base, "garden"))
                self.assertIn(b'accept-charset="windows-1252"', body)
                _, _, body = webtest.fetch(server.base + "/opensearch.xml")
                self.assertIn(b"<InputEncoding>windows-1252</InputEncoding>", body)

    def test_opensearch_and_style_sheet(self):
        for mode, server in self.servers.items():
            with self.subTest(mode=mode):
                status, headers, body = webtest.fetch(server.base + "/opensearch.xml")
                self.assertEqual(status, 200)
                self.assertIn(b"<OpenSearchDescription", body)
                self.assertIn(b"{searchTerms}", body)
                status, headers, body = webtest.fetch(server.base + "/style.css")
                self.assertEqual((status, headers["Content-Type"].split(";")[0]), (200, "text/css"))
                status, _, _ = webtest.fetch(server.base + "/nothing-here")
                self.assertEqual(status, 404)


def raw_exchange(port, data):
    """Everything the server answers to these bytes, until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(data)
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return answer
            answer += chunk


class Utf8Site(unittest.TestCase):
    """A site indexed with the bytes 0x80 to 0xFF as word characters and
    served with Charset utf-8: pages, form and highlighting in UTF-8, and a
    stored byte that is no UTF-8 shown as its code-page character."""

    def test_pages_form_and_marks_are_utf8(self):
        work = webtest.work_dir()
        try:
            high = bytes(range(0x80, 0x100))
            conf = os.path.join(work, "utf8.conf")
            webtest.write(conf, b"IndexDir docs\nPropertyNames description\n"
                                b"WordCharacters abcdefghijklmnopqrstuvwxyz&0123456789" + high +
                                b"\nBeginCharacters abcdefghijklmnopqrstuvwxyz&0123456789" + high +
                                b"\nEndCharacters abcdefghijklmnopqrstuvwxyz0123456789" + high + b"\n", "wb")
            webtest.write(os.path.join(work, "docs", "cafe.html"),
                          '<html><head><title>Un café à Zürich</title><meta name="description" '
                          'content="Café &eacute;t&eacute; BYTE"></head><body>café</body></html>'
                          .encode("utf-8").replace(b"BYTE", b"\xff"), "wb")
            index = os.path.join(work, "utf8.kwestix")
            subprocess.run([KWESTIX, "-c", conf, "-f", index], cwd=work, check=True, stdout=subprocess.DEVNULL)
            config = os.path.join(work, "web.conf")
            webtest.write(config, "IndexSet site %s\nProperties description\nCharset utf-8\n" % index)
            servers = {"cgi": webtest.Lighttpd(PROGRAM, config, work), "standalone": webtest.Standalone(PROGRAM, config)}
            try:
                for mode, server in servers.items():
                    with self.subTest(mode=mode):
                        url = server.base + "/?q=" + urllib.parse.quote("café", encoding="utf-8")
                        status, headers, body = webtest.fetch(url)
                        self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
                        text = body.decode("utf-8")  # strict: the page is valid UTF-8
                        self.assertIn('<meta charset="utf-8">', text)
                        self.assertIn('accept-charset="utf-8"', text)
                        self.assertIn('value="café"', text)
                        self.assertIn("Un <mark>café</mark> à Zürich", text)
                        self.assertIn("<mark>Café</mark> été ÿ", text)
                        status, _, body = webtest.fetch(url + "&format=json")
                        hit = json.loads(body.decode("utf-8"))["hits"][0]
                        self.assertEqual(hit["title"], "Un café à Zürich")
                        self.assertEqual(hit["properties"]["description"], "Café &eacute;t&eacute; ÿ")
                        _, headers, body = webtest.fetch(server.base + "/?q=%zz")
                        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
                        _, _, body = webtest.fetch(server.base + "/opensearch.xml")
                        self.assertIn(b"<InputEncoding>utf-8</InputEncoding>", body)
            finally:
                for s in servers.values():
                    s.stop()
        finally:
            shutil.rmtree(work, ignore_errors=True)


class UnicodeSite(unittest.TestCase):
    """An index made in the unicode text mode is served as UTF-8 with no
    Charset line, and a query typed in another case and without accents
    finds its page."""

    def test_a_unicode_index_is_served_as_utf8(self):
        work = webtest.work_dir()
        try:
            conf = os.path.join(work, "site.conf")
            webtest.write(conf, "IndexDir docs\nTextMode unicode\n")
            webtest.write(os.path.join(work, "docs", "ru.html"),
                          "<html><head><title>\u041f\u043e\u0438\u0441\u043a &amp; cr\u00e8me</title></head>"
                          "<body>\u00ab\u041c\u043e\u0441\u043a\u0432\u0430\u00bb</body></html>".encode("utf-8"),
                          "wb")
            index = os.path.join(work, "site.kwestix")
            subprocess.run([KWESTIX, "-c", conf, "-f", index], cwd=work, check=True, stdout=subprocess.DEVNULL)
            config = os.path.join(work, "web.conf")
            webtest.write(config, "IndexSet site %s\n" % index)
            server = webtest.Standalone(PROGRAM, config)
            try:
                url = server.base + "/?q=" + urllib.parse.quote("\u041c\u041e\u0421\u041a\u0412\u0410", encoding="utf-8")
                status, headers, body = webtest.fetch(url)
                self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
                text = body.decode("utf-8")
                self.assertIn("\u041f\u043e\u0438\u0441\u043a &amp; cr\u00e8me", text)
            finally:
                server.stop()
        finally:
            shutil.rmtree(work, ignore_errors=True)


class CostlySearches(unittest.TestCase):
    """The real engine under searches that cost far more than the time limit:
    distinct prefix wildcards over an index of many words. Each stops at the
    limit, and gives back its thread: a probe is answered meanwhile, and once
    the answers are out the server does no more work."""

    @classmethod
    def setUpClass(cls):
        cls.work = webtest.work_dir()
        words_of = random.Random(24)
        letters = "abcdefghijklmnopqrstuvwxyz"
        docs = os.path.join(cls.work, "many")
        for i in range(4000):
            words = " ".join("".join(words_of.choice(letters) for _ in range(words_of.randint(5, 8))) for _ in range(200))
            webtest.write(os.path.join(docs, "d%02d" % (i % 20), "f%04d.txt" % i), "probe " + words + "\n")
        index = os.path.join(cls.work, "many.kwestix")
        webtest.write(os.path.join(cls.work, "many.conf"), "IndexDir many\nIndexOnly .txt\n")
        subprocess.run([KWESTIX, "-c", "many.conf", "-f", index], cwd=cls.work, check=True, stdout=subprocess.DEVNULL)
        config = os.path.join(cls.work, "costly.conf")
        webtest.write(config, "IndexSet many %s\nTimeLimit 0.01\nThreads 2\n" % index)
        cls.server = webtest.Standalone(PROGRAM, config)
        pairs = [a + b for a in letters for b in letters]
        cls.costly = " ".join(p + "*" for p in pairs)[:1992]

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.server.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def test_costly_searches_stop_at_the_limit_and_leave_room(self):
        url = webtest.search_url(self.server.base, self.costly)
        statuses = []

        def ask():
            for _ in range(3):
                statuses.append(webtest.fetch(url)[0])
        attackers = [threading.Thread(target=ask) for _ in range(8)]
        for t in attackers:
            t.start()
        time.sleep(0.1)
        asked = time.time()
        status, _, body = webtest.fetch(webtest.search_url(self.server.base, "probe", format="json"))
        self.assertEqual(status, 200)
        self.assertLess(time.time() - asked, 1)
        for t in attackers:
            t.join()
        self.assertEqual(statuses, [503] * 24)
        after = self.cpu_seconds()
        time.sleep(0.5)
        self.assertLess(self.cpu_seconds() - after, 0.05)


class TimeLimit(unittest.TestCase):
    """With KWEST_WEB_SLOW: a search past the limit gets the 503 page and one
    that fails the 500 page, each with the security headers, and the one
    worker answers the next request."""

    @classmethod
    def setUpClass(cls):
        cls.work = webtest.work_dir()
        cls.c = webtest.Collections(KWESTIX, SOURCE, cls.work)
        config = os.path.join(cls.work, "slow.conf")
        webtest.write(config, "IndexSet sample %s\nTimeLimit 0.2\nThreads 1\n" % cls.c.sample)
        cls.servers = {"cgi": webtest.Lighttpd(SLOW_PROGRAM, config, cls.work),
                       "standalone": webtest.Standalone(SLOW_PROGRAM, config)}

    @classmethod
    def tearDownClass(cls):
        for s in cls.servers.values():
            s.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def assert_serves_again(self, server):
        hits, _ = webtest.json_hits(server.base, "garden")
        self.assertEqual(len(hits), len(self.c.line_hits("garden", [self.c.sample])))

    def test_a_search_past_the_limit_gets_503_and_the_worker_serves_again(self):
        for mode, server in self.servers.items():
            with self.subTest(mode=mode):
                status, headers, body = webtest.fetch(webtest.search_url(server.base, "garden slowsearch"))
                self.assertEqual(status, 503)
                self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
                self.assertIn(b"try a narrower query", body)
                self.assertNotIn(self.work.encode(), body)
                status, _, body = webtest.fetch(webtest.search_url(server.base, "slowsearch", format="json"))
                self.assertEqual(status, 503)
                self.assertIn("try a narrower query", json.loads(body)["message"])
                self.assert_serves_again(server)

    def test_a_failing_search_gets_500_is_logged_and_the_worker_serves_again(self):
        for mode, server in self.servers.items():
            with self.subTest(mode=mode):
                status, headers, body = webtest.fetch(webtest.search_url(server.base, "garden failsearch"))
                self.assertEqual(status, 500)
                self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
                self.assertIn(b"could not be finished", body)
                status, _, body = webtest.fetch(webtest.search_url(server.base, "failsearch", format="json"))
                self.assertEqual((status, json.loads(body)["outcome"]), (500, "failed"))
                self.assert_serves_again(server)
        with open(os.path.join(self.work, "cgi-stderr.log"), encoding="latin-1") as log:
            self.assertIn("kwest-web: a search failed: std::bad_alloc", log.read())


class StoredTextPages(unittest.TestCase):
    """A site indexed with StoreText: hits carry excerpts with the words
    marked, phrases find words next to each other anywhere in the query
    language (and, without the text, are searched as words, which the page
    says), a query that finds nothing
    suggests the close word as a link, titles are decoded and escaped once,
    and the page shows the public address, never the server's path."""

    @classmethod
    def setUpClass(cls):
        cls.work = work = webtest.work_dir()
        docs = os.path.join(work, "srv", "www", "docs")
        webtest.write(os.path.join(docs, "vacuum.html"),
                      "<html><head><title>VACUUM FULL &#8212; Manual &amp; more</title></head><body>"
                      "<h1>Routine Vacuuming</h1><p>" + "Databases need upkeep. " * 30 +
                      "Use VACUUM FULL to reclaim disk space, then analyze.</p></body></html>")
        webtest.write(os.path.join(docs, "other.html"),
                      "<html><head><title>Other</title></head><body><p>A full tank and a vacuum "
                      "cleaner.</p></body></html>")
        webtest.write(os.path.join(docs, "toc.html"),
                      "<html><head><title>Contents</title></head><body><p>vacuum full vacuum full vacuum full "
                      + "chapter " * 400 + "</p></body></html>")
        cls.indexes = {}
        for name, extra in (("text", "StoreText yes\n"), ("plain", "")):
            conf = os.path.join(work, name + ".conf")
            webtest.write(conf, "TextMode unicode\n" + extra)
            index = os.path.join(work, name + ".kwestix")
            subprocess.run([KWESTIX, "-c", conf, "-i", docs, "-f", index], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            cls.indexes[name] = index
        config = os.path.join(work, "web.conf")
        webtest.write(config, "IndexSet text %s\nIndexSet plain %s\nLinkPrefix %s/ https://example.org/manual/\n"
                      % (cls.indexes["text"], cls.indexes["plain"], os.path.join(work, "srv", "www", "docs")))
        cls.server = webtest.Standalone(PROGRAM, config)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def answer(self, query, **params):
        status, _, body = webtest.fetch(webtest.search_url(self.server.base, query, format="json", **params))
        self.assertEqual(status, 200)
        return json.loads(body.decode("utf-8"))

    def page(self, query, **params):
        status, _, body = webtest.fetch(webtest.search_url(self.server.base, query, **params))
        self.assertEqual(status, 200)
        return body.decode("utf-8")

    def test_json_hits_carry_decoded_titles_marked_excerpts_and_links(self):
        a = self.answer("vacuum full")
        self.assertEqual(set(a) >= {"total", "page", "took_ms"}, True)
        self.assertNotIn("suggestion", a)
        hit = a["hits"][0]
        self.assertEqual(hit["title"], "VACUUM FULL \u2014 Manual & more")
        self.assertEqual(hit["link"], "https://example.org/manual/vacuum.html")
        self.assertIn("Use VACUUM FULL to reclaim", hit["excerpt"])
        self.assertIn("Use <mark>VACUUM</mark> <mark>FULL</mark> to reclaim", hit["excerpt_html"])
        self.assertLessEqual(len(hit["excerpt"]), 310)
        for key in ("path", "score"):
            self.assertIn(key, hit)

    def test_relevance_puts_the_titled_page_above_a_table_of_contents(self):
        # Relevance puts the page whose title holds the words first, not the
        # short page that holds them apart or the long one that repeats them.
        links = [h["link"] for h in self.answer("vacuum full")["hits"]]
        self.assertEqual(links[0], "https://example.org/manual/vacuum.html")
        self.assertEqual(len(links), 3)

    def test_phrases_with_and_without_stored_text(self):
        links = [h["link"] for h in self.answer('"vacuum full"')["hits"]]
        self.assertEqual(sorted(links), ["https://example.org/manual/toc.html",
                                         "https://example.org/manual/vacuum.html"])
        self.assertEqual(self.answer('"full vacuum" reclaim')["total"], 0)
        plain = self.answer('"vacuum full"', set="plain")
        self.assertEqual(plain["total"], 3)
        self.assertIn("searched as its words", self.page('"vacuum full"', set="plain"))
        self.assertNotIn("searched as its words", self.page('"vacuum full"'))
        # Phrases combine with or, not and parentheses; without stored text
        # each is its words joined by and.
        def links(query, **params):
            return sorted(h["link"].rsplit("/", 1)[1] for h in self.answer(query, **params)["hits"])
        for query, with_text, without in (
                ('"full vacuum" or reclaim', ["toc.html", "vacuum.html"], ["other.html", "toc.html", "vacuum.html"]),
                ('vacuum not "vacuum full"', ["other.html"], []),
                ('("vacuum full" or tank) and cleaner', ["other.html"], ["other.html"]),
                ('("vacuum full" or reclaim) and not chapter', ["vacuum.html"], ["other.html", "vacuum.html"]),
                ('"vacuum cleaner" or ("vacuum full" and reclaim)', ["other.html", "vacuum.html"],
                 ["other.html", "vacuum.html"])):
            self.assertEqual(links(query), with_text, query)
            self.assertEqual(links(query, set="plain"), without, query)
        self.assertNotIn("searched as its words", self.page('vacuum not "vacuum full"'))
        self.assertIn("searched as its words", self.page('vacuum not "vacuum full"', set="plain"))

    def test_a_query_that_finds_nothing_suggests_the_close_word(self):
        self.assertEqual(self.answer("vacum")["suggestion"], "vacuum")
        text = self.page("vacum")
        self.assertIn('Did you mean <a href="/?q=vacuum&amp;page=1">vacuum</a>?', text)
        self.assertIn('class="no-hits-help"', text)

    def test_the_page_shows_public_addresses_and_no_engine_internals(self):
        text = self.page("vacuum")
        self.assertIn("<mark>VACUUM</mark> FULL \u2014 Manual &amp; more", text)
        self.assertNotIn("&amp;#8212;", text)
        self.assertNotIn(os.path.join(self.work, "srv"), text)
        self.assertIn("https://example.org/manual/vacuum.html", text)
        for internal in ("<meter", "bytes</span>", "Comments", "Emphasized", 'value="H"'):
            self.assertNotIn(internal, text)
        self.assertIn("Titles only", text)
        self.assertIn('<p class="took">Searched in', text)
        self.assertIn('<p class="excerpt">', text)
        _, headers, _ = webtest.fetch(self.server.base + "/style.css")
        self.assertEqual(headers["Cache-Control"], "public, max-age=86400")
        _, headers, _ = webtest.fetch(webtest.search_url(self.server.base, "vacuum"))
        self.assertEqual(headers["Cache-Control"], "no-store")

    def test_a_merged_index_keeps_its_text(self):
        merged = os.path.join(self.work, "merged.kwestix")
        subprocess.run([KWESTIX, "-M", self.indexes["text"], self.indexes["text"], merged], check=True,
                       stdout=subprocess.DEVNULL)
        config = os.path.join(self.work, "merged.conf")
        webtest.write(config, "IndexSet m %s\n" % merged)
        server = webtest.Standalone(PROGRAM, config)
        try:
            status, _, body = webtest.fetch(webtest.search_url(server.base, '"vacuum full"', format="json"))
            a = json.loads(body)
            self.assertEqual(a["total"], 2)
            self.assertTrue(all("<mark>" in h["excerpt_html"] for h in a["hits"]))
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
