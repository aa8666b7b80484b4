"""Browser sessions behind a reverse proxy (Debian's nginx, started here in
front of the web port): everyone behind it shares its address, so the
teacher's session must hold by its cookie alone. A student behind the same
proxy who names t1 gets nothing, and a fresh browser that plants the old
session record in sessionStorage does not open the console."""
import json
import os
import shutil
import socket
import subprocess
import unittest

import support
from support import free_port, wait_css, wait_for

ARGS = None
NOT_LOGGED_IN = {"resultCode": "2", "resultMsg": "operation failure,not logged in", "resultTotal": 0,
                 "resultData": None}


class Nginx:
    """nginx as an unprivileged reverse proxy: its own prefix, pid and logs."""

    def __init__(self, directory, upstream_port):
        self.dir = os.path.join(directory, "nginx")
        os.makedirs(os.path.join(self.dir, "logs"))
        self.port = free_port()
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
pid {self.dir}/nginx.pid;
error_log {self.dir}/logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log {self.dir}/logs/access.log;
  client_body_temp_path {self.dir}/body;
  proxy_temp_path {self.dir}/proxy;
  fastcgi_temp_path {self.dir}/fastcgi;
  uwsgi_temp_path {self.dir}/uwsgi;
  scgi_temp_path {self.dir}/scgi;
  server {{
    listen 127.0.0.1:{self.port};
    location / {{
      proxy_pass http://127.0.0.1:{upstream_port};
      proxy_http_version 1.1;
      proxy_set_header Host $host;
      proxy_set_header Connection "";
    }}
  }}
}}
""")
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.proc = subprocess.Popen([binary, "-p", self.dir, "-c", conf, "-g", "daemon off;"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: support.accepts(self.port), 10, "nginx")
        self.url = f"http://127.0.0.1:{self.port}"

    def post(self, route, user, body="", cookie=None):
        """A raw API request through the proxy, as a script on a student's
        laptop would send it; returns the answer's JSON."""
        data = body.encode()
        head = (f"POST /api{route} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nNET: web\r\nUSERID: {user}\r\n"
                + (f"Cookie: {cookie}\r\n" if cookie else "")
                + f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n")
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(head.encode() + data)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        return json.loads(answer.partition(b"\r\n\r\n")[2])

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class SessionProxyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(ARGS.mervane)
        cls.proxy = Nginx(cls.server.dir, cls.server.web_port)
        cls.downloads = support.downloads_folder(cls.server)
        cls.teacher = support.chromium(cls.downloads)
        support.sign_in(cls.teacher, cls.proxy.url, "t1")
        wait_css(cls.teacher, "#roster")

    @classmethod
    def tearDownClass(cls):
        cls.teacher.quit()
        cls.proxy.close()
        cls.server.close()

    def test_the_teachers_console_works_through_the_proxy_and_keeps_no_secret_in_the_page(self):
        d = self.teacher
        self.assertTrue(d.current_url.endswith("/console"))
        # The session lives in an HttpOnly cookie: no script sees it.
        self.assertNotIn("mervane_", d.execute_script("return document.cookie"))
        kept = d.execute_script(
            "return JSON.stringify([Object.entries(sessionStorage), Object.entries(localStorage)])")
        self.assertNotIn("t1", kept)
        self.assertNotIn("teacher", kept)
        # It knows its account from the server.
        wait_for(lambda: "t1" in (support.text(d, "#who") or ""), 10, "the account's name")

    def test_a_student_behind_the_same_proxy_who_names_t1_is_not_logged_in(self):
        wait_for(lambda: self.server.rows("SELECT COUNT(*) FROM User_Session WHERE FUserId='t1'") == [(1,)], 5,
                 "t1's session")
        for route, body in (("/Exam/GetExamRecord", "kind=0"), ("/Exam/GetPaperDetail", "paperid=read-1"),
                            ("/Pad/SetIsLocked", "userlist=s1,s2&islock=true")):
            self.assertEqual(self.proxy.post(route, "t1", body), NOT_LOGGED_IN, route)
        # With a cookie of its own, the student is itself and no more.
        student = support.chromium(self.downloads)
        try:
            support.sign_in(student, self.proxy.url, "s1")
            wait_css(student, "#raise-hand")
            answer = student.execute_async_script(
                """const done = arguments[arguments.length - 1];
                   fetch('/api/Exam/GetPaperDetail', {method: 'POST', body: 'paperid=read-1',
                          headers: {NET: 'web', USERID: 't1'}}).then(r => r.json()).then(done);""")
            self.assertEqual(answer, NOT_LOGGED_IN)
        finally:
            student.quit()
        self.assertEqual(self.server.rows("SELECT FIsLocked FROM User_Pad WHERE FUserId IN ('s1','s2')"), [(0,), (0,)])

    def test_a_planted_session_record_in_a_fresh_browser_does_not_open_the_console(self):
        fresh = support.chromium(self.downloads)
        try:
            for url in (self.proxy.url, self.server.url):
                fresh.get(url + "/")
                wait_css(fresh, "#userid")
                fresh.execute_script(
                    "sessionStorage.setItem('mervane.session', '{\"id\":\"t1\",\"role\":\"teacher\"}');")
                fresh.get(url + "/console")
                wait_for(lambda: fresh.current_url.rstrip("/") == url, 10, "the way back to the sign-in page")
                wait_css(fresh, "#userid")
                self.assertIsNone(support.text(fresh, "#roster"))
        finally:
            fresh.quit()
        # The teacher's own console goes on.
        self.assertTrue(self.teacher.current_url.endswith("/console"))


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
