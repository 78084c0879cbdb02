'''Helpers for end-to-end tests: a private session bus, the simulated agent
(sim/run-agent) and thin wrappers over its control interface.

Run with /usr/bin/python3 (needs gi).  Every function talks to the bus named
by $DBUS_SESSION_BUS_ADDRESS and refuses to run without it, so that nothing
ever starts a bus of its own behind the test's back.

    bus = PrivateBus()                  # exports DBUS_SESSION_BUS_ADDRESS
    agent = start_agent({'http': False})
    fail('GetVersion', 'org.example.Boom', 'boom')
    ...
    agent.stop(); bus.stop()
'''

import json
import os
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
RUN_AGENT = ROOT / 'sim' / 'run-agent'
SIMCTL = ROOT / 'sim' / 'simctl'
FAKES_BIN = ROOT / 'tests' / 'fakes' / 'bin'

BUS_NAME = 'com.brevalt.BrowserAgent'
OBJ = '/com/brevalt/BrowserAgent'
AGENT_IFACE = 'com.brevalt.BrowserAgent1'
SIM_IFACE = 'com.brevalt.BrowserAgent.Sim'
MOCK_IFACE = 'org.freedesktop.DBus.Mock'
HTTP_BASE = 'http://127.0.0.1:9100'


class PrivateBus:
    '''A dbus-daemon of our own; exports its address unless export=False.'''

    def __init__(self, export=True, timeout=5.0):
        self.dir = tempfile.mkdtemp(prefix='vexl-bus-')
        addr_file = os.path.join(self.dir, 'bus.addr')
        with open(addr_file, 'w', encoding='utf-8') as out:
            self.proc = subprocess.Popen(  # pylint: disable=consider-using-with
                ['dbus-daemon', '--session', '--nofork', '--nosyslog',
                 f'--address=unix:path={self.dir}/bus', f'--print-address={out.fileno()}'],
                pass_fds=(out.fileno(),), stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        self.address = ''
        while time.monotonic() < deadline:
            with open(addr_file, encoding='utf-8') as f:
                text = f.read().strip()
            if text.startswith('unix:'):
                self.address = text
                break
            time.sleep(0.005)
        if not self.address:
            self.stop()
            raise RuntimeError('dbus-daemon did not print its address')
        self._old = os.environ.get('DBUS_SESSION_BUS_ADDRESS')
        self._exported = export
        if export:
            os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.address

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        if getattr(self, '_exported', False):
            if self._old is None:
                os.environ.pop('DBUS_SESSION_BUS_ADDRESS', None)
            else:
                os.environ['DBUS_SESSION_BUS_ADDRESS'] = self._old
            self._exported = False
        _CONNECTIONS.clear()
        for name in ('bus.addr', 'bus'):
            try:
                os.unlink(os.path.join(self.dir, name))
            except OSError:
                pass
        try:
            os.rmdir(self.dir)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


_CONNECTIONS = {}


def bus_address():
    addr = os.environ.get('DBUS_SESSION_BUS_ADDRESS')
    if not addr:
        raise RuntimeError('DBUS_SESSION_BUS_ADDRESS is not set; start a PrivateBus first')
    return addr


def connection():
    '''A connection to the bus of $DBUS_SESSION_BUS_ADDRESS (one per address).'''
    addr = bus_address()
    conn = _CONNECTIONS.get(addr)
    if conn is None or conn.is_closed():
        conn = Gio.DBusConnection.new_for_address_sync(
            addr, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        _CONNECTIONS[addr] = conn
    return conn


def call(iface, method, sig='', args=(), timeout_ms=5000, conn=None):
    '''Call a method on the agent's object; returns the reply GLib.Variant
    (its type string tells the exact reply type) or raises GLib.Error.'''
    params = GLib.Variant(f'({sig})', tuple(args)) if sig else None
    return (conn or connection()).call_sync(
        BUS_NAME, OBJ, iface, method, params, None, Gio.DBusCallFlags.NONE, timeout_ms, None)


def agent_on_bus():
    '''Whether some process owns the agent's bus name.'''
    reply = connection().call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                   'NameHasOwner', GLib.Variant('(s)', (BUS_NAME,)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def agent(method, sig='', args=(), timeout_ms=5000):
    '''Call an agent method (com.brevalt.BrowserAgent1).'''
    return call(AGENT_IFACE, method, sig, args, timeout_ms)


def agent_methods():
    '''The method names of the agent's interface, as the running agent
    declares them.'''
    xml = call('org.freedesktop.DBus.Introspectable', 'Introspect').unpack()[0]
    return [m.name for m in Gio.DBusNodeInfo.new_for_xml(xml).lookup_interface(AGENT_IFACE).methods]


def _sim(method, sig='', args=()):
    return call(SIM_IFACE, method, sig, args)


# -- the agent process ------------------------------------------------------


class AgentProcess:
    def __init__(self, proc, log_path):
        self.proc = proc
        self.log_path = log_path

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def wait_ready(timeout=10.0, proc=None):
    '''Wait until the agent has loaded its template (its control interface
    answers; the bus name is claimed before that).  Makes no agent call, so
    the call log stays empty.'''
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f'agent exited with status {proc.returncode}')
        try:
            call(SIM_IFACE, 'Ping', timeout_ms=500)
            return
        except GLib.Error as e:
            last = e.message
        time.sleep(0.02)
    raise TimeoutError(f'agent not ready after {timeout} s ({last})')


def start_agent(params=None, log_path=None, timeout=10.0):
    '''Run sim/run-agent with these template parameters and wait until it
    answers.  Its output goes to log_path (default: discarded).'''
    bus_address()
    args = [str(RUN_AGENT)]
    if params is not None:
        args.append(json.dumps(params))
    out = open(log_path, 'ab') if log_path else subprocess.DEVNULL  # pylint: disable=consider-using-with
    try:
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,  # pylint: disable=consider-using-with
                                stderr=subprocess.STDOUT if log_path else subprocess.DEVNULL)
    finally:
        if log_path:
            out.close()
    handle = AgentProcess(proc, log_path)
    try:
        wait_ready(timeout, proc)
    except Exception:
        handle.stop()
        raise
    return handle


# -- control interface -------------------------------------------------------


def _unpack(value):
    '''GLib.Variant -> Python, with byte arrays as bytes.'''
    t = value.get_type_string()
    if t == 'ay':
        return bytes(value.unpack())
    if t == 'v':
        return _unpack(value.get_variant())
    if t.startswith('a{'):
        return {_unpack(c.get_child_value(0)): _unpack(c.get_child_value(1))
                for c in (value.get_child_value(i) for i in range(value.n_children()))}
    if t[0] == 'a':
        return [_unpack(value.get_child_value(i)) for i in range(value.n_children())]
    if t[0] == '(':
        return tuple(_unpack(value.get_child_value(i)) for i in range(value.n_children()))
    return value.unpack()


def calls(method=None):
    '''Agent calls so far, oldest first: [(method, [args...]), ...], or only
    the argument lists of one method when method is given.'''
    log = _unpack(call(MOCK_IFACE, 'GetCalls').get_child_value(0))
    if method is None:
        return [(name, list(args)) for _, name, args in log]
    return [list(args) for _, name, args in log if name == method]


def clear_calls():
    call(MOCK_IFACE, 'ClearCalls')


def reset():
    '''Mock.Reset: fresh state with the same parameters (the call log stays).'''
    call(MOCK_IFACE, 'Reset')


def set_reply(method, signature, values):
    '''method replies with exactly these values (a list, one per top-level type).'''
    _sim('SetReply', 'sss', (method, signature, json.dumps(values)))


def fail(method, error_name, message=''):
    _sim('Fail', 'sss', (method, error_name, message))


def hang(method):
    _sim('Hang', 's', (method,))


def hang_all(but=()):
    '''Hang every agent method except those named in but.'''
    for method in agent_methods():
        if method not in but:
            hang(method)


def delay(method, milliseconds):
    _sim('Delay', 'su', (method, milliseconds))


def release(method):
    return _sim('Release', 's', (method,)).unpack()[0]


def restore(method='*'):
    _sim('Restore', 's', (method,))


def emit(origin, second='http'):
    _sim('EmitApproval', 'ss', (origin, second))


def emit_raw(signature, values):
    _sim('EmitRaw', 'ss', (signature, json.dumps(values)))


def web_print(origin, uid, zpl):
    return _sim('WebPrint', 'sss', (origin, uid, zpl)).unpack()[0]


def http(path, status, body=''):
    '''Override an HTTP endpoint; status 0 never answers, a negative status
    closes the connection; body may be text or bytes.'''
    if isinstance(body, bytes):
        _sim('SetHttpBytes', 'siay', (path, status, body))
    else:
        _sim('SetHttp', 'sis', (path, status, body))


def http_clear():
    _sim('ClearHttp')


def http_listen(on):
    _sim('HttpListen', 'b', (bool(on),))


def log_note(text):
    _sim('SetLogNote', 's', (text or '',))


def log_error(log, text):
    '''The "error" of /__logs/zpl (log "zpl") or /__logs/agent ("agent");
    None gives null, '' an empty error text.'''
    _sim('SetLogError', 'sbs', (log, text is not None, text or ''))


def fill_logs(jobs=500, lines=1000):
    '''Both logs at full size: jobs ZPL records of 16 KB, lines agent lines.'''
    call(SIM_IFACE, 'FillLogs', 'uu', (jobs, lines), timeout_ms=60000)


def set_printer(uid, **fields):
    '''Change fields of a printer, or add one: set_printer(uid, label_length=0,
    failures={'GetPrinterDpi': ['org.example.E', 'boom']}).'''
    _sim('SetPrinter', 'ss', (uid, json.dumps(fields)))


def printed_jobs():
    '''[(uid, bytes)] of every job PrintZpl printed, oldest first.'''
    return _unpack(_sim('PrintedJobs').get_child_value(0))


def state():
    return json.loads(_sim('GetState').unpack()[0])


def http_get(path, timeout=5.0):
    '''GET HTTP_BASE + path; returns (status, body bytes).'''
    try:
        with urllib.request.urlopen(HTTP_BASE + path, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def fake_env(log_path, extra=None):
    '''An environment with the fake programs first on PATH, logging to log_path.'''
    env = dict(os.environ)
    env['PATH'] = f'{FAKES_BIN}:{env.get("PATH", "")}'
    env['VEXL_FAKE_LOG'] = str(log_path)
    env.update(extra or {})
    return env
