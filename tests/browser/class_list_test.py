"""The class list in the console, in headless Chromium against a real server:
a spreadsheet's CSV imports whole or not at all, and single accounts are
added, changed, given a new password and removed."""
import os
import unittest

from selenium.webdriver.common.by import By

import support
from support import Tablet, attr, click, text, wait_css, wait_for

ARGS = None

BAD = ("id;name;role;password\n"
       "n1;Nora Ames;student;pw-n1\n"
       "n2;Noel Berg;pupil;pw-n2\n"
       "n3;Nia Chen;student;pw-n3\n")
GOOD = ("\ufeffid;name;role;password\n"
        "n1;Nora Ames;student;pw-n1\n"
        "n2;\"Berg; Noël\";student;pw-n2\n"
        "n3;Nia Chen;teacher;pw-n3\n")


class ClassListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.open_browser(cls, ARGS)
        support.sign_in(cls.driver, cls.server.url, "t1")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def setUp(self):
        self.driver.get(self.server.url + "/console#classlist")
        self.driver.refresh()  # a change of the hash alone loads nothing
        wait_css(self.driver, '#accounts-table tr[data-user="t1"]')

    def csv_file(self, name, content):
        path = os.path.join(self.server.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        return path

    def import_csv(self, path, replace=False):
        d = self.driver
        d.find_element(By.ID, "import-file").send_keys(path)
        if replace:
            click(d, "#import-replace")
        click(d, "#import-start")

    def accounts(self, ids):
        marks = ",".join("?" * len(ids))
        return self.server.rows(f"SELECT FUserId, FUserName, FRole FROM User_Pad WHERE FUserId IN ({marks}) "
                                "ORDER BY FUserId", ids)

    def test_a_csv_with_one_bad_line_imports_nothing_and_names_it_and_a_good_one_imports_whole(self):
        d = self.driver
        self.import_csv(self.csv_file("bad.csv", BAD))
        line = wait_css(d, '#import-errors li[data-line="3"]')
        self.assertIn("role", line.text)
        self.assertIn("pupil", line.text)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#import-errors li")), 1)
        self.assertEqual(self.accounts(["n1", "n2", "n3"]), [])

        self.import_csv(self.csv_file("good.csv", GOOD))
        wait_for(lambda: "3 accounts added" in (text(d, "#class-status") or ""), 30, "the import's outcome")
        self.assertEqual(self.accounts(["n1", "n2", "n3"]),
                         [("n1", "Nora Ames", "student"), ("n2", "Berg; Noël", "student"),
                          ("n3", "Nia Chen", "teacher")])
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, "#import-errors li"))
        wait_css(d, '#accounts-table tr[data-user="n2"]')
        # Passwords are stored hashed, and they work.
        stored = self.server.rows("SELECT FPassword FROM User_Pad WHERE FUserId='n2'")[0][0]
        self.assertTrue(stored.startswith("$argon2id$"))
        tablet = Tablet(self.server.port, "n2")
        try:
            tablet.login("pw-n2")
        finally:
            tablet.close()
        # The same file again names the existing accounts and changes nothing.
        self.import_csv(self.csv_file("again.csv", GOOD))
        wait_css(d, '#import-errors li[data-line="2"]')
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#import-errors li")), 3)

        d.find_element(By.ID, "class-search").send_keys("Student 1")
        support.screenshot(d, os.path.join(ARGS.out, "class-list.png"))

    def test_an_account_is_added_changed_given_a_new_password_and_removed(self):
        d = self.driver
        click(d, "#acc-id", keys="k1")
        click(d, "#acc-name", keys="Kim & Kai = 100%")
        click(d, "#acc-save")
        shown = wait_css(d, '#new-password[data-user="k1"]')
        first = shown.get_attribute("data-password")
        self.assertEqual(self.accounts(["k1"]), [("k1", "Kim & Kai = 100%", "student")])
        tablet = Tablet(self.server.port, "k1")
        tablet.login(first)

        click(d, '#accounts-table tr[data-user="k1"] button[data-act="edit"]')
        name = d.find_element(By.ID, "acc-name")
        name.clear()
        name.send_keys("Kim Lee")
        d.find_element(By.CSS_SELECTOR, '#acc-role option[value="teacher"]').click()
        click(d, "#acc-save")
        wait_for(lambda: self.accounts(["k1"]) == [("k1", "Kim Lee", "teacher")], 10, "the change")
        # A changed role ends the sessions made under the old one.
        self.assertEqual(tablet.call("/Pad/GetOnlineUserCount")["resultMsg"], "operation failure,not logged in")
        tablet.close()

        click(d, '#accounts-table tr[data-user="k1"] button[data-act="password"]')
        click(d, '#class-confirm[open] button[value="yes"]')
        second = wait_css(d, '#new-password[data-user="k1"]')
        wait_for(lambda: second.get_attribute("data-password") != first, 10, "the new password")
        tablet = Tablet(self.server.port, "k1")
        self.assertEqual(tablet.call("/Account/Login", f"userid=k1&password={first}")["resultCode"], "2")
        tablet.login(second.get_attribute("data-password"))
        tablet.close()

        click(d, '#accounts-table tr[data-user="k1"] button[data-act="remove"]')
        click(d, '#class-confirm[open] button[value="yes"]')
        wait_for(lambda: self.accounts(["k1"]) == [], 10, "the removal")

    def test_a_teacher_keeps_their_own_account_and_its_rights(self):
        d = self.driver
        self.assertIsNone(attr(d, '#accounts-table tr[data-user="t1"] button[data-act="remove"]', "type"))
        click(d, '#accounts-table tr[data-user="t1"] button[data-act="edit"]')
        d.find_element(By.CSS_SELECTOR, '#acc-role option[value="student"]').click()
        click(d, "#acc-save")
        wait_for(lambda: "own account" in (text(d, "#class-status") or ""), 10, "the refusal")
        self.assertEqual(self.accounts(["t1"])[0][2], "teacher")
        # Nor by a file.
        self.import_csv(self.csv_file("self.csv", "id,name,role,password\nt1,Teacher,student,\n"), replace=True)
        wait_css(d, '#import-errors li[data-line="2"]')
        self.assertEqual(self.accounts(["t1"])[0][2], "teacher")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
