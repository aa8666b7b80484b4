"""Browser test support: a real `mervane serve` on scratch ports, scripted
tablets that speak port 8060's protocol, and a headless Chromium."""
import argparse
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    """True when something listens on the loopback port."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def wait_for(condition, timeout=10.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Server:
    def __init__(self, binary, teachers=(), students=(), extra_args=()):
        self.extra_args = list(extra_args)
        self.binary = binary
        self.dir = tempfile.mkdtemp(prefix="mervane-browser-")
        self.db = os.path.join(self.dir, "db.db")
        subprocess.run([binary, "db", "init", "--db", self.db, "--demo"], check=True, stdout=subprocess.DEVNULL)
        for user, role in [(u, "teacher") for u in teachers] + [(u, "student") for u in students]:
            subprocess.run([binary, "user", "add", user, "--name", f"{role.title()} {user}", "--role", role,
                            "--password", "123456", "--db", self.db], check=True, stdout=subprocess.DEVNULL)
        self.port, self.web_port = free_port(), free_port()
        self.log = open(os.path.join(self.dir, "serve.log"), "w")
        self.url = f"http://127.0.0.1:{self.web_port}"
        self.start()

    def start(self):
        self.proc = subprocess.Popen(
            [self.binary, "serve", "--db", self.db, "--port", str(self.port), "--web-port", str(self.web_port),
             "--listen", "127.0.0.1", "--network", "always", "--work-folder", os.path.join(self.dir, "work"),
             "--log-level", "debug", *self.extra_args], stdout=self.log, stderr=self.log)
        wait_for(lambda: accepts(self.port) and accepts(self.web_port), 15, "the server's ports")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def rows(self, sql, args=()):
        c = sqlite3.connect(self.db, timeout=5)
        try:
            with c:
                return c.execute(sql, args).fetchall()
        finally:
            c.close()

    def close(self):
        self.stop()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Tablet:
    """A scripted tablet: one keep-alive connection on port 8060."""

    def __init__(self, port, user):
        self.user = user
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""

    def post(self, path, body=""):
        data = body.encode()
        head = f"POST {path} HTTP/1.1\r\nNET: tablet\r\nUSERID: {self.user}\r\nContent-Length: {len(data)}\r\n\r\n"
        self.sock.sendall(head.encode() + data)
        return self._answer().decode()

    def _answer(self):
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._recv()
        head, _, rest = self.buffer.partition(b"\r\n\r\n")
        length = next(int(line.split(b":")[1]) for line in head.split(b"\r\n")
                      if line.lower().startswith(b"content-length:"))
        while len(rest) < length:
            rest += self._recv()
        self.buffer = rest[length:]
        return rest[:length]

    def _recv(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("server closed the connection")
        return chunk

    def upload(self, recipients, name, data):
        """Sends a file to the listed accounts; returns the answer's envelope."""
        body = f"{recipients}&{name}&{len(data)}".encode()
        head = (f"POST /Upload/PostFile HTTP/1.1\r\nNET: tablet\r\nUSERID: {self.user}\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        self.sock.sendall(head + body + data)
        return json.loads(self._answer().decode())

    def call(self, path, body=""):
        return json.loads(self.post(path, body))

    def login(self, password="123456"):
        answer = self.call("/Account/Login", f"userid={self.user}&password={password}")
        assert answer["resultCode"] == "1", answer
        return answer

    def next_command(self):
        """Polls once; completes and returns the command, or None."""
        data = self.call("/Pad/GetOrderList")["resultData"] or []
        if not data:
            return None
        self.call("/Pad/OrderComplete", f"fid={data[0]['FID']}")
        return data[0]

    def wait_command(self, kind, timeout=10):
        def seen():
            cmd = self.next_command()
            return cmd if cmd and cmd["FOrderType"] == kind else None
        return wait_for(seen, timeout, f"command {kind} for {self.user}")

    def take_exam(self, answers):
        """Waits for the exam's start, fetches the paper and answers its
        questions in order; returns the answer's envelope."""
        paper = self.wait_command("startdotest")["FOrderContent"]
        doc = self.call("/Exam/GetStudentPaper", f"paperid={paper}")["resultData"]
        rows = [q["FQuestionID"] for q in doc["QuestionData"]]
        return self.call("/Exam/PostAnswer", answer_sheet(paper, rows, answers))

    def close(self):
        self.sock.close()


def chromium(download_dir, width=1280, height=900, extra_args=()):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size={width},{height}", "--lang=en-US", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                # Pages in background tabs poll at full rate, as on separate devices.
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--disable-backgrounding-occluded-windows", *extra_args):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                              "download.prompt_for_download": False})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_dir})
    return driver


def wait_css(driver, css, timeout=10):
    return WebDriverWait(driver, timeout).until(lambda d: d.find_element(By.CSS_SELECTOR, css))


def canvas_drawn(driver, css):
    """True when the canvas has at least one pixel that is not transparent."""
    return driver.execute_script(
        """const c = document.querySelector(arguments[0]);
           if (!c || !c.width || !c.height) return false;
           const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
           for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
           return false;""", css)


def screenshot(driver, path):
    """The whole page, not just the window: grown to the page's height for the shot."""
    size = driver.get_window_size()
    height = driver.execute_script("return document.documentElement.scrollHeight")
    if height > size["height"]:
        driver.set_window_size(size["width"], min(height + 100, 4000))
    driver.save_screenshot(path)
    driver.set_window_size(size["width"], size["height"])


def sign_in(driver, url, user, password="123456"):
    """Signs in at the login page; returns once the account's page has loaded."""
    driver.get(url + "/")
    wait_css(driver, "#userid").send_keys(user)
    driver.find_element(By.ID, "password").send_keys(password)
    driver.find_element(By.ID, "sign-in").click()
    WebDriverWait(driver, 10).until(lambda d: d.current_url.rstrip("/") != url)


def paper_score(server, student, record=None):
    """(score, submitted) of the student's paper, the newest one unless record is given."""
    sql = "SELECT FStudentScore, FIsPost FROM Exam_StudentPaper WHERE FStudentID = ?"
    args = [student]
    if record:
        sql += " AND FRecordID = ?"
        args.append(record)
    rows = server.rows(sql + " ORDER BY FStartTime DESC, rowid DESC LIMIT 1", args)
    return rows[0] if rows else None


def attr(driver, css, name):
    """An attribute read in one step: the pages rebuild their tables as they refresh."""
    return driver.execute_script(
        "const e = document.querySelector(arguments[0]); return e ? e.getAttribute(arguments[1]) : null;", css, name)


def text(driver, css):
    return driver.execute_script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                                 css)


def click(driver, css, timeout=10, keys=None):
    """Clicks the element (or types keys into it) once it is there, again if a
    refresh replaced it meanwhile."""
    def attempt():
        try:
            e = driver.find_element(By.CSS_SELECTOR, css)
            e.send_keys(keys) if keys else e.click()
            return True
        except (StaleElementReferenceException, NoSuchElementException):
            return False
    wait_for(attempt, timeout, f"a click on {css}")


def hand_in(driver):
    """Hands the shown paper in by its button and the confirmation's yes."""
    driver.find_element(By.ID, "submit-paper").click()
    wait_css(driver, "#confirm-submit[open]")
    driver.find_element(By.ID, "confirm-yes").click()


def wait_download(downloads, name, size):
    """Waits until the browser has saved the file whole; returns its path."""
    path = os.path.join(downloads, name)
    wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == size, 10, "the download")
    return path


def wait_queue_empty(server, user, timeout):
    """Waits until every command queued for user has been completed."""
    wait_for(lambda: server.rows("SELECT COUNT(*) FROM Order_List WHERE FTargetUser = ?", (user,)) == [(0,)],
             timeout, "the queue to empty")


def overlay_shown(driver, which):
    return driver.execute_script(f"return !document.getElementById('{which}-overlay').hidden")


def answer_sheet(paper, rows, answers):
    """The body of /Exam/PostAnswer for the paper's question rows and answers."""
    data = {"FID": paper, "resultdata": [{"FQuestionID": r, "FAnswer": a} for r, a in zip(rows, answers)]}
    return "resultdata=" + json.dumps(data, separators=(",", ":"))


def page_polls(driver):
    """How many command polls the page has started since this counter was put
    on it (a reload takes it off): the page's own clock, read without waiting."""
    return driver.execute_script("""
        if (!window.__polls) {
          window.__polls = {n: 0};
          const real = window.fetch;
          window.fetch = function (url, ...rest) {
            if (String(url).includes("/Pad/GetOrderList")) window.__polls.n++;
            return real.call(this, url, ...rest);
          };
        }
        return window.__polls.n;""")


def page_poll_ms(driver):
    """The student page's interval between polls, as its script states it."""
    source = driver.execute_script("return fetch('/student.js').then((r) => r.text())")
    found = re.search(r"const POLL_MS = (\d+);", source)
    return int(found.group(1)) if found else None


def downloads_folder(server):
    """A new folder in the server's for the browsers' downloads."""
    path = os.path.join(server.dir, "downloads")
    os.makedirs(path)
    return path


def close_all(drivers=(), tablets=(), server=None):
    """Ends what a test class opened: its browsers, its tablets, then its server."""
    for d in drivers:
        d.quit()
    for t in tablets:
        t.close()
    if server:
        server.close()


def join_lesson(cls, server, student="s1"):
    """Gives a test class the server, a downloads folder, a Chromium signed in
    as the student and the teacher t1 signed in on a tablet."""
    cls.server = server
    cls.downloads = downloads_folder(server)
    cls.driver = chromium(cls.downloads)
    cls.teacher = Tablet(server.port, "t1")
    cls.teacher.login()
    sign_in(cls.driver, server.url, student)


def leave_lesson(cls):
    cls.driver.quit()
    cls.teacher.close()
    cls.server.close()


def open_browser(cls, args, **server_args):
    """Gives a test class its server and a Chromium whose downloads land in
    the server's folder (cls.downloads); screenshots go to args.out."""
    cls.server = Server(args.mervane, **server_args)
    cls.downloads = downloads_folder(cls.server)
    os.makedirs(args.out, exist_ok=True)
    cls.driver = chromium(cls.downloads)


def arguments():
    """The test's own arguments (--mervane, --out) and the argv left for unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--mervane", required=True)
    parser.add_argument("--out", required=True)
    args, rest = parser.parse_known_args()
    return args, [sys.argv[0]] + rest
