"""The teacher's web console in headless Chromium, against a real server
with scripted tablets: sign-in, the classroom, an exam from start to the
results, the charts and the CSV file."""
import csv
import glob
import io
import os
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import support
from support import Tablet, attr, canvas_drawn, click, text, wait_css, wait_for

ARGS = None


class ConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.open_browser(cls, ARGS)
        cls.tablets = []

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for t in cls.tablets:
            t.close()
        cls.server.close()

    def tablet(self, user):
        t = Tablet(self.server.port, user)
        self.tablets.append(t)
        return t

    def shot(self, name):
        support.screenshot(self.driver, os.path.join(ARGS.out, f"{name}.png"))

    def sign_in(self, user):
        d = self.driver
        d.get(self.server.url + "/")
        wait_css(d, "#userid").send_keys(user)
        d.find_element(By.ID, "password").send_keys("123456")
        self.shot("login")
        d.find_element(By.ID, "password").send_keys(Keys.ENTER)  # the keyboard alone signs in
        wait_css(d, "#roster")

    def test_a_teacher_runs_a_lesson_and_an_exam_from_the_console(self):
        d = self.driver
        self.sign_in("t1")

        # A tablet logs in on the tablets' port; the console shows it online.
        s1, s2 = self.tablet("s1"), self.tablet("s2")
        s1.login()
        s2.login()
        wait_css(d, '#tiles li[data-user="s1"][data-online="1"]')
        click(d, "#view-table")  # the table, the second view, has a switch per row
        wait_css(d, '#roster-table tr[data-user="s1"][data-online="1"]')
        wait_css(d, '#roster-table tr[data-user="s2"][data-online="1"]')

        # Locked from the console, the tablet's next poll gets the command.
        while s1.next_command():
            pass
        click(d, 'button[data-user="s1"][data-action="lock"]', keys=Keys.ENTER)  # from the keyboard
        self.assertEqual(s1.wait_command("lock_stu")["FFromUser"], "t1")
        self.assertEqual(self.server.rows("SELECT FIsLocked FROM User_Pad WHERE FUserId='s1'"), [(1,)])

        # A raised hand reaches the console's notices through its own poll.
        s2.call("/Pad/HandupStu")
        wait_css(d, '#notices li[data-kind="handup_stu"]')
        wait_for(lambda: "yes" in (text(d, '#roster-table tr[data-user="s1"] [data-state="locked"]') or ""),
                 what="locked shown")
        self.shot("classroom")

        # The teacher starts an exam on a paper from the catalogue.
        d.find_element(By.ID, "nav-exams").click()
        click(d, 'button[data-paper="read-1"]')
        wait_css(d, "#questions-table")
        self.assertNotIn("B", [c.text for c in d.find_elements(By.CSS_SELECTOR, "#questions-table [data-key]")])
        click(d, "#start-test")
        record = wait_for(lambda: self.server.rows("SELECT FID FROM Exam_Record"), what="the exam record")[0][0]
        wait_css(d, "#progress-count")

        # The tablets fetch their papers and submit: s1 all right, s2 one of three.
        def take_exam(tablet, answers):
            self.assertEqual(tablet.take_exam(answers)["resultCode"], "1")

        take_exam(s1, ["B", "A", "C"])
        wait_for(lambda: attr(d, "#progress-count", "data-posted") == "1", what="one paper in")
        self.shot("exams")
        take_exam(s2, ["B", "B", ""])
        wait_for(lambda: attr(d, "#progress-count", "data-posted") == "2", what="both papers in")

        # Results: the table, both charts drawn, and the CSV file.
        d.find_element(By.ID, "nav-results").click()
        click(d, f'button[data-record="{record}"]')
        wait_css(d, "#results-table")
        cells = {r.get_attribute("data-user"): [c.text for c in r.find_elements(By.TAG_NAME, "td")]
                 for r in d.find_elements(By.CSS_SELECTOR, "#results-table tbody tr")}
        self.assertEqual(cells["s1"][2], "10 / 10")
        self.assertEqual(cells["s2"][2], "2 / 10")
        self.assertEqual(cells["s2"][5:8], ["1", "1", "1"])  # correct, wrong, blank
        wait_for(lambda: canvas_drawn(d, "#bands-chart"), what="the score bands chart")
        wait_for(lambda: canvas_drawn(d, "#accuracy-chart"), what="the accuracy chart")
        self.shot("results")

        d.find_element(By.ID, "download-csv").click()
        path = wait_for(lambda: [p for p in glob.glob(os.path.join(self.downloads, "*.csv"))], 10, "the CSV")[0]
        with open(path, "rb") as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"))
        rows = list(csv.reader(io.StringIO(raw[3:].decode("utf-8"), newline="")))
        self.assertEqual(rows[0][:3], ["Student ID", "Name", "Score"])
        stored = self.server.rows(
            "SELECT p.FStudentID, u.FUserName, p.FStudentScore, p.FTotalScore FROM Exam_StudentPaper p "
            "JOIN User_Pad u ON u.FUserId = p.FStudentID WHERE p.FRecordID = ? ORDER BY p.FStudentID", (record,))
        self.assertEqual([tuple(r[:2]) + (int(r[2]), int(r[3])) for r in rows[1:]], stored)

        # Ending the exam is asked on the page, and the console's polls go on while it asks.
        d.find_element(By.ID, "nav-exams").click()
        click(d, "#end-exam")
        wait_css(d, "dialog.ask[open]")
        hands = len(d.find_elements(By.CSS_SELECTOR, '#notices li[data-kind="handup_stu"]'))
        s3 = self.tablet("s3")  # s2's hand is still up: a second click is no second hand
        s3.login()
        s3.call("/Pad/HandupStu")
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, '#notices li[data-kind="handup_stu"]')) > hands,
                 what="a hand-up noticed while the question is open")
        d.find_element(By.ID, "ask-no").click()
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, "dialog.ask[open]"))
        click(d, "#end-exam")
        wait_css(d, "#ask-yes").send_keys(Keys.ENTER)
        wait_for(lambda: not d.find_elements(By.ID, "end-exam"), what="the progress cleared")
        # Ending keeps the record and its papers.
        self.assertEqual(self.server.rows("SELECT FID FROM Exam_Record"), [(record,)])
        self.assertEqual(self.server.rows("SELECT count(*) FROM Exam_StudentPaper WHERE FRecordID=?", (record,)),
                         [(2,)])
        # Closed now: it is no longer running.
        self.assertEqual(self.server.rows("SELECT FEndTime <= datetime('now', 'localtime') FROM Exam_Record"), [(1,)])

        # The same console on a phone's width.
        d.set_window_size(390, 844)
        d.find_element(By.ID, "nav-classroom").click()
        click(d, "#view-tiles")
        wait_css(d, '#tiles li[data-user="s1"]')
        self.shot("classroom-phone")
        d.set_window_size(1280, 900)


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
