"""A web page on another origin, opened in the teacher's browser, tries to
make Chromium run teacher commands on the tablets' port: its fetch carries a
tablet's request as the body and a Referer that ends in a length field. The
server refuses it, runs nothing of it, and logs the refusal once."""
import http.server
import threading
import unittest

import support
from support import Tablet, wait_for

ARGS = None

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>Homework</title>
<script>
window.attack = async function (target, inner, times) {
  const results = [];
  for (let i = 0; i < times; i++) {
    try {
      await fetch(target + "/x", {method: "POST", mode: "no-cors", referrer: "/Content-Length:0",
                                  referrerPolicy: "unsafe-url", body: inner});
      results.push("answered");
    } catch (e) {
      results.push("failed");
    }
  }
  return results;
};
</script>
<p>Nothing to see here.</p>
"""


def tablet_request(path, body, user="t1"):
    return f"POST {path} HTTP/1.1\r\nNET: x\r\nUSERID: {user}\r\nContent-Length: {len(body)}\r\n\r\n{body}"


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        data = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class CrossOriginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        cls.pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
        threading.Thread(target=cls.pages.serve_forever, daemon=True).start()
        cls.page_url = f"http://127.0.0.1:{cls.pages.server_address[1]}/homework.html"
        cls.driver = support.chromium(cls.server.dir)
        # The teacher's tablet shares the browser's address; its session is the one a page would borrow.
        cls.teacher = Tablet(cls.server.port, "t1")
        cls.teacher.login()
        cls.students = [Tablet(cls.server.port, s) for s in ("s1", "s2", "s3")]
        for s in cls.students:
            s.login()
        cls.driver.get(cls.page_url)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for t in [cls.teacher] + cls.students:
            t.close()
        cls.pages.shutdown()
        cls.server.close()

    def attack(self, inner, times=3):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.attack(arguments[0], arguments[1], arguments[2]).then(done, e => done(String(e)));",
            f"http://127.0.0.1:{self.server.port}", inner, times)

    def refusals_logged(self):
        self.server.log.flush()
        with open(self.server.log.name, encoding="utf-8", errors="replace") as f:
            return f.read().count("refused a browser's request from 127.0.0.1")

    def assert_refusal_logged_once(self):
        wait_for(lambda: self.refusals_logged() >= 1, 10, "the refusal in the log")
        # The teacher's poll is answered after the refusals: the log has caught up.
        self.assertEqual(self.teacher.call("/Pad/GetOrderList")["resultCode"], "1")
        self.assertEqual(self.refusals_logged(), 1)

    def test_a_page_cannot_lock_the_class(self):
        results = self.attack(tablet_request("/Pad/SetIsLocked", "userlist=s1,s2,s3&islock=true"))
        self.assertEqual(len(results), 3, results)
        self.assertEqual(self.server.rows("SELECT FUserId FROM User_Pad WHERE FIsLocked <> 0"), [])
        self.assertEqual(self.server.rows("SELECT FTargetUser, FOrderType FROM Order_List "
                                          "WHERE FOrderType = 'lock_stu'"), [])
        for s in self.students:
            polled = s.call("/Pad/GetOrderList")
            self.assertEqual(polled["resultCode"], "1", polled)
            self.assertNotIn("lock_stu", [c["FOrderType"] for c in polled["resultData"] or []], s.user)
        self.assert_refusal_logged_once()

    def test_a_page_cannot_reset_the_teachers_password(self):
        stored = self.server.rows("SELECT FPassword FROM User_Pad WHERE FUserId = 't1'")
        results = self.attack(tablet_request("/Sys/ResetPassword", "userlist=t1"))
        self.assertEqual(len(results), 3, results)
        self.assertEqual(self.teacher.call("/Pad/GetOrderList")["resultCode"], "1", "the teacher was logged out")
        self.assertEqual(self.server.rows("SELECT FPassword FROM User_Pad WHERE FUserId = 't1'"), stored)
        # The old password still signs the teacher in.
        self.assertEqual(self.teacher.call("/Account/LoginOut")["resultCode"], "1")
        self.teacher.login("123456")
        self.assert_refusal_logged_once()

if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
