"""Whole tasks of the real program done with the keyboard alone: keys typed on
the display move the focus and press the controls; the accessibility tree
only tells the test where the focus is."""
import unittest

import pyatspi

from panel import sim, wait_until
import a11y
from a11y import focused, is_button, keys, name, role, tab_to, type_text


@unittest.skipUnless(a11y.has_xdotool(), "xdotool types the keys")
class KeyboardTasks(unittest.TestCase):
    def setUp(self):
        self.panel = a11y.start_with_bridge(self)
        self.printers = sim.state()["printers"]

    def page(self, number, ready):
        keys(f"alt+{number}")
        self.assertTrue(wait_until(ready, 15), a11y.describe(focused()) if focused() else None)

    def test_pick_a_printer_and_send_a_demo(self):
        second = self.printers[1]
        radio = lambda n: role(n) == "radio button" and name(n).startswith(second["name"])  # noqa: E731
        self.page(4, lambda: a11y.find(a11y.top_levels()[0], is_button("Send")) is not None)
        # Tab stops at the chosen printer's radio button and at each other
        # printer's row; Space on a row picks its printer.
        row = lambda n: radio(n) or (role(n) == "list item" and name(n) == second["name"])  # noqa: E731
        self.assertIsNotNone(tab_to(row), "Tab never reaches the second printer")
        keys("space")
        self.assertTrue(wait_until(lambda: a11y.find(a11y.top_levels()[0], radio).getState().contains(
            pyatspi.STATE_CHECKED)))
        self.assertIsNotNone(tab_to(is_button("Send")), "Tab never reaches a Send button")
        sim.clear_calls()
        keys("Return")
        self.assertTrue(wait_until(lambda: sim.calls("PrintZpl"), 10), self.panel.stdout)
        self.assertEqual(sim.calls("PrintZpl")[0][0], second["uid"])

    def test_change_and_save_a_printer_offset(self):
        first = self.printers[0]
        self.page(3, lambda: a11y.find(a11y.top_levels()[0], is_button("Offset…")) is not None)
        opener = tab_to(is_button("Offset…"))
        self.assertIsNotNone(opener, "Tab never reaches Offset…")
        dialogs = len(a11y.dialogs())

        # Escape closes the dialog and gives the focus back to its opener.
        keys("Return")
        self.assertTrue(wait_until(lambda: len(a11y.dialogs()) > dialogs))
        keys("Escape")
        self.assertTrue(wait_until(lambda: len(a11y.dialogs()) == dialogs))
        a11y.window_manager_refocus()
        self.assertTrue(wait_until(lambda: is_button("Offset…")(focused())),
                        a11y.describe(focused()) if focused() else "nothing focused")

        keys("space")
        self.assertTrue(wait_until(lambda: len(a11y.dialogs()) > dialogs))
        spin = tab_to(lambda n: role(n) == "spin button")
        self.assertIsNotNone(spin, "Tab never reaches the offset fields")
        keys("ctrl+a")
        type_text("25")
        sim.clear_calls()
        self.assertIsNotNone(tab_to(is_button("Save")), "Tab never reaches Save")
        keys("space")
        self.assertTrue(wait_until(lambda: sim.calls("SetPrintOffset"), 10), self.panel.stdout)
        # The first field is the horizontal offset; the vertical one stays.
        self.assertEqual(sim.calls("SetPrintOffset")[0], [first["uid"], 25, 0])
        self.assertTrue(wait_until(lambda: len(a11y.dialogs()) == dialogs))
        a11y.window_manager_refocus()
        self.assertTrue(wait_until(lambda: is_button("Offset…")(focused())),
                        a11y.describe(focused()) if focused() else "nothing focused")

    def test_filter_the_log_and_copy_it(self):
        keys("ctrl+f")
        self.assertTrue(wait_until(lambda: focused() is not None and role(focused()) in (
            "text", "entry")), a11y.describe(focused()) if focused() else None)
        type_text("print")
        self.assertIsNotNone(tab_to(is_button("Copy")), "Tab never reaches Copy")
        keys("space")
        toast = lambda: a11y.find(a11y.top_levels()[0], lambda n: role(n) == "label" and (  # noqa: E731
            name(n) == "Log copied to clipboard"))
        self.assertTrue(wait_until(lambda: toast() is not None, 5))


if __name__ == "__main__":
    unittest.main()
