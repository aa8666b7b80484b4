"""A lesson that the server's restart and a student's leaving run through, in
headless Chromium: the console's roster says the server is unreachable
instead of showing the last states as live, and comes back by itself; a
student who leaves shows offline within the presence sweep, with a notice;
files the restart emptied from the server are no dead links on either page."""
import os
import unittest

from selenium.webdriver.common.by import By

import support
from support import Tablet, click, text, wait_css, wait_for

ARGS = None
# A student is offline 1.5 s after the last request, seen by a sweep every 0.5 s.
PRESENCE = ["--test-presence-timeout-ms", "1500", "--test-presence-sweep-ms", "500"]


class RestartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane, teachers=("t9",), extra_args=PRESENCE)
        cls.downloads = support.downloads_folder(cls.server)
        cls.console = support.chromium(cls.downloads)
        cls.student = support.chromium(cls.downloads)
        cls.tablets = []
        support.sign_in(cls.console, cls.server.url, "t1")
        wait_css(cls.console, "#roster")
        support.sign_in(cls.student, cls.server.url, "s1")
        wait_css(cls.student, "#raise-hand")

    @classmethod
    def tearDownClass(cls):
        support.close_all((cls.console, cls.student), cls.tablets, cls.server)

    def tablet(self, user):
        t = Tablet(self.server.port, user)
        t.login()
        self.tablets.append(t)
        return t

    def tile(self, user):
        return f'#roster li.tile[data-user="{user}"]'

    def test_a_restart_and_a_student_leaving_during_a_lesson(self):
        c, s = self.console, self.student
        leaver = self.tablet("s2")
        wait_css(c, self.tile("s2") + '[data-online="1"]', timeout=10)
        wait_css(c, self.tile("s1") + '[data-online="1"]', timeout=10)

        # A file from a teacher's tablet and one from the console reach the student page.
        self.assertEqual(self.tablet("t9").upload("s1", "notes.txt", b"notes")["resultCode"], "1")
        path = os.path.join(self.server.dir, "sheet.txt")
        with open(path, "w") as f:
            f.write("sheet")
        click(c, '#roster input[data-user="s1"]')
        wait_css(c, "#send-file-input").send_keys(path)
        click(c, "#send-file")
        wait_css(c, '#sent-table tr[data-file="sheet.txt"]', timeout=15)
        for name in ("notes.txt", "sheet.txt"):
            wait_css(s, f'#files button[data-file="{name}"]', timeout=15)

        # The tablet stops calling: offline within the sweep, and the teacher is told.
        leaver.close()
        self.tablets.remove(leaver)
        wait_css(c, self.tile("s2") + '[data-online="0"]', timeout=1.5 + 0.5 + 2 + 3)
        self.assertIn("Offline since", text(c, self.tile("s2") + ' [data-state="online"]'))
        wait_css(c, '#notices li[data-kind="student_offline"][data-user="s2"]', timeout=5)
        self.assertFalse(c.find_elements(By.CSS_SELECTOR, '#notices li[data-kind="student_offline"][data-user="s1"]'))

        # The server goes away: the roster says so instead of the last states.
        self.server.stop()
        wait_css(c, '#roster[data-stale="1"]', timeout=10)
        self.assertTrue(c.find_element(By.ID, "roster-lost").is_displayed())
        self.assertIn("cannot be reached since", text(c, "#roster-lost"))
        self.assertEqual(text(c, self.tile("s1") + ' [data-state="online"]'), "Not known")
        support.screenshot(c, os.path.join(ARGS.out, "console-server-unreachable.png"))

        # It comes back, with an emptied work folder: no click is needed anywhere.
        self.server.start()
        wait_css(c, '#roster[data-stale="0"]', timeout=15)
        self.assertFalse(c.find_element(By.ID, "roster-lost").is_displayed())
        wait_css(c, self.tile("s1") + '[data-online="1"]', timeout=20)
        wait_css(c, '#sent-table tr[data-file="sheet.txt"][data-gone="1"]', timeout=15)
        self.assertIn("send it again", text(c, '#sent-table tr[data-file="sheet.txt"]'))
        # The student page holds no dead link and says why.
        wait_for(lambda: not s.find_elements(By.CSS_SELECTOR, "#files button[data-file]"), 20, "the dead links gone")
        self.assertIn("No longer on the server", text(s, "#file-status"))
        self.assertIn("notes.txt", text(s, "#file-status"))
        # Kept so across a reload.
        s.refresh()
        wait_css(s, "#raise-hand")
        self.assertFalse(s.find_elements(By.CSS_SELECTOR, "#files button[data-file]"))
        # The restart's empty roster is nobody's leaving.
        self.assertFalse(c.find_elements(By.CSS_SELECTOR, '#notices li[data-kind="student_offline"][data-user="s1"]'))


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
