"""The class at a glance in the console, in headless Chromium: tiles that fit a
class on a laptop's screen, and raised hands that every staff account sees,
once per student, that the teacher lowers on a tile and that a reload of the
console does not lose."""
import os
import time
import unittest

import support
from support import Tablet, attr, click, text, wait_css, wait_for

ARGS = None
EXTRA = [f"w{i}" for i in range(1, 31)]  # with the demo's s1..s30: 60 students


def tiles_fit(driver):
    """(tiles, the last one's bottom, the window's height, page wider than the window)."""
    return driver.execute_script("""
        const tiles = document.querySelectorAll('#tiles > li');
        const last = tiles[tiles.length - 1];
        return [tiles.length, last ? last.getBoundingClientRect().bottom : 0, innerHeight,
                document.documentElement.scrollWidth > innerWidth];""")


class TilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ARGS.out, exist_ok=True)
        cls.server = support.Server(ARGS.mervane, students=EXTRA)
        cls.downloads = support.downloads_folder(cls.server)
        cls.driver = support.chromium(cls.downloads, 1366, 768)
        cls.pc = support.chromium(cls.downloads)
        cls.tablets = {}
        support.sign_in(cls.driver, cls.server.url, "t1")
        support.sign_in(cls.pc, cls.server.url, "PC01")

    @classmethod
    def tearDownClass(cls):
        support.close_all((cls.driver, cls.pc), cls.tablets.values(), cls.server)

    def come_in(self, users):
        for u in users:
            if u not in self.tablets:
                self.tablets[u] = Tablet(self.server.port, u)
                self.tablets[u].login()
        for t in self.tablets.values():
            t.call("/Pad/GetOrderList")  # still here: the sweep keeps them online

    def shot(self, driver, name):
        support.screenshot(driver, os.path.join(ARGS.out, f"{name}.png"))

    def test_1_the_empty_classroom_says_what_address_students_open(self):
        d = self.driver
        wait_css(d, "#class-empty")
        shown = text(d, "#class-empty")
        # Signed in on this computer's loopback: the port is what the page knows.
        self.assertIn(str(self.server.web_port), shown)

    def test_2_thirty_students_fit_the_screen_and_sixty_scroll(self):
        d = self.driver
        self.come_in([f"s{i}" for i in range(1, 31)])
        # 30 students and the PC account, which is online too.
        wait_for(lambda: tiles_fit(d)[0] == 31, 15, "31 tiles")
        self.shot(d, "classroom-tiles")
        count, bottom, height, wide = tiles_fit(d)
        self.assertLessEqual(bottom, height, "the 30th tile is below the screen's edge")
        self.assertFalse(wide, "the tiles run wider than the screen")
        self.come_in(EXTRA)
        wait_for(lambda: tiles_fit(d)[0] == 61, 15, "61 tiles")
        count, bottom, height, wide = tiles_fit(d)
        self.assertGreater(bottom, height)  # the rest is reached by scrolling
        self.assertFalse(wide)

    def test_3_a_hand_goes_up_once_on_every_staff_console_and_is_lowered_on_its_tile(self):
        d, pc = self.driver, self.pc
        self.come_in(["s1", "s2", "s3"])
        s2 = self.tablets["s2"]
        tile = '#tiles li[data-user="s2"]'
        wait_css(d, tile)
        rings = int(attr(d, "body", "data-rings") or 0)
        s2.call("/Pad/HandupStu")
        s2.call("/Pad/HandupStu")  # a second click is the same hand
        for console in (d, pc):
            wait_css(console, f'{tile}[data-hand="1"]')
            wait_for(lambda: console.title.startswith("✋ 1 ·"), what="the hand in the tab's title")
            wait_css(console, '#hands-list li[data-user="s2"]')
        wait_for(lambda: int(attr(d, "body", "data-rings") or 0) == rings + 1, what="one tone")
        self.assertEqual(len(d.find_elements("css selector", '#notices li[data-kind="handup_stu"][data-user="s2"]')), 1)
        self.shot(d, "classroom-hand")

        # The console reloads: the notice is kept and the hand is neither noted nor rung again.
        d.refresh()
        wait_css(d, f'{tile}[data-hand="1"]')
        time.sleep(2.5)  # two reads of the hands
        self.assertEqual(len(d.find_elements("css selector", '#notices li[data-kind="handup_stu"][data-user="s2"]')), 1)
        self.assertIn(attr(d, "body", "data-rings"), (None, "0"))

        # Lowered on its tile: gone on both consoles and from the title.
        click(d, f'{tile} button[data-action="handdown"]')
        for console in (d, pc):
            wait_css(console, f'{tile}[data-hand="0"]')
            wait_for(lambda: not console.title.startswith("✋"), what="the title without the hand")
        self.assertTrue(wait_css(d, "#hands-bar").get_attribute("hidden") is not None)

    def test_4_the_teacher_turns_the_tone_off(self):
        d = self.driver
        self.come_in(["s4"])
        click(d, "#hand-sound")
        self.assertEqual(attr(d, "#hand-sound", "aria-pressed"), "false")
        rings = attr(d, "body", "data-rings")
        self.tablets["s4"].call("/Pad/HandupStu")
        wait_css(d, '#tiles li[data-user="s4"][data-hand="1"]')
        self.assertEqual(attr(d, "body", "data-rings"), rings)
        d.refresh()  # the choice is kept
        wait_css(d, "#hand-sound")
        self.assertEqual(attr(d, "#hand-sound", "aria-pressed"), "false")
        click(d, "#hand-sound")
        click(d, '#tiles li[data-user="s4"] button[data-action="handdown"]')

    def test_5_the_table_stays_as_a_second_view_with_the_hand(self):
        d = self.driver
        self.come_in(["s5"])
        self.tablets["s5"].call("/Pad/HandupStu")
        click(d, "#view-table")
        wait_css(d, '#roster-table tr[data-user="s5"] [data-state="hand"]')
        click(d, '#roster-table tr[data-user="s5"] button[data-action="handdown"]')
        wait_for(lambda: not d.find_elements("css selector", '#roster-table tr[data-user="s5"] [data-state="hand"]'),
                 what="the hand lowered in the table")
        click(d, "#view-tiles")
        wait_css(d, "#tiles")


if __name__ == "__main__":
    ARGS, argv = support.arguments()
    unittest.main(argv=argv, verbosity=2)
