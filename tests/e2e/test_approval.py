"""The approval prompt of the real program, driven through the accessibility
tree as a user would: a signal from the agent, the prompt, a click."""
import unittest

from a11y import panel_app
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


def find_all(node, predicate, depth=0):
    """Every node that matches, without looking inside the ones found."""
    if node is None or depth > 40:
        return []
    try:
        if predicate(node):
            return [node]
        return [found for i in range(node.childCount)
                for found in find_all(node.getChildAtIndex(i), predicate, depth + 1)]
    except Exception:  # pylint: disable=broad-except
        return []  # the tree changed under us; the caller asks again


def is_prompt(node):
    return node.getRoleName() in ("dialog", "alert") and node.name == "Authorise printing?"


def prompt():
    return find(panel_app(), is_prompt)


def prompts():
    """Every open prompt, whether a window of its own or inside the main one."""
    return find_all(panel_app(), is_prompt)


def bus_call(method, signature="", args=()):
    return sim.connection().call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        sim.GLib.Variant(f"({signature})", args) if signature else None, None,
        sim.Gio.DBusCallFlags.NONE, 5000, None).unpack()


def connections_of(pid):
    """The unique bus names of a process's connections to the session bus."""
    return [name for name in bus_call("ListNames")[0] if name.startswith(":")
            and bus_call("GetConnectionUnixProcessID", "s", (name,))[0] == pid]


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
        self.assertTrue(wait_until(listed_after_approve))
        self.assertTrue(wait_until(lambda: prompt() is None))

    def test_approval_answered_late_is_followed_by_refresh_all(self):
        # The agent answers Approve after 6 s (it waits behind a print): the
        # prompt closes at once, and refresh all follows the answer.
        origin = "https://slow.example"
        sim.delay("Approve", 6000)
        sim.emit(origin)
        self.assertTrue(wait_until(lambda: response_button(prompt(), "Approve") is not None))
        sim.clear_calls()
        response_button(prompt(), "Approve").queryAction().doAction(0)
        self.assertTrue(wait_until(lambda: sim.calls("Approve")))
        self.assertTrue(wait_until(lambda: prompt() is None, 3.0))
        self.assertEqual(sim.calls("ListOrigins"), [])
        self.assertTrue(wait_until(listed_after_approve, 15.0))
        self.assertEqual(sim.calls("Approve"), [[origin]])
        self.assertNotIn("via dialog", self.panel.stdout)

    def test_deny_sends_nothing(self):
        sim.emit("https://deny.example")
        self.assertTrue(wait_until(lambda: response_button(prompt(), "Deny") is not None))
        sim.clear_calls()
        response_button(prompt(), "Deny").queryAction().doAction(0)
        self.assertTrue(wait_until(lambda: prompt() is None))
        self.assertEqual(sim.calls("Approve"), [])
        self.assertEqual(sim.calls("ListOrigins"), [])

    def test_forged_signals_from_another_process_raise_no_prompt(self):
        # The listener is subscribed once it logs a first signal; its prompt stays.
        sim.emit("https://ready.example")
        self.assertTrue(self.panel.wait_for_output("origin=https://ready.example$"))
        # The same signal from the same path, but not from the agent: once to
        # everyone, once straight to each of the panel's connections.
        targets = connections_of(self.panel.proc.pid)
        self.assertTrue(targets)
        intruder = sim.connection()
        forged = sim.GLib.Variant("(ss)", ("https://evil.example", ""))
        for destination in [None, *targets]:
            intruder.emit_signal(destination, sim.OBJ, sim.AGENT_IFACE, "OriginPendingApproval",
                                 forged)
        # The bus has routed them all once it answers a later call: any of them
        # would reach the panel, and be logged, before the agent's own signal.
        bus_call("GetId")
        sim.emit("https://genuine.example")
        self.assertTrue(self.panel.wait_for_output("origin=https://genuine.example$"))
        self.assertNotIn("evil.example", self.panel.stdout)
        self.assertTrue(wait_until(lambda: len(prompts()) >= 2))
        self.assertEqual(sorted(prompt_origin(p) for p in prompts()),
                         ["https://genuine.example", "https://ready.example"])


class RequestDuringStartUp(unittest.TestCase):
    def test_a_request_signalled_while_the_probe_waits_reaches_a_prompt(self):
        # The agent answers the start-up probe late; a request it signals in
        # the meantime is waiting for the panel once its window is up.
        agent = sim.start_agent({"delays": {"GetVersion": 700}})
        self.addCleanup(agent.stop)
        panel = Panel({"NO_COLOR": "1"}, unset=["GTK_A11Y", "NO_AT_BRIDGE"])
        self.addCleanup(panel.stop)
        self.assertTrue(wait_until(lambda: sim.calls("GetVersion"), 10.0), panel.stdout)
        origin = "https://during-start-up.example"
        sim.emit(origin)
        self.assertTrue(wait_until(lambda: [prompt_origin(p) for p in prompts()] == [origin]),
                        panel.stdout)
        self.assertIn(f"agent signalled OriginPendingApproval origin={origin}\n", panel.stdout)
        self.assertNotIn("agent not answering", panel.stdout)


def listed_after_approve():
    """Whether the agent was asked for its origins after the first Approve."""
    methods = [name for name, _ in sim.calls()]
    return "Approve" in methods and "ListOrigins" in methods[methods.index("Approve"):]


def prompt_origin(dialog):
    body = find(dialog, lambda n: n.getRoleName() == "label" and n.name.endswith(BODY_END))
    return body.name[:-len(BODY_END)] if body is not None else None


if __name__ == "__main__":
    unittest.main()
