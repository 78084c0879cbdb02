"""The Logs page's list as a screen reader meets it: every row on screen is
named after what it shows, at the largest size the agent sends."""
import re
import unittest

from a11y import panel_app
from panel import UI_NAME, Panel, sim, wait_until

ROW_NAME = re.compile(r"\d\d:\d\d:\d\d, (AGENT|ZPL), .+")


def nodes(node, predicate, depth=0):
    if node is None or depth > 40:
        return []
    try:
        found = [node] if predicate(node) else []
        for i in range(node.childCount):
            found += nodes(node.getChildAtIndex(i), predicate, depth + 1)
        return found
    except Exception:  # pylint: disable=broad-except
        return []  # the tree changed under us; the caller asks again


def named_rows():
    return [n.name for n in nodes(panel_app(), lambda n: ROW_NAME.fullmatch(n.name or ""))]


class LogsAccessibility(unittest.TestCase):
    def setUp(self):
        self.agent = sim.start_agent()
        self.addCleanup(self.agent.stop)
        sim.fill_logs(500, 1000)
        self.panel = Panel({"NO_COLOR": "1"}, unset=["GTK_A11Y", "NO_AT_BRIDGE"])
        self.addCleanup(self.panel.stop)
        self.assertTrue(wait_until(lambda: panel_app() is not None))

    def test_rows_on_screen_are_named_after_their_texts(self):
        # Ctrl+F's action: the Logs page, with the focus in its search field.
        self.assertTrue(wait_until(lambda: self.activate("search-logs")))
        self.assertTrue(wait_until(lambda: len(named_rows()) >= 10, timeout=30), self.panel.stderr)
        rows = named_rows()
        self.assertTrue(any(name.split(", ")[1] == "ZPL" for name in rows), rows[:5])
        self.assertTrue(any(name.split(", ")[1] == "AGENT" for name in rows), rows[:5])
        # Only the rows around the view are there, not the 1500 entries.
        self.assertLess(len(rows), 400)

    @staticmethod
    def activate(action):
        try:
            sim.connection().call_sync(
                UI_NAME, "/com/brevalt/BrowserAgent/UI/window/1", "org.gtk.Actions", "Activate",
                sim.GLib.Variant("(sava{sv})", (action, [], {})), None,
                sim.Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
            return True
        except sim.GLib.Error:
            return False


if __name__ == "__main__":
    unittest.main()
