"""A class of 30 browser students and 30 scripted tablets takes one exam side
by side; what is stored for a browser student is what is stored for a tablet
that gave the same answers."""
import os
import unittest

from selenium.webdriver.common.by import By

import support
from support import Tablet, wait_css, wait_for

ARGS = None
CLASS = 30
# Answers to read-1's three questions (right: B, A, C), one pattern per pair.
PATTERNS = [("B", "A", "C"), ("B", "B", ""), ("A", "A", "C"), ("", "", ""), ("B", "", "C")]


class ClassTest(unittest.TestCase):
    def test_browser_students_and_tablets_store_the_same(self):
        tablets_ids = [f"s{i}" for i in range(1, CLASS + 1)]
        browser_ids = [f"w{i}" for i in range(1, CLASS + 1)]
        # A browser holds one session per host (cookies ignore ports): each
        # student's tab reaches the server by a loopback address of its own.
        server = support.Server(ARGS.mervane, students=browser_ids, extra_args=["--web-listen", "0.0.0.0"])
        downloads = os.path.join(server.dir, "downloads")
        driver = support.chromium(downloads)
        teacher = Tablet(server.port, "t1")
        tablets = [teacher]
        try:
            teacher.login()
            handles = []
            for i, user in enumerate(browser_ids):
                if i:
                    driver.switch_to.new_window("tab")
                support.sign_in(driver, f"http://127.0.0.{i + 2}:{server.web_port}", user)
                wait_css(driver, "#raise-hand")
                handles.append(driver.current_window_handle)
            # Tablets that stop polling go offline, so they come in once the browsers are in.
            teacher.call("/Pad/GetOrderList")
            students = [Tablet(server.port, s) for s in tablets_ids]
            tablets += students
            for t in students:
                t.login()

            self.assertEqual(teacher.call("/Exam/StartDoTest", "paperid=read-1&name=Class")["resultCode"], "1")
            for i, t in enumerate(students):
                answer = t.take_exam(PATTERNS[i % len(PATTERNS)])
                self.assertEqual(answer["resultCode"], "1", answer)
            for i, handle in enumerate(handles):
                driver.switch_to.window(handle)
                wait_css(driver, "#paper-form", timeout=60)
                fields = driver.find_elements(By.CSS_SELECTOR, "fieldset.question")
                for field, tag in zip(fields, PATTERNS[i % len(PATTERNS)]):
                    if tag:
                        field.find_element(By.CSS_SELECTOR, f'input[value="{tag}"]').click()
                support.hand_in(driver)
                wait_css(driver, "#exam-done")

            def stored(student):
                paper = server.rows("SELECT FPaperID, FTotalScore, FStudentScore, FIsPost FROM Exam_StudentPaper "
                                    "WHERE FStudentID = ?", (student,))
                answers = server.rows(
                    "SELECT a.FQuestionID, a.FScore, a.FAnswer, a.FStudentAnswer, a.FStudentScore "
                    "FROM Exam_StudentAnswer a JOIN Exam_StudentPaper p ON p.FID = a.FStudentPaperID "
                    "WHERE p.FStudentID = ? ORDER BY a.FQuestionID", (student,))
                return paper, answers

            for tablet, browser in zip(tablets_ids, browser_ids):
                self.assertEqual(stored(browser), stored(tablet), f"{browser} and {tablet}")
                self.assertEqual(stored(browser)[0][0][3], 1)
            self.assertEqual(server.rows("SELECT FManCount, FPostCount FROM Exam_Record"), [(2 * CLASS, 2 * CLASS)])
            support.screenshot(driver, os.path.join(ARGS.out, "student-submitted.png"))
        finally:
            driver.quit()
            for t in tablets:
                t.close()
            server.close()


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
