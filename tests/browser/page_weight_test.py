"""The console's weight on the wire: compressed on the first visit, nearly
nothing on the next (scripts cached for ever under their version, the page
itself revalidated with a 304), and what the browser decodes is the file."""
import gzip
import unittest
import urllib.request

import support
from support import wait_css

ARGS = None

# Bytes on the wire of the page and its files, the API calls left out.
WEIGHT = """
const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
  .filter(e => !e.name.includes('/api/'));
return entries.map(e => ({name: e.name, transfer: e.transferSize, encoded: e.encodedBodySize,
                          decoded: e.decodedBodySize, status: e.responseStatus || 0}));
"""


def fetch(url, **headers):
    req = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


class PageWeightTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        cls.driver = support.chromium(cls.server.dir)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def test_first_visit_compressed_second_nearly_free(self):
        d = self.driver
        support.sign_in(d, self.server.url, "t1")
        wait_css(d, "#roster")
        d.execute_cdp_cmd("Network.enable", {})
        d.execute_cdp_cmd("Network.clearBrowserCache", {})
        d.get(self.server.url + "/console")
        wait_css(d, "#roster")
        first = d.execute_script(WEIGHT)
        d.get(self.server.url + "/console")
        wait_css(d, "#roster")
        second = d.execute_script(WEIGHT)
        print("first visit", sum(e["transfer"] for e in first), "bytes; second", sum(e["transfer"] for e in second))

        # The charts' library, the class list and the exam tools load only when
        # first needed; the classroom is what a teacher opens first.
        self.assertFalse([e for e in first if e["name"].endswith("/chart.js")], first)
        self.assertLess(sum(e["transfer"] for e in first), 100_000, first)
        self.assertLess(sum(e["transfer"] for e in second), 5_000, second)
        # The page was revalidated: only a 304's head came over the wire.
        page = next(e for e in second if e["name"].endswith("/console"))
        self.assertLess(page["transfer"], page["encoded"], page)
        self.assertTrue(all(e["transfer"] == 0 for e in second if "/v/" in e["name"]), second)
        # A chart fetches the library, compressed, and the browser decodes it.
        d.set_script_timeout(10)
        self.assertTrue(d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            import(new URL('dom.js', document.querySelector('script[type=module]').src).href)
              .then((m) => m.chartLibrary()).then((Chart) => done(typeof Chart === 'function'), () => done(false));"""))
        chart = next(e for e in d.execute_script(WEIGHT) if e["name"].endswith("/chart.js"))
        self.assertLess(chart["encoded"], chart["decoded"] / 2, chart)

    def test_encodings_decode_to_the_file_and_tags_revalidate(self):
        url = self.server.url
        _, _, page = fetch(url + "/console")
        script = page.decode().split('type="module" src="')[1].split('"')[0]
        status, headers, plain = fetch(url + script)
        self.assertEqual(status, 200)
        self.assertIn("immutable", headers["Cache-Control"])
        status, headers, packed = fetch(url + script, **{"Accept-Encoding": "gzip"})
        self.assertEqual(headers.get("Content-Encoding"), "gzip")
        self.assertEqual(gzip.decompress(packed), plain)
        self.assertEqual(int(headers["Content-Length"]), len(packed))
        status, again, body = fetch(url + script, **{"Accept-Encoding": "gzip", "If-None-Match": headers["ETag"]})
        self.assertEqual((status, body), (304, b""))
        self.assertEqual(again["ETag"], headers["ETag"])
        # The plain form's validator does not stand for the gzip form.
        _, plain_headers, _ = fetch(url + script)
        status, _, _ = fetch(url + script, **{"Accept-Encoding": "gzip", "If-None-Match": plain_headers["ETag"]})
        self.assertEqual(status, 200)


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
