"""Each page and the label preview in the light, dark and high-contrast
styles, as screenshots for a person to look at, and the few facts about
them that a program can check: the dark style is dark, and the label in the
preview stays black on white whatever the style."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import pyatspi
from PIL import Image, ImageStat

from panel import Panel, sim, wait_until
import a11y

# Each page and the name of its tab in the view switcher.
PAGES = {"status": "Status", "origins": "Domains", "printers": "Printers",
         "test_prints": "Test Prints", "logs": "Logs", "about": "About"}
STYLES = {
    "light": {"ADW_DEBUG_COLOR_SCHEME": "prefer-light", "ADW_DEBUG_HIGH_CONTRAST": "0"},
    "dark": {"ADW_DEBUG_COLOR_SCHEME": "prefer-dark", "ADW_DEBUG_HIGH_CONTRAST": "0"},
    "high-contrast": {"ADW_DEBUG_COLOR_SCHEME": "prefer-light", "ADW_DEBUG_HIGH_CONTRAST": "1"},
    "high-contrast-dark": {"ADW_DEBUG_COLOR_SCHEME": "prefer-dark", "ADW_DEBUG_HIGH_CONTRAST": "1"},
}


def shots_dir():
    path = os.environ.get("VEXL_SCREENSHOT_DIR")
    if path:
        Path(path).mkdir(parents=True, exist_ok=True)
        return Path(path)
    return Path(tempfile.mkdtemp(prefix="vexl-screenshots-"))


def grab(window):
    """The window of that title as an image."""
    xwd = subprocess.run(["xwd", "-silent", "-name", window], check=True,
                         capture_output=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, check=True, capture_output=True).stdout
    path = Path(tempfile.mkstemp(suffix=".pnm")[1])
    try:
        path.write_bytes(pnm)
        with Image.open(path) as image:
            return image.convert("RGB")
    finally:
        path.unlink()


def has_window(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture_output=True, check=False).returncode == 0


def settled(window):
    """A screenshot once two in a row agree: the page has drawn its replies."""
    shots = [grab(window)]

    def same():
        shots.append(grab(window))
        return list(shots[-1].getdata()) == list(shots[-2].getdata())
    wait_until(same, timeout=10, step=0.3)
    return shots[-1]


def selected_tab():
    """The selected tab of the window's page switcher."""
    selected = [a11y.name(tab) for tab in a11y.page_tabs(a11y.top_levels()[0], PAGES["status"])
                if tab.getState().contains(pyatspi.STATE_SELECTED)]
    return selected[0] if len(selected) == 1 else selected or None


def lightness(image):
    return ImageStat.Stat(image.convert("L")).mean[0]


def white_share(image):
    """The share of the image's pixels that are (nearly) white."""
    histogram = image.convert("L").histogram()
    return sum(histogram[250:]) / sum(histogram)


class Styles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = shots_dir()
        print(f"\nscreenshots of every page and style: {cls.dir}", file=sys.stderr)
        cls.lightness = {}

    def run_style(self, style):
        agent = sim.start_agent()
        self.addCleanup(agent.stop)
        sim.fill_logs(20, 40)
        panel = Panel(dict(STYLES[style], NO_COLOR="1"), unset=["GTK_A11Y", "NO_AT_BRIDGE"])
        self.addCleanup(panel.stop)
        self.assertTrue(wait_until(lambda: a11y.panel_app() is not None and a11y.top_levels()))
        main = a11y.name(a11y.top_levels()[0])
        pages = {}
        for page in PAGES:
            self.assertTrue(wait_until(lambda: a11y.activate("show-page", page)))
            self.assertTrue(wait_until(lambda: selected_tab() == PAGES[page]), selected_tab())
            pages[page] = settled(main)
            pages[page].save(self.dir / f"{style}-{page}.png")

        # The preview of the first demo label, over the Test Prints page.
        self.assertTrue(wait_until(lambda: a11y.activate("show-page", "test_prints")))
        a11y.click(lambda: a11y.top_levels()[0], "Preview", timeout=15)
        self.assertTrue(wait_until(lambda: a11y.preview() is not None, 10))
        # Saving the picture can be chosen once the label is drawn.
        save = lambda: a11y.button(a11y.preview(), "Save as PNG")  # noqa: E731
        self.assertTrue(wait_until(lambda: save() is not None and save().getState().contains(
            pyatspi.STATE_SENSITIVE), 30))
        # A window of its own on libadwaita 1.2, drawn inside the main one later.
        preview = settled("Label Preview" if has_window("Label Preview") else main)
        preview.save(self.dir / f"{style}-preview.png")
        return pages, preview

    def test_styles(self):
        results = {}
        for style in STYLES:
            with self.subTest(style=style):
                results[style] = self.run_style(style)
                self.doCleanups()
        # The dark styles draw every page darker than the light ones.
        for page in PAGES:
            for dark, light in (("dark", "light"), ("high-contrast-dark", "high-contrast")):
                if dark in results and light in results:
                    self.assertLess(lightness(results[dark][0][page]),
                                    lightness(results[light][0][page]) - 40, (page, dark))
        # The label is paper: it stays white where everything around it
        # turns dark.
        for style in ("dark", "high-contrast-dark"):
            if style in results:
                self.assertGreater(white_share(results[style][1]), 0.10, style)


if __name__ == "__main__":
    unittest.main()
