"""Start-up of the real program: fatal errors, the agent probe and auto-start,
log lines and a second launch."""
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from panel import (Panel, clear_fake_log, fake_calls, name_owned, sim,
                   stop_fake_started_agent, wait_until)

SYSTEMCTL_START = "systemctl --user start --no-block brevalt-browser-linux.service"
NOT_ANSWERING = "agent not answering D-Bus — invoking systemctl --user start"
LINE = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z +{level} brevalt_browser_linux_ui::dbus: {msg}$"


def log_line(level, message):
    return LINE.replace("{level}", level).replace("{msg}", message)


class FatalStartUp(unittest.TestCase):
    def test_without_a_session_bus_the_three_level_chain_and_status_1(self):
        with tempfile.TemporaryDirectory() as empty_runtime:
            panel = Panel({"XDG_RUNTIME_DIR": empty_runtime}, unset=["DBUS_SESSION_BUS_ADDRESS"])
            self.assertEqual(panel.wait_exit(), 1)
        self.assertTrue(panel.stderr.startswith(
            "Error: connect to Brevalt Browser agent on session D-Bus\n\nCaused by:\n"
            "    0: connect to session D-Bus\n    1: "), panel.stderr)

    def test_without_a_display_adw_init_over_the_toolkit_reason(self):
        panel = Panel(unset=["DISPLAY", "WAYLAND_DISPLAY"])
        self.assertEqual(panel.wait_exit(), 1)
        self.assertEqual(panel.stderr.splitlines()[-4:],
                         ["Error: adw::init", "", "Caused by:", "    Failed to initialize GTK"])


class AgentProbe(unittest.TestCase):
    """The agent is stopped unless a test starts it."""

    def setUp(self):
        clear_fake_log()
        self.agent = None
        self.panels = []

    def tearDown(self):
        for panel in self.panels:
            panel.stop()
        if self.agent:
            self.agent.stop()
        stop_fake_started_agent()

    def launch(self, **env):
        panel = Panel({k: str(v) for k, v in env.items()})
        self.panels.append(panel)
        return panel

    def wait_window_wired(self):
        # The Domains page lists the origins once the window wired its pages.
        self.assertTrue(wait_until(lambda: sim.calls("ListOrigins")), "window never refreshed")

    def test_running_agent_needs_no_systemctl(self):
        self.agent = sim.start_agent()
        panel = self.launch()
        self.wait_window_wired()
        self.assertEqual(fake_calls("systemctl"), [])
        self.assertNotIn("agent not answering", panel.stdout)

    def test_glib_before_2_76_runs_with_malloc_slices_in_the_same_process(self):
        from gi.repository import GLib  # pylint: disable=import-outside-toplevel
        old_glib = (GLib.MAJOR_VERSION, GLib.MINOR_VERSION) < (2, 76)
        self.agent = sim.start_agent()
        plain = self.launch()
        self.wait_window_wired()
        environ = Path(f"/proc/{plain.proc.pid}/environ").read_bytes().split(b"\0")
        self.assertEqual(b"G_SLICE=always-malloc" in environ, old_glib)
        # Under its own name in process lists, whichever way it started.
        self.assertEqual(Path(f"/proc/{plain.proc.pid}/comm").read_text().strip(),
                         "brevalt-browser-linux-ui"[:15])
        # A choice of the user's own stands.
        plain.stop()
        chosen = self.launch(G_SLICE="debug-blocks")
        self.assertTrue(wait_until(lambda: b"G_SLICE=debug-blocks" in Path(
            f"/proc/{chosen.proc.pid}/environ").read_bytes().split(b"\0")))
        self.assertIsNone(chosen.proc.poll())

    def test_stopped_agent_is_started_once_and_comes_up(self):
        panel = self.launch(FAKE_SYSTEMCTL_ACTION="start-agent", NO_COLOR=1)
        self.assertTrue(panel.wait_for_output(log_line("INFO", "agent came up after systemctl start")),
                        panel.stdout)
        self.assertRegex(panel.stdout, re.compile(log_line("INFO", NOT_ANSWERING), re.M))
        self.assertEqual(fake_calls("systemctl"), [SYSTEMCTL_START])
        self.assertNotIn("WARN", panel.stdout)

    def test_failing_systemctl_gives_one_warning_and_no_wait(self):
        panel = self.launch(FAKE_SYSTEMCTL_EXIT=5, NO_COLOR=1)
        self.assertTrue(panel.wait_for_output(log_line(
            "WARN", "auto-start failed \\(ignoring\\): systemctl exited with exit status: 5")),
            panel.stdout)
        self.assertEqual(fake_calls("systemctl"), [SYSTEMCTL_START])
        # The window opens at once: the Status page reports the agent right away.
        self.assertTrue(panel.wait_for_output("agent unreachable: GetVersion", timeout=3))
        self.assertNotIn("still not responding", panel.stdout)

    def test_missing_systemctl_names_the_system_error(self):
        with tempfile.TemporaryDirectory() as empty_path:
            panel = self.launch(PATH=empty_path, NO_COLOR=1)
            self.assertTrue(panel.wait_for_output("agent unreachable"), panel.stdout)
        self.assertIn(" WARN brevalt_browser_linux_ui::dbus: auto-start failed (ignoring): "
                      "invoke systemctl\n\nCaused by:\n    No such file or directory\n", panel.stdout)

    def test_agent_that_never_claims_its_name_gets_the_late_warning(self):
        panel = self.launch(NO_COLOR=1)
        self.assertTrue(panel.wait_for_output(
            log_line("WARN", "agent still not responding 4 s after systemctl start"), timeout=20),
            panel.stdout)
        self.assertEqual(fake_calls("systemctl"), [SYSTEMCTL_START])
        self.assertFalse(name_owned())


class LogOutput(unittest.TestCase):
    """Log lines of a start-up whose systemctl fails at once."""

    def run_panel(self, **env):
        clear_fake_log()
        panel = Panel({"FAKE_SYSTEMCTL_EXIT": "5", **env})
        self.addCleanup(panel.stop)
        self.assertTrue(panel.wait_for_output("agent unreachable"), panel.stdout + panel.stderr)
        return panel

    def test_no_color_set_means_no_escape_sequences(self):
        self.assertNotIn("\x1b", self.run_panel(NO_COLOR="1").stdout)

    def test_empty_no_color_still_colours(self):
        self.assertIn("\x1b[", self.run_panel(NO_COLOR="").stdout)

    def test_warn_filter_hides_the_info_lines(self):
        out = self.run_panel(NO_COLOR="1", VEXL_LOG="warn").stdout
        self.assertNotIn(NOT_ANSWERING, out)
        self.assertIn("auto-start failed (ignoring)", out)

    def test_unparsable_directive_is_reported_and_info_applies(self):
        panel = self.run_panel(NO_COLOR="1", VEXL_LOG="loud")
        ignoring = [l for l in panel.stderr.splitlines() if l.startswith("ignoring")]
        self.assertEqual(len(ignoring), 1, panel.stderr)
        self.assertTrue(ignoring[0].startswith("ignoring `loud`: "))
        self.assertIn(NOT_ANSWERING, panel.stdout)

    def test_locale_dir_without_catalogues_does_not_stop_start_up(self):
        with tempfile.TemporaryDirectory() as empty:
            self.run_panel(VEXL_LOCALE_DIR=empty, LANG="de_DE.UTF-8")


def brevalt_windows():
    """Top-level windows titled "Brevalt" on the test display."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                          check=True).stdout
    return sum(1 for line in tree.splitlines() if '"Brevalt"' in line)


class SecondLaunch(unittest.TestCase):
    def test_second_launch_presents_the_running_window_only(self):
        agent = sim.start_agent()
        self.addCleanup(agent.stop)
        first = Panel()
        self.addCleanup(first.stop)
        self.assertTrue(wait_until(lambda: sim.calls("ListOrigins")))
        self.assertTrue(wait_until(lambda: brevalt_windows() == 1))
        sim.clear_calls()
        second = Panel()
        self.assertEqual(second.wait_exit(), 0, second.stderr)
        # The running copy was only activated: its pages were not rebuilt.
        self.assertEqual(sim.calls("ListOrigins"), [])
        self.assertIsNone(first.proc.poll())
        self.assertEqual(brevalt_windows(), 1)


if __name__ == "__main__":
    unittest.main()
