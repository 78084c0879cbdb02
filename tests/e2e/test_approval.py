"""The approval prompt of the real program, driven through the accessibility
tree as a user would: a signal from the agent, the prompt, a click."""
import unittest

import pyatspi

from panel import Panel, sim, wait_until

BODY_END = (" is asking to print to your local Zebra printer. Approve to add this site to your "
            "allowlist; you can revoke any time from the Approved sites page.")


def find(node, predicate, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if predicate(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), predicate, depth + 1)
            if found is not None:
                return found
    except Exception:  # pylint: disable=broad-except
        return None  # the tree changed under us; the caller asks again
    return None


def panel_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "brevalt-browser-linux-ui":
            return app
    return None


def prompt():
    return find(panel_app(), lambda n: n.getRoleName() in ("dialog", "alert")
                and n.name == "Authorise printing?")


def response_button(dialog, label):
    # Either copy of the button will do where the dialog lays them out twice
    # (wide and narrow); GTK 4.8 names a button after its label twice over.
    return find(dialog, lambda n: n.getRoleName() in ("push button", "button")
                and n.name.split(" ")[0] == label)


class ApprovalPrompt(unittest.TestCase):
    def setUp(self):
        self.agent = sim.start_agent()
        self.addCleanup(self.agent.stop)
        # The accessibility bridge is off for the other tests.
        self.panel = Panel({"NO_COLOR": "1"}, unset=["GTK_A11Y", "NO_AT_BRIDGE"])
        self.addCleanup(self.panel.stop)
        self.assertTrue(wait_until(lambda: sim.calls("ListOrigins")))
        self.assertTrue(wait_until(lambda: panel_app() is not None))

    def test_signal_prompt_and_approval(self):
        origin = "https://shop.example:8443"
        sim.clear_calls()
        sim.emit(origin)
        self.assertTrue(wait_until(lambda: prompt() is not None), self.panel.stdout)
        self.assertIn(f"agent signalled OriginPendingApproval origin={origin}\n", self.panel.stdout)
        body = find(prompt(), lambda n: n.getRoleName() == "label" and n.name.endswith(BODY_END))
        self.assertEqual(body.name, origin + BODY_END)

        self.assertTrue(wait_until(lambda: response_button(prompt(), "Approve") is not None))
        response_button(prompt(), "Approve").queryAction().doAction(0)
        self.assertTrue(wait_until(lambda: sim.calls("Approve")))
        self.assertEqual(sim.calls("Approve"), [[origin]])
        # Refresh all: the Domains page reads the list again after the approval.
        self.assertTrue(wait_until(lambda: [c for c in sim.calls()
                                            if c[0] == "ListOrigins"]))
        self.assertTrue(wait_until(lambda: prompt() is None))

    def test_deny_sends_nothing(self):
        sim.emit("https://deny.example")
        self.assertTrue(wait_until(lambda: response_button(prompt(), "Deny") is not None))
        sim.clear_calls()
        response_button(prompt(), "Deny").queryAction().doAction(0)
        self.assertTrue(wait_until(lambda: prompt() is None))
        self.assertEqual(sim.calls("Approve"), [])
        self.assertEqual(sim.calls("ListOrigins"), [])


if __name__ == "__main__":
    unittest.main()
