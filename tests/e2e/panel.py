"""Runs the real panel program and follows what it writes."""
import os
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(os.environ.get("VEXL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import sim  # noqa: E402  pylint: disable=wrong-import-position

BINARY = ROOT / os.environ.get("VEXL_BUILD_DIR", "build") / "src" / "brevalt-browser-linux-ui"
FAKE_LOG = Path(os.environ.get("VEXL_FAKE_LOG", "/tmp/vexl-fakes.log"))
FAKE_DIR = Path(os.environ.get("VEXL_FAKE_DIR", "/tmp"))


class Panel:
    """One run of the program; stdout and stderr are collected as they come."""

    def __init__(self, env_changes=None, unset=()):
        env = dict(os.environ)
        for name in unset:
            env.pop(name, None)
        env.update(env_changes or {})
        self.proc = subprocess.Popen(  # pylint: disable=consider-using-with
            [str(BINARY)], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = []
        self.err = []
        self._readers = [threading.Thread(target=self._read, args=(s, b), daemon=True)
                         for s, b in ((self.proc.stdout, self.out), (self.proc.stderr, self.err))]
        for reader in self._readers:
            reader.start()

    @staticmethod
    def _read(stream, into):
        for raw in iter(stream.readline, b""):
            into.append(raw.decode("utf-8", "replace"))

    @property
    def stdout(self):
        return "".join(self.out)

    @property
    def stderr(self):
        return "".join(self.err)

    def wait_for_output(self, pattern, timeout=15.0):
        """True once stdout matches the regular expression."""
        return wait_until(lambda: re.search(pattern, self.stdout, re.M), timeout)

    def wait_exit(self, timeout=15.0):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self._close()
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(10)
        self._close()

    def _close(self):
        for reader in self._readers:
            reader.join(2)
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()


def wait_until(condition, timeout=15.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return bool(condition())


def fake_calls(program):
    """The argument lines the fake program recorded, one per run."""
    if not FAKE_LOG.exists():
        return []
    return [line.rstrip("\n") for line in FAKE_LOG.read_text().splitlines()
            if line.split(" ", 1)[0] == program]


def clear_fake_log():
    FAKE_LOG.unlink(missing_ok=True)


def stop_fake_started_agent():
    """Ends an agent that the fake systemctl started."""
    pid_file = FAKE_DIR / "fake-agent.pid"
    if pid_file.exists():
        try:
            os.kill(int(pid_file.read_text().strip()), signal.SIGTERM)
        except (ValueError, ProcessLookupError):
            pass
        pid_file.unlink()
    wait_until(lambda: not name_owned(), 5)


def name_owned():
    reply = sim.connection().call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        sim.GLib.Variant("(s)", (sim.BUS_NAME,)), None, sim.Gio.DBusCallFlags.NONE, 2000, None)
    return reply.unpack()[0]


UI_NAME = "com.brevalt.BrowserAgent.UI"
UI_PATH = "/com/brevalt/BrowserAgent/UI"


def main_loop_round_trip(timeout=2.0):
    """Seconds until the program answers org.gtk.Actions.List on its
    application path, which GTK answers from the main loop: a main loop that
    waits answers late. A call without an answer counts as the timeout."""
    started = time.monotonic()
    try:
        sim.connection().call_sync(UI_NAME, UI_PATH, "org.gtk.Actions", "List", None, None,
                                   sim.Gio.DBusCallFlags.NO_AUTO_START, int(timeout * 1000), None)
    except sim.GLib.Error as e:
        if not e.matches(sim.Gio.io_error_quark(), sim.Gio.IOErrorEnum.TIMED_OUT):
            raise
    return time.monotonic() - started


def sample_main_loop(seconds, interval=0.05, timeout=2.0):
    """Round trips of the main loop, one call every `interval` after the last
    answer, for `seconds`."""
    samples = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        samples.append(main_loop_round_trip(timeout))
        time.sleep(interval)
    return samples


def hang_agent_after_probe(panel, timeout=15.0):
    """Makes every agent call hang from the moment the start-up probe (one
    GetVersion) has been answered, before the window's pages ask anything.
    Returns the number of GetVersion calls answered."""
    sim.hang_all(but=["GetVersion"])
    if not wait_until(lambda: panel.proc.poll() is not None or sim.calls("GetVersion"), timeout,
                      step=0.005):
        return 0
    sim.hang("GetVersion")
    return len(sim.calls("GetVersion"))
