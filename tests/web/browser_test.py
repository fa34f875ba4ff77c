"""kwest-web in headless chromium: load the search page, type a query, submit
it with Enter, follow the link to the next page with a click, and find that
page's hits in the rendered page as the engine ranks them. The screenshot of
the result page is kept in the build tree.
Usage: browser_test.py KWEST_WEB KWESTIX SOURCE_DIR ARTIFACT_DIR"""

import base64
import json
import os
import shutil
import subprocess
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


# The WCAG contrast ratio of each visible text element against the page's
# background, for the elements a hit list shows.
CONTRAST = """(() => {
  const rgb = c => c.match(/[\\d.]+/g).slice(0, 3).map(Number);
  const lum = c => { const [r, g, b] = rgb(c).map(v => { v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const page = getComputedStyle(document.body).backgroundColor;
  const out = {};
  for (const sel of ['body', '.help', '.took', '.hit-meta', '.excerpt', 'h3 a', 'mark', '.suggestion a']) {
    const e = document.querySelector(sel);
    if (!e) continue;
    const style = getComputedStyle(e);
    const back = style.backgroundColor === 'rgba(0, 0, 0, 0)' ? page : style.backgroundColor;
    out[sel] = ratio(style.color, back);
  }
  return JSON.stringify(out);
})()"""


class StoredTextBrowser(unittest.TestCase):
    """A site with stored text: a misspelt query offers the close word, its
    link runs it, the hits show excerpts with the words marked, and every
    text keeps AA contrast in the light and the dark scheme."""

    def setUp(self):
        self.work = webtest.work_dir()
        docs = os.path.join(self.work, "docs")
        webtest.write(os.path.join(docs, "v.html"), "<title>Routine vacuuming</title><p>" + "Upkeep. " * 50 +
                      "Run VACUUM to reclaim space.</p>")
        webtest.write(os.path.join(docs, "w.html"), "<title>Other</title><p>A vacuum cleaner.</p>")
        conf = os.path.join(self.work, "site.conf")
        webtest.write(conf, "TextMode unicode\nStoreText yes\n")
        index = os.path.join(self.work, "site.kwestix")
        subprocess.run([KWESTIX, "-c", conf, "-i", docs, "-f", index], cwd=self.work, check=True,
                       stdout=subprocess.DEVNULL)
        config = os.path.join(self.work, "browser.conf")
        webtest.write(config, "IndexSet site %s\n" % index)
        self.server = webtest.Standalone(PROGRAM, config)
        self.browser = devtools.Browser()

    def tearDown(self):
        self.browser.close()
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_follow_the_suggestion_and_read_marked_excerpts(self):
        b = self.browser
        b.call("Page.enable")
        b.call("Page.navigate", url=self.server.base + "/?q=vacum")
        b.wait_for("document.readyState === 'complete' && !!document.querySelector('.suggestion a')")
        self.assertEqual(b.evaluate("document.querySelector('.suggestion').textContent"), "Did you mean vacuum?")
        b.click(".suggestion a")
        b.wait_for("location.search.includes('q=vacuum') && document.readyState === 'complete'")
        excerpts = b.evaluate("JSON.stringify(Array.from(document.querySelectorAll('.excerpt')).map(e => "
                              "[e.textContent, e.querySelectorAll('mark').length]))")
        excerpts = json.loads(excerpts)
        self.assertEqual(len(excerpts), 2)
        for text, marks in excerpts:
            self.assertGreater(marks, 0)
            self.assertLessEqual(len(text), 310)
        for scheme in ("light", "dark"):
            with self.subTest(scheme=scheme):
                b.call("Emulation.setEmulatedMedia", features=[{"name": "prefers-color-scheme", "value": scheme}])
                ratios = json.loads(b.evaluate(CONTRAST))
                self.assertGreaterEqual(len(ratios), 6, ratios)
                for selector, ratio in ratios.items():
                    self.assertGreaterEqual(ratio, 4.5, (selector, ratio))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
