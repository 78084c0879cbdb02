"""Every page and every dialog of the real program, walked as a screen reader
walks it: each control on screen has a name, and the status icons, the
printer choices and the prompt read what they show."""
import unittest

from panel import sim, wait_until
import a11y
from a11y import activate, click, dialog_named, find, name, role, unnamed_actionables

PAGES = ["status", "origins", "printers", "test_prints", "logs", "about"]

# The buttons that open the Printers page's dialogs, with the tab they are
# on: the first printer's Diagnostics, Quality… and Offset…, the network
# printer's removal. (Pairing opens the desktop's own settings.)
PRINTER_DIALOGS = [(None, "Diagnostics"), (None, "Quality…"), (None, "Offset…"),
                   ("USB", "Detect"), ("Network", "Add…"), (None, "Remove this network printer")]


def window():
    """The main window (dialogs are windows too on older libadwaita)."""
    return next((t for t in a11y.top_levels() if role(t) == "frame"), None)


class AccessibilityWalk(unittest.TestCase):
    def setUp(self):
        self.panel = a11y.start_with_bridge(self)
        self.assertTrue(wait_until(lambda: window() is not None))

    def show(self, page):
        self.assertTrue(wait_until(lambda: activate("show-page", page)))

    @staticmethod
    def unnamed(root):
        """The controls below `root()` without a name, once the page's replies
        have filled the tree in (asked again for a few seconds)."""
        missing = []
        wait_until(lambda: not (missing.__setitem__(slice(None), unnamed_actionables(root()))
                                or missing), timeout=3)
        return missing

    def assert_all_named(self, root, where):
        missing = self.unnamed(root)
        self.assertFalse(missing, f"{where}: controls without a name:\n  " + "\n  ".join(missing))

    def test_pages_name_every_control(self):
        for page in PAGES:
            with self.subTest(page=page):
                self.show(page)
                self.assert_all_named(window, page)

    def test_status_icons_read_their_state(self):
        self.show("status")
        described = lambda: [name(n) for n in a11y.find_all(  # noqa: E731
            window(), lambda n: role(n) in ("image", "icon") and name(n) in ("Ready", "Warning", "Error"))]
        self.assertTrue(wait_until(lambda: len(described()) >= 2), described())
        self.show("printers")
        self.assertTrue(wait_until(lambda: len(described()) >= 2), described())

    def test_printer_choices_are_read_by_printer_name(self):
        self.show("test_prints")
        radios = lambda: [name(n) for n in a11y.find_all(  # noqa: E731
            window(), lambda n: role(n) == "radio button")]
        # (GTK 4.8 reads the row's title after the button's own name.)
        self.assertTrue(wait_until(lambda: len(radios()) >= 2), radios())
        printers = [p["name"] for p in sim.state()["printers"]]
        for radio in radios():
            self.assertTrue(any(radio.startswith(p) for p in printers), (radio, printers))

    def test_printer_dialogs_name_every_control(self):
        self.show("printers")
        for tab, label in PRINTER_DIALOGS:
            with self.subTest(dialog=label):
                if tab is not None:
                    click(window, tab, roles=("page tab",))
                before = len(a11y.dialogs())
                click(window, label)
                self.assertTrue(wait_until(lambda: len(a11y.dialogs()) > before),
                                [a11y.describe(t) for t in a11y.top_levels()])
                missing = self.unnamed(lambda: a11y.dialogs()[-1])
                spins = [name(n) for n in a11y.find_all(a11y.dialogs()[-1],
                                                        lambda n: role(n) == "spin button")]
                self.close(lambda: len(a11y.dialogs()) > before, label)
                self.assertFalse(missing, f"{label}: controls without a name:\n  " +
                                 "\n  ".join(missing))
                if label == "Offset…":  # each field is read with its title
                    self.assertEqual(spins, ["Horizontal (X)", "Vertical (Y)"])

    def test_scan_results_are_read_by_printer_and_address(self):
        self.show("printers")
        click(window, "Network", roles=("page tab",))
        before = len(a11y.dialogs())
        click(window, "Add…")
        self.assertTrue(wait_until(lambda: len(a11y.dialogs()) > before))
        dialog = lambda: a11y.dialogs()[-1]  # noqa: E731
        click(dialog, "Scan network")
        rows = lambda: {name(n) for n in a11y.find_all(  # noqa: E731
            dialog(), lambda n: role(n) in ("list item", "panel", "grouping", "group")
            and name(n).startswith("Zebra "))}
        expected = {"Zebra ZT411, 192.168.1.50:9100  ·  firmware V92.21.26Z",
                    "Zebra ZD421 (office), 192.168.1.61:9100  ·  firmware V93.21.26Z"}
        self.assertTrue(wait_until(lambda: expected <= rows(), 15), rows())
        self.assert_all_named(dialog, "Add… with scan results")
        self.close(lambda: len(a11y.dialogs()) > before, "Add…")

    def test_prompt_reads_the_origin(self):
        origin = "https://shop.example:8443"
        sim.emit(origin)
        heading = "Authorise printing?"
        self.assertTrue(wait_until(lambda: dialog_named(heading) is not None))
        self.assert_all_named(lambda: dialog_named(heading), heading)
        prompt = dialog_named(heading)
        # Read when the prompt opens, before the focus reaches a button.
        self.assertTrue(prompt.description.startswith(origin), prompt.description)
        self.close(lambda: dialog_named(heading) is not None, heading)

    def test_preview_names_every_control(self):
        self.show("test_prints")
        click(window, "Preview", timeout=15)
        self.assertTrue(wait_until(lambda: a11y.preview() is not None))
        preview = a11y.preview
        self.assert_all_named(preview, "preview")
        for label in ("Zoom to Fit", "Save as PNG"):
            self.assertIsNotNone(a11y.button(preview(), label), label)
        # Escape closes the preview as it closes a dialog.
        a11y.keys("Escape")
        self.assertTrue(wait_until(lambda: a11y.preview() is None))

    def close(self, is_open, what):
        a11y.keys("Escape")
        self.assertTrue(wait_until(lambda: not is_open()), f"{what}: still open after Escape")


if __name__ == "__main__":
    unittest.main()
