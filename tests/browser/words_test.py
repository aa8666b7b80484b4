"""Plain words on the pages, in headless Chromium: the server's own texts are
shown as people say them (the raw text kept in a collapsed line), a sign-in
the server holds back after wrong passwords says why it waits, and dates
follow the page's language."""
import os
import re
import time
import unittest

from selenium.webdriver.common.by import By

import support
from support import text, wait_css, wait_for

ARGS = None


class WordsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        cls.driver = support.chromium(os.path.join(cls.server.dir, "downloads"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def try_password(self, user, password):
        d = self.driver
        d.get(self.server.url + "/")
        wait_css(d, "#userid").send_keys(user)
        d.find_element(By.ID, "password").send_keys(password)
        d.find_element(By.ID, "sign-in").click()

    def test_a_wrong_password_in_plain_words_with_the_raw_text_kept(self):
        self.try_password("s5", "wrong")
        status = wait_css(self.driver, "#login-status.error")
        wait_for(lambda: "not right" in status.text, what="the plain words")
        self.assertNotIn("accout", status.text)  # the raw text is folded away...
        raw = self.driver.find_element(By.CSS_SELECTOR, "#login-status details.raw")
        self.assertIsNone(raw.get_attribute("open"))
        self.assertEqual(raw.find_element(By.TAG_NAME, "code").get_attribute("textContent"),
                         "Wrong accout or password.")  # ...but still there

    def test_a_held_back_sign_in_says_why_it_waits(self):
        d = self.driver
        for _ in range(6):
            self.try_password("s6", "wrong")
            wait_css(d, "#login-status.error")
        self.try_password("s6", "wrong")
        wait_for(lambda: "has to wait" in (text(d, "#login-status") or ""), 5, "the reason of the wait")
        self.assertEqual(d.find_element(By.ID, "sign-in").get_attribute("disabled"), "true")

    def test_dates_follow_the_pages_language(self):
        d = self.driver
        d.get(self.server.url + "/")
        wait_css(d, "#userid")
        shown = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            import("/texts.js").then((m) => {
              const out = {};
              for (const lang of ["en", "de", "ar"]) {
                document.documentElement.lang = lang;
                out[lang] = m.formatDate("2027-03-04 13:05:00");
              }
              out.other = m.formatDate("Invalid DateTime");
              done(out);
            });""")
        self.assertIn("2027", shown["en"])
        self.assertIn("Mar", shown["en"])
        self.assertIn("13:05", shown["de"])
        self.assertNotEqual(shown["en"], shown["de"])
        self.assertNotEqual(shown["de"], shown["ar"])
        self.assertEqual(shown["other"], "Invalid DateTime")

    def test_the_consoles_tables_write_dates_in_the_one_format(self):
        d = self.driver
        support.sign_in(d, self.server.url, "t1")
        d.get(self.server.url + "/console#exams")
        cell = wait_css(d, '#papers-table td[data-label="Created"]')
        shown = cell.text
        self.assertIsNone(re.match(r"^\d{4}[-/]\d\d[-/]\d\d", shown), f"a server's date as it came: {shown}")
        self.assertIn(str(time.localtime().tm_year), shown)  # the demo's papers were made today
        d.find_element(By.ID, "sign-out").click()
        wait_css(d, "#userid")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
