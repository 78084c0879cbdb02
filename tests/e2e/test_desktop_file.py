"""What install puts on the desktop: the desktop entry for the applications
menu, the AppStream metainfo for software centres and the application icon."""
import configparser
import json
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from panel import ROOT

BUILD = ROOT / os.environ.get("VEXL_BUILD_DIR", "build")
APP_ID = "com.brevalt.BrowserAgent.UI"
# The default icon name that start-up gives every window of the process.
WINDOW_ICON = "com.brevalt.BrowserAgent"


def run(*command):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          check=False)


def introspect(what):
    return json.loads(run("meson", "introspect", what, BUILD).stdout)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with
        install = run("meson", "install", "-C", BUILD, "--destdir", cls.destdir.name,
                      "--no-rebuild", "--quiet")
        if install.returncode != 0:
            raise AssertionError("meson install failed:\n" + install.stdout + install.stderr)
        options = {o["name"]: o["value"] for o in introspect("--buildoptions")}
        cls.options = options
        cls.share = f"{cls.destdir.name}{options['prefix']}/{options['datadir']}"

    @classmethod
    def tearDownClass(cls):
        cls.destdir.cleanup()

    def test_desktop_entry_validates_and_starts_the_panel_with_its_icon(self):
        path = f"{self.share}/applications/{APP_ID}.desktop"
        check = run("desktop-file-validate", path)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path)
        self.assertEqual(entry["Desktop Entry"]["Exec"], "brevalt-browser-linux-ui")
        self.assertEqual(entry["Desktop Entry"]["Icon"], APP_ID)

    def test_metainfo_validates_and_names_entry_release_and_project_pages(self):
        path = f"{self.share}/metainfo/{APP_ID}.metainfo.xml"
        check = run("appstreamcli", "validate", "--no-net", path)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        component = ET.parse(path).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), f"{APP_ID}.desktop")
        # The newest release is the one this build reports.
        self.assertEqual(component.find("releases/release").get("version"),
                         introspect("--projectinfo")["version"])
        urls = {url.get("type"): url.text for url in component.findall("url")}
        self.assertEqual(urls, {"homepage": self.options["downloads_url"],
                                "help": self.options["protocol_url"]})

    def test_icon_under_the_application_id_and_the_window_icon_name(self):
        for name in (APP_ID, WINDOW_ICON):
            for path in (f"{self.share}/icons/hicolor/scalable/apps/{name}.svg",
                         f"{self.share}/icons/hicolor/symbolic/apps/{name}-symbolic.svg"):
                with self.subTest(path=path):
                    self.assertEqual(ET.parse(path).getroot().tag,
                                     "{http://www.w3.org/2000/svg}svg")


if __name__ == "__main__":
    unittest.main()
