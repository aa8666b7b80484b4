"""Exams as teachers run them, in headless Chromium against a real server:
chosen students, more time while it runs, one student's paper, and a
question regraded after the key turned out wrong."""
import os
import time
import unittest

from selenium.webdriver.common.by import By

import support
from support import Tablet, attr, canvas_drawn, click, text, wait_css, wait_for

ARGS = None


class ExamToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.open_browser(cls, ARGS)
        support.sign_in(cls.driver, cls.server.url, "t1")
        cls.tablets = {}
        for user in ("s1", "s2", "s3"):
            cls.tablets[user] = Tablet(cls.server.port, user)
            cls.tablets[user].login()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for t in cls.tablets.values():
            t.close()
        cls.server.close()

    def setUp(self):
        for t in self.tablets.values():
            while t.next_command():
                pass

    def open_paper(self, paper):
        d = self.driver
        d.get(self.server.url + "/console#exams")
        d.refresh()
        click(d, f'button[data-paper="{paper}"]')
        wait_css(d, "#questions-table")

    def new_record(self, before):
        def found():
            rows = self.server.rows("SELECT FID FROM Exam_Record ORDER BY rowid")
            return rows[-1][0] if len(rows) > before else None
        return wait_for(found, 15, "the exam record")

    def start(self, before):
        """Starts the shown paper, ending the exam still running when asked; the new record's id."""
        d = self.driver
        click(d, "#start-test")
        def started_or_asked():
            if d.find_elements(By.CSS_SELECTOR, "dialog.ask[open] #ask-yes"):
                d.find_element(By.CSS_SELECTOR, "dialog.ask[open] #ask-yes").click()
            return len(self.server.rows("SELECT FID FROM Exam_Record")) > before
        wait_for(started_or_asked, 15, "the start")
        return self.new_record(before)

    def records(self):
        return len(self.server.rows("SELECT FID FROM Exam_Record"))

    def test_a_chosen_students_exam_gives_papers_to_exactly_those_students(self):
        d = self.driver
        before = self.records()
        self.open_paper("read-1")
        click(d, "#who-chosen")
        wait_css(d, '#pick-students input[data-user="s2"]')
        for box in d.find_elements(By.CSS_SELECTOR, "#pick-students input:checked"):
            box.click()
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, '#pick-students input[data-user="s7"]'), "not online")
        click(d, '#pick-students input[data-user="s1"]')
        click(d, '#pick-students input[data-user="s3"]')
        record = self.start(before)
        papers = self.server.rows("SELECT FStudentID FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY FStudentID",
                                  (record,))
        self.assertEqual(papers, [("s1",), ("s3",)])
        self.assertEqual(self.server.rows("SELECT FManCount FROM Exam_Record WHERE FID=?", (record,)), [(2,)])
        self.tablets["s1"].wait_command("startdotest")
        self.tablets["s3"].wait_command("startdotest")
        self.assertIsNone(self.tablets["s2"].next_command())

    def test_five_more_minutes_move_the_stored_end_times_and_the_student_pages_countdown(self):
        d = self.driver
        page = support.chromium(self.downloads)
        try:
            support.sign_in(page, self.server.url, "s4")
            wait_css(page, "#raise-hand")
            before = self.records()
            self.open_paper("read-1")
            d.find_element(By.ID, "exam-minutes").clear()
            d.find_element(By.ID, "exam-minutes").send_keys("10")
            record = self.start(before)
            wait_css(page, "#countdown[data-seconds]")
            wait_for(lambda: int(attr(page, "#countdown", "data-seconds")) > 0, 10, "the countdown")
            shown = int(attr(page, "#countdown", "data-seconds"))
            self.assertLessEqual(shown, 600)
            ends = self.server.rows("SELECT FEndTime FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY FStudentID",
                                    (record,))
            record_end = self.server.rows("SELECT FEndTime FROM Exam_Record WHERE FID=?", (record,))[0][0]

            wait_css(d, "#extend-form")
            click(d, "#extend-exam")  # five minutes, for everyone
            wait_for(lambda: self.server.rows("SELECT FEndTime FROM Exam_Record WHERE FID=?", (record,))[0][0]
                     != record_end, 10, "the record's new end")
            moved = self.server.rows(
                "SELECT CAST(strftime('%s', p.FEndTime) - strftime('%s', o.e) AS INTEGER) FROM Exam_StudentPaper p "
                "JOIN (SELECT ? AS e) o WHERE p.FRecordID=?", (ends[0][0], record))
            self.assertEqual({m[0] for m in moved}, {300})
            self.assertEqual(self.server.rows(
                "SELECT CAST(strftime('%s', FEndTime) - strftime('%s', ?) AS INTEGER) FROM Exam_Record WHERE FID=?",
                (record_end, record)), [(300,)])
            # The page follows within a poll; a tablet keeps its paper's end.
            wait_for(lambda: int(attr(page, "#countdown", "data-seconds")) > shown + 250, 5, "the countdown moved")
            self.assertEqual(self.tablets["s1"].wait_command("startdotest")["FOrderType"], "startdotest")
            self.assertIsNone(self.tablets["s1"].next_command())

            # One student alone: only that paper moves (and the record with it, as it ends last).
            click(d, '#extend-who option[value="s2"]')
            click(d, "#extend-exam")
            wait_for(lambda: len({r[0] for r in self.server.rows(
                "SELECT FEndTime FROM Exam_StudentPaper WHERE FRecordID=?", (record,))}) == 2, 10, "s2's paper moved")
            self.assertEqual(self.server.rows(
                "SELECT COUNT(*) FROM Exam_StudentPaper p JOIN Exam_Record r ON r.FID=p.FRecordID "
                "WHERE p.FRecordID=? AND p.FEndTime=r.FEndTime", (record,)), [(1,)])
        finally:
            page.quit()

    def test_a_regraded_question_changes_the_scores_and_a_students_paper_shows_it(self):
        d = self.driver
        before = self.records()
        self.open_paper("read-1")
        record = self.start(before)
        answers = {"s1": ["B", "A", "C"], "s2": ["B", "B", ""], "s3": ["A", "B", "C"]}
        for user, given in answers.items():
            self.assertEqual(self.tablets[user].take_exam(given)["resultCode"], "1")
        scores = lambda: dict(self.server.rows(  # noqa: E731
            "SELECT FStudentID, FStudentScore FROM Exam_StudentPaper WHERE FRecordID=?", (record,)))
        self.assertEqual(scores(), {"s1": 10, "s2": 2, "s3": 5})

        d.get(self.server.url + "/console#results")
        d.refresh()
        click(d, f'button[data-record="{record}"]')
        item = wait_css(d, '#item-analysis article[data-question="read-1-q2"]')
        self.assertIn("0.33", item.find_element(By.CSS_SELECTOR, ".item-figures").text)  # facility: 1 of 3
        wait_for(lambda: canvas_drawn(d, '#item-analysis canvas[data-question="read-1-q2"]'), 10, "the options chart")

        # The key of question 2 was wrong: B, for 4 points.
        form = '#item-analysis form[data-question="read-1-q2"]'
        key = d.find_element(By.CSS_SELECTOR, f"{form} .regrade-key")
        key.clear()
        key.send_keys("B")
        points = d.find_element(By.CSS_SELECTOR, f"{form} .regrade-points")
        points.clear()
        points.send_keys("4")
        click(d, f"{form} button")
        wait_for(lambda: scores() == {"s1": 7, "s2": 6, "s3": 9}, 10, "the new scores")
        self.assertEqual(set(self.server.rows("SELECT FTotalScore FROM Exam_StudentPaper WHERE FRecordID=?",
                                              (record,))), {(11,)})
        # The paper in the bank is as it was.
        self.assertEqual(self.server.rows("SELECT FAnswer, FScore FROM Exam_Questions WHERE FID='read-1-q2'"),
                         [("A", 3)])
        wait_for(lambda: "6 / 11" in (text(d, '#results-table tr[data-user="s2"]') or ""), 10, "results show it")

        click(d, '#results-table tr[data-user="s2"] button[data-paper]')
        wait_css(d, '#student-paper li[data-question="read-1-q2"][data-right="1"]')
        self.assertEqual(text(d, '#student-paper li[data-question="read-1-q3"] .given'), "(no answer)")
        self.assertIn("4 / 4", text(d, '#student-paper li[data-question="read-1-q2"] .points'))
        d.execute_script("document.getElementById('paper-view').scrollIntoView()")
        support.screenshot(d, os.path.join(ARGS.out, "student-paper.png"))


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
