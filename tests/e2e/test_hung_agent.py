"""The real program against an agent that holds its name and never answers,
against a bus that goes away, and a second launch while the agent hangs."""
import time
import unittest

from panel import (Panel, clear_fake_log, hang_agent_after_probe, sample_main_loop, sim,
                   stop_fake_started_agent, wait_until)
from test_startup import brevalt_windows

# What a user may wait for the first window with a hung agent. The figure
# measured is printed, so that runs show how far below the target it stays.
FIRST_WINDOW_TARGET_S = 6.0
# The longest the window may take to answer while its pages wait for a hung
# agent, and how long it is watched.
MAIN_LOOP_WORST_S = 0.5
MAIN_LOOP_WATCH_S = 6.0


class HungAgent(unittest.TestCase):
    def setUp(self):
        clear_fake_log()
        self.agent = sim.start_agent()
        self.addCleanup(self.agent.stop)
        self.addCleanup(stop_fake_started_agent)

    def test_first_window_within_the_target_and_one_warning(self):
        for method in ("GetVersion", "GetAgentHealth", "ListOrigins", "GetAutostartState"):
            sim.hang(method)
        started = time.monotonic()
        panel = Panel({"FAKE_SYSTEMCTL_EXIT": "0"})
        self.addCleanup(panel.stop)
        self.assertTrue(wait_until(lambda: brevalt_windows() == 1, 30), panel.stdout)
        took = time.monotonic() - started
        print(f"\nfirst window with a hung agent after {took:.2f} s", flush=True)
        self.assertLess(took, FIRST_WINDOW_TARGET_S, panel.stdout)
        self.assertTrue(panel.wait_for_output("agent still not responding 4 s after systemctl start"))
        # One probe ran out of time; the pages did not wait for the agent again.
        self.assertIsNone(panel.proc.poll())

    def test_second_launch_hands_over_without_probing(self):
        first = Panel()
        self.addCleanup(first.stop)
        self.assertTrue(wait_until(lambda: brevalt_windows() == 1))
        # The probe, the Status page and the About page have all asked.
        self.assertTrue(wait_until(lambda: len(sim.calls("GetVersion")) >= 3))
        sim.hang("GetVersion")
        sim.clear_calls()
        started = time.monotonic()
        second = Panel()
        self.assertEqual(second.wait_exit(10), 0, second.stderr)
        self.assertLess(time.monotonic() - started, 3.0)
        self.assertEqual(sim.calls("GetVersion"), [])
        self.assertEqual(brevalt_windows(), 1)
        sim.restore("GetVersion")


class WindowWhileAgentHangs(unittest.TestCase):
    def test_window_keeps_answering_while_every_page_call_hangs(self):
        agent = sim.start_agent()
        self.addCleanup(agent.stop)
        panel = Panel()
        self.addCleanup(panel.stop)
        self.assertGreaterEqual(hang_agent_after_probe(panel), 1, panel.stdout)
        self.assertTrue(wait_until(lambda: brevalt_windows() == 1, 30), panel.stdout)
        samples = sample_main_loop(MAIN_LOOP_WATCH_S)
        worst = max(samples)
        print(f"\nmain loop with a hung agent: worst {worst * 1000:.0f} ms over {len(samples)} samples",
              flush=True)
        # The pages did ask, and their calls are still held: the window was
        # watched while it waited for them.
        self.assertTrue(sim.state()["pending"], sim.calls())
        self.assertIsNone(panel.proc.poll(), panel.stdout)
        self.assertLess(worst, MAIN_LOOP_WORST_S,
                        f"{sum(s >= MAIN_LOOP_WORST_S for s in samples)} of {len(samples)} round trips "
                        f"took {MAIN_LOOP_WORST_S} s or more")


class LostBus(unittest.TestCase):
    def test_killing_the_bus_ends_the_panel_with_one_error_and_status_1(self):
        bus = sim.PrivateBus(export=False)
        self.addCleanup(bus.stop)
        panel = Panel({"DBUS_SESSION_BUS_ADDRESS": bus.address, "FAKE_SYSTEMCTL_EXIT": "5",
                       "NO_COLOR": "1"})
        self.addCleanup(panel.stop)
        self.assertTrue(panel.wait_for_output("auto-start failed"), panel.stdout)
        self.assertTrue(wait_until(lambda: brevalt_windows() >= 1))
        bus.proc.kill()
        self.assertEqual(panel.wait_exit(10), 1, panel.stdout + panel.stderr)
        errors = [line for line in panel.stdout.splitlines() if " ERROR " in line]
        self.assertEqual(len(errors), 1, panel.stdout)
        self.assertIn("brevalt_browser_linux_ui: session D-Bus connection lost", errors[0])


if __name__ == "__main__":
    unittest.main()
