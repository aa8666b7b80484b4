"""The student's exam page as a class uses it, in headless Chromium: a long
paper in several scripts on a phone's width, the countdown in view and its
warnings, the hand-in dialog that counts open questions, a reload that keeps
the place, files hidden during the exam and a summary of what went in; and
the student's hand, raised, kept over a reload (which tells the teacher
nothing) and lowered by the teacher on a tile."""
import json
import os
import subprocess
import time
import unittest

from selenium.webdriver.common.by import By

import support
from support import attr, click, text, wait_css, wait_for

ARGS = None
LONG_WORD = "Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherungsanstalt" * 2


def paper(fid, minutes, count):
    questions = [{"FID": f"{fid}-q1", "FSubject": f"Erste Zeile\nZweite Zeile\n{LONG_WORD}", "FScore": 1,
                  "FOptionA": "ja", "FOptionB": "nein", "FAnswer": "A", "FType": "single"},
                 {"FID": f"{fid}-q2", "FSubject": "ما هي عاصمة مصر؟", "FScore": 1,
                  "FOptionA": "القاهرة", "FOptionB": "الإسكندرية", "FAnswer": "A", "FType": "single"}]
    for i in range(3, count + 1):
        questions.append({"FID": f"{fid}-q{i}", "FSubject": f"Ερώτηση {i}: 光合作用 " + "long text " * 30,
                          "FScore": 1, "FOptionA": "α", "FOptionB": "β", "FOptionC": "γ", "FAnswer": "B",
                          "FType": "single"})
    return {"FID": fid, "FName": f"Flüsse & Städte {LONG_WORD}", "FType": "test", "FTime": minutes,
            "questions": questions}


class StudentExamPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        server = support.Server(ARGS.mervane)
        for p in (paper("long-1", 30, 12), paper("five-1", 5, 2), paper("one-1", 1, 2)):
            path = os.path.join(server.dir, f"{p['FID']}.json")
            with open(path, "w") as f:
                json.dump(p, f, ensure_ascii=False)
            subprocess.run([ARGS.mervane, "paper", "import", path, "--db", server.db], check=True,
                           stdout=subprocess.DEVNULL)
        support.join_lesson(cls, server)

    @classmethod
    def tearDownClass(cls):
        support.leave_lesson(cls)

    def setUp(self):
        wait_css(self.driver, "#raise-hand")

    def tearDown(self):
        d = self.driver
        d.set_window_size(1280, 900)
        self.server.rows("UPDATE Exam_StudentPaper SET FIsPost = 1 WHERE FIsPost = 0")
        d.execute_script("localStorage.clear()")
        d.get(self.server.url + "/student")

    def start(self, paper_id):
        while self.teacher.next_command():
            pass
        self.assertEqual(self.teacher.call("/Exam/StartDoTest", f"paperid={paper_id}&name=Quiz")["resultCode"], "1")
        return wait_css(self.driver, "#paper-form", timeout=15)

    def test_a_long_paper_on_a_phone(self):
        d = self.driver
        self.assertEqual(self.teacher.upload("s1", "Notes.txt", b"notes")["resultCode"], "1")
        wait_css(d, 'button[data-file="Notes.txt"]')
        d.set_window_size(390, 844)
        self.start("long-1")

        # Files are out of reach while the paper is open.
        self.assertFalse(d.find_element(By.CSS_SELECTOR, 'button[data-file="Notes.txt"]').is_displayed())

        # Line breaks kept, long words and the long title inside their boxes, texts laid out by their script.
        first = d.find_element(By.CSS_SELECTOR, 'fieldset[data-index="0"]')
        self.assertIn("Erste Zeile\nZweite Zeile", first.find_element(By.CSS_SELECTOR, ".qtext").text)
        self.assertLessEqual(d.execute_script("return document.documentElement.scrollWidth"), 390)
        for css in ("fieldset.question", "#exam h1"):
            self.assertTrue(d.execute_script(
                "return [...document.querySelectorAll(arguments[0])].every(e => e.scrollWidth <= e.clientWidth + 1)",
                css), f"{css} runs over its border")
        arabic = d.find_element(By.CSS_SELECTOR, 'fieldset[data-index="1"] .qtext')
        self.assertEqual(arabic.get_attribute("dir"), "auto")
        self.assertEqual(d.execute_script("return getComputedStyle(arguments[0]).direction", arabic), "rtl")

        # Every option is a target of 44 px at least.
        heights = d.execute_script(
            "return [...document.querySelectorAll('label.option')].map(l => l.getBoundingClientRect().height)")
        self.assertGreaterEqual(min(heights), 44)

        # The countdown stays in view at the bottom of the paper.
        d.find_element(By.CSS_SELECTOR, 'fieldset[data-index="0"] input[value="A"]').click()
        d.save_screenshot(os.path.join(ARGS.out, "student-exam-phone.png"))  # the screen as the student sees it
        d.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        time.sleep(0.3)
        top = d.execute_script("return document.getElementById('countdown').getBoundingClientRect().top")
        self.assertGreaterEqual(top, 0)
        self.assertLess(top, 100)

        # A reload comes back to the same place.
        d.execute_script("window.scrollTo(0, 1500)")
        time.sleep(0.5)
        d.refresh()
        wait_css(d, "#paper-form")
        wait_for(lambda: abs(d.execute_script("return scrollY") - 1500) < 40, 5, "the place on the paper")

        # The hand-in dialog counts what is still open; the summary shows what went in.
        d.find_element(By.ID, "submit-paper").click()
        wait_css(d, "#confirm-submit[open]")
        self.assertEqual(attr(d, "#confirm-text", "data-unanswered"), "11")
        self.assertIn("11 of 12", text(d, "#confirm-text"))
        d.find_element(By.ID, "confirm-yes").click()
        wait_css(d, "#exam-summary")
        self.assertEqual(attr(d, "#summary-count", "data-answered"), "1")
        self.assertEqual(attr(d, "#summary-count", "data-total"), "12")
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#exam-summary li")), 12)
        self.assertEqual(d.find_element(By.CSS_SELECTOR, "#exam-summary li:first-child strong").text, "A")
        self.assertTrue(d.find_element(By.CSS_SELECTOR, 'button[data-file="Notes.txt"]').is_displayed())

    def test_the_countdown_warns_at_five_and_at_one_minute(self):
        d = self.driver
        self.start("five-1")
        wait_for(lambda: attr(d, "#time-warning", "data-at") == "300", 5, "the five-minute warning")
        self.assertEqual(attr(d, "#time-warning", "role"), "alert")
        support.hand_in(d)
        wait_css(d, "#exam-done")
        self.start("one-1")
        wait_for(lambda: attr(d, "#time-warning", "data-at") == "60", 5, "the one-minute warning")

    def test_the_hand_stays_up_over_a_reload_that_tells_the_teacher_nothing_and_is_lowered_on_a_tile(self):
        d = self.driver
        while self.teacher.next_command():
            pass
        wait_for(lambda: attr(d, "body", "data-online") == "1", 10, "the page's first poll")
        d.find_element(By.ID, "raise-hand").click()
        self.assertEqual(self.teacher.wait_command("handup_stu")["FFromUser"], "s1")
        d.refresh()
        wait_for(lambda: attr(d, "body", "data-online") == "1", 10, "the page's first poll after the reload")
        time.sleep(1)
        kinds = []
        while (cmd := self.teacher.next_command()):
            kinds.append(cmd["FOrderType"])
        self.assertNotIn("exitforeground", kinds, "a reload told the teacher the student left")
        self.assertEqual(attr(d, "#raise-hand", "aria-pressed"), "true", "the hand is no longer shown up")

        console = support.chromium(self.downloads)
        try:
            support.sign_in(console, self.server.url, "t1")
            click(console, '#tiles li[data-user="s1"][data-hand="1"] button[data-action="handdown"]')
            wait_for(lambda: attr(d, "#raise-hand", "aria-pressed") == "false", 10, "the hand lowered on the page")
            self.assertEqual(attr(d, "body", "data-hand"), "0")
        finally:
            console.quit()


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
