"""The pages in every language they offer: each language file has exactly the
English table's keys, and a page switched to a language shows no English
text of the pages' own (names and data aside)."""
import os
import re
import unittest

import support
from support import wait_css

ARGS = None
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "web", "pages")
LANGUAGES = ["de", "es", "fr", "zh-CN"]

# Texts that are rightly the same as in English, per language.
SAME_AS_ENGLISH = {
    "de": {"appName", "colName", "peName", "rawDetails", "peFormat", "fileSize",
           "peFormatGift", "peFormatAiken", "peFormatXml", "peFormatJson"},
    "es": {"appName", "no", "fileSize", "peFormatGift", "peFormatAiken", "peFormatXml", "peFormatJson"},
    "fr": {"appName", "colType", "colActions", "colQuestion", "peQuestionTitle", "questionNo", "peColQuestions",
           "colMinutes", "examMinutes", "peColMinutes", "peMinutes", "pePoints", "pointsLabel", "colMessage",
           "messageLabel", "peFormat", "peFormatGift", "peFormatAiken", "peFormatXml", "peFormatJson"},
    "zh-CN": {"appName", "fileSize", "peFormatGift", "peFormatAiken", "peFormatXml", "peFormatJson"},
}

ENTRY = re.compile(r'^\s{2}([A-Za-z0-9_]+):\s*(".*"|`.*`|\'.*\'),?\s*$', re.M)


def table(name):
    with open(os.path.join(PAGES, name), encoding="utf-8") as f:
        source = f.read()
    body = source[source.index("export const texts = {"):]
    body = body[:body.index("\n};")]
    return {k: v[1:-1] for k, v in ENTRY.findall(body)}


class LanguageFilesTest(unittest.TestCase):
    def test_every_language_has_exactly_the_english_keys(self):
        english = table("texts.js")
        self.assertGreater(len(english), 100)
        for code in LANGUAGES:
            with self.subTest(language=code):
                other = table(f"texts_{code}.js")
                self.assertEqual(sorted(set(english) - set(other)), [], f"{code} lacks these")
                self.assertEqual(sorted(set(other) - set(english)), [], f"{code} has texts English no longer uses")
                same = {k for k in english if other[k] == english[k] and re.search("[A-Za-z]{2}", english[k])}
                self.assertEqual(sorted(same - SAME_AS_ENGLISH[code]), [], f"{code} left these in English")
                for k in english:  # the same placeholders
                    self.assertEqual(sorted(re.findall(r"\{\d\}", english[k])), sorted(re.findall(r"\{\d\}", other[k])),
                                     f"{code}.{k}")


# Every line of text a person can see: text, labels, placeholders, titles.
VISIBLE = """
const out = [];
const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
while (walk.nextNode()) {
  const n = walk.currentNode, e = n.parentElement;
  if (!e || e.closest('script,style,[hidden],details:not([open]) > :not(summary)')) continue;
  const s = getComputedStyle(e);
  if (s.display === 'none' || s.visibility === 'hidden') continue;
  for (const line of n.textContent.split('\\n')) if (line.trim()) out.push(line.trim());
}
for (const e of document.querySelectorAll('[aria-label],[placeholder],[title]'))
  for (const a of ['aria-label', 'placeholder', 'title']) if (e.getAttribute(a)) out.push(e.getAttribute(a).trim());
out.push(document.title);
return out;
"""


class LanguagePagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)  # the demo accounts: t1, s1
        cls.driver = support.chromium(cls.server.dir)
        english = table("texts.js")
        cls.english = []
        for key, text in english.items():
            if not re.search("[A-Za-z]{3}", text) or key in {"appName"}:
                continue
            parts = [re.escape(p) for p in re.split(r"\{\d\}", text)]
            cls.english.append((key, re.compile("^" + ".*".join(parts) + "$", re.S)))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def english_left(self, same):
        found = []
        for line in self.driver.execute_script(VISIBLE):
            for key, pattern in self.english:
                if key not in same and pattern.match(line):
                    found.append((key, line))
        return found

    def choose(self, code):
        self.driver.execute_script("localStorage.setItem('mervane.language', arguments[0])", code)
        self.driver.refresh()

    def test_sign_in_console_and_student_page_in_each_language(self):
        d = self.driver
        d.get(self.server.url + "/")
        wait_css(d, "#language")
        for code in LANGUAGES:
            with self.subTest(page="sign-in", language=code):
                self.choose(code)
                wait_css(d, "#userid")
                self.assertEqual(d.execute_script("return document.documentElement.lang"), code)
                self.assertEqual(self.english_left(SAME_AS_ENGLISH[code]), [])
        self.choose("en")
        support.sign_in(d, self.server.url, "t1")
        for section in ["classroom", "exams", "results"]:
            for code in LANGUAGES:
                with self.subTest(page=section, language=code):
                    d.get(f"{self.server.url}/console#{section}")
                    self.choose(code)
                    wait_css(d, "#main *")
                    support.wait_for(lambda: d.find_elements("css selector", "#main h1"), 10, "the section")
                    self.assertEqual(self.english_left(SAME_AS_ENGLISH[code]), [])
        d.execute_script("localStorage.setItem('mervane.language', 'en')")
        d.get(self.server.url + "/")
        support.sign_in(d, self.server.url, "s1")
        for code in LANGUAGES:
            with self.subTest(page="student", language=code):
                self.choose(code)
                wait_css(d, "#raise-hand")
                self.assertEqual(self.english_left(SAME_AS_ENGLISH[code]), [])

    def test_picker_switches_and_is_remembered(self):
        d = self.driver
        d.get(self.server.url + "/")
        d.execute_script("localStorage.removeItem('mervane.language')")
        d.refresh()
        picker = wait_css(d, "#language")
        self.assertEqual(picker.get_attribute("value"), "en")  # the browser runs with --lang=en-US
        d.execute_script("const s = document.getElementById('language'); s.value = 'de';"
                         "s.dispatchEvent(new Event('change'))")
        support.wait_for(lambda: d.execute_script("return document.documentElement.lang") == "de", 10, "German")
        d.get(self.server.url + "/")
        wait_css(d, "#userid")
        self.assertEqual(d.execute_script("return document.documentElement.lang"), "de")
        d.execute_script("localStorage.setItem('mervane.language', 'en')")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
