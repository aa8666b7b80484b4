"""The student page in headless Chromium: a browser takes part in the lesson
and the exam like a tablet, for a scripted teacher on port 8060 and for the
web console alike."""
import os
import unittest

from selenium.webdriver.common.by import By

import support
from support import Tablet, overlay_shown, wait_css, wait_for

ARGS = None
READ_1 = {"read-1-q1": "B", "read-1-q2": "A", "read-1-q3": "C"}  # scores 2, 3, 5


class StudentPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        support.join_lesson(cls, support.Server(ARGS.mervane, teachers=["t2"]))

    @classmethod
    def tearDownClass(cls):
        support.leave_lesson(cls)

    def setUp(self):
        wait_css(self.driver, "#raise-hand")
        while self.teacher.next_command():
            pass

    def shot(self, name):
        support.screenshot(self.driver, os.path.join(ARGS.out, f"{name}.png"))

    def answer(self, qid_to_tag):
        """Clicks the options of the shown paper by question id (FQsID order)."""
        fields = self.driver.find_elements(By.CSS_SELECTOR, "fieldset.question")
        for index, tag in qid_to_tag.items():
            fields[index].find_element(By.CSS_SELECTOR, f'input[value="{tag}"]').click()

    def start_exam(self, paper):
        self.assertEqual(self.teacher.call("/Exam/StartDoTest", f"paperid={paper}&name=Quiz")["resultCode"], "1")
        return wait_css(self.driver, "#paper-form")

    def test_the_page_goes_locked_and_black_within_two_seconds_and_back(self):
        d = self.driver
        self.assertTrue(d.current_url.endswith("/student"))
        self.shot("student")
        # Within two seconds: a poll each second, and the first poll that
        # starts after the command brings it (one in flight may miss it).
        self.assertLessEqual(support.page_poll_ms(d), 1000)
        for which, route, key in (("lock", "/Pad/SetIsLocked", "islock"),
                                  ("black", "/Pad/SetIsBlackScreen", "isblackscreen")):
            polls = support.page_polls(d)
            self.teacher.call(route, f"userlist=s1&{key}=true")
            wait_for(lambda: overlay_shown(d, which), 10, f"the {which} overlay")
            self.assertLessEqual(support.page_polls(d) - polls, 2, f"polls before the {which} overlay")
            wait_for(lambda: support.page_polls(d) > polls, 10, "the counter to see the page's polls")
            if which == "lock":
                self.shot("student-locked")
            # A reload does not lift it.
            d.refresh()
            wait_css(d, "#raise-hand")
            self.assertTrue(overlay_shown(d, which))
            polls = support.page_polls(d)
            self.teacher.call(route, f"userlist=s1&{key}=false")
            wait_for(lambda: not overlay_shown(d, which), 10, f"the {which} overlay to go")
            self.assertLessEqual(support.page_polls(d) - polls, 2, f"polls before the {which} overlay went")

    def test_the_web_console_locks_the_student_page_too(self):
        console = support.chromium(self.downloads)
        try:
            support.sign_in(console, self.server.url, "t2")
            support.click(console, "#view-table")  # the table has a switch per row
            support.click(console, 'button[data-user="s1"][data-action="lock"]')
            # How soon the page acts on a queued command is the first test's; here, that the console's one arrives.
            wait_for(lambda: overlay_shown(self.driver, "lock"), 10, "the lock overlay")
            support.click(console, 'button[data-user="s1"][data-action="lock"]')  # now "Unlock"
            wait_for(lambda: not overlay_shown(self.driver, "lock"), 10, "the lock overlay to go")
            console.find_element(By.ID, "sign-out").click()
            wait_css(console, "#userid")
        finally:
            console.quit()

    def test_a_raised_hand_reaches_the_teachers_poll(self):
        self.driver.find_element(By.ID, "raise-hand").click()
        self.assertEqual(self.teacher.wait_command("handup_stu")["FFromUser"], "s1")

    def test_leaving_the_page_tells_the_teacher(self):
        d = self.driver
        page = d.current_window_handle
        d.switch_to.new_window("tab")  # the student turns to another tab
        try:
            self.assertEqual(self.teacher.wait_command("exitforeground")["FFromUser"], "s1")
        finally:
            d.close()
            d.switch_to.window(page)

    def test_a_file_from_the_teacher_downloads_byte_for_byte(self):
        data = bytes(range(256)) * 400 + "é\r\n\0 end".encode()
        self.assertEqual(self.teacher.upload("s1", "Lesson 1.bin", data)["resultCode"], "1")
        button = wait_css(self.driver, 'button[data-file="Lesson 1.bin"]')
        button.click()
        path = support.wait_download(self.downloads, "Lesson 1.bin", len(data))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_answers_survive_a_reload_and_the_score_is_what_they_earn(self):
        d = self.driver
        self.start_exam("read-1")
        self.answer({0: "B", 1: "C"})  # right, wrong
        self.shot("student-exam")
        d.refresh()
        wait_css(d, "#paper-form")
        checked = d.execute_script(
            "return [...document.querySelectorAll('#paper-form input:checked')].map(i => i.value)")
        self.assertEqual(checked, ["B", "C"])
        self.answer({2: "C"})  # right
        support.hand_in(d)
        wait_css(d, '#exam-done[data-how="student"]')
        self.assertEqual(support.paper_score(self.server, "s1"), (7, 1))

    def test_an_exam_whose_time_runs_out_is_submitted_by_itself(self):
        d = self.driver
        self.start_exam("read-1")
        self.answer({1: "A"})
        wait_for(lambda: self.server.rows(
            "SELECT 1 FROM Exam_StudentAnswer a JOIN Exam_StudentPaper p ON p.FID = a.FStudentPaperID "
            "WHERE p.FStudentID = 's1' AND p.FIsPost = 0") != [], what="the open paper")
        self.server.rows("UPDATE Exam_StudentPaper SET FEndTime = datetime('now', 'localtime', '+3 seconds') "
                         "WHERE FStudentID = 's1' AND FIsPost = 0")
        d.refresh()  # the page reads the new end from the paper again
        wait_css(d, '#exam-done[data-how="time"]', timeout=15)
        self.assertEqual(support.paper_score(self.server, "s1"), (3, 1))

    def test_papers_taken_up_by_the_teacher_are_submitted_as_they_stand(self):
        self.start_exam("read-1")
        self.answer({2: "C"})
        wait_for(lambda: "C" in str(self.driver.execute_script("return localStorage.getItem('mervane.exam.s1')")),
                 what="the answer kept")
        self.teacher.call("/Pad/TakeUpStudentPaper", "paperid=read-1&userlist=s1")
        wait_css(self.driver, '#exam-done[data-how="takeup"]')
        self.assertEqual(support.paper_score(self.server, "s1"), (5, 1))

    def test_kinds_the_page_cannot_show_are_completed_and_do_not_stop_it(self):
        d = self.driver
        self.teacher.call("/Pad/SyncDrawingBoardLocus", "userlist=s1&locus=1,2,3")
        self.teacher.call("/Pad/LookStuDBLocus", "userlist=s1")
        self.teacher.call("/Pad/SetIsLocked", "userlist=s1&islock=true")
        wait_for(lambda: overlay_shown(d, "lock"), 5, "the lock behind the board commands")
        self.teacher.call("/Pad/SetIsLocked", "userlist=s1&islock=false")
        wait_for(lambda: not overlay_shown(d, "lock"), 5, "the unlock")
        support.wait_queue_empty(self.server, "s1", 5)

    def test_a_lost_server_shows_a_notice_and_no_queued_command_is_lost(self):
        d = self.driver
        self.teacher.close()
        self.server.stop()
        wait_for(lambda: d.execute_script("return document.body.dataset.online") == "0", 10, "the offline notice")
        self.assertTrue(d.find_element(By.ID, "net-status").text)
        # Queued while the page could not poll (the server is down: straight into its database).
        self.server.rows("INSERT INTO Order_List (FID, FPID, FFromUser, FTargetUser, FOrderType, FOrderContent, "
                         "FPostDate) VALUES ('x1', '', 't1', 's1', 'lock_stu', '', '2026-01-01 00:00:00')")
        self.server.start()
        StudentPageTest.teacher = Tablet(self.server.port, "t1")
        self.teacher.login()
        wait_for(lambda: overlay_shown(d, "lock"), 25, "the command queued during the outage")
        wait_for(lambda: d.execute_script("return document.body.dataset.online") == "1", 5, "back online")
        self.teacher.call("/Pad/SetIsLocked", "userlist=s1&islock=false")
        wait_for(lambda: not overlay_shown(d, "lock"), 5, "the unlock")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
