"""Translations: the catalogue template holds every text that the UI
templates, the desktop entry and the metainfo mark as translatable, and the
catalogue of the user's locale reaches the window."""
import ast
import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from panel import ROOT, Panel, sim, wait_until

BUILD = ROOT / os.environ.get("VEXL_BUILD_DIR", "build")
DOMAIN = "brevalt-browser-linux-ui"
# The window title as the test catalogue tests/locale/xx.po translates it.
TRANSLATED_TITLE = "Brevalt (xx)"
# glibc's C.UTF-8 locale data, which Debian always installs.
C_UTF8 = "/usr/lib/locale/C.utf8"


def normalised(text):
    return " ".join(text.split())


def template_messages(path):
    """(context, text) of every element that a GtkBuilder file marks."""
    return {(element.get("context"), normalised(element.text or ""))
            for element in ET.parse(path).iter()
            if element.get("translatable") in ("yes", "true", "1")}


def desktop_messages(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return {(None, entry["Desktop Entry"][key])
            for key in ("Name", "GenericName", "Comment", "Keywords")}


def metainfo_messages(path):
    root = ET.parse(path).getroot()
    elements = [root.find("name"), root.find("summary"),
                *root.findall("description/p"), *root.findall("description/ul/li")]
    return {(None, normalised(element.text)) for element in elements}


def catalogue_messages(path):
    """(context, msgid) of every entry of a .po or .pot file."""
    messages, entry, field = set(), {}, None
    for line in path.read_text(encoding="utf-8").splitlines() + [""]:
        keyword = re.match(r'^(msgctxt|msgid|msgid_plural|msgstr\S*) (".*")$', line)
        if keyword:
            field = keyword.group(1) if keyword.group(1) in ("msgctxt", "msgid") else None
            if field:
                entry[field] = ast.literal_eval(keyword.group(2))
        elif line.startswith('"') and field:
            entry[field] += ast.literal_eval(line)
        elif not line.strip():
            if entry.get("msgid"):
                messages.add((entry.get("msgctxt"), normalised(entry["msgid"])))
            entry, field = {}, None
    return messages


class Template(unittest.TestCase):
    def test_template_holds_every_marked_text(self):
        build = subprocess.run(["ninja", "-C", str(BUILD), f"{DOMAIN}-pot"],
                               capture_output=True, text=True, check=False)
        self.assertEqual(build.returncode, 0, build.stdout + build.stderr)
        template = catalogue_messages(ROOT / "po" / f"{DOMAIN}.pot")

        expected = set()
        for ui in sorted((ROOT / "ui").rglob("*.ui")):
            expected |= template_messages(ui)
        expected |= desktop_messages(ROOT / "data" / "com.brevalt.BrowserAgent.UI.desktop.in")
        expected |= metainfo_messages(
            ROOT / "data" / "com.brevalt.BrowserAgent.UI.metainfo.xml.in")
        self.assertIn((None, "Brevalt"), expected)  # the walk found the templates
        self.assertEqual(expected - template, set())


# A text marked for translation in program code: GLib's keywords and the
# panel's own functions for texts with placeholders.
CODE_MARK = re.compile(r'\b(?:_|N_|C_|ngettext|tr|ntr)\(\s*"')


class Sources(unittest.TestCase):
    def test_every_file_with_marked_texts_is_listed(self):
        listed = {line.strip() for line in
                  (ROOT / "po" / "POTFILES.in").read_text(encoding="utf-8").splitlines()
                  if line.strip() and not line.startswith("#")}
        marked = {str(path.relative_to(ROOT)) for path in sorted((ROOT / "src").rglob("*.[ch]pp"))
                  if CODE_MARK.search(path.read_text(encoding="utf-8"))}
        self.assertIn("src/logs/logic.cpp", marked)  # the walk found the sources
        self.assertEqual(marked - listed - {"src/base/i18n.hpp"}, set())


def window_titles():
    """Titles of the top-level windows on the test display."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          check=True).stdout
    return re.findall(r'^\s+0x[0-9a-f]+ "(.*)": ', tree, re.M)


class Catalogue(unittest.TestCase):
    def test_the_window_title_comes_from_the_catalogue_of_the_locale(self):
        agent = sim.start_agent()
        self.addCleanup(agent.stop)
        with tempfile.TemporaryDirectory() as scratch:
            catalogues = Path(scratch) / "catalogues"
            messages = catalogues / "xx" / "LC_MESSAGES"
            messages.mkdir(parents=True)
            shutil.copy(BUILD / "tests" / "xx.mo", messages / f"{DOMAIN}.mo")
            # A locale named xx.UTF-8, made of the C.UTF-8 data: the test machines
            # have no other locale generated, and newer C libraries ignore
            # LANGUAGE under C.UTF-8 as they do under C.
            locales = Path(scratch) / "locales"
            locales.mkdir()
            (locales / "xx.UTF-8").symlink_to(C_UTF8)
            panel = Panel({"VEXL_LOCALE_DIR": str(catalogues), "LOCPATH": str(locales),
                           "LC_ALL": "xx.UTF-8"}, unset=["LANGUAGE"])
            self.addCleanup(panel.stop)
            self.assertTrue(wait_until(lambda: TRANSLATED_TITLE in window_titles()),
                            window_titles())
            self.assertNotIn("Brevalt", window_titles())


if __name__ == "__main__":
    unittest.main()
