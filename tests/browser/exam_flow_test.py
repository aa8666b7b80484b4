"""The exam flow of the teacher's console in headless Chromium, against a real
server with scripted tablets: a double click starts one exam and a second
start asks first; ending keeps the results; the counts follow one rule; names
with form characters arrive whole; a latecomer is added; the console comes
back by itself after a server restart."""
import csv
import glob
import io
import os
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import support
from support import Tablet, answer_sheet, attr, click, text, wait_css, wait_for

ARGS = None

# Keys that tell the counting rule's cases apart: letter case, an empty key,
# several letters, a question worth nothing.
CASE_PAPER = [
    ("cq1", "Wie heißt der Vorgang?", 2, "Photosynthese", "text"),
    ("cq2", "Notiz (keine Wertung)", 0, "", "text"),
    ("cq3", "Welche zwei?", 2, "AB", "multi"),
    ("cq4", "Zum Aufwärmen", 0, "C", "single"),
]


class ExamFlowTest(unittest.TestCase):
    def setUp(self):
        self.server = support.Server(ARGS.mervane)
        self.downloads = os.path.join(self.server.dir, "downloads")
        os.makedirs(self.downloads)
        self.driver = support.chromium(self.downloads)
        self.tablets = []

    def tearDown(self):
        self.driver.quit()
        for t in self.tablets:
            t.close()
        self.server.close()

    def tablet(self, user):
        t = Tablet(self.server.port, user)
        self.tablets.append(t)
        t.login()
        return t

    def console(self):
        support.sign_in(self.driver, self.server.url, "t1")
        wait_css(self.driver, "#roster")

    def open_paper(self, paper):
        d = self.driver
        d.find_element(By.ID, "nav-exams").click()
        click(d, f'button[data-paper="{paper}"]')
        wait_css(d, "#questions-table")
        wait_css(d, "#start-test")

    def records(self):
        return self.server.rows("SELECT FID, FName FROM Exam_Record ORDER BY rowid")

    def running(self, record):
        return self.server.rows("SELECT FEndTime > datetime('now', 'localtime') FROM Exam_Record WHERE FID=?",
                                (record,)) == [(1,)]

    def add_case_paper(self):
        self.server.rows("INSERT INTO Exam_Papers (FID, FName, FType, FTime) VALUES ('case-1', 'Biologie', 'test', 30)")
        for order, (fid, subject, score, key, kind) in enumerate(CASE_PAPER):
            self.server.rows(
                "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FScore, FAnswer, "
                "FType, FOrderBy) VALUES (?, 'case-1', ?, 'a', 'b', 'c', ?, ?, ?, ?)",
                (fid, subject, score, key, kind, order))

    def test_a_double_click_starts_one_exam_and_a_second_start_asks_first(self):
        d = self.driver
        s1, s2 = self.tablet("s1"), self.tablet("s2")
        self.console()
        self.open_paper("read-1")
        # The answer key is hidden until asked for (a projector shows the screen).
        keys = lambda: [c.text for c in d.find_elements(By.CSS_SELECTOR, "#questions-table [data-key]")]
        self.assertEqual(set(keys()), {"•••"})
        d.find_element(By.ID, "toggle-key").click()
        self.assertEqual(keys(), ["B", "A", "C"])
        d.find_element(By.ID, "toggle-key").click()

        ActionChains(d).double_click(d.find_element(By.ID, "start-test")).perform()
        wait_for(lambda: "started" in (text(d, "#start-status") or ""), what="the outcome by the button")
        time.sleep(1.0)  # room for a second start to land
        self.assertEqual(len(self.records()), 1)
        first = self.records()[0][0]
        self.assertEqual(s1.wait_command("startdotest")["FFromUser"], "t1")

        # Another start while it runs asks first and names what happens.
        s1.call("/Exam/PostAnswer", answer_sheet(*self.paper_rows("s1", first), ["B", "A", "C"]))
        click(d, "#start-test")
        wait_css(d, "dialog.ask[open]")
        question = text(d, "#ask-text")
        self.assertIn(self.records()[0][1], question)
        self.assertIn("1 papers not handed in", question)
        d.find_element(By.ID, "ask-no").click()
        wait_for(lambda: "Nothing was started" in (text(d, "#start-status") or ""), what="nothing started")
        self.assertEqual(len(self.records()), 1)
        self.assertTrue(self.running(first))

        click(d, "#start-test")
        wait_css(d, "#ask-yes").click()
        wait_for(lambda: len(self.records()) == 2, what="the second exam")
        # The first exam is closed, its papers taken up and kept.
        s2.wait_command("take_up_student_paper")
        self.assertFalse(self.running(first))
        self.assertEqual(self.server.rows("SELECT count(*) FROM Exam_StudentPaper WHERE FRecordID=?", (first,)),
                         [(2,)])
        self.assertEqual(support.paper_score(self.server, "s1", first), (10, 1))
        # The outcome is shown where the teacher is.
        status = d.find_element(By.ID, "start-status")
        self.assertIn("started", status.text)
        self.assertTrue(d.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight;", status))

    def paper_rows(self, student, record):
        paper = self.server.rows("SELECT FID FROM Exam_StudentPaper WHERE FStudentID=? AND FRecordID=?",
                                 (student, record))[0][0]
        rows = [r[0] for r in self.server.rows(
            "SELECT FID FROM Exam_StudentAnswer WHERE FStudentPaperID=? ORDER BY rowid", (paper,))]
        return paper, rows

    def test_ending_keeps_the_results_and_they_are_counted_by_one_rule(self):
        d = self.driver
        self.add_case_paper()
        s1, s2 = self.tablet("s1"), self.tablet("s2")
        self.console()
        self.open_paper("case-1")
        click(d, "#start-test")
        record = wait_for(self.records, what="the exam")[0][0]
        self.assertEqual(s1.take_exam(["photosynthese", "", "AB", "C"])["resultCode"], "1")
        paper2 = s2.wait_command("startdotest")["FOrderContent"]
        wait_for(lambda: attr(d, "#progress-count", "data-posted") == "1", what="one paper in")

        # The end takes s2's paper up: the tablet hands in what it holds.
        click(d, "#end-exam")
        wait_css(d, "#ask-yes").click()
        s2.wait_command("take_up_student_paper")
        _, rows2 = self.paper_rows("s2", record)
        self.assertEqual(s2.call("/Exam/PostAnswer", answer_sheet(paper2, rows2, ["Photosynthese", "x", "BA", ""]))
                         ["resultCode"], "1")
        wait_for(lambda: "has ended" in (text(d, "#exam-status") or ""), what="the end told")
        self.assertFalse(self.running(record))

        d.find_element(By.ID, "nav-results").click()
        click(d, f'button[data-record="{record}"]')
        wait_css(d, "#results-table")
        cells = {r.get_attribute("data-user"): [c.text for c in r.find_elements(By.TAG_NAME, "td")]
                 for r in d.find_elements(By.CSS_SELECTOR, "#results-table tbody tr")}
        # Correct, wrong, blank. s1: case differs (wrong), no answer to an
        # empty key (blank), "AB" and a 0-point "C" (correct).
        self.assertEqual(cells["s1"][2], "2 / 4")
        self.assertEqual(cells["s1"][5:8], ["2", "1", "1"])
        self.assertEqual(cells["s2"][2], "2 / 4")
        self.assertEqual(cells["s2"][5:8], ["1", "2", "1"])

        # Delete is offered once the CSV is saved, and the CSV counts alike.
        self.assertFalse(d.find_element(By.ID, "delete-exam").is_displayed())
        d.find_element(By.ID, "download-csv").click()
        path = wait_for(lambda: glob.glob(os.path.join(self.downloads, "*.csv")), 10, "the CSV")[0]
        with open(path, "rb") as f:
            rows = list(csv.reader(io.StringIO(f.read()[3:].decode("utf-8"), newline="")))
        self.assertEqual([r[0:1] + r[6:9] for r in rows[1:]], [["s1", "2", "1", "1"], ["s2", "1", "2", "1"]])
        wait_for(lambda: d.find_element(By.ID, "delete-exam").is_displayed(), what="delete offered")
        d.find_element(By.ID, "delete-exam").click()
        wait_css(d, "#ask-yes").click()
        wait_for(lambda: not self.records(), what="the exam deleted")
        self.assertEqual(self.server.rows("SELECT count(*) FROM Exam_StudentAnswer"), [(0,)])

    def test_names_with_form_characters_arrive_whole(self):
        d = self.driver
        self.tablet("s1")
        self.console()
        self.open_paper("read-1")
        name = "Flüsse & Städte = 100% + mehr"
        field = d.find_element(By.ID, "exam-name")
        field.clear()
        field.send_keys(name)
        click(d, "#start-test")
        record = wait_for(self.records, what="the exam")[0][0]
        self.assertEqual(self.records()[0][1], name)
        wait_for(lambda: name in (text(d, "#progress-title") or ""), what="the progress titled")
        # Without latecomers the panel holds no stray word where their buttons would be.
        self.assertNotIn("null", d.find_element(By.ID, "main").text.split("\n"))
        wait_for(lambda: name in (text(d, "#running-table") or ""), what="the running list")

        # Line breaks cannot be typed into the field; the page's own encoder sends them.
        two_lines = "Teil 1\nTeil 2 & Ende"
        answer = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            import(new URL('api.js', document.querySelector('script[type=module]').src).href).then((m) => m.callEncoded('/Exam/StartExam',
                m.form({ paperid: 'arith-1', name: arguments[0], minutes: 5, replace: arguments[1] })))
              .then((a) => done(a.resultCode), (e) => done(String(e)));""", two_lines, record)
        self.assertEqual(answer, "1")
        self.assertEqual(self.records()[1][1], two_lines)
        d.find_element(By.ID, "nav-results").click()
        wait_for(lambda: name in (text(d, "#records-table") or ""), what="the records list")

    def test_a_latecomer_is_added_to_the_running_exam(self):
        d = self.driver
        self.tablet("s1")
        self.console()
        self.open_paper("read-1")
        click(d, "#start-test")
        record = wait_for(self.records, what="the exam")[0][0]
        wait_css(d, "#progress-count")
        late = self.tablet("s3")  # signs in after the start: nothing resends a start to it
        click(d, '#latecomers button[data-user="s3"]', timeout=15)
        paper = late.wait_command("startdotest")["FOrderContent"]
        self.assertEqual(
            self.server.rows("SELECT p.FEndTime = r.FEndTime, p.FRecordID FROM Exam_StudentPaper p JOIN Exam_Record r "
                             "ON r.FID = p.FRecordID WHERE p.FID=?", (paper,)), [(1, record)])
        wait_for(lambda: attr(d, "#progress-count", "data-total") == "2", what="the latecomer in the progress")
        self.assertIn("Added to the exam", text(d, "#progress-status"))
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, '#latecomers button[data-user="s3"]'))

    def test_the_console_comes_back_by_itself_after_a_server_restart(self):
        d = self.driver
        self.console()
        self.server.stop()
        d.find_element(By.ID, "nav-exams").click()
        wait_for(lambda: (text(d, "#net-status") or "") != "", 15, "the console telling of the lost server")
        self.assertFalse(d.find_elements(By.ID, "papers-table"))
        self.server.start()
        # Without a click: the catalogue comes, the warning goes.
        wait_css(d, "#papers-table", timeout=15)
        wait_for(lambda: (text(d, "#net-status") or "") == "", 15, "the warning cleared")
        self.assertNotIn("Failed to fetch", text(d, "#main"))
        click(d, 'button[data-paper="read-1"]')
        wait_css(d, "#start-test")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
