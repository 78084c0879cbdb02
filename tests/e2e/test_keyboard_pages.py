"""One whole task on each of the Status, Domains and About pages of the real
program, with the keyboard alone: keys typed on the display move the focus and
press the controls; the accessibility tree only tells the test where the focus
is, and the simulated agent and the fake programs what the panel did."""
import unittest

import pyatspi

from panel import clear_fake_log, fake_calls, sim, wait_until
import a11y
from a11y import focused, is_button, keys, name, role, tab_to, type_text


def in_row_of(node, title):
    """Whether `node` sits in the row titled `title`."""
    try:
        parent = node.parent
        for _ in range(6):
            if parent is None:
                return False
            if role(parent) == "list item" and name(parent).startswith(title):
                return True
            parent = parent.parent
    except Exception:  # pylint: disable=broad-except
        return False  # the tree changed under us; the caller asks again
    return False


def described():
    return a11y.describe(focused()) if focused() else "nothing focused"


@unittest.skipUnless(a11y.has_xdotool(), "xdotool types the keys")
class KeyboardPageTasks(unittest.TestCase):
    def setUp(self):
        clear_fake_log()
        self.panel = a11y.start_with_bridge(self)

    def page(self, number, ready):
        keys(f"alt+{number}")
        self.assertTrue(wait_until(lambda: ready(a11y.top_levels()[0]), 15), described())

    def test_status_turn_auto_start_off_and_restart_the_agent(self):
        switch = lambda n: role(n) in ("check box", "switch", "toggle button") and (  # noqa: E731
            name(n).startswith("Start automatically on login"))
        self.page(1, lambda window: a11y.find(window, switch) is not None)
        found = tab_to(switch)
        self.assertIsNotNone(found, "Tab never reaches the auto-start switch")
        was_on = found.getState().contains(pyatspi.STATE_CHECKED)
        sim.clear_calls()
        keys("space")
        self.assertTrue(wait_until(lambda: sim.calls("SetAutostart"), 10), self.panel.stdout)
        self.assertEqual(sim.calls("SetAutostart"), [[not was_on]])

        self.assertIsNotNone(tab_to(is_button("Restart")), "Tab never reaches Restart")
        keys("space")
        self.assertTrue(wait_until(lambda: sim.calls("RequestRestart"), 10), self.panel.stdout)

    def test_domains_approve_an_origin_then_revoke_it(self):
        origin = "https://keyboard.example.net"
        self.page(2, lambda window: a11y.button(window, "Approve") is not None)
        # The field sits just before its Approve button. (Its text part does
        # not always show as focused over AT-SPI: the row is the text there.)
        self.assertIsNotNone(tab_to(is_button("Approve")), "Tab never reaches Approve")
        keys("shift+Tab")
        type_text(origin)
        sim.clear_calls()
        keys("Return")
        self.assertTrue(wait_until(lambda: sim.calls("Approve"), 10), self.panel.stdout)
        self.assertEqual(sim.calls("Approve")[0], [origin])

        # The new row's revoke button, reached by Tab like any other.
        revoke = is_button("Revoke this origin")
        self.assertTrue(wait_until(lambda: a11y.find(a11y.top_levels()[0], revoke), 10))
        self.assertIsNotNone(tab_to(lambda n: revoke(n) and in_row_of(n, origin)),
                             "Tab never reaches the new origin's revoke button")
        keys("space")
        self.assertTrue(wait_until(lambda: sim.calls("Revoke"), 10), self.panel.stdout)
        self.assertEqual(sim.calls("Revoke"), [[origin]])

    def test_about_open_the_downloads_link(self):
        row = lambda n: role(n) in ("list item", "link", "push button", "button") and (  # noqa: E731
            name(n).startswith("Downloads"))
        self.page(6, lambda window: a11y.find(window, row) is not None)
        self.assertIsNotNone(tab_to(row), "Tab never reaches the Downloads row")
        keys("Return")
        self.assertTrue(wait_until(lambda: fake_calls("xdg-open"), 10), described())
        self.assertTrue(fake_calls("xdg-open")[0].split(" ", 1)[1].startswith("http"),
                        fake_calls("xdg-open"))


if __name__ == "__main__":
    unittest.main()
