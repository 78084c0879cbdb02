"""The desktop entry that install puts into the applications menu."""
import configparser
import subprocess
import unittest

from panel import ROOT

DESKTOP_FILE = ROOT / "data" / "com.brevalt.BrowserAgent.UI.desktop"


class DesktopFile(unittest.TestCase):
    def test_validates_and_starts_the_panel(self):
        check = subprocess.run(["desktop-file-validate", str(DESKTOP_FILE)],
                               capture_output=True, text=True, check=False)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP_FILE)
        self.assertEqual(entry["Desktop Entry"]["Exec"], "brevalt-browser-linux-ui")
        self.assertEqual(entry["Desktop Entry"]["Icon"], "com.brevalt.BrowserAgent.UI")


if __name__ == "__main__":
    unittest.main()
