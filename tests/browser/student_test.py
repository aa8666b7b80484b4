"""The student's page in headless Chromium, against a real server with a
scripted teacher on the tablets' port and the teacher's web console: the
lock and black screen, a raised hand, leaving the page, a file from the
teacher, and exams that survive a reload, a lost network and a new login."""
import argparse
import glob
import json
import os
import subprocess
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import support
from support import Tablet, wait_css, wait_for

ARGS = None


def read_answer(tablet):
    """The next answer on a scripted tablet's connection."""
    while b"\r\n\r\n" not in tablet.buffer:
        tablet.buffer += tablet._recv()
    head, _, rest = tablet.buffer.partition(b"\r\n\r\n")
    length = int(head.lower().split(b"content-length:")[1].split(b"\r\n")[0])
    while len(rest) < length:
        rest += tablet._recv()
    tablet.buffer = rest[length:]
    return json.loads(rest[:length])


def local_time(seconds_from_now):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() + seconds_from_now))


class StudentPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        # A second teacher for the scripted side, so the console can sign in as t1.
        subprocess.run([ARGS.mervane, "user", "add", "t2", "--name", "Teacher Two", "--role", "teacher",
                        "--password", "123456", "--db", cls.server.db], check=True, stdout=subprocess.DEVNULL)
        cls.downloads = os.path.join(cls.server.dir, "downloads")
        os.makedirs(cls.downloads)
        os.makedirs(ARGS.out, exist_ok=True)
        cls.driver = support.chromium(cls.downloads, 1100, 850)
        cls.console = None
        cls.teacher = Tablet(cls.server.port, "t2")
        cls.teacher.login()
        cls.sign_in("s1")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        if cls.console:
            cls.console.quit()
        cls.teacher.close()
        cls.server.close()

    @classmethod
    def sign_in(cls, user):
        d = cls.driver
        d.get(cls.server.url + "/")
        field = wait_css(d, "#userid")
        field.clear()
        field.send_keys(user)
        d.find_element(By.ID, "password").send_keys("123456")
        d.find_element(By.ID, "sign-in").click()
        wait_css(d, '#state[data-state]')

    def shot(self, name):
        support.screenshot(self.driver, os.path.join(ARGS.out, f"{name}.png"))

    def drain(self, tablet):
        while tablet.next_command():
            pass

    def visible(self, css):
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]); return !!e && !e.hidden && e.offsetWidth > 0;", css)

    def wait_visible(self, css, shown=True, timeout=10):
        return wait_for(lambda: self.visible(css) == shown, timeout, f"{css} {'shown' if shown else 'gone'}")

    def set_switch(self, route, key, on):
        body = f"userlist=s1&{key}={'true' if on else 'false'}"
        self.assertEqual(self.teacher.call(route, body)["resultCode"], "1")

    def open_console(self):
        if not self.console:
            c = support.chromium(self.downloads)
            c.get(self.server.url + "/")
            wait_css(c, "#userid").send_keys("t1")
            c.find_element(By.ID, "password").send_keys("123456")
            c.find_element(By.ID, "sign-in").click()
            wait_css(c, "#roster")
            type(self).console = c
        return self.console

    def start_exam(self, paper):
        answer = self.teacher.call("/Exam/StartDoTest", f"paperid={paper}&name=Quiz")
        self.assertEqual(answer["resultCode"], "1", answer)
        return self.server.rows("SELECT FID FROM Exam_StudentPaper WHERE FStudentID='s1' AND FPaperID=? "
                                "ORDER BY rowid DESC LIMIT 1", (paper,))[0][0]

    def pick(self, number, tag):
        self.driver.find_element(
            By.CSS_SELECTOR, f'#paper fieldset:nth-of-type({number}) input[data-tag="{tag}"]').click()

    def picked(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#paper fieldset')].map("
            "f => (f.querySelector('input:checked') || {}).value || '')")

    def stored_answers(self, paper):
        return self.server.rows(
            "SELECT a.FStudentAnswer, a.FStudentScore FROM Exam_StudentAnswer a JOIN Exam_Questions q "
            "ON q.FID = a.FQuestionID WHERE a.FStudentPaperID = ? ORDER BY q.FOrderBy", (paper,))

    def test_a_the_teacher_locks_and_blacks_out_the_page_and_a_reload_keeps_it(self):
        d = self.driver
        self.assertIn("s1", d.find_element(By.ID, "who").text)
        # From the scripted teacher: the overlay comes with the next poll.
        began = time.monotonic()
        self.set_switch("/Pad/SetIsLocked", "islock", True)
        self.wait_visible("#lock-overlay")
        print(f"lock overlay after {time.monotonic() - began:.2f} s", file=sys.stderr)
        self.assertEqual(d.find_element(By.ID, "state").get_attribute("data-state"), "stateLocked")
        self.shot("student-locked")

        # A reload does not unlock, and the keyboard cannot reach the page behind.
        d.refresh()
        self.wait_visible("#lock-overlay")
        body = d.find_element(By.TAG_NAME, "body")
        for _ in range(4):
            body.send_keys(Keys.TAB)
            self.assertFalse(d.execute_script(
                "return document.getElementById('page').contains(document.activeElement)"))

        # From the web console: the teacher's unlock button for s1.
        c = self.open_console()
        button = wait_css(c, 'button[data-user="s1"][data-action="lock"]')
        wait_for(lambda: "Unlock" in button.text, what="the console's unlock button")
        button.click()
        self.wait_visible("#lock-overlay", False)
        self.assertEqual(self.server.rows("SELECT FIsLocked FROM User_Pad WHERE FUserId='s1'"), [(0,)])

        self.set_switch("/Pad/SetIsBlackScreen", "isblackscreen", True)
        self.wait_visible("#black-overlay")
        d.refresh()
        self.wait_visible("#black-overlay")
        self.set_switch("/Pad/SetIsBlackScreen", "isblackscreen", False)
        self.wait_visible("#black-overlay", False)
        # Kinds the page cannot show are completed without stopping it.
        self.teacher.call("/Pad/SetIsSynced", "userlist=s1&issync=true")
        self.teacher.call("/Pad/QA", 'data=[{"userid":"s1","type":"no_such_kind","msg":"hi"}]')
        self.set_switch("/Pad/SetIsLocked", "islock", True)
        self.wait_visible("#lock-overlay")
        self.set_switch("/Pad/SetIsLocked", "islock", False)
        self.wait_visible("#lock-overlay", False)
        wait_for(lambda: not self.server.rows("SELECT 1 FROM Order_List WHERE FTargetUser='s1'"),
                 what="every command completed")

    def test_b_a_raised_hand_and_leaving_the_page_reach_the_teacher(self):
        d = self.driver
        self.drain(self.teacher)
        d.find_element(By.ID, "hand-up").click()
        self.assertEqual(self.teacher.wait_command("handup_stu")["FFromUser"], "s1")
        wait_for(lambda: d.find_element(By.ID, "student-status").text, what="the hand-up notice")

        d.get("about:blank")
        self.assertEqual(self.teacher.wait_command("exitforeground")["FFromUser"], "s1")
        d.get(self.server.url + "/student")
        wait_css(d, '#state[data-state="stateOnline"]')

    def test_c_a_file_from_the_teacher_downloads_byte_for_byte(self):
        data = bytes(range(256)) * 4096 + os.urandom(12345)
        announce = f"s1&Work sheet.bin&{len(data)}".encode()
        t = self.teacher
        t.sock.sendall(b"POST /Upload/PostFile HTTP/1.1\r\nNET: tablet\r\nUSERID: t2\r\n"
                       b"Content-Length: %d\r\n\r\n%s" % (len(announce), announce))
        # The file's bytes follow once the announcement has made the file.
        wait_for(lambda: glob.glob(os.path.join(self.server.dir, "work", "*", "Work sheet.bin")), what="the upload")
        t.sock.sendall(data)
        self.assertEqual(read_answer(t)["resultCode"], "1")
        d = self.driver
        button = wait_css(d, 'button[data-download="Work sheet.bin"]')
        button.click()
        path = os.path.join(self.downloads, "Work sheet.bin")
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == len(data), 15, "the downloaded file")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertFalse(glob.glob(os.path.join(self.downloads, "*.crdownload")))

    def test_d_an_exam_survives_a_reload_and_a_lost_network_and_scores_what_was_answered(self):
        d = self.driver
        paper = self.start_exam("read-1")
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "#paper fieldset")) == 3, what="the paper")
        wait_for(lambda: d.find_element(By.ID, "countdown").get_attribute("data-left"), what="the countdown")
        left = int(d.find_element(By.ID, "countdown").get_attribute("data-left"))
        self.assertTrue(29 * 60 < left <= 30 * 60, left)

        self.pick(1, "B")
        d.refresh()
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "#paper fieldset")) == 3, what="the paper again")
        self.assertEqual(self.picked(), ["B", "", ""])

        # The network drops: answers given meanwhile stay, a notice tells of it.
        d.execute_cdp_cmd("Network.enable", {})
        d.execute_cdp_cmd("Network.emulateNetworkConditions",
                          {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        wait_for(lambda: d.find_element(By.ID, "net-status").text, what="the lost-connection notice")
        self.pick(2, "B")
        stored = d.execute_script("return JSON.parse(localStorage.getItem('mervane.exam.s1')).answers")
        self.assertEqual(sorted(stored.values()), ["B", "B"])
        d.execute_cdp_cmd("Network.emulateNetworkConditions",
                          {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        wait_for(lambda: not d.find_element(By.ID, "net-status").text, 20, what="the connection back")

        self.pick(3, "C")
        d.execute_script("window.scrollTo(0, 0)")
        self.shot("student-exam")
        # The same paper on a phone's width: nothing wider than the screen.
        d.set_window_size(390, 844)
        wait_for(lambda: d.execute_script("return document.documentElement.scrollWidth") <= 390, what="phone width")
        self.shot("student-exam-phone")
        d.set_window_size(1100, 850)
        d.find_element(By.ID, "submit-paper").click()
        wait_css(d, "#confirm-submit[open]")
        d.find_element(By.ID, "confirm-yes").click()
        wait_css(d, "#exam-done")
        # Right, wrong, right: 2 + 0 + 5.
        self.assertEqual(self.server.rows("SELECT FIsPost, FStudentScore FROM Exam_StudentPaper WHERE FID=?",
                                          (paper,)), [(1, 7)])
        self.assertEqual(self.stored_answers(paper), [("B", 2), ("B", 0), ("C", 5)])
        d.refresh()
        wait_css(d, "#exam-done")

    def test_e_a_new_login_brings_the_paper_back_and_time_running_out_hands_it_in(self):
        d = self.driver
        paper = self.start_exam("arith-1")
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "#paper fieldset")) == 5, what="the paper")

        # Another browser, as it were: signed out, nothing stored. The exam now ends soon.
        d.find_element(By.ID, "sign-out").click()
        wait_css(d, "#userid")
        d.execute_script("localStorage.clear(); sessionStorage.clear();")
        self.server.rows("UPDATE Exam_StudentPaper SET FEndTime=? WHERE FID=?", (local_time(15), paper))
        self.sign_in("s1")
        wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "#paper fieldset")) == 5, what="the paper resent")
        self.pick(1, "B")
        self.pick(2, "B")
        self.assertFalse(d.find_elements(By.ID, "exam-done"), "handed in before the time was up")
        wait_css(d, "#exam-done", timeout=30)
        self.assertEqual(self.server.rows("SELECT FIsPost, FStudentScore FROM Exam_StudentPaper WHERE FID=?",
                                          (paper,)), [(1, 2)])
        self.assertEqual([a for a, _ in self.stored_answers(paper)], ["B", "B", "", "", ""])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mervane", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
