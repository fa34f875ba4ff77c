#!/usr/bin/env python3
"""The standalone server under clients that try to stall it, as an attacker
would on the network: each attack runs against the real kwest-web while a
probe asks for the style sheet, which must be answered within a second.
Also: a request that two lengths would read two ways is refused and its
connection closed, and a request with bare LF line ends is answered at once.

Usage: attack_test.py KWEST-WEB KWESTIX SOURCE-DIR"""

import os
import resource
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webtest  # noqa: E402

PROGRAM, KWESTIX, SOURCE_DIR = sys.argv[1:4]
PROBE_LIMIT = 1.0  # seconds within which a probe must be answered


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    return s


def probe(port, source="127.0.0.2"):
    """Seconds until the style sheet's status line arrives, or None when it
    does not come within three times the limit."""
    started = time.monotonic()
    s = connect(port, source)
    s.settimeout(3 * PROBE_LIMIT)
    try:
        s.sendall(b"GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        first = s.recv(12)
        return time.monotonic() - started if first.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None
    finally:
        s.close()


def receive_all(s, seconds=5):
    s.settimeout(seconds)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data, True  # closed by the server
            data += chunk
    except socket.timeout:
        return data, False


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Attacks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(max(soft, 4096), hard), hard))
        cls.work = webtest.work_dir()
        index = os.path.join(cls.work, "sample.kwestix")
        subprocess.run([KWESTIX, "-c", "sample/sample.conf", "-f", index], cwd=SOURCE_DIR, check=True,
                       stdout=subprocess.DEVNULL)
        config = os.path.join(cls.work, "web.conf")
        webtest.write(config, "IndexSet sample %s\nThreads 8\n" % index)
        cls.server = webtest.Standalone(PROGRAM, config)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def assert_probe_answered(self, what):
        took = probe(self.server.port)
        self.assertIsNotNone(took, what + ": the probe was not answered")
        self.assertLess(took, PROBE_LIMIT, what)

    def test_requests_with_a_byte_of_the_next_hold_no_thread(self):
        clients = []
        try:
            for _ in range(16):  # twice the threads
                s = connect(self.server.port)
                s.sendall(b"GET /style.css HTTP/1.1\r\nHost: x\r\n\r\nG")
                clients.append(s)
            time.sleep(0.2)
            self.assert_probe_answered("16 clients that sent a request and one byte of the next")
        finally:
            for s in clients:
                s.close()

    def test_many_idle_connections_of_one_client_leave_room(self):
        # As many as the test's own limit of open files allows, up to 1,100.
        count = min(1100, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 64)
        clients = []
        try:
            for _ in range(count):
                clients.append(connect(self.server.port))
            time.sleep(0.2)
            self.assert_probe_answered("%d idle connections of one client" % count)
        finally:
            for s in clients:
                s.close()

    def test_partial_heads_spin_no_processor(self):
        clients = []
        try:
            for _ in range(4):
                s = connect(self.server.port)
                s.sendall(b"GET /?q=a HTTP/1.1\r\nHo")
                clients.append(s)
            time.sleep(0.2)
            before = cpu_seconds(self.server.proc.pid)
            time.sleep(1.5)
            self.assertLess(cpu_seconds(self.server.proc.pid) - before, 0.3, "partial heads waiting")
            self.assert_probe_answered("partial heads waiting")
        finally:
            for s in clients:
                s.close()
        # The clients gone, nothing is left to work on.
        time.sleep(0.2)
        before = cpu_seconds(self.server.proc.pid)
        time.sleep(1.0)
        self.assertLess(cpu_seconds(self.server.proc.pid) - before, 0.2, "after the partial heads' clients left")

    def test_a_request_two_lengths_read_two_ways_is_refused(self):
        for lengths in (b"Content-Length: 0\r\nContent-Length: 41\r\n", b"Content-Length: 41\r\nContent-Length: 41\r\n",
                        b"Content-Length: 41\r\nTransfer-Encoding: chunked\r\n"):
            s = connect(self.server.port)
            try:
                s.sendall(b"GET /?q=a HTTP/1.1\r\nHost: x\r\n" + lengths + b"\r\n"
                          b"GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n")
                data, closed = receive_all(s)
            finally:
                s.close()
            self.assertTrue(data.startswith(b"HTTP/1.1 400"), data[:40])
            self.assertEqual(data.count(b"HTTP/1.1 "), 1, lengths)
            self.assertTrue(closed, lengths)

    def test_bare_lf_line_ends_are_answered_at_once(self):
        s = connect(self.server.port)
        try:
            started = time.monotonic()
            s.sendall(b"GET /style.css HTTP/1.1\nHost: x\nConnection: close\n\n")
            s.settimeout(5)
            first = s.recv(12)
            self.assertEqual(first, b"HTTP/1.1 200")
            self.assertLess(time.monotonic() - started, PROBE_LIMIT)
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
