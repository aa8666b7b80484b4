"""What the student page keeps and shows, in headless Chromium: only the
teacher's files are listed as the teacher's, by their names; answers kept in
the browser go once the paper is in or the student signs out (handed in
first, or after a warning when that fails)."""
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

import support
from support import Tablet, wait_css, wait_for

ARGS = None


class StudentLeavesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.join_lesson(cls, support.Server(ARGS.mervane))
        cls.classmate = Tablet(cls.server.port, "s2")
        cls.classmate.login()

    @classmethod
    def tearDownClass(cls):
        cls.classmate.close()
        support.leave_lesson(cls)

    def setUp(self):
        d = self.driver
        if not d.current_url.endswith("/student"):
            support.sign_in(d, self.server.url, "s1")
        wait_css(d, "#raise-hand")

    def tearDown(self):
        d = self.driver
        d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        self.server.rows("UPDATE Exam_StudentPaper SET FIsPost = 1 WHERE FIsPost = 0")
        d.execute_script("localStorage.clear()")
        d.get(self.server.url + "/student")

    def kept(self):
        return self.driver.execute_script("return localStorage.getItem('mervane.exam.s1')")

    def answer_first_question(self):
        self.assertEqual(self.teacher.call("/Exam/StartDoTest", "paperid=read-1&name=Quiz")["resultCode"], "1")
        wait_css(self.driver, "#paper-form").find_element(By.CSS_SELECTOR, 'input[value="B"]').click()
        wait_for(lambda: '"B"' in str(self.kept()), what="the answer kept")
        return self.server.rows("SELECT FID FROM Exam_StudentPaper WHERE FStudentID = 's1' AND FIsPost = 0")[0][0]

    def posted(self, paper):
        return self.server.rows("SELECT FIsPost, FStudentScore FROM Exam_StudentPaper WHERE FID = ?", (paper,))

    def signed_out(self):
        return wait_for(lambda: self.driver.find_elements(By.ID, "userid"), 10, "the sign-in page")

    def test_only_the_teachers_files_are_listed_by_their_names(self):
        # A classmate's file, named to pass for the teacher's, then the teacher's.
        self.assertEqual(self.classmate.upload("s1", "Homework sheet from Ms T.pdf", b"not the teacher's")
                         ["resultCode"], "1")
        self.assertEqual(self.teacher.upload("s1", "Lesson 2.pdf", b"the teacher's")["resultCode"], "1")
        wait_css(self.driver, 'button[data-file="Lesson 2.pdf"]')
        support.wait_queue_empty(self.server, "s1", 10)
        listed = [b.get_attribute("data-file") for b in self.driver.find_elements(By.CSS_SELECTOR, "#files button")]
        self.assertEqual(listed, ["Lesson 2.pdf"])
        shown = support.text(self.driver, "#files")
        self.assertNotIn("?", shown)
        self.assertNotIn(self.server.dir, shown)
        self.assertNotIn(self.server.dir.replace("/", "?"), self.driver.page_source)

    def test_a_paper_that_is_in_leaves_no_answers_in_the_browser(self):
        paper = self.answer_first_question()
        support.hand_in(self.driver)
        wait_css(self.driver, '#exam-done[data-how="student"]')
        self.assertEqual(self.posted(paper), [(1, 2)])
        self.assertIsNone(self.kept())

    def test_signing_out_hands_the_paper_in_and_leaves_no_answers(self):
        paper = self.answer_first_question()
        self.driver.find_element(By.ID, "sign-out").click()
        self.signed_out()
        self.assertEqual(self.posted(paper), [(1, 2)])
        self.assertIsNone(self.kept())

    def test_signing_out_when_the_hand_in_fails_warns_first(self):
        d = self.driver
        paper = self.answer_first_question()
        d.execute_cdp_cmd("Network.enable", {})
        d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*PostAnswer*"]})
        # Staying is offered: the answers are still kept.
        d.find_element(By.ID, "sign-out").click()
        alert = WebDriverWait(d, 10).until(expected_conditions.alert_is_present())
        self.assertIn("could not be handed in", alert.text)
        alert.dismiss()
        wait_css(d, "#paper-form")
        self.assertIn('"B"', str(self.kept()))
        # Signing out anyway leaves nothing behind.
        d.find_element(By.ID, "sign-out").click()
        WebDriverWait(d, 10).until(expected_conditions.alert_is_present()).accept()
        self.signed_out()
        self.assertIsNone(self.kept())
        self.assertEqual(self.posted(paper)[0][0], 0)


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
