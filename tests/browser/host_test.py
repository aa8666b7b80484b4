"""DNS rebinding in headless Chromium: a name of another site that resolves
to the server (Chromium's resolver rules stand in for the attacker's DNS)
gets neither the pages nor the API, while the teacher is signed in from the
same browser; the server's own names still get the console."""
import unittest

import support
from support import wait_css

ARGS = None

READ_RECORDS = """
const done = arguments[arguments.length - 1];
fetch('/api/Exam/GetExamRecord', {method: 'POST', headers: {'NET': 'web', 'USERID': 't1'}, body: 'kind=0'})
  .then(async r => done({status: r.status, body: await r.text()}))
  .catch(e => done({status: 0, body: String(e)}));
"""


class HostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        cls.driver = support.chromium(cls.server.dir,
                                      extra_args=["--host-resolver-rules=MAP rebound.example 127.0.0.1"])
        cls.driver.set_script_timeout(10)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def test_a_rebound_name_gets_no_page_and_no_data_while_the_teacher_is_signed_in(self):
        d = self.driver
        support.sign_in(d, self.server.url, "t1")
        wait_css(d, "#roster")
        # The console's own origin reads the records: the attack below would too, but for its name.
        self.assertIn('"resultCode":"1"', d.execute_async_script(READ_RECORDS)["body"])

        d.get(f"http://rebound.example:{self.server.web_port}/")
        answer = d.execute_async_script(READ_RECORDS)
        self.assertEqual(answer["status"], 421, answer)
        self.assertNotIn("resultCode", answer["body"])
        self.assertEqual(d.find_elements("css selector", "#userid"), [])
        self.assertIn("does not answer to that name", d.page_source)

    def test_localhost_gets_the_console(self):
        d = self.driver
        d.get(f"http://localhost:{self.server.web_port}/")
        wait_css(d, "#userid")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
