"""Accessibility of every page, checked by axe-core (npm, installed by
scripts/setup.sh into tests/browser/node_modules and injected here): no
serious or critical violation on the sign-in page, the console's sections,
the student page and the student's exam, at a desktop's and a phone's width."""
import json
import os
import unittest

import support
from support import Tablet, click, wait_css, wait_for

ARGS = None
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core", "axe.min.js")
WIDTHS = {"desktop": (1280, 900), "phone": (390, 844)}


def violations(driver):
    """The serious and critical violations axe finds on the page as it stands."""
    with open(AXE, encoding="utf-8") as f:
        driver.execute_script(f.read())
    found = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document)
          .then((r) => done({ checked: r.passes.length, bad: r.violations
            .filter((v) => v.impact === "serious" || v.impact === "critical")
            .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(" ")) })) }))
          .catch((e) => done({ checked: 0, bad: [{ id: "axe failed", impact: String(e), nodes: [] }] }));""")
    assert found["checked"] > 0, "axe checked nothing"
    return found["bad"]


class AxeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(AXE):
            raise AssertionError(f"{AXE} is missing: scripts/setup.sh --test installs it")
        cls.server = support.Server(ARGS.mervane)
        cls.downloads = support.downloads_folder(cls.server)
        cls.console = support.chromium(cls.downloads)
        cls.student = support.chromium(cls.downloads)
        cls.tablets = [Tablet(cls.server.port, u) for u in ("s2", "t1")]
        for t in cls.tablets:
            t.login()

    @classmethod
    def tearDownClass(cls):
        support.close_all((cls.console, cls.student), cls.tablets, cls.server)

    def check(self, driver, page):
        for width, size in WIDTHS.items():
            with self.subTest(page=page, width=width):
                driver.set_window_size(*size)
                found = violations(driver)
                self.assertEqual(found, [], json.dumps(found, indent=1))
        driver.set_window_size(*WIDTHS["desktop"])

    def test_every_page_at_both_widths(self):
        c, s = self.console, self.student
        c.get(self.server.url + "/")
        wait_css(c, "#userid")
        self.check(c, "sign-in")
        support.sign_in(c, self.server.url, "t1")
        support.sign_in(s, self.server.url, "s1")
        wait_css(s, "#raise-hand")
        self.check(s, "student")

        self.tablets[0].call("/Pad/HandupStu")
        wait_css(c, '#tiles li[data-user="s2"][data-hand="1"]')
        self.check(c, "classroom tiles")
        click(c, "#view-table")
        wait_css(c, "#roster-table")
        self.check(c, "classroom table")
        click(c, "#view-tiles")

        c.find_element("id", "nav-exams").click()
        click(c, 'button[data-paper="read-1"]')
        wait_css(c, "#questions-table")
        self.check(c, "exams")
        self.assertEqual(self.tablets[1].call("/Exam/StartDoTest", "paperid=read-1&name=Axe")["resultCode"], "1")
        wait_css(s, "#paper-form", timeout=15)
        self.check(s, "student exam")
        support.hand_in(s)
        wait_css(s, "#exam-summary")
        self.check(s, "student exam handed in")

        c.find_element("id", "nav-results").click()
        record = wait_for(lambda: self.server.rows("SELECT FID FROM Exam_Record"), what="the record")[0][0]
        click(c, f'button[data-record="{record}"]')
        wait_css(c, "#results-table")
        self.check(c, "results")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
