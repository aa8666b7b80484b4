"""Files and messages from the console: a 50 MB file goes up with a moving
progress bar to three of five students (two pages and a tablet among them)
and reaches exactly those, byte for byte, while the server's memory stays
flat; a full work folder is told in plain words and keeps nothing; a message
reaches the pages, names the tablets it could not reach, and shows as read
once a student closes it."""
import hashlib
import json
import os
import subprocess
import unittest
from urllib.parse import unquote_plus

from selenium.webdriver.common.by import By

import support
from support import Tablet, click, text, wait_css, wait_for

ARGS = None
SIZE = 50 * 1024 * 1024


def vm_hwm_kb(pid):
    """The process's peak resident memory (VmHWM), in KiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def tablet_download(tablet, travel):
    """A tablet's download: the 60-byte length block, then the file."""
    head = (f"POST /Download/PostFile HTTP/1.1\r\nNET: tablet\r\nUSERID: {tablet.user}\r\n"
            f"Content-Length: {len(travel.encode())}\r\n\r\n{travel}").encode()
    tablet.sock.sendall(head)
    while len(tablet.buffer) < 60:
        tablet.buffer += tablet._recv()
    block, tablet.buffer = tablet.buffer[:60], tablet.buffer[60:]
    length = int(block.rstrip(b"\0").split(b"=")[1])
    h = hashlib.sha256()
    got = 0
    while got < length:
        if not tablet.buffer:
            tablet.buffer = tablet._recv()
        piece, tablet.buffer = tablet.buffer[:length - got], tablet.buffer[length - got:]
        h.update(piece)
        got += len(piece)
    return length, h.hexdigest()


class SendFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        # Each browser student reaches the server by a loopback address of its
        # own: a browser holds one session per host.
        cls.server = support.Server(ARGS.mervane, extra_args=["--web-listen", "0.0.0.0"])
        cls.drivers = []
        cls.tablets = []
        base = cls.server.dir

        def browser(name):
            downloads = os.path.join(base, f"downloads-{name}")
            os.makedirs(downloads)
            d = support.chromium(downloads)
            cls.drivers.append(d)
            return d, downloads

        cls.console, _ = browser("t1")
        cls.page1, cls.down1 = browser("s1")
        cls.page2, cls.down2 = browser("s2")
        support.sign_in(cls.console, f"http://127.0.0.1:{cls.server.web_port}", "t1")
        support.sign_in(cls.page1, f"http://127.0.0.2:{cls.server.web_port}", "s1")
        support.sign_in(cls.page2, f"http://127.0.0.3:{cls.server.web_port}", "s2")
        # s4's page shares s2's browser, on an address of its own.
        cls.page2.switch_to.new_window("tab")
        support.sign_in(cls.page2, f"http://127.0.0.4:{cls.server.web_port}", "s4")
        cls.page4 = cls.page2.current_window_handle
        cls.page2.switch_to.window(cls.page2.window_handles[0])
        for d in (cls.page1, cls.page2):
            wait_css(d, "#raise-hand")
        cls.s3 = Tablet(cls.server.port, "s3")
        cls.s5 = Tablet(cls.server.port, "s5")
        cls.tablets = [cls.s3, cls.s5]
        for t in cls.tablets:
            t.login()

    @classmethod
    def tearDownClass(cls):
        for d in cls.drivers:
            d.quit()
        for t in cls.tablets:
            t.close()
        cls.server.close()

    def select(self, users):
        d = self.console
        for user in users:
            wait_css(d, f'#roster input[data-user="{user}"]', timeout=15)
            if not d.execute_script(f'return document.querySelector(\'#roster input[data-user="{user}"]\').checked'):
                click(d, f'#roster input[data-user="{user}"]')

    def test_1_a_large_file_reaches_exactly_the_chosen_students(self):
        d = self.console
        path = os.path.join(self.server.dir, "worksheet.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(SIZE))
        want = digest(path)
        self.select(["s1", "s2", "s3"])
        wait_css(d, "#send-file-input").send_keys(path)
        # Every step of the bar, as the page sets it.
        d.execute_script("""
            window.__steps = [];
            const bar = document.getElementById('send-progress');
            new MutationObserver(() => window.__steps.push(Number(bar.dataset.percent)))
              .observe(bar, {attributes: true, attributeFilter: ['data-percent']});""")
        # At loopback speed the whole file goes up between two progress
        # events; at a classroom network's speed the bar has steps to show.
        d.execute_cdp_cmd("Network.enable", {})
        d.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": 40 * 1024 * 1024})
        before = vm_hwm_kb(self.server.proc.pid)
        click(d, "#send-file")
        wait_for(lambda: "worksheet.bin was sent to" in (text(d, "#send-status") or ""), 120, "the upload's end")
        after = vm_hwm_kb(self.server.proc.pid)
        d.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        steps = d.execute_script("return window.__steps")
        moving = sorted({s for s in steps if 0 < s < 100})
        print(f"progress steps seen: {len(steps)} ({len(moving)} between 0 and 100); "
              f"server VmHWM before {before} KiB, after {after} KiB, growth {after - before} KiB "
              f"for a {SIZE // 1024} KiB file")
        self.assertGreaterEqual(len(moving), 3, steps)
        self.assertEqual(steps, sorted(steps))
        self.assertEqual(steps[-1], 100)
        # Never held whole: the peak grew by far less than the file.
        self.assertLess(after - before, SIZE // 1024 // 4)
        self.assertIn("worksheet.bin", text(d, "#sent-table") or "")
        support.screenshot(d, os.path.join(ARGS.out, "console-send-file.png"))

        # The two pages list it and save it whole.
        for page, downloads in ((self.page1, self.down1), (self.page2, self.down2)):
            click(page, 'button[data-file="worksheet.bin"]', timeout=15)
            saved = support.wait_for(lambda: os.path.exists(os.path.join(downloads, "worksheet.bin")) and
                                     os.path.getsize(os.path.join(downloads, "worksheet.bin")) == SIZE, 60,
                                     "the page's download")
            self.assertTrue(saved)
            self.assertEqual(digest(os.path.join(downloads, "worksheet.bin")), want)
        # The tablet gets the notice a tablet's upload gives, and the file.
        notice = self.s3.wait_command("sync_file_tea")
        self.assertEqual(notice["FFromUser"], "t1")
        travel = json.loads(unquote_plus(notice["FOrderContent"]))["fileurl"]
        self.assertEqual(tablet_download(self.s3, travel), (SIZE, want))
        # The others get nothing, and may not fetch it.
        self.assertIsNone(self.s5.next_command())
        self.assertEqual(tablet_download(self.s5, travel), (0, hashlib.sha256().hexdigest()))
        self.page2.switch_to.window(self.page4)
        self.assertIsNone(self.page2.execute_script("return document.querySelector('button[data-file]')"))
        self.page2.switch_to.window(self.page2.window_handles[0])
        self.assertEqual(self.server.rows("SELECT COUNT(*) FROM Order_List WHERE FOrderType = 'sync_file_tea' "
                                          "AND FTargetUser NOT IN ('s1', 's2', 's3')"), [(0,)])

    def test_2_a_file_dropped_on_a_row_goes_to_that_student_alone(self):
        d = self.console
        wait_css(d, '#roster li.tile[data-user="s5"]', timeout=15)  # a tile, as the class is shown first
        d.execute_script("""
            const drop = new DataTransfer();
            drop.items.add(new File(["for s5 only"], "dropped.txt", {type: "text/plain"}));
            const row = document.querySelector('#roster li.tile[data-user="s5"] .flags');
            row.dispatchEvent(new DragEvent("drop", {dataTransfer: drop, bubbles: true, cancelable: true}));""")
        # The server's list of whom it reached: that student alone.
        wait_for(lambda: text(d, "#send-status") == "dropped.txt was sent to Student 5.", 30, "the drop's upload")
        notice = self.s5.wait_command("sync_file_tea")
        travel = json.loads(unquote_plus(notice["FOrderContent"]))["fileurl"]
        self.assertEqual(tablet_download(self.s5, travel)[0], len("for s5 only"))

    def test_3_a_full_work_folder_is_told_and_keeps_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        d = self.console
        work = os.path.join(self.server.dir, "work")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", work], check=True)
        try:
            path = os.path.join(self.server.dir, "too-big.bin")
            with open(path, "wb") as f:
                f.write(os.urandom(5 * 1024 * 1024))
            self.select(["s1"])
            wait_css(d, "#send-file-input").send_keys(path)
            click(d, "#send-file")
            wait_for(lambda: "disk is full" in (text(d, "#send-status") or ""), 60, "the full disk's message")
            self.assertEqual(os.listdir(work), [])
            support.screenshot(d, os.path.join(ARGS.out, "console-send-file-disk-full.png"))
        finally:
            subprocess.run(["umount", work], check=True)

    def test_4_a_message_reaches_the_pages_and_shows_who_read_it(self):
        d = self.console
        self.select(["s1", "s2", "s3"])
        box = wait_css(d, "#message-text")
        box.clear()
        box.send_keys("Open page 42")
        click(d, "#send-message")
        wait_for(lambda: "reached" in (text(d, "#message-status") or ""), 15, "the message's answer")
        status = text(d, "#message-status")
        reached, _, tablets = status.partition("On tablets, not reached")
        self.assertIn("Student 1", reached)
        self.assertIn("Student 2", reached)
        self.assertEqual(tablets.strip(": "), "Student 3")
        for page in (self.page1, self.page2):
            wait_css(page, ".teacher-message", timeout=15)
            self.assertEqual(text(page, ".teacher-message .message-text"), "Open page 42")
        support.screenshot(self.page1, os.path.join(ARGS.out, "student-message.png"))
        # A reload keeps it up until it is closed.
        self.page1.refresh()
        wait_css(self.page1, ".teacher-message", timeout=15)
        click(self.page1, ".teacher-message button[data-close]")
        wait_for(lambda: not self.page1.find_elements(By.CSS_SELECTOR, ".teacher-message"), 10, "the message to close")
        wait_for(lambda: (support.attr(d, "#messages-table [data-read]", "data-read") or "") == "s1", 15,
                 "s1 to show as having read it")
        self.assertIsNone(self.s3.next_command())  # the tablet was not sent what it cannot complete
        support.screenshot(d, os.path.join(ARGS.out, "console-message-read.png"))


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv)
