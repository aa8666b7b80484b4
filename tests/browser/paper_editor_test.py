"""The console's papers in headless Chromium against a real server: a teacher
builds a paper of every kind in the editor, previews it as the student page
shows it, saves it; question files (GIFT, Moodle XML) are previewed with what
is left out, imported, exported and imported again."""
import os
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import support
from support import click, text, wait_css, wait_for

ARGS = None
FILES = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "papers", "files"))


def questions(server, paper):
    return server.rows("SELECT FSubject, FType, FOptionA, FOptionB, FOptionC, FAnswer, FScore FROM Exam_Questions "
                       "WHERE FPaperID = ? ORDER BY FOrderBy", (paper,))


class PaperEditorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.open_browser(cls, ARGS)
        support.sign_in(cls.driver, cls.server.url, "t1")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def shot(self, name):
        support.screenshot(self.driver, os.path.join(ARGS.out, f"{name}.png"))

    def papers(self):
        """The list of papers, fresh: by way of another section, as a teacher goes back to it."""
        d = self.driver
        click(d, "#nav-classroom")
        wait_css(d, "#roster")
        click(d, "#nav-papers")
        wait_css(d, "#pe-papers")

    def type(self, css, value):
        e = wait_css(self.driver, css)
        e.clear()
        e.send_keys(value)

    def test_a_teacher_builds_a_paper_of_every_kind_and_previews_it(self):
        d = self.driver
        self.papers()
        click(d, "#pe-new")
        self.type("#pe-name", "Every kind")
        self.type("#pe-minutes", "25")
        # One right answer, on two lines.
        self.type("#pe-text-0", "Which is half?\nPick one.")
        self.type("#pe-option-0-A", "1/3")
        self.type("#pe-option-0-B", "1/2")
        click(d, "#pe-right-0-B")
        self.type("#pe-points-0", "2")
        # Several right answers, with a third option.
        click(d, "#pe-add")
        self.type("#pe-text-1", "Which are even?")
        Select(d.find_element(By.ID, "pe-kind-1")).select_by_value("multiple")
        click(d, "#pe-add-option-1")
        for letter, value in zip("ABC", ("2", "3", "4")):
            self.type(f"#pe-option-1-{letter}", value)
        click(d, "#pe-right-1-C")
        click(d, "#pe-right-1-A")
        # True or false.
        click(d, "#pe-add")
        self.type("#pe-text-2", "Ice is hot.")
        Select(d.find_element(By.ID, "pe-kind-2")).select_by_value("truefalse")
        click(d, "#pe-right-2-B")
        # Short text, then moved to the top.
        click(d, "#pe-add")
        self.type("#pe-text-3", "Capital of France?")
        Select(d.find_element(By.ID, "pe-kind-3")).select_by_value("text")
        self.type("#pe-expected-3", "Paris")
        click(d, '[data-question="3"] button[aria-label="Move question 4 up"]')
        click(d, '[data-question="2"] button[aria-label="Move question 3 up"]')
        click(d, '[data-question="1"] button[aria-label="Move question 2 up"]')
        self.assertEqual(d.find_element(By.ID, "pe-text-0").get_attribute("value"), "Capital of France?")

        # The preview is the student page's own rendering of the paper.
        click(d, "#pe-preview")
        wait_css(d, "#pe-preview-area:not([hidden]) fieldset.question")
        fields = d.find_elements(By.CSS_SELECTOR, "#pe-preview-area fieldset.question")
        self.assertEqual(len(fields), 4)
        kinds = [[i.get_attribute("type") for i in f.find_elements(By.TAG_NAME, "input")] for f in fields]
        self.assertEqual(kinds, [["text"], ["radio", "radio"], ["checkbox"] * 3, ["radio", "radio"]])
        self.assertEqual(text(d, '#pe-preview-area fieldset.question[data-index="1"] legend'),
                         "Question 2 (2 points) Which is half?\nPick one.")
        self.assertEqual(fields[3].text.split("\n")[1:], ["A. True", "B. False"])
        d.execute_script("window.scrollTo(0, 0)")
        self.shot("paper-editor")

        click(d, "#pe-save")
        wait_for(lambda: text(d, "#pe-status") == "Saved.", what="the save")
        paper = self.server.rows("SELECT FID, FTime FROM Exam_Papers WHERE FName = 'Every kind'")
        self.assertEqual(len(paper), 1)
        self.assertEqual(paper[0][1], 25)
        self.assertEqual(questions(self.server, paper[0][0]), [
            ("Capital of France?", "text", "", "", "", "Paris", 1),
            ("Which is half?\nPick one.", "single", "1/3", "1/2", "", "B", 2),
            ("Which are even?", "multiple", "2", "3", "4", "AC", 1),
            ("Ice is hot.", "truefalse", "True", "False", "", "B", 1),
        ])

        # A question left without its right answer is refused by the server's checks; nothing changes.
        click(d, "#pe-right-2-A")
        click(d, "#pe-right-2-C")
        click(d, "#pe-save")
        wait_for(lambda: "Not saved" in (text(d, "#pe-status") or ""), what="the refusal")
        self.assertIn("questions[2].FAnswer: must name the right option", text(d, "#pe-status"))
        self.assertEqual(questions(self.server, paper[0][0])[2][5], "AC")

        # With exam records the paper is kept as it is: only "save as a new paper".
        self.server.rows("INSERT INTO Exam_Record VALUES ('rec-x', ?, 'Every kind', '2017-05-02 10:00:00', "
                         "'2017-05-02 10:30:00', 2, 'Quiz', 1, 't1')", (paper[0][0],))
        self.papers()
        click(d, f'tr[data-paper="{paper[0][0]}"] button[data-act="edit"]')
        wait_css(d, "#pe-in-use")
        self.assertFalse(d.find_elements(By.ID, "pe-save"))
        click(d, "#pe-right-1-A")
        click(d, "#pe-save-new")
        wait_for(lambda: text(d, "#pe-status") == "Saved.", what="the save as new")
        self.assertEqual(len(self.server.rows("SELECT FID FROM Exam_Papers WHERE FName = 'Every kind'")), 2)

    def import_file(self, path, name, minutes="15"):
        d = self.driver
        self.papers()
        click(d, "#pe-import")
        wait_css(d, "#pe-file").send_keys(path)
        self.type("#pe-import-name", name)
        self.type("#pe-import-minutes", minutes)
        click(d, "#pe-show-preview")
        wait_css(d, "#pe-import-now")

    def skipped(self):
        return [tuple(td.text for td in tr.find_elements(By.TAG_NAME, "td"))[:3]
                for tr in self.driver.find_elements(By.CSS_SELECTOR, "#pe-skipped tbody tr")]

    def test_question_files_are_previewed_imported_and_exported_back(self):
        d = self.driver
        self.import_file(os.path.join(FILES, "every_construct.gift"), "Fractions GIFT")
        self.assertEqual(self.skipped(), [("line 27", "essay", "Essay"), ("line 29", "matching", "Match"),
                                          ("line 31", "numerical", "Number"), ("line 33", "description", "Reading")])
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#pe-import-preview fieldset.question")), 7)
        self.assertIn("weighted answers stored as the options with a positive weight (A, B)", text(d, "#pe-notes"))
        self.assertFalse(self.server.rows("SELECT FID FROM Exam_Papers WHERE FName = 'Fractions GIFT'"))
        self.shot("paper-import")
        click(d, "#pe-import-now")
        wait_for(lambda: (text(d, "#pe-status") or "").startswith("Imported"), what="the import")
        gift = self.server.rows("SELECT FID FROM Exam_Papers WHERE FName = 'Fractions GIFT'")[0][0]
        self.assertEqual(len(questions(self.server, gift)), 7)

        self.import_file(os.path.join(FILES, "every_construct.xml"), "Fractions XML")
        self.assertEqual([s[1] for s in self.skipped()], ["essay", "matching", "numerical", "cloze", "description"])
        click(d, "#pe-import-now")
        wait_for(lambda: (text(d, "#pe-status") or "").startswith("Imported"), what="the import")
        xml = self.server.rows("SELECT FID FROM Exam_Papers WHERE FName = 'Fractions XML'")[0][0]
        self.assertEqual([q[1] for q in questions(self.server, xml)], ["single", "multiple", "truefalse", "text"])

        # Exported from the console and imported again: the same questions.
        for paper, fmt, ext in ((gift, "gift", "gift"), (xml, "xml", "xml")):
            self.papers()
            Select(d.find_element(By.CSS_SELECTOR, f'tr[data-paper="{paper}"] select')).select_by_value(fmt)
            click(d, f'tr[data-paper="{paper}"] button[data-act="export"]')
            path = os.path.join(self.downloads, f"{paper}.{ext}")
            wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, what="the export")
            self.import_file(path, f"Again {fmt}")
            click(d, "#pe-import-now")
            wait_for(lambda: (text(d, "#pe-status") or "").startswith("Imported"), what="the import")
            again = self.server.rows("SELECT FID FROM Exam_Papers WHERE FName = ?", (f"Again {fmt}",))[0][0]
            want = questions(self.server, paper)
            got = questions(self.server, again)
            if fmt == "gift":  # GIFT carries no points
                want, got = [q[:-1] for q in want], [q[:-1] for q in got]
            self.assertEqual(got, want)

    def test_a_bad_file_or_a_file_too_large_imports_nothing(self):
        d = self.driver
        bad = os.path.join(self.server.dir, "bad.gift")
        with open(bad, "w") as f:
            f.write("Fine?{T}\n\nBroken {=a ~b\n")
        self.papers()
        click(d, "#pe-import")
        wait_css(d, "#pe-file").send_keys(bad)
        click(d, "#pe-show-preview")
        wait_for(lambda: "Nothing imported" in (text(d, "#pe-status") or ""), what="the refusal")
        self.assertIn("line 3:", text(d, "#pe-status"))
        big = os.path.join(self.server.dir, "big.gift")
        with open(big, "w") as f:
            f.write(("Q?{T}\n\n" * 150000))
        self.papers()
        click(d, "#pe-import")
        wait_css(d, "#pe-file").send_keys(big)
        click(d, "#pe-show-preview")
        wait_for(lambda: "too large" in (text(d, "#pe-status") or ""), what="the size refusal")
        self.assertEqual(self.server.rows("SELECT count(*) FROM Exam_Papers"), [(2,)])


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
