"""A class of thirty students on the student's page (tabs of a few headless
Chromium instances) and thirty scripted tablets take the same exam side by
side: each browser student answers as one tablet does, and what is stored
for the two is the same."""
import argparse
import json
import os
import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By

import support
from support import Tablet, wait_css, wait_for

ARGS = None
CLASS = 30
BROWSERS = 3
CORRECT = ["B", "A", "C"]  # the demo paper read-1
SCORES = [2, 3, 5]


def answers_for(k):
    """A pattern per seat: blanks, right and wrong answers in many mixes."""
    digits = [k % 5, (k // 5) % 5, (k * 7 + 3) % 5]
    return ["" if d == 0 else "ABCD"[d - 1] for d in digits]


def expected_score(answers):
    return sum(s for a, c, s in zip(answers, CORRECT, SCORES) if a == c)


class StudentClassTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        for n in range(CLASS + 1, 2 * CLASS + 1):
            subprocess.run([ARGS.mervane, "user", "add", f"s{n}", "--name", f"Student {n}", "--role", "student",
                            "--password", "123456", "--db", cls.server.db], check=True, stdout=subprocess.DEVNULL)
        cls.drivers = []
        cls.tablets = []

    @classmethod
    def tearDownClass(cls):
        for d in cls.drivers:
            d.quit()
        for t in cls.tablets:
            t.close()
        cls.server.close()

    def sign_in_tabs(self):
        """One tab per browser student: (driver, window handle, user)."""
        seats = []
        per_browser = (CLASS + BROWSERS - 1) // BROWSERS
        for b in range(BROWSERS):
            d = support.chromium(os.path.join(self.server.dir, f"downloads-{b}"), 900, 800)
            self.drivers.append(d)
            for i in range(per_browser):
                k = b * per_browser + i
                if k >= CLASS:
                    break
                if i > 0:
                    d.switch_to.new_window("tab")
                user = f"s{k + 1}"
                d.get(self.server.url + "/")
                wait_css(d, "#userid").send_keys(user)
                d.find_element(By.ID, "password").send_keys("123456")
                d.find_element(By.ID, "sign-in").click()
                wait_css(d, "#state[data-state]")
                seats.append((d, d.current_window_handle, user))
        return seats

    def stored(self, user):
        paper = self.server.rows(
            "SELECT FPaperID, FRecordID, FTotalScore, FStudentScore, FIsPost, FTime, FStartTime, FEndTime "
            "FROM Exam_StudentPaper WHERE FStudentID = ?", (user,))
        answers = self.server.rows(
            "SELECT a.FQuestionID, a.FSubject, a.FAnswer, a.FScore, a.FStudentAnswer, a.FStudentScore "
            "FROM Exam_StudentAnswer a JOIN Exam_StudentPaper p ON p.FID = a.FStudentPaperID "
            "JOIN Exam_Questions q ON q.FID = a.FQuestionID WHERE p.FStudentID = ? ORDER BY q.FOrderBy", (user,))
        return paper, answers

    def test_thirty_browsers_and_thirty_tablets_store_the_same_exam(self):
        seats = self.sign_in_tabs()
        teacher = Tablet(self.server.port, "t1")
        self.tablets.append(teacher)
        teacher.login()
        tablets = []
        for k in range(CLASS):
            t = Tablet(self.server.port, f"s{CLASS + k + 1}")
            self.tablets.append(t)
            t.login()
            tablets.append(t)
        answer = teacher.call("/Exam/StartDoTest", "paperid=read-1&name=Class")
        self.assertEqual(answer["resultCode"], "1", answer)
        self.assertEqual(self.server.rows("SELECT FManCount FROM Exam_Record"), [(2 * CLASS,)])

        # The tablets: the start command, the paper, the answers.
        for k, t in enumerate(tablets):
            paper = t.wait_command("startdotest")["FOrderContent"]
            doc = t.call("/Exam/GetStudentPaper", f"paperid={paper}")["resultData"]
            sheet = {"FID": paper, "resultdata": [{"FQuestionID": q["FQuestionID"], "FAnswer": a}
                                                  for q, a in zip(doc["QuestionData"], answers_for(k))]}
            body = "resultdata=" + json.dumps(sheet, separators=(",", ":"))
            self.assertEqual(t.call("/Exam/PostAnswer", body)["resultCode"], "1")

        # The browsers: the same answers; every other one hands in, the rest
        # are taken up by the teacher.
        taken_up = []
        for k, (d, handle, user) in enumerate(seats):
            d.switch_to.window(handle)
            wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "#paper fieldset")) == 3, 20, f"{user}'s paper")
            for q, a in enumerate(answers_for(k)):
                if a:
                    d.find_element(By.CSS_SELECTOR,
                                   f'#paper fieldset:nth-of-type({q + 1}) input[data-tag="{a}"]').click()
            if k % 2 == 0:
                d.find_element(By.ID, "submit-paper").click()
                wait_css(d, "#confirm-submit[open]")
                d.find_element(By.ID, "confirm-yes").click()
                wait_css(d, "#exam-done")
            else:
                taken_up.append(user)
        self.assertEqual(teacher.call("/Pad/TakeUpStudentPaper",
                                      f"paperid=read-1&userlist={','.join(taken_up)}")["resultCode"], "1")
        wait_for(lambda: self.server.rows("SELECT COUNT(*) FROM Exam_StudentPaper WHERE FIsPost = 1")
                 == [(2 * CLASS,)], 60, "every paper in")

        for k in range(CLASS):
            browser, tablet = self.stored(f"s{k + 1}"), self.stored(f"s{CLASS + k + 1}")
            self.assertEqual(browser, tablet, f"seat {k}")
            self.assertEqual(browser[0][0][3], expected_score(answers_for(k)), f"seat {k}")
            self.assertEqual([row[4] for row in browser[1]], answers_for(k), f"seat {k}")
        self.assertEqual(self.server.rows("SELECT FPostCount FROM Exam_Record"), [(2 * CLASS,)])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mervane", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
