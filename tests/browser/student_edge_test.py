"""The student page off the main road, in headless Chromium: an answer
holding "=", a page that comes back after the time ran out, a paper that
cannot be fetched for a while, the teacher's lock while the page asks for a
confirmation, the files across a reload, a new login during an exam, leaving
the page, a kind nobody knows, the paper by keyboard on a phone's width, and
a role written by hand."""
import json
import os
import subprocess
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import support
from support import overlay_shown, wait_css, wait_for

ARGS = None

# A paper with a written answer that holds "=", and a choice.
FILL_PAPER = {
    "FID": "fill-1", "FName": "Fill in", "FType": "test", "FTime": 30,
    "questions": [
        {"FID": "fill-1-q1", "FSubject": "Write the equation", "FScore": 4, "FAnswer": "x=2&y=3", "FType": "fill"},
        {"FID": "fill-1-q2", "FSubject": "Is it true?", "FOptionA": "yes", "FOptionB": "no", "FScore": 1,
         "FAnswer": "A", "FType": "single"},
    ],
}


class StudentEdgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server = support.Server(ARGS.mervane)
        path = os.path.join(server.dir, "fill.json")
        with open(path, "w") as f:
            json.dump(FILL_PAPER, f)
        subprocess.run([ARGS.mervane, "paper", "import", path, "--db", server.db], check=True,
                       stdout=subprocess.DEVNULL)
        support.join_lesson(cls, server)

    @classmethod
    def tearDownClass(cls):
        support.leave_lesson(cls)

    def setUp(self):
        wait_css(self.driver, "#raise-hand")

    def tearDown(self):
        # Whatever a test left open is handed in, so the next starts clean.
        self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        self.server.rows("UPDATE Exam_StudentPaper SET FIsPost = 1, FPostTime = datetime('now', 'localtime') "
                         "WHERE FIsPost = 0")
        self.driver.execute_script("localStorage.clear()")
        self.driver.get(self.server.url + "/student")

    def start_exam(self, paper):
        self.assertEqual(self.teacher.call("/Exam/StartDoTest", f"paperid={paper}&name=Quiz")["resultCode"], "1")
        return self.server.rows("SELECT FID FROM Exam_StudentPaper WHERE FStudentID = 's1' AND FIsPost = 0")[0][0]

    def stored_answers(self, paper):
        return self.server.rows(
            "SELECT a.FStudentAnswer, a.FStudentScore FROM Exam_StudentAnswer a JOIN Exam_Questions q "
            "ON q.FID = a.FQuestionID WHERE a.FStudentPaperID = ? ORDER BY q.FOrderBy", (paper,))

    def kept(self, text):
        return text in str(self.driver.execute_script("return localStorage.getItem('mervane.exam.s1')"))

    def test_an_answer_holding_an_equals_sign_is_stored_as_written(self):
        d = self.driver
        paper = self.start_exam("fill-1")
        wait_css(d, "#paper-form").find_element(By.CSS_SELECTOR, "input[type=text]").send_keys("x=2&y=3")
        d.find_element(By.CSS_SELECTOR, 'fieldset.question input[value="A"]').click()
        support.hand_in(d)
        wait_css(d, '#exam-done[data-how="student"]')
        self.assertEqual(self.stored_answers(paper), [("x=2&y=3", 4), ("A", 1)])

    def test_answers_kept_in_the_browser_are_handed_in_when_the_page_returns_after_the_end(self):
        d = self.driver
        paper = self.start_exam("read-1")
        wait_css(d, "#paper-form").find_element(By.CSS_SELECTOR, 'input[value="B"]').click()
        wait_for(lambda: self.kept('"B"'), what="the answer kept")
        d.get("about:blank")
        self.server.rows("UPDATE Exam_StudentPaper SET FEndTime = datetime('now', 'localtime', '-2 seconds') "
                         "WHERE FID = ?", (paper,))
        d.get(self.server.url + "/student")
        wait_for(lambda: self.server.rows("SELECT FIsPost, FStudentScore FROM Exam_StudentPaper WHERE FID = ?",
                                          (paper,)) == [(1, 2)], 15, "the kept answers handed in")
        self.assertEqual(self.stored_answers(paper)[0], ("B", 2))

    def test_a_start_command_waits_while_its_paper_cannot_be_fetched(self):
        d = self.driver
        d.execute_cdp_cmd("Network.enable", {})
        d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*GetStudentPaper*"]})
        self.start_exam("read-1")
        wait_for(lambda: d.execute_script("return document.body.dataset.online") == "0", 10, "the lost-network notice")
        self.assertTrue(self.server.rows(
            "SELECT 1 FROM Order_List WHERE FTargetUser = 's1' AND FOrderType = 'startdotest'"))
        d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        wait_css(d, "#paper-form", timeout=30)

    def test_the_teachers_lock_comes_while_the_page_asks_to_confirm_a_hand_in(self):
        d = self.driver
        paper = self.start_exam("read-1")
        wait_css(d, "#paper-form")
        d.find_element(By.ID, "submit-paper").click()
        wait_css(d, "#confirm-submit[open]")
        self.teacher.call("/Pad/SetIsLocked", "userlist=s1&islock=true")
        wait_for(lambda: overlay_shown(d, "lock"), 10, "the lock overlay")
        # Under the lock the question is withdrawn; nothing was handed in.
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, "#confirm-submit[open]"))
        self.assertEqual(self.server.rows("SELECT FIsPost FROM Exam_StudentPaper WHERE FID = ?", (paper,)), [(0,)])
        self.teacher.call("/Pad/SetIsLocked", "userlist=s1&islock=false")
        wait_for(lambda: not overlay_shown(d, "lock"), 10, "the unlock")

    def test_files_from_the_teacher_stay_listed_after_a_reload(self):
        d = self.driver
        self.assertEqual(self.teacher.upload("s1", "Notes.txt", b"notes")["resultCode"], "1")
        wait_css(d, 'button[data-file="Notes.txt"]')
        d.refresh()
        wait_css(d, 'button[data-file="Notes.txt"]').click()
        support.wait_download(self.downloads, "Notes.txt", 5)


    def test_a_new_login_during_an_exam_brings_the_paper_back(self):
        d = self.driver
        paper = self.start_exam("read-1")
        wait_css(d, "#paper-form")
        # As on another machine: the session ended, nothing kept in the
        # browser (the page's own sign-out would hand the paper in).
        d.execute_script("localStorage.clear(); sessionStorage.clear();")
        d.execute_async_script("fetch('/api/Account/LoginOut', {method: 'POST', body: '', "
                               "headers: {NET: 'web', USERID: 's1'}}).then(() => arguments[0]())")
        d.get(self.server.url + "/")
        wait_css(d, "#userid")
        support.sign_in(d, self.server.url, "s1")
        wait_css(d, "#paper-form").find_element(By.CSS_SELECTOR, 'input[value="B"]').click()
        wait_for(lambda: self.kept(paper), what="the resent paper")

    def test_leaving_the_page_tells_the_teachers(self):
        # To another tab; unloading the page tells nothing, as a reload
        # unloads it just the same (the page goes offline instead).
        d = self.driver
        while self.teacher.next_command():
            pass
        page = d.current_window_handle
        d.switch_to.new_window("tab")
        try:
            self.assertEqual(self.teacher.wait_command("exitforeground")["FFromUser"], "s1")
        finally:
            d.close()
            d.switch_to.window(page)

    def test_a_kind_nobody_knows_is_completed_and_the_next_command_still_acts(self):
        d = self.driver
        qa = 'data=[{"userid":"s1","type":"no_such_kind","msg":"hello"}]'
        self.assertEqual(self.teacher.call("/Pad/QA", qa)["resultCode"], "1")
        self.teacher.call("/Pad/SetIsBlackScreen", "userlist=s1&isblackscreen=true")
        wait_for(lambda: overlay_shown(d, "black"), 10, "the black screen")
        self.teacher.call("/Pad/SetIsBlackScreen", "userlist=s1&isblackscreen=false")
        wait_for(lambda: not overlay_shown(d, "black"), 10, "the screen back")
        support.wait_queue_empty(self.server, "s1", 10)

    def test_the_paper_is_answered_by_keyboard_on_a_phones_width(self):
        d = self.driver
        d.set_window_size(390, 844)
        try:
            paper = self.start_exam("read-1")
            wait_css(d, "#paper-form")
            self.assertLessEqual(d.execute_script("return document.documentElement.scrollWidth"), 390)
            keys = ActionChains(d)
            for _ in range(30):
                keys.send_keys(Keys.TAB).perform()
                if d.execute_script("return document.activeElement.type") == "radio":
                    break
            keys.send_keys(Keys.ARROW_DOWN).perform()  # the first question's second option: B, right
            wait_for(lambda: self.kept('"B"'), what="the answer kept")
            d.find_element(By.ID, "submit-paper").send_keys(Keys.ENTER)
            wait_css(d, "#confirm-submit[open]")
            keys.send_keys(Keys.ESCAPE).perform()  # not yet
            self.assertFalse(d.find_elements(By.CSS_SELECTOR, "#confirm-submit[open]"))
            self.assertEqual(self.server.rows("SELECT FIsPost FROM Exam_StudentPaper WHERE FID = ?", (paper,)), [(0,)])
            d.find_element(By.ID, "submit-paper").send_keys(Keys.ENTER)
            wait_css(d, "#confirm-yes").send_keys(Keys.ENTER)
            wait_css(d, '#exam-done[data-how="student"]')
            self.assertEqual(self.server.rows("SELECT FIsPost, FStudentScore FROM Exam_StudentPaper WHERE FID = ?",
                                              (paper,)), [(1, 2)])
        finally:
            d.set_window_size(1280, 900)


    def test_a_role_written_by_hand_is_read_as_the_server_reads_it(self):
        # As an older tool or a hand edit leaves it: still a student, so the student page.
        self.server.rows("UPDATE User_Pad SET FRole = ' Student' WHERE FUserId = 's3'")
        browser = support.chromium(self.downloads)
        try:
            support.sign_in(browser, self.server.url, "s3")
            wait_css(browser, "#raise-hand")
            self.assertTrue(browser.current_url.endswith("/student"))
        finally:
            browser.quit()

    def test_a_second_exam_hands_in_the_paper_still_open_before_it_shows(self):
        d = self.driver
        first = self.start_exam("read-1")
        wait_css(d, "#paper-form").find_element(By.CSS_SELECTOR, 'input[value="B"]').click()
        wait_for(lambda: self.kept('"B"'), what="the answer kept")
        self.assertEqual(self.teacher.call("/Exam/StartDoTest", "paperid=arith-1&name=Next")["resultCode"], "1")
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "fieldset.question")) == 5, 10, "the second paper")
        self.assertEqual(self.server.rows("SELECT FIsPost, FStudentScore FROM Exam_StudentPaper WHERE FID = ?",
                                          (first,)), [(1, 2)])


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
