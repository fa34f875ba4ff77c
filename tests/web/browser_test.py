"""kwest-web in headless chromium: load the search page, type a query, submit
it with Enter, follow the link to the next page with a click, and find that
page's hits in the rendered page as the engine ranks them. The screenshot of
the result page is kept in the build tree.
Usage: browser_test.py KWEST_WEB KWESTIX SOURCE_DIR ARTIFACT_DIR"""

import base64
import os
import shutil
import sys
import unittest

import devtools
import webtest

PROGRAM, KWESTIX, SOURCE, ARTIFACTS = sys.argv[1:5]


class Browser(unittest.TestCase):
    def setUp(self):
        self.work = webtest.work_dir()
        self.c = webtest.Collections(KWESTIX, SOURCE, self.work)
        config = os.path.join(self.work, "browser.conf")
        webtest.write(config, "IndexSet generated %s\nHitsPerPage 4\nProperties author description\n"
                              "SiteName Browser test\n" % self.c.generated)
        self.server = webtest.Standalone(PROGRAM, config)
        self.browser = devtools.Browser()

    def tearDown(self):
        self.browser.close()
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_type_submit_and_follow_a_page_link(self):
        b = self.browser
        b.call("Page.enable")
        b.call("Page.navigate", url=self.server.base + "/")
        b.wait_for("document.readyState === 'complete' && !!document.getElementById('q')")
        b.evaluate("document.getElementById('q').focus()")
        b.call("Input.insertText", text="common")
        for kind in ("keyDown", "keyUp"):
            b.call("Input.dispatchKeyEvent", type=kind, key="Enter", code="Enter", windowsVirtualKeyCode=13,
                   text="\r" if kind == "keyDown" else "")
        b.wait_for("location.search.includes('q=common') && document.readyState === 'complete'")
        b.click("a[rel=next]")
        b.wait_for("location.search.includes('page=2') && document.readyState === 'complete'")

        shown = b.evaluate("Array.from(document.querySelectorAll('li.hit')).map(h => "
                           "[h.querySelector('.path').textContent, h.querySelector('h3 a, h3 span').textContent])")
        expected = self.c.line_hits("common", [self.c.generated])[4:8]
        self.assertEqual([p for p, _ in shown], [h[1] for h in expected])
        self.assertIn("common", " ".join(t for _, t in shown))
        self.assertEqual(b.evaluate("document.querySelectorAll('mark').length > 0"), True)
        self.assertEqual(b.evaluate("document.querySelector('[aria-current=page]').textContent"), "2")

        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = b.call("Page.captureScreenshot", format="png")["data"]
        with open(os.path.join(ARTIFACTS, "browser-results.png"), "wb") as f:
            f.write(base64.b64decode(shot))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
