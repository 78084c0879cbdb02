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

from PIL import Image, ImageStat

from panel import Panel, sim, wait_until
import a11y

PAGES = ["status", "origins", "printers", "test_prints", "logs", "about"]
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


def grab():
    """The whole display as an image."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, check=True, capture_output=True).stdout
    path = Path(tempfile.mkstemp(suffix=".pnm")[1])
    try:
        path.write_bytes(pnm)
        with Image.open(path) as image:
            return image.convert("RGB")
    finally:
        path.unlink()


def settled(crop):
    """A screenshot once two in a row agree: the page has drawn its replies."""
    shots = [grab().crop(crop)]

    def same():
        shots.append(grab().crop(crop))
        return list(shots[-1].getdata()) == list(shots[-2].getdata())
    wait_until(same, timeout=10, step=0.3)
    return shots[-1]


def window_box():
    """Where the main window is on the display."""
    extents = a11y.top_levels()[0].queryComponent().getExtents(0)  # screen coordinates
    return (extents.x, extents.y, extents.x + extents.width, extents.y + extents.height)


def lightness(image):
    return ImageStat.Stat(image.convert("L")).mean[0]


def white_share(image):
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
        box = window_box()
        pages = {}
        for page in PAGES:
            self.assertTrue(wait_until(lambda: a11y.activate("show-page", page)))
            pages[page] = settled(box)
            pages[page].save(self.dir / f"{style}-{page}.png")

        # The preview of the first demo label, over the Test Prints page.
        self.assertTrue(wait_until(lambda: a11y.activate("show-page", "test_prints")))
        a11y.click(lambda: a11y.top_levels()[0], "Preview", timeout=15)
        self.assertTrue(wait_until(lambda: len(a11y.top_levels()) > 1, 10))
        extents = a11y.top_levels()[-1].queryComponent().getExtents(0)
        preview = settled((extents.x, extents.y, extents.x + extents.width,
                           extents.y + extents.height))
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
        # The label is paper: white in every style.
        for style, (_, preview) in results.items():
            self.assertGreater(white_share(preview), 0.15, style)


if __name__ == "__main__":
    unittest.main()
