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
    "fr": {"appName", "colType", "colActions", "colQuestion", "peQuestionTitle", "questionNo", "questionNoOnePoint",
           "peColQuestions",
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
    entries = ENTRY.findall(body)
    keys = [k for k, _ in entries]
    # A key written twice silently loses its first text in JavaScript.
    twice = sorted({k for k in keys if keys.count(k) > 1})
    assert not twice, f"{name} names these twice: {twice}"
    return {k: v[1:-1] for k, v in entries}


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
        cls.english = cls.english_patterns()

    @staticmethod
    def english_patterns():
        """(key, pattern) of every English text a line could show, {0} matching anything."""
        patterns = []
        for key, text in table("texts.js").items():
            if not re.search("[A-Za-z]{3}", text) or key in {"appName"}:
                continue
            parts = [re.escape(p) for p in re.split(r"\{\d\}", text)]
            patterns.append((key, re.compile("^" + ".*".join(parts) + "$", re.S)))
        return patterns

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
        for section in ["classroom", "exams", "results", "papers", "classlist"]:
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

    def test_a_server_text_inside_a_page_text_reads_in_the_pages_language(self):
        d = self.driver
        support.sign_in(d, self.server.url, "t1")
        for code in LANGUAGES:  # nobody is online, so the start is refused
            with self.subTest(language=code):
                words = table(f"texts_{code}.js")
                d.execute_script("localStorage.setItem('mervane.language', arguments[0])", code)
                d.get(f"{self.server.url}/console#exams")
                d.refresh()
                wait_css(d, "#main table button").click()
                wait_css(d, "#start-test").click()
                shown = lambda: d.find_element("css selector", "#start-status").text
                wanted = re.sub("[\u00a0\u202f]", " ", words["actionFailed"].replace("{0}", words["msgNoStudents"]))
                support.wait_for(lambda: wanted in re.sub("[\u00a0\u202f]", " ", shown()), 10,
                                 f"the refusal in plain words, not {shown()!r}")
                self.assertNotIn("operation failure", shown())
        d.execute_script("localStorage.setItem('mervane.language', 'en')")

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


# A date and a number as each language writes them, through the pages' helpers.
FORMATS = {
    "de": (r"^02\.01\.2027, 13:05$", "1.234,5"),
    "es": (r"^2 ene 2027, 13:05$", "1234,5"),
    "fr": (r"^2 janv\. 2027,? (à )?13:05$", "1\u202f234,5"),
    "zh-CN": (r"^2027年1月2日 13:05$", "1,234.5"),
}
HELPERS = """
const done = arguments[arguments.length - 1];
const page = document.querySelector('script[type=module]').src;
const at = (name) => import(page.replace(/[^/]*$/, name));
Promise.all([at('texts.js'), at('dom.js').then(m => m.chartLibrary())]).then(([m, Chart]) => done(
  [m.formatDate('2027-01-02 13:05:00'), m.formatNumber(1234.5, 1), document.documentElement.dir,
   Chart && Chart.defaults.locale]));
"""


class LanguageLessonTest(unittest.TestCase):
    """A lesson in two languages at once: the console in German with students
    online, and a student's exam in Chinese on a phone."""

    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        support.join_lesson(cls, support.Server(ARGS.mervane, teachers=["t2"]))
        cls.tablets = [support.Tablet(cls.server.port, s) for s in ("s2", "s3")]
        for tablet in cls.tablets:
            tablet.login()
        cls.console = support.chromium(cls.downloads)
        cls.english = LanguagePagesTest.english_patterns()

    @classmethod
    def tearDownClass(cls):
        cls.console.quit()
        for tablet in cls.tablets:
            tablet.close()
        support.leave_lesson(cls)

    def english_left(self, driver, code):
        return [(key, line) for line in driver.execute_script(VISIBLE) for key, pattern in self.english
                if key not in SAME_AS_ENGLISH[code] and pattern.match(line)]

    def test_dates_and_numbers_follow_the_language(self):
        d = self.console
        d.get(self.server.url + "/")
        for code, (date, number) in FORMATS.items():
            with self.subTest(language=code):
                d.execute_script("localStorage.setItem('mervane.language', arguments[0])", code)
                d.refresh()
                wait_css(d, "#userid")
                written = d.execute_async_script(HELPERS)
                self.assertRegex(written[0], date)
                self.assertEqual(written[1:], [number, "ltr", code])  # the charts' axes too
        d.execute_script("localStorage.setItem('mervane.language', 'en')")

    def test_console_in_german_and_exam_in_chinese_on_a_phone(self):
        c = self.console
        support.sign_in(c, self.server.url, "t2")
        c.execute_script("localStorage.setItem('mervane.language', 'de')")
        c.get(self.server.url + "/console#classroom")
        c.refresh()  # the same page with a hash does not load again
        support.wait_for(lambda: len(c.find_elements("css selector", "#main [data-user], #main tbody tr")) >= 2,
                         10, "the students online")
        self.tablets[0].call("/Pad/HandupStu")  # a notice and a raised hand, in German too
        wait_css(c, '#notices li[data-kind="handup_stu"]')
        self.assertEqual(self.english_left(c, "de"), [])
        support.screenshot(c, os.path.join(ARGS.out, "console-de.png"))
        c.execute_script("localStorage.setItem('mervane.classroomView', 'table')")  # roles are words too
        c.refresh()
        wait_css(c, '#main tbody tr[data-user="s2"]')
        self.assertEqual(self.english_left(c, "de"), [])
        roles = {r.get_attribute("data-user"): r.find_elements("css selector", "td")[3].text
                 for r in c.find_elements("css selector", "#main tbody tr[data-user]")}
        self.assertEqual((roles["s2"], roles["t1"]), ("Schüler", "Lehrkraft"))
        c.execute_script("localStorage.removeItem('mervane.classroomView')")

        d = self.driver
        d.set_window_size(390, 844)
        try:
            d.execute_script("localStorage.setItem('mervane.language', 'zh-CN')")
            d.refresh()
            wait_css(d, "#raise-hand")
            self.assertEqual(self.teacher.call("/Exam/StartDoTest", "paperid=read-1&name=Quiz")["resultCode"], "1")
            wait_css(d, "#paper-form")
            d.find_elements("css selector", "#paper-form input")[0].click()
            self.assertEqual(self.english_left(d, "zh-CN"), [])
            support.screenshot(d, os.path.join(ARGS.out, "student-exam-zh.png"))
        finally:
            d.execute_script("localStorage.setItem('mervane.language', 'en')")
            d.set_window_size(1280, 900)


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
