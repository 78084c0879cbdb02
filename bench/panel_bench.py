'''What the panel benchmarks share: the real panel on a private session bus
and a virtual display against the simulated agent, window actions and
samples of its main loop over D-Bus, its memory from /proc, and the network
namespace the scripts run in as root.

Run with /usr/bin/python3 (needs gi).
'''

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'tests' / 'support'))
import sim  # noqa: E402  pylint: disable=wrong-import-position
from sim import Gio, GLib  # noqa: E402  pylint: disable=wrong-import-position

UI_NAME = 'com.brevalt.BrowserAgent.UI'
UI_PATH = '/com/brevalt/BrowserAgent/UI'
WINDOW_PATH = UI_PATH + '/window/1'
APP_NAME = 'brevalt-browser-linux-ui'
# The longest one sample may wait for its answer; a main loop that does not
# answer by then is recorded as waiting this long.
SAMPLE_TIMEOUT_MS = 60000


class NotMeasured(Exception):
    pass


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def in_own_network_namespace():
    '''As root, re-executes the script in a network namespace of its own (the
    simulated agent's port is fixed) and brings its loopback up there.'''
    if os.getuid() == 0 and not os.environ.get('VEXL_BENCH_NETNS'):
        os.environ['VEXL_BENCH_NETNS'] = '1'
        os.execvp('unshare', ['unshare', '--net', sys.executable] + sys.argv)
    if os.environ.get('VEXL_BENCH_NETNS'):
        subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)


def panel_program(panel_arg):
    '''The panel to measure: --panel's program, else the build's, built first.'''
    if panel_arg:
        return str(Path(panel_arg).resolve())
    build = ROOT / os.environ.get('VEXL_BUILD_DIR', 'build')
    if not (build / 'build.ninja').exists():
        subprocess.run(['meson', 'setup', str(build)], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['ninja', '-C', str(build), f'src/{APP_NAME}'], check=True, stdout=subprocess.DEVNULL)
    # Built with the tests only; without it the main loop is sampled over D-Bus alone.
    subprocess.run(['ninja', '-C', str(build), f'bench/{LOOP_PROBE}'], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return str(build / 'src' / APP_NAME)


LOOP_PROBE = 'libloop-probe.so'


def loop_probe_library():
    '''The probe that bench/loop_probe.cpp builds, when the build has it.'''
    library = ROOT / os.environ.get('VEXL_BUILD_DIR', 'build') / 'bench' / LOOP_PROBE
    return str(library) if library.exists() else None


def load_average():
    return Path('/proc/loadavg').read_text().split()[:3]


# -- the environment ---------------------------------------------------------


class Environment:
    '''A private bus, a virtual display and the variables the panel runs with.'''

    def __init__(self, keep):
        self.keep = keep
        self.dir = tempfile.mkdtemp(prefix='vexl-bench.')
        self.procs = []
        self.bus = sim.PrivateBus()
        with open(os.path.join(self.dir, 'display'), 'w+', encoding='utf-8') as out:
            # Only the abstract socket, which belongs to the network namespace.
            self.procs.append(subprocess.Popen(  # pylint: disable=consider-using-with
                ['Xvfb', '-displayfd', str(out.fileno()), '-screen', '0', '1280x800x24',
                 '-nolisten', 'tcp', '-nolisten', 'unix'], pass_fds=(out.fileno(),),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            display = ''
            for _ in range(200):
                out.seek(0)
                display = out.read()
                if display.endswith('\n'):
                    break
                time.sleep(0.05)
        display = display.strip()
        if not display:
            self.stop()
            raise NotMeasured('Xvfb did not start')
        xdg = os.path.join(self.dir, 'xdg')
        os.mkdir(xdg, 0o700)
        os.environ.update({
            'DISPLAY': ':' + display, 'XDG_RUNTIME_DIR': xdg, 'GSK_RENDERER': 'cairo',
            'GDK_BACKEND': 'x11', 'GSETTINGS_BACKEND': 'memory',
            'PATH': f'{sim.FAKES_BIN}:{os.environ.get("PATH", "")}',
            # A panel that had to start the agent would show up in the fakes' log.
            'VEXL_FAKE_LOG': os.path.join(self.dir, 'fakes.log'), 'VEXL_FAKE_DIR': self.dir,
        })
        for name in ('VEXL_LOG', 'NO_COLOR'):
            os.environ.pop(name, None)

    @property
    def fakes_log(self):
        return Path(os.environ['VEXL_FAKE_LOG'])

    def check_agent_found(self):
        '''Only a panel that found the agent answering at start-up counts.'''
        fakes = self.fakes_log
        if fakes.exists() and fakes.read_text().strip():
            raise NotMeasured('the panel did not find the agent answering and ran: '
                              + fakes.read_text().strip().replace('\n', '; '))

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
        self.bus.stop()
        if self.keep:
            log(f'logs kept in {self.dir}')
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def panel_env(a11y):
    env = dict(os.environ)
    if a11y:
        env.pop('GTK_A11Y', None)
        env.pop('NO_AT_BRIDGE', None)
    else:
        env.update({'GTK_A11Y': 'none', 'NO_AT_BRIDGE': '1'})
    return env


# -- D-Bus -------------------------------------------------------------------


def ui_call(path, iface, method, params=None, timeout_ms=2000):
    return sim.connection().call_sync(UI_NAME, path, iface, method, params, None,
                                      Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, None)


def activate(action, params=()):
    '''Activates a window action without waiting for its answer; returns a box
    that gets the seconds until the answer (the action's handler has returned
    by then).'''
    box = {}
    started = time.monotonic()

    def done(conn, res):
        try:
            conn.call_finish(res)
            box['seconds'] = time.monotonic() - started
        except GLib.Error as e:
            box['error'] = e.message
    sim.connection().call(UI_NAME, WINDOW_PATH, 'org.gtk.Actions', 'Activate',
                          GLib.Variant('(sava{sv})', (action, list(params), {})), None,
                          Gio.DBusCallFlags.NO_AUTO_START, SAMPLE_TIMEOUT_MS, None, done)
    return box


def show_page(name):
    return activate('show-page', [GLib.Variant('s', name)])


def pump():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def name_owned(name):
    reply = sim.connection().call_sync(
        'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
        GLib.Variant('(s)', (name,)), None, Gio.DBusCallFlags.NONE, 2000, None)
    return reply.unpack()[0]


def wait(condition, timeout, what, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(step)
    if not condition():
        raise NotMeasured(f'{what} not within {timeout:.0f} s')


def window_exported():
    try:
        ui_call(WINDOW_PATH, 'org.gtk.Actions', 'List', timeout_ms=SAMPLE_TIMEOUT_MS)
        return True
    except GLib.Error:
        return False


class Quiet:
    '''Whether the agent has stopped being asked: no call waiting out a delay,
    and no new call for `still` seconds.'''

    def __init__(self, still=0.6):
        self.still = still
        self.count = -1
        self.since = time.monotonic()

    def __call__(self):
        count = len(sim.calls())
        now = time.monotonic()
        if count != self.count:
            self.count, self.since = count, now
        return count > 0 and not sim.state()['waiting'] and now - self.since >= self.still


# -- one run of the panel ------------------------------------------------------


class Panel:
    def __init__(self, program, env, log_path):
        if name_owned(UI_NAME):
            raise NotMeasured(f'{UI_NAME} is still owned by an earlier panel')
        self.log_path = log_path
        # The longest gap between two turns of the main loop, kept by the
        # probe inside the panel (bench/loop_probe.cpp).
        self.loop_path = None
        if library := loop_probe_library():
            self.loop_path = log_path + '.loop'
            env = dict(env, VEXL_LOOP_PROBE=self.loop_path,
                       LD_PRELOAD=' '.join(filter(None, [library, env.get('LD_PRELOAD')])))
        with open(log_path, 'wb') as out:
            self.proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,  # pylint: disable=consider-using-with
                                         stdout=out, stderr=subprocess.STDOUT)

    def check_alive(self):
        if self.proc.poll() is not None:
            raise NotMeasured(f'the panel exited with status {self.proc.returncode}: '
                              + Path(self.log_path).read_text(errors='replace')[-2000:])

    def memory(self):
        '''(VmRSS, VmHWM) in bytes.'''
        fields = {}
        for line in Path(f'/proc/{self.proc.pid}/status').read_text().splitlines():
            key, _, value = line.partition(':')
            if key in ('VmRSS', 'VmHWM'):
                fields[key] = int(value.split()[0]) * 1024
        return fields['VmRSS'], fields['VmHWM']

    def reset_peak(self):
        '''Starts VmHWM again from the resident set of now; False where the
        kernel does not let us.'''
        try:
            Path(f'/proc/{self.proc.pid}/clear_refs').write_text('5')
            return True
        except OSError:
            return False

    def loop_reset(self):
        '''Starts the probe's longest gap again from now.'''
        if self.loop_path and os.path.exists(self.loop_path):
            with open(self.loop_path, 'r+b') as slot:
                slot.seek(8)
                slot.write(struct.pack('=q', 0))

    def loop_longest(self):
        '''The longest the main loop went without turning since loop_reset(), in
        seconds; None without the probe.'''
        if not (self.loop_path and os.path.exists(self.loop_path)):
            return None
        with open(self.loop_path, 'rb') as slot:
            last_turn, longest = struct.unpack('=qq', slot.read(16))
        # A loop held right now has not yet written its gap.
        held = time.monotonic() - last_turn / 1e6
        return max(longest / 1e6, held)

    def cpu_seconds(self):
        '''Processor time the panel has used, every thread together.'''
        fields = Path(f'/proc/{self.proc.pid}/stat').read_text().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        for _ in range(200):
            if not name_owned(UI_NAME):
                return
            time.sleep(0.01)


class Sampler:
    def __init__(self, panel, interval_s, goal_s):
        self.panel = panel
        self.interval = interval_s
        self.goal = goal_s
        self.last_miss = None  # when the last sample over the goal was answered
        self.samples = []    # seconds per round trip
        self.unanswered = 0  # samples that ran out of SAMPLE_TIMEOUT_MS
        self.loop_worst = None  # the probe's longest gap over the sampling, seconds
        panel.loop_reset()

    def sample(self):
        started = time.monotonic()
        try:
            ui_call(UI_PATH, 'org.gtk.Actions', 'List', timeout_ms=SAMPLE_TIMEOUT_MS)
        except GLib.Error as e:
            if not e.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                self.panel.check_alive()
                raise NotMeasured(f'org.gtk.Actions.List failed: {e.message}') from e
            self.unanswered += 1
        now = time.monotonic()
        self.samples.append(now - started)
        if now - started >= self.goal:
            self.last_miss = now

    def until(self, done, cap_s, during=None):
        '''Samples until done() holds (asked between samples) or for cap_s at
        most; during() is called between samples too.'''
        deadline = time.monotonic() + cap_s
        while True:
            self.sample()
            pump()
            if during:
                during()
            if done() or time.monotonic() >= deadline:
                self.loop_worst = self.panel.loop_longest()
                return
            time.sleep(self.interval)


def start(run, name, params, program, a11y=False, before_panel=None):
    agent = sim.start_agent(params, log_path=os.path.join(run.dir, f'agent-{name}.log'))
    try:
        if before_panel:
            before_panel()
        panel = Panel(program, panel_env(a11y), os.path.join(run.dir, f'panel-{name}.log'))
    except Exception:
        agent.stop()
        raise
    return agent, panel


def wait_window(panel, timeout=60):
    def up():
        panel.check_alive()
        return window_exported()
    wait(up, timeout, 'the window', step=0.05)


# -- the accessibility tree (panels started with a11y=True) ---------------------


def a11y_search(node, predicate, depth=0):
    '''The first node under `node` (itself included) that predicate holds for.'''
    if node is None or depth > 40:
        return None
    try:
        if predicate(node):
            return node
        for i in range(node.childCount):
            found = a11y_search(node.getChildAtIndex(i), predicate, depth + 1)
            if found is not None:
                return found
    except Exception:  # pylint: disable=broad-except
        return None    # the tree changed under us; asked again
    return None


def a11y_app(pyatspi):
    '''The panel's application node, or None before it is registered.'''
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        node = desktop.getChildAtIndex(i)
        if node is not None and node.name == APP_NAME:
            return node
    return None


BUTTON_ROLES = ('push button', 'button')


def is_button(node, label, roles=BUTTON_ROLES):
    '''A node of `roles` named `label` or showing it: GTK 4.8 reads a button in
    a row with the row's title after its own name, libadwaita 1.5+ names it
    after the row's title alone, its own text a label inside it.'''
    if node.getRoleName() not in roles:
        return False
    if node.name == label or node.name.startswith(label + ' '):
        return True
    try:
        return any(child.getRoleName() == 'label' and child.name == label
                   for child in (node.getChildAtIndex(i) for i in range(node.childCount)))
    except Exception:  # pylint: disable=broad-except
        return False


def find_button(pyatspi, label, near=None, timeout=30, roles=BUTTON_ROLES):
    '''The push button (or node of another of `roles`) labelled `label`; with
    `near`, the one closest to the label node named `near` (the button of that
    row).'''
    found = {}

    def lookup():
        app = a11y_app(pyatspi)
        node = app if near is None else a11y_search(
            app, lambda n: n.getRoleName() == 'label' and n.name == near)
        while node is not None:       # up from the title to the row that has the button
            button = a11y_search(node, lambda n: is_button(n, label, roles))
            if button is not None:
                found['button'] = button
                return True
            node = node.parent
        return False
    wait(lookup, timeout, f'the {label} button' + (f' of {near}' if near else '')
         + ' in the accessibility tree', step=0.2)
    return found['button']
