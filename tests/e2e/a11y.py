"""The panel as a screen reader and a keyboard user meet it: its
accessibility tree over AT-SPI, and keys typed on the X display."""
import re
import shutil
import subprocess
import time

import pyatspi

from panel import UI_NAME, Panel, sim, wait_until

APP_NAME = "brevalt-browser-linux-ui"
WINDOW_PATH = "/com/brevalt/BrowserAgent/UI/window/1"

# What a user can act on. Containers, labels and images only need a name
# when they carry a meaning of their own (the status icons do). GTK 4.8 calls
# a button a "push button", newer GTK a "button".
ACTIONABLE_ROLES = {
    "push button", "button", "toggle button", "check box", "radio button", "spin button", "text",
    "password text", "combo box", "menu item", "slider", "link", "switch", "page tab",
    "entry", "toggle", "menu button",
}


def start_with_bridge(test, jobs=20, lines=40):
    """A simulated agent with `jobs` and `lines` in its logs, and the panel with
    its accessibility bridge on, both stopped when `test` ends; the panel once
    it is in the accessibility tree."""
    agent = sim.start_agent()
    test.addCleanup(agent.stop)
    sim.fill_logs(jobs, lines)
    panel = Panel({"NO_COLOR": "1"}, unset=["GTK_A11Y", "NO_AT_BRIDGE"])
    test.addCleanup(panel.stop)
    test.assertTrue(wait_until(lambda: panel_app() is not None and top_levels()))
    return panel


def panel_app():
    """The running panel; a panel that has ended may linger in the registry
    for a while, without windows."""
    desktop = pyatspi.Registry.getDesktop(0)
    found = None
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP_NAME and (found is None or app.childCount):
                found = app
        except Exception:  # pylint: disable=broad-except
            continue
    return found


def showing(node):
    """Whether the node is part of what is shown. GTK 4.8 sets "showing" on
    windows only and "visible" on every visible widget, whether its page is
    the one shown or not."""
    try:
        return node.getState().contains(pyatspi.STATE_VISIBLE)
    except Exception:  # pylint: disable=broad-except
        return False


def find_all(node, predicate, depth=0, only_showing=True):
    """Every node below `node` that matches, looking inside matches too;
    hidden widgets are left out unless `only_showing` is false."""
    if node is None or depth > 60:
        return []
    try:
        if depth > 0 and only_showing and not showing(node):
            return []
        found = [node] if predicate(node) else []
        for i in range(node.childCount):
            found += find_all(node.getChildAtIndex(i), predicate, depth + 1, only_showing)
        return found
    except Exception:  # pylint: disable=broad-except
        return []  # the tree changed under us; the caller asks again


def find(node, predicate):
    found = find_all(node, predicate)
    return found[0] if found else None


def role(node):
    try:
        return node.getRoleName()
    except Exception:  # pylint: disable=broad-except
        return ""


# GTK 4.8 names a widget without a name of its own after its class
# ("GtkButton"): a screen reader reads that, and it tells the user nothing.
TYPE_NAME = re.compile(r"(Gtk|Adw|Vexl)[A-Z][A-Za-z]*")


def name(node):
    """The node's accessible name, empty where GTK only gave its class name."""
    try:
        text = (node.name or "").strip()
    except Exception:  # pylint: disable=broad-except
        return ""
    return "" if TYPE_NAME.fullmatch(text) else text


def top_levels():
    """The panel's windows and dialogs that are on screen, newest last."""
    app = panel_app()
    if app is None:
        return []
    return [app.getChildAtIndex(i) for i in range(app.childCount)
            if showing(app.getChildAtIndex(i))]


def page_tabs(root, among):
    """The tabs on screen of the view switcher below `root` that has a tab
    named `among`: the window's page switcher when that is the name of one
    of its pages. (Pages hold switchers of their own: the Printers page's
    USB, Network and Bluetooth.)"""
    for tabs in find_all(root, lambda n: role(n) == "page tab list"):
        found = find_all(tabs, lambda n: role(n) == "page tab")
        if any(name(tab) == among for tab in found):
            return found
    return []


def dialog_named(heading):
    """A dialog on screen whose name or one of whose labels is `heading`,
    the newest first. (Where dialogs are drawn inside the main window, that
    window holds the heading too: only dialogs count.)"""
    for dialog in reversed(dialogs()):
        if name(dialog) == heading or find(
                dialog, lambda n: role(n) == "label" and name(n) == heading):
            return dialog
    return None


def dialogs():
    """The dialogs on screen, whether windows of their own or drawn inside
    the main window, oldest first."""
    found = []
    for top in top_levels():
        found += [n for n in [top] + find_all(top, lambda n: n is not top and role(n) in (
            "dialog", "alert", "alert dialog")) if role(n) in ("dialog", "alert", "alert dialog")]
    return found


def preview():
    """The label preview on screen: a window of its own on libadwaita 1.2, a
    dialog inside the main window on newer ones."""
    for top in top_levels():
        found = find_all(top, lambda n: role(n) in ("frame", "dialog", "alert", "alert dialog",
                                                    "window") and name(n) == "Label Preview")
        if found:
            return found[0]
    return None


def describe(node):
    path = []
    current = node
    try:
        while current is not None and len(path) < 6:
            path.append(f"{role(current)} '{name(current)[:40]}'")
            current = current.parent
    except Exception:  # pylint: disable=broad-except
        pass
    return " < ".join(path)


def unnamed_actionables(root):
    """Every control on screen below `root` that a screen reader would read
    without a name, described with its ancestors."""
    return [describe(n) for n in find_all(root, lambda n: role(n) in ACTIONABLE_ROLES
                                          and not name(n))]


BUTTON_ROLES = ("push button", "toggle button", "button")


def shows_text(node, label):
    """Whether a control is named `label` or shows it. GTK 4.8 reads a button
    in a row with the row's title after its own name ("Detect Detect
    printers"); libadwaita 1.5+ names the row's button after the row's title
    alone ("Detect printers"), its own text a label inside it."""
    if name(node) == label or name(node).startswith(label + " "):
        return True
    try:
        return any(role(child) == "label" and name(child) == label
                   for child in (node.getChildAtIndex(i) for i in range(node.childCount)))
    except Exception:  # pylint: disable=broad-except
        return False


def is_button(label, roles=BUTTON_ROLES):
    """A predicate: a button that is named `label` or shows it."""
    return lambda n: n is not None and role(n) in roles and shows_text(n, label)


def button(root, label, roles=BUTTON_ROLES):
    """A button on screen whose name is `label` or that shows it."""
    return find(root, is_button(label, roles))


def click(root, label, timeout=10.0, roles=BUTTON_ROLES):
    found = []
    if not wait_until(lambda: found.append(button(root(), label, roles)) or found[-1], timeout):
        raise AssertionError(f"no button {label!r} on screen")
    found[-1].queryAction().doAction(0)


def activate(action, parameter=None):
    """Runs one of the window's actions as its keyboard shortcut would."""
    params = [sim.GLib.Variant("s", parameter)] if parameter is not None else []
    try:
        sim.connection().call_sync(
            UI_NAME, WINDOW_PATH, "org.gtk.Actions", "Activate",
            sim.GLib.Variant("(sava{sv})", (action, params, {})), None,
            sim.Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
        return True
    except sim.GLib.Error:
        return False


def focused():
    """The control that has the keyboard focus, or None."""
    found = find(panel_app(), lambda n: n.getState().contains(pyatspi.STATE_FOCUSED))
    return found


def has_xdotool():
    return shutil.which("xdotool") is not None


def keys(*names, pause=0.05):
    """Types keys on the display as a user would: the panel gets them from
    the X server, through its keyboard paths. With no window manager the
    window under the pointer has the focus, so the pointer rests on the
    corner where every window and dialog opens."""
    subprocess.run(["xdotool", "mousemove", "5", "5"], check=True)
    for key in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        time.sleep(pause)


def window_manager_refocus():
    """Gives the focus back to the main window, as a window manager does when
    a dialog window of its closes. There is none on the test display, and
    libadwaita 1.2's dialogs are windows of their own; where dialogs are drawn
    inside the main window this changes nothing."""
    main = next((t for t in top_levels() if role(t) == "frame"), None)
    if main is None or main.getState().contains(pyatspi.STATE_ACTIVE):
        return
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name(main)}$"],
                           capture_output=True, text=True, check=False).stdout.split()
    for window in found:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)


def type_text(text):
    subprocess.run(["xdotool", "mousemove", "5", "5"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def tab_to(predicate, key="Tab", limit=80):
    """Presses `key` until the focused control satisfies `predicate`;
    returns that control, or None when focus never got there."""
    for _ in range(limit):
        node = focused()
        if node is not None and predicate(node):
            return node
        keys(key)
    node = focused()
    return node if node is not None and predicate(node) else None
