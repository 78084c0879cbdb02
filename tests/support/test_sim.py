#!/usr/bin/python3
'''Tests of the simulated agent (sim/), its command-line tools and the fake
programs (tests/fakes/bin).  Each test class runs on a private session bus of
its own; the loopback port 9100 must be free.

    /usr/bin/python3 tests/support/test_sim.py [-v]
'''

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim  # noqa: E402
from sim import Gio, GLib  # noqa: E402

USB = 'usb:0a5f:0181:D4J192800123'
NET = 'net:192.168.1.50:9100'
BT = 'bt:AC:3F:A4:12:34:56'


def setUpModule():
    with socket.socket() as s:
        if s.connect_ex(('127.0.0.1', 9100)) == 0:
            raise RuntimeError('something already listens on 127.0.0.1:9100; these tests need the port')


def remote_error(err):
    return Gio.DBusError.get_remote_error(err)


def pump_until(pred, timeout=5.0):
    ctx = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while not pred() and time.monotonic() < deadline:
        while ctx.iteration(False):
            pass
        time.sleep(0.005)
    return pred()


def call_async(method, sig, args, timeout_ms):
    box = {}

    def done(conn, res):
        try:
            box['reply'] = conn.call_finish(res)
        except GLib.Error as e:
            box['error'] = e
    sim.connection().call(sim.BUS_NAME, sim.OBJ, sim.AGENT_IFACE, method,
                          GLib.Variant(f'({sig})', args) if sig else None, None,
                          Gio.DBusCallFlags.NONE, timeout_ms, None, done)
    return box


def parse_ts(text):
    return datetime.fromisoformat(text.replace('Z', '+00:00'))


# Cell size (height, width) in dots of the ZPL bitmap fonts the demos use.
BITMAP_FONT_CELLS = {'A': (9, 5), 'B': (11, 7), 'C': (18, 10), 'D': (18, 10), 'F': (26, 13), 'G': (60, 40)}
ZPL_COMMANDS = {'XA', 'XZ', 'CI', 'PW', 'LL', 'FO', 'FS', 'FD', 'FR', 'A', 'GB', 'GF', 'BY', 'BC', 'BQ', 'BE'}


def parse_zpl(text):
    '''[(command, parameters)]: "^FO40,40" gives ('FO', '40,40'), "^A0N,28,28"
    ('A', '0N,28,28'); field data runs to the next ^FS.'''
    commands, i = [], 0
    while i < len(text):
        if text[i] in '\r\n':
            i += 1
            continue
        if text[i] not in '^~':
            raise AssertionError(f'text outside a command: {text[i:i + 30]!r}')
        name = text[i + 1:i + 3].upper()
        name, start = ('A', i + 2) if name[0] == 'A' else (name, i + 3)
        if name == 'FD':
            end = text.find('^FS', start)
            if end < 0:
                raise AssertionError('^FD without ^FS')
        else:
            end = min([j for j in (text.find('^', start), text.find('~', start)) if j >= 0] or [len(text)])
        commands.append((name, text[start:end].rstrip('\r\n')))
        i = end
    return commands


def field_origins(text):
    return [tuple(map(int, p.split(','))) for name, p in parse_zpl(text) if name == 'FO']


def check_zpl_label(text):
    '''Asserts that text is one label a printer accepts as written: known
    commands, every field inside the label, barcode and graphic parameters in
    range.  Returns the fonts, orientations and commands it uses.'''
    commands = parse_zpl(text)
    names = [name for name, _ in commands]
    assert (names[0], names[-1]) == ('XA', 'XZ'), names
    assert set(names) <= ZPL_COMMANDS, set(names) - ZPL_COMMANDS
    used = {'fonts': set(), 'orientations': set(), 'commands': set(names)}
    size = {}
    origin = barcode = None
    module = 2
    for name, p in commands:
        values = p.split(',')
        if name in ('PW', 'LL'):
            size[name] = int(p)
        elif name == 'CI':
            assert p == '28', p
        elif name == 'FO':
            origin = tuple(map(int, values))
            assert 0 <= origin[0] < size['PW'] and 0 <= origin[1] < size['LL'], (origin, size)
        elif name == 'A':
            font, orientation = p[0], p[1]
            height, width = map(int, p[3:].split(','))
            assert orientation in 'NRIB' and p[2] == ',', p
            if font != '0':
                cell = BITMAP_FONT_CELLS[font]
                assert height % cell[0] == 0 and width % cell[1] == 0, p
            used['fonts'].add(font)
            used['orientations'].add(orientation)
        elif name == 'GB':
            width, height, thickness = map(int, values[:3])
            assert 1 <= thickness <= min(width, height), p
            assert origin[0] + width <= size['PW'] and origin[1] + height <= size['LL'], (origin, p)
        elif name == 'GF':
            kind, total, count, per_row, data = values
            assert kind == 'A' and int(total) == int(count) == len(data) // 2 and len(data) % 2 == 0, p[:40]
            assert int(count) % int(per_row) == 0 and set(data) <= set('0123456789ABCDEF'), p[:40]
            rows = int(count) // int(per_row)
            assert origin[0] + 8 * int(per_row) <= size['PW'] and origin[1] + rows <= size['LL'], origin
        elif name == 'BY':
            module = int(values[0])
            assert 1 <= module <= 10 and 2.0 <= float(values[1]) <= 3.0, p
        elif name in ('BC', 'BE', 'BQ'):
            barcode = (name, values)
        elif name == 'FD':
            assert origin is not None and '~' not in p, p
            if barcode and barcode[0] == 'BC':
                assert p.isascii() and p.isprintable(), p
                # start, data, check and stop characters of Code 128 subset B
                assert origin[0] + (11 * (len(p) + 3) + 2) * module <= size['PW'], (origin, p, module)
            elif barcode and barcode[0] == 'BE':
                assert len(p) == 12 and p.isdigit(), p
            elif barcode and barcode[0] == 'BQ':
                assert barcode[1][:2] == ['N', '2'] and 1 <= int(barcode[1][2]) <= 10, barcode
                assert p[0] in 'HQML' and p[1:3] in ('A,', 'M,'), p
        elif name == 'FS':
            origin = barcode = None
    return used


class BusTestCase(unittest.TestCase):
    params = None
    start = True

    @classmethod
    def setUpClass(cls):
        cls.bus = sim.PrivateBus()
        cls.tmp = tempfile.TemporaryDirectory(prefix='vexl-simtest-')
        cls.agent_proc = None
        if cls.start:
            cls.agent_proc = sim.start_agent(cls.params, log_path=os.path.join(cls.tmp.name, 'agent.out'))

    @classmethod
    def tearDownClass(cls):
        if cls.agent_proc:
            cls.agent_proc.stop()
        cls.bus.stop()
        cls.tmp.cleanup()


# one entry per agent method: name, argument signature, arguments, reply type
INTERFACE = [
    ('GetVersion', '', (), '(s)'),
    ('GetAgentHealth', '', (), '(bssbss)'),
    ('GetAutostartState', '', (), '(s)'),
    ('SetAutostart', 'b', (False,), '()'),
    ('RequestRestart', '', (), '()'),
    ('GetZplLogPath', '', (), '(s)'),
    ('ListOrigins', '', (), '(a(sst))'),
    ('Approve', 's', ('https://new.example',), '()'),
    ('Revoke', 's', ('https://new.example',), '()'),
    ('ListPrinters', '', (), '(a(ssss))'),
    ('GetPrinterDpi', 's', (USB,), '(q)'),
    ('GetPrinterDimensions', 's', (USB,), '(uuu)'),
    ('GetMediaSize', 's', (USB,), '(uu)'),
    ('GetPrinterStatus', 's', (NET,), '(basas)'),
    ('Calibrate', 's', (BT,), '()'),
    ('GetDiagnostics', 's', (USB,), '(s)'),
    ('GetPrintOffset', 's', (NET,), '(ii)'),
    ('SetPrintOffset', 'sii', (NET, -4, 7), '()'),
    ('GetPrintQuality', 's', (USB,), '(yy)'),
    ('SetPrintQuality', 'syy', (USB, 5, 18), '()'),
    ('PrintZpl', 'say', (USB, '^XA^FD€^XZ'.encode()), '()'),
    ('ScanNetworkPrinters', 'as', (['10.20.30.7'],), '(a(ssqsss))'),
    ('AddNetworkPrinter', 'ssq', ('Dock', '10.0.0.9', 9100), '(s)'),
    ('RemoveNetworkPrinter', 's', ('net:10.0.0.9:9100',), '()'),
]


class AgentTest(BusTestCase):
    def setUp(self):
        sim.restore()
        sim.http_clear()
        sim.reset()
        sim.clear_calls()

    def test_every_method_replies_with_its_type_and_is_recorded(self):
        xml = sim.call('org.freedesktop.DBus.Introspectable', 'Introspect').unpack()[0]
        iface = Gio.DBusNodeInfo.new_for_xml(xml).lookup_interface(sim.AGENT_IFACE)
        declared = {m.name: (''.join(a.signature for a in m.in_args),
                             '(' + ''.join(a.signature for a in m.out_args) + ')')
                    for m in iface.methods}
        self.assertEqual(declared, {n: (sig, reply) for n, sig, _, reply in INTERFACE})
        self.assertEqual([(s.name, [a.signature for a in s.args]) for s in iface.signals],
                         [('OriginPendingApproval', ['s', 's'])])

        for name, sig, args, reply in INTERFACE:
            with self.subTest(method=name):
                self.assertEqual(sim.agent(name, sig, args).get_type_string(), reply)

        self.assertEqual(sim.calls(), [(n, list(a)) for n, _, a, _ in INTERFACE])

    def test_calls_change_the_state_they_should(self):
        def origins():
            return [o for o, _, _ in sim.agent('ListOrigins').unpack()[0]]

        def uids():
            return [p[0] for p in sim.agent('ListPrinters').unpack()[0]]

        # (what, read back, change, expected before, expected after)
        cases = [
            ('approve', origins, lambda: sim.agent('Approve', 's', ('https://new.example',)),
             ['https://shop.example.com', 'http://localhost:3000'],
             ['https://shop.example.com', 'http://localhost:3000', 'https://new.example']),
            ('approve again', origins, lambda: sim.agent('Approve', 's', ('https://new.example',)),
             ['https://shop.example.com', 'http://localhost:3000', 'https://new.example'],
             ['https://shop.example.com', 'http://localhost:3000', 'https://new.example']),
            ('revoke', origins, lambda: sim.agent('Revoke', 's', ('https://shop.example.com',)),
             ['https://shop.example.com', 'http://localhost:3000', 'https://new.example'],
             ['http://localhost:3000', 'https://new.example']),
            ('offset', lambda: sim.agent('GetPrintOffset', 's', (NET,)).unpack(),
             lambda: sim.agent('SetPrintOffset', 'sii', (NET, -4, 7)), (5, -3), (-4, 7)),
            ('quality', lambda: sim.agent('GetPrintQuality', 's', (USB,)).unpack(),
             lambda: sim.agent('SetPrintQuality', 'syy', (USB, 5, 18)), (4, 15), (5, 18)),
            ('calibrate', lambda: (sim.agent('GetPrinterDimensions', 's', (BT,)).unpack(),
                                   sim.agent('GetMediaSize', 's', (BT,)).unpack()),
             lambda: sim.agent('Calibrate', 's', (BT,)), ((576, 576, 0), (576, 0)),
             ((576, 576, 406), (576, 406))),
            ('autostart', lambda: sim.agent('GetAutostartState').unpack()[0],
             lambda: sim.agent('SetAutostart', 'b', (False,)), 'enabled', 'disabled'),
            ('add printer', uids, lambda: sim.agent('AddNetworkPrinter', 'ssq', ('', 'zt.lan', 6101)),
             [USB, NET, BT], [USB, NET, BT, 'net:zt.lan:6101']),
            ('remove printer', uids, lambda: sim.agent('RemoveNetworkPrinter', 's', (NET,)),
             [USB, NET, BT, 'net:zt.lan:6101'], [USB, BT, 'net:zt.lan:6101']),
        ]
        for what, read, change, before, after in cases:
            with self.subTest(what):
                self.assertEqual(read(), before)
                change()
                self.assertEqual(read(), after)

        approved = {o: (s, t) for o, s, t in sim.agent('ListOrigins').unpack()[0]}
        self.assertEqual(approved['https://new.example'][0], 'panel')
        self.assertLessEqual(abs(approved['https://new.example'][1] - time.time()), 5)
        self.assertEqual(sim.state()['printers'][-1]['name'], 'Zebra at zt.lan')

    def test_bad_requests_get_error_replies(self):
        cases = [
            ('GetPrinterDpi', 's', ('usb:nope',), 'com.brevalt.BrowserAgent1.Error.NotFound'),
            ('RemoveNetworkPrinter', 's', ('net:10.9.9.9:9100',), 'com.brevalt.BrowserAgent1.Error.NotFound'),
            ('RemoveNetworkPrinter', 's', (USB,), 'org.freedesktop.DBus.Error.InvalidArgs'),
            ('GetPrinterDpi', 'u', (5,), 'org.freedesktop.DBus.Error.InvalidArgs'),
        ]
        for method, sig, args, error in cases:
            with self.subTest(method=method, args=args):
                with self.assertRaises(GLib.Error) as cm:
                    sim.agent(method, sig, args)
                self.assertEqual(remote_error(cm.exception), error)

    def test_fail_replies_with_the_error_and_restore_ends_it(self):
        for name, message in [('com.brevalt.BrowserAgent1.Error.Internal', 'printer busy'),
                              ('org.example.NoMessage', '')]:
            with self.subTest(name=name):
                sim.fail('GetPrinterDpi', name, message)
                with self.assertRaises(GLib.Error) as cm:
                    sim.agent('GetPrinterDpi', 's', (USB,))
                self.assertEqual(remote_error(cm.exception), name)
                if message:
                    self.assertTrue(cm.exception.message.endswith(': ' + message), cm.exception.message)
        sim.restore('GetPrinterDpi')
        self.assertEqual(sim.agent('GetPrinterDpi', 's', (USB,)).unpack(), (203,))
        self.assertEqual(sim.calls('GetPrinterDpi'), [[USB]] * 3)

    def test_set_reply_sends_exactly_the_given_body(self):
        cases = [
            ('GetPrinterDimensions', 's', (USB,), 'uu', [1, 2], '(uu)', (1, 2)),
            ('ListOrigins', '', (), '(sst)', [['https://a', 'x', 1]], '((sst))', (('https://a', 'x', 1),)),
            ('GetAgentHealth', '', (), '(bssbss)', [[True, 'a', '', False, 'b', 'c']],
             '((bssbss))', ((True, 'a', '', False, 'b', 'c'),)),
            ('GetVersion', '', (), '', [], '()', ()),
            ('GetAutostartState', '', (), 's', ['ENABLED'], '(s)', ('ENABLED',)),
        ]
        for method, sig, args, rsig, values, rtype, expected in cases:
            with self.subTest(method=method, signature=rsig):
                sim.set_reply(method, rsig, values)
                reply = sim.agent(method, sig, args)
                self.assertEqual((reply.get_type_string(), reply.unpack()), (rtype, expected))
                sim.restore(method)
                reply = sim.agent(method, sig, args)
                self.assertNotEqual((reply.get_type_string(), reply.unpack()), (rtype, expected))

        with self.assertRaises(GLib.Error) as cm:
            sim.set_reply('GetVersion', 'u', ['text'])
        self.assertEqual(remote_error(cm.exception), 'org.freedesktop.DBus.Error.InvalidArgs')

    def test_hung_call_times_out_while_others_answer_and_release_answers_it(self):
        sim.hang('GetPrinterDpi')
        started = time.monotonic()
        with self.assertRaises(GLib.Error) as cm:
            sim.agent('GetPrinterDpi', 's', (USB,), timeout_ms=300)
        self.assertTrue(cm.exception.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT))
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

        pending = call_async('GetPrinterDpi', 's', (NET,), 10000)
        quick = time.monotonic()
        self.assertEqual(sim.agent('GetVersion').unpack(), ('2.6.0',))
        self.assertEqual(sim.state()['pending'], {'GetPrinterDpi': 2})
        self.assertLess(time.monotonic() - quick, 1.0)
        self.assertEqual(sim.calls('GetPrinterDpi'), [[USB], [NET]])
        self.assertFalse(pump_until(lambda: pending, 0.2))

        sim.restore('GetPrinterDpi')
        self.assertEqual(sim.release('GetPrinterDpi'), 2)
        self.assertTrue(pump_until(lambda: pending))
        self.assertEqual(pending['reply'].unpack(), (300,))

    def test_delay_answers_late(self):
        sim.delay('ScanNetworkPrinters', 400)
        started = time.monotonic()
        pending = call_async('ScanNetworkPrinters', 'as', ([],), 5000)
        self.assertEqual(sim.agent('GetVersion').unpack(), ('2.6.0',))
        self.assertTrue(pump_until(lambda: pending))
        self.assertGreaterEqual(time.monotonic() - started, 0.4)
        found = pending['reply'].unpack()[0]
        self.assertEqual(sorted(f[5] for f in found), ['ipp', 'mdns', 'raw'])

    def test_approval_signal_bodies(self):
        conn = Gio.DBusConnection.new_for_address_sync(
            sim.bus_address(), Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        got = []
        sub = conn.signal_subscribe(None, sim.AGENT_IFACE, 'OriginPendingApproval', sim.OBJ, None,
                                    Gio.DBusSignalFlags.NONE,
                                    lambda *a: got.append(a[5]))
        try:
            conn.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                           'GetId', None, None, Gio.DBusCallFlags.NONE, 2000, None)  # match rule is in place
            sim.emit('https://pending.example', 'req-7')
            sim.emit_raw('s', ['https://solo.example'])
            sim.emit_raw('i', [5])
            sim.call(sim.MOCK_IFACE, 'EmitSignal', 'sssav',
                     ('', 'OriginPendingApproval', 'ss',
                      [GLib.Variant('s', 'https://via-mock.example'), GLib.Variant('s', 'x')]))
            self.assertTrue(pump_until(lambda: len(got) == 4))
        finally:
            conn.signal_unsubscribe(sub)
            conn.close_sync(None)
        self.assertEqual([(v.get_type_string(), v.unpack()) for v in got], [
            ('(ss)', ('https://pending.example', 'req-7')),
            ('(s)', ('https://solo.example',)),
            ('(i)', (5,)),
            ('(ss)', ('https://via-mock.example', 'x')),
        ])

    def test_demo_labels_are_valid_zpl_scaled_to_the_resolution(self):
        status, body = sim.http_get('/__demos')
        self.assertEqual(status, 200)
        demos = json.loads(body)['demos']
        self.assertEqual([d['id'] for d in demos][:3], ['shipping-4x6', 'price-tag', 'asset-qr'])
        used = {'fonts': set(), 'orientations': set(), 'commands': set()}
        for demo in demos:
            self.assertEqual({k: type(demo[k]) for k in ('id', 'title', 'description', 'labelSize')},
                             dict.fromkeys(('id', 'title', 'description', 'labelSize'), str))
            labels = {}
            for dpi in (203, 300, 600):
                with self.subTest(demo=demo['id'], dpi=dpi):
                    status, zpl = sim.http_get(f'/__demos/{demo["id"]}?dpi={dpi}')
                    self.assertEqual(status, 200)
                    labels[dpi] = zpl.decode('utf-8')
                    self.assertTrue(labels[dpi].endswith('^XZ\n'))
                    for key, found in check_zpl_label(labels[dpi]).items():
                        used[key] |= found
            with self.subTest(demo=demo['id'], scaled='300 from 203'):
                at_203, at_300 = field_origins(labels[203]), field_origins(labels[300])
                self.assertEqual(len(at_203), len(at_300))
                for (x, y), (x3, y3) in zip(at_203, at_300):
                    self.assertLessEqual(max(abs(x3 - x * 300 / 203), abs(y3 - y * 300 / 203)), 1.5)
        self.assertTrue({'0'} < used['fonts'], used['fonts'])
        self.assertEqual(used['orientations'], set('NRIB'))
        self.assertLessEqual({'BC', 'BQ', 'GB', 'GF'}, used['commands'])

        for path, status in [('/__demos/no-such-demo?dpi=203', 404), ('/__demos/price-tag?dpi=0', 400),
                             ('/__demos/price-tag?dpi=abc', 400)]:
            with self.subTest(path=path):
                self.assertEqual(sim.http_get(path)[0], status)

    def test_log_endpoints_and_print_zpl(self):
        status, body = sim.http_get('/__logs/zpl?limit=500')
        self.assertEqual(status, 200)
        seeded = json.loads(body)
        self.assertEqual(len(seeded['entries']), 4)
        self.assertIsNone(seeded['error'])
        for e in seeded['entries']:
            self.assertEqual(set(e), {'ts', 'src', 'uid', 'origin', 'bytes', 'zpl', 'truncated', 'error'})
            parse_ts(e['ts'])
        self.assertEqual([e['truncated'] for e in seeded['entries']], [False, False, True, False])

        zpl = '^XA^CI28^FO20,20^A0N,30,30^FDPrice € 2,50^FS^XZ\r\n'
        sim.agent('PrintZpl', 'say', (USB, zpl.encode()))
        status, body = sim.http_get('/__logs/zpl?limit=1')
        latest = json.loads(body)
        self.assertEqual(len(latest['entries']), 1)
        entry = latest['entries'][0]
        self.assertEqual({k: entry[k] for k in ('src', 'uid', 'origin', 'bytes', 'zpl', 'truncated', 'error')},
                         {'src': 'dbus', 'uid': USB, 'origin': '', 'bytes': len(zpl.encode()), 'zpl': zpl,
                          'truncated': False, 'error': None})
        self.assertLess(abs(parse_ts(entry['ts']).timestamp() - time.time()), 5)

        path = sim.agent('GetZplLogPath').unpack()[0]
        self.assertEqual(latest['path'], path)
        with open(path, encoding='utf-8') as f:
            history = [json.loads(line) for line in f]
        self.assertEqual(len(history), 5)
        self.assertEqual(history[-1], entry)

        status, body = sim.http_get('/__logs/agent?limit=2')
        agent_log = json.loads(body)
        self.assertEqual((status, len(agent_log['entries']), agent_log['error'], agent_log['note']),
                         (200, 2, None, None))
        for line in agent_log['entries']:
            self.assertRegex(line, r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \S')
            datetime.strptime(line[:26], '%Y/%m/%d %H:%M:%S.%f')
        self.assertIn(f'PrintZpl({USB})', agent_log['entries'][-1])

    def test_printed_jobs_keep_their_exact_bytes(self):
        jobs = [(USB, '^XA^FDÄpfel € 2,50^FS^XZ\r\n'.encode()), (NET, b'^XA\xff\xfe^XZ'), (USB, b'')]
        for uid, data in jobs:
            sim.agent('PrintZpl', 'say', (uid, data))
        with self.assertRaises(GLib.Error):
            sim.agent('PrintZpl', 'say', ('usb:nope', b'^XA^XZ'))
        sim.web_print('https://shop.example.com', USB, '^XA^FDweb^XZ')
        self.assertEqual(sim.printed_jobs(), jobs)
        sim.reset()
        self.assertEqual(sim.printed_jobs(), [])

    def test_full_size_logs(self):
        sim.fill_logs()
        status, body = sim.http_get('/__logs/zpl?limit=500')
        self.assertEqual(status, 200)
        jobs = json.loads(body)['entries']
        status, agent_body = sim.http_get('/__logs/agent?limit=1000')
        lines = json.loads(agent_body)['entries']
        self.assertEqual((len(jobs), len(lines)), (500, 1000))
        self.assertTrue(8.2e6 < len(body) + len(agent_body) < 8.8e6, len(body) + len(agent_body))
        self.assertEqual({(len(j['zpl'].encode()), j['truncated'], j['bytes'] > 16384) for j in jobs},
                         {(16384, True, True)})
        self.assertTrue(any(j['error'] for j in jobs) and any(j['src'] == 'dbus' for j in jobs))
        times = [parse_ts(j['ts']) for j in jobs]
        self.assertEqual(times, sorted(times))
        stamps = [datetime.strptime(line[:26], '%Y/%m/%d %H:%M:%S.%f') for line in lines]
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(all(len(line) > 27 and line[26] == ' ' for line in lines))

        with open(sim.agent('GetZplLogPath').unpack()[0], encoding='utf-8') as f:
            self.assertEqual(sum(1 for _ in f), 500)
        sim.agent('PrintZpl', 'say', (USB, b'^XA^XZ'))
        newest = json.loads(sim.http_get('/__logs/zpl?limit=500')[1])['entries']
        self.assertEqual((len(newest), newest[0], newest[-1]['zpl']), (500, jobs[1], '^XA^XZ'))

    def test_log_errors_and_notes_on_demand(self):
        def reply(path):
            return json.loads(sim.http_get(path)[1])
        # log, error text (None: null), note of the agent log (None: null), "error" served
        cases = [
            ('zpl', '', None, ''),
            ('zpl', 'read zpl.jsonl: permission denied', None, 'read zpl.jsonl: permission denied'),
            ('zpl', None, None, None),
            ('agent', 'journal unavailable', 'last 1000 lines', 'journal unavailable'),
        ]
        for log, text, note, expected in cases:
            with self.subTest(log=log, text=text):
                sim.log_error(log, text)
                sim.log_note(note)
                got = reply(f'/__logs/{log}?limit=5')
                self.assertEqual(got['error'], expected)
                self.assertTrue(got['entries'])  # served beside the error: the panel must ignore them
                if log == 'agent':
                    self.assertEqual(got['note'], note)
        self.assertIsNone(reply('/__logs/zpl?limit=5')['error'])
        with self.assertRaises(GLib.Error) as cm:
            sim.log_error('events', 'x')
        self.assertEqual(remote_error(cm.exception), 'org.freedesktop.DBus.Error.InvalidArgs')

    def test_web_print_prints_for_approved_origins_only(self):
        def jobs():
            return json.loads(sim.http_get('/__logs/zpl?limit=500')[1])['entries']
        before = len(jobs())
        self.assertEqual(sim.web_print('https://unknown.example', USB, '^XA^XZ'), 'pending')
        self.assertEqual(len(jobs()), before)
        self.assertEqual(sim.web_print('https://shop.example.com', USB, '^XA^FDok^XZ'), 'printed')
        self.assertEqual({k: jobs()[-1][k] for k in ('src', 'origin', 'uid', 'zpl')},
                         {'src': 'http', 'origin': 'https://shop.example.com', 'uid': USB, 'zpl': '^XA^FDok^XZ'})
        self.assertEqual(sim.calls(), [])

    def test_http_overrides(self):
        sim.http('/__logs/zpl', 500, 'boom')
        sim.http('/__demos/price-tag?dpi=300', 200, b'\xff\xfe^XA')
        sim.http('/__demos', 200, '{"demos": []}')
        cases = [
            ('/__logs/zpl?limit=500', 500, b'boom'),
            ('/__demos/price-tag?dpi=300', 200, b'\xff\xfe^XA'),
            ('/__demos', 200, b'{"demos": []}'),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                self.assertEqual(sim.http_get(path), (status, body))
        self.assertIn('€'.encode(), sim.http_get('/__demos/price-tag?dpi=203')[1])

        sim.http('*', 0)
        started = time.monotonic()
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            sim.http_get('/__logs/agent?limit=5', timeout=0.5)
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        sim.http('/__logs/agent', -1)
        with self.assertRaises((ConnectionError, urllib.error.URLError)):
            sim.http_get('/__logs/agent?limit=5')

        sim.http_clear()
        self.assertEqual(sim.http_get('/__logs/zpl?limit=500')[0], 200)
        self.assertEqual(len(json.loads(sim.http_get('/__demos')[1])['demos']), 4)

    def test_reset_restores_state_and_keeps_serving_http(self):
        sim.agent('Approve', 's', ('https://new.example',))
        sim.hang('GetVersion')
        sim.reset()
        self.assertEqual(sim.agent('GetVersion').unpack(), ('2.6.0',))
        self.assertNotIn('https://new.example', [o for o, _, _ in sim.agent('ListOrigins').unpack()[0]])
        self.assertEqual(sim.http_get('/__demos')[0], 200)
        self.assertTrue(sim.agent('GetAgentHealth').unpack()[0])


class ExtraPrintersTest(BusTestCase):
    params = {'extra_printers': True, 'scan_delay_ms': 600}

    def setUp(self):
        sim.restore()
        sim.reset()

    def answer(self, method, uid):
        try:
            return sim.agent(method, 's', (uid,)).unpack()
        except GLib.Error as e:
            return remote_error(e)

    def test_dimension_and_status_queries_per_printer(self):
        unsupported = 'com.brevalt.BrowserAgent1.Error.NotSupported'
        # uid: GetPrinterDpi, GetPrinterDimensions, GetMediaSize, GetPrinterStatus
        expected = {
            USB: ((203,), (832, 812, 1218), (812, 1218), (True, [], [])),
            NET: ((300,), (1248, 1248, 900), (1248, 900), (True, [], ['ribbon low'])),
            BT: ((0,), (576, 576, 0), (576, 0), (False, ['media out'], [])),
            'usb:0a5f:014c:52J193800042': ((203,), (832, 640, 406), (640, 406), (True, [], [])),
            'net:10.0.4.21:9100': ((300,), (1248, 1248, 1800), (1248, 1800),
                                   (False, ['head open', 'paper out'], ['ribbon low'])),
            'ipp:192.168.1.77:631': ((300,), unsupported, (600, 900), unsupported),
        }
        self.assertEqual([p[0] for p in sim.agent('ListPrinters').unpack()[0]], list(expected))
        methods = ('GetPrinterDpi', 'GetPrinterDimensions', 'GetMediaSize', 'GetPrinterStatus')
        for uid, answers in expected.items():
            with self.subTest(uid=uid):
                self.assertEqual(tuple(self.answer(m, uid) for m in methods), answers)
        self.assertEqual(self.answer('GetPrintQuality', 'ipp:192.168.1.77:631'), (0, 0))
        self.assertEqual(self.answer('Calibrate', 'ipp:192.168.1.77:631'), unsupported)

    def test_set_printer_changes_answers_or_adds_a_printer(self):
        sim.set_printer(USB, label_length=0, warnings=['ribbon low'],
                        failures={'GetPrinterDpi': ['org.example.Sgd', 'no reply']})
        sim.set_printer('usb:0a5f:0166:NEW', name='Zebra ZD620', dpi=300)
        self.assertEqual(self.answer('GetPrinterDimensions', USB), (832, 812, 0))
        self.assertEqual(self.answer('GetPrinterStatus', USB), (True, [], ['ribbon low']))
        self.assertEqual(self.answer('GetPrinterDpi', USB), 'org.example.Sgd')
        self.assertEqual(sim.agent('ListPrinters').unpack()[0][-1], ('usb:0a5f:0166:NEW', 'Zebra ZD620', '', ''))
        self.assertEqual(self.answer('GetPrinterDpi', 'usb:0a5f:0166:NEW'), (300,))
        for fields in ({'dpii': 300}, {'failures': {'NoSuchMethod': ['a.b', 'x']}},
                       {'failures': {'GetPrinterDpi': ['not an error name', 'x']}}):
            with self.subTest(fields=fields), self.assertRaises(GLib.Error) as cm:
                sim.set_printer(USB, **fields)
            self.assertEqual(remote_error(cm.exception), 'org.freedesktop.DBus.Error.InvalidArgs')

    def test_scan_takes_its_time_while_other_calls_answer(self):
        for delay_ms, at_least, at_most in [(None, 0.6, 5.0), (0, 0.0, 0.4)]:
            with self.subTest(delay_ms=delay_ms):
                if delay_ms is not None:
                    sim.delay('ScanNetworkPrinters', delay_ms)
                started = time.monotonic()
                pending = call_async('ScanNetworkPrinters', 'as', ([],), 10000)
                self.assertEqual(sim.agent('GetVersion').unpack(), ('2.6.0',))
                if delay_ms is None:
                    self.assertLess(time.monotonic() - started, 0.4)
                self.assertTrue(pump_until(lambda: pending, 5.0))
                self.assertTrue(at_least <= time.monotonic() - started < at_most)
                kinds = {f[5] for f in pending['reply'].unpack()[0]}
                self.assertLessEqual({'ipp', 'mdns'}, kinds)


SLOW = 'net:10.0.7.42:9100'
SLOW_MS = 1500


def timed(method, sig='', args=()):
    '''(seconds the call took, its reply unpacked).'''
    started = time.monotonic()
    reply = sim.agent(method, sig, args, timeout_ms=15000)
    return time.monotonic() - started, reply.unpack()


class SlowAgentTest(BusTestCase):
    params = {'slow_printer': True, 'slow_printer_ms': SLOW_MS, 'scan_delay_ms': 3000,
              'delays': {'GetVersion': 700, 'ScanNetworkPrinters': 500, 'ListOrigins': 0}}

    def setUp(self):
        sim.restore()
        sim.reset()

    def test_slow_printer_answers_late_while_everything_else_answers_at_once(self):
        self.assertEqual(sim.agent('ListPrinters').unpack()[0][-1],
                         (SLOW, 'Zebra ZT410 (yard office)', 'ZT410 · TCP 10.0.7.42:9100', '18J162500873'))
        # every operation addressed to a printer, sent to the slow one at the same time
        per_printer = [(name, sig, (SLOW,) + tuple(args[1:])) for name, sig, args, _ in INTERFACE
                       if sig.startswith('s') and args[0] in (USB, NET, BT)]
        started = time.monotonic()
        pending = {name: call_async(name, sig, args, 15000) for name, sig, args in per_printer}

        # meanwhile: the same operations on another printer, and calls of no printer
        for name, sig, args in per_printer:
            with self.subTest(other_printer=name):
                took, _ = timed(name, sig, (USB,) + tuple(args[1:]))
                self.assertLess(took, 0.3)
        for name in ('ListPrinters', 'GetAgentHealth', 'ListOrigins'):
            with self.subTest(meanwhile=name):
                self.assertLess(timed(name)[0], 0.3)
        self.assertLess(time.monotonic() - started, SLOW_MS / 1000)
        self.assertEqual([n for n, box in pending.items() if box], [])
        self.assertEqual(sim.state()['waiting'], dict.fromkeys(pending, 1))

        self.assertTrue(pump_until(lambda: all(pending.values()), 10))
        took = time.monotonic() - started
        self.assertTrue(SLOW_MS / 1000 <= took < SLOW_MS / 1000 + 2, took)
        replies = {name: box['reply'].unpack() for name, box in pending.items()}
        self.assertEqual({n: replies[n] for n in ('GetPrinterDpi', 'GetPrinterDimensions',
                                                  'GetMediaSize', 'GetPrinterStatus')},
                         {'GetPrinterDpi': (203,), 'GetPrinterDimensions': (832, 812, 1218),
                          'GetMediaSize': (812, 1218), 'GetPrinterStatus': (False, ['offline'], [])})
        self.assertIn('"offline"', replies['GetDiagnostics'][0])
        self.assertEqual(sim.state()['waiting'], {})
        self.assertEqual([uid for uid, _ in sim.printed_jobs()], [USB, SLOW])

        # removing it takes as long, and it is gone only once the answer goes out
        took, _ = timed('RemoveNetworkPrinter', 's', (SLOW,))
        self.assertGreaterEqual(took, SLOW_MS / 1000)
        self.assertNotIn(SLOW, [p[0] for p in sim.agent('ListPrinters').unpack()[0]])

    def test_printer_latency_adds_to_the_method_delay_and_can_be_changed(self):
        # what is changed, the call, fewest and most seconds it may take
        cases = [
            (lambda: sim.delay('GetPrinterDpi', 600), SLOW, SLOW_MS / 1000 + 0.6, SLOW_MS / 1000 + 2),
            (lambda: sim.set_printer(SLOW, latency_ms=0), SLOW, 0, 0.3),
            (lambda: sim.set_printer(NET, latency_ms=800), NET, 0.8, 2.5),
        ]
        for change, uid, fewest, most in cases:
            with self.subTest(uid=uid, fewest=fewest):
                sim.restore()
                sim.reset()
                change()
                took, reply = timed('GetPrinterDpi', 's', (uid,))
                self.assertTrue(fewest <= took < most, took)
                self.assertEqual(reply, (203,) if uid == SLOW else (300,))
        with self.assertRaises(GLib.Error) as cm:
            sim.set_printer(USB, latency_ms=-1)
        self.assertEqual(remote_error(cm.exception), 'org.freedesktop.DBus.Error.InvalidArgs')

    def test_start_up_delays_apply_and_restore_brings_them_back(self):
        def check(expected):
            '''expected: {method: (sig, args, seconds of delay or None for none)}'''
            got = {}
            for method, (sig, args, delay) in expected.items():
                took = timed(method, sig, args)[0]
                if took < 0.3:
                    got[method] = None
                elif delay is not None and delay <= took < delay + 1.5:
                    got[method] = delay
                else:
                    got[method] = round(took, 2)
            self.assertEqual(got, {m: delay for m, (_, _, delay) in expected.items()})

        scan = ('as', ([],))
        # delays wins over scan_delay_ms; a zero is no delay
        at_start = {'GetVersion': ('', (), 0.7), 'ScanNetworkPrinters': scan + (0.5,),
                    'ListOrigins': ('', (), None), 'GetAgentHealth': ('', (), None)}
        check(at_start)
        sim.delay('GetVersion', 0)
        sim.delay('ListOrigins', 600)
        sim.restore('ScanNetworkPrinters')
        check({'GetVersion': ('', (), None), 'ListOrigins': ('', (), 0.6),
               'ScanNetworkPrinters': scan + (0.5,)})
        sim.restore('GetVersion')
        check({'GetVersion': ('', (), 0.7), 'ListOrigins': ('', (), 0.6)})
        sim.restore()
        check(at_start)
        self.assertEqual(sim.state()['start_delays'], {'GetVersion': 700, 'ScanNetworkPrinters': 500})


class ParametersTest(BusTestCase):
    start = False

    def test_agent_started_without_http_history_or_printers(self):
        history = os.path.join(self.tmp.name, 'hist', 'zpl.jsonl')
        proc = sim.start_agent({'http': False, 'zpl_log_path': history, 'seed_history': False,
                                'autostart': 'unsupported', 'printers': [], 'agent_log_note': 'from file'})
        try:
            health = sim.agent('GetAgentHealth').unpack()
            self.assertEqual(health[:3], (False, '127.0.0.1:9100', 'HTTP listener disabled'))
            with self.assertRaises(urllib.error.URLError):
                sim.http_get('/__demos', timeout=1)
            self.assertEqual(sim.agent('ListPrinters').unpack(), ([],))
            self.assertEqual(sim.agent('GetZplLogPath').unpack(), (history,))
            self.assertFalse(os.path.exists(history))
            with self.assertRaises(GLib.Error) as cm:
                sim.agent('SetAutostart', 'b', (True,))
            self.assertEqual(remote_error(cm.exception), 'com.brevalt.BrowserAgent1.Error.NotSupported')

            sim.agent('AddNetworkPrinter', 'ssq', ('Dock', '10.0.0.9', 9100))
            sim.agent('PrintZpl', 'say', ('net:10.0.0.9:9100', b'^XA^XZ\n'))
            with open(history, encoding='utf-8') as f:
                self.assertEqual([json.loads(line)['bytes'] for line in f], [7])

            sim.http_listen(True)
            status, body = sim.http_get('/__logs/agent?limit=1000')
            self.assertEqual((status, json.loads(body)['note']), (200, 'from file'))
            self.assertTrue(sim.agent('GetAgentHealth').unpack()[0])
            sim.http_listen(False)
            with self.assertRaises(urllib.error.URLError):
                sim.http_get('/__demos', timeout=1)
        finally:
            proc.stop()

    def test_bad_delays_stop_the_agent_at_start(self):
        for params in ({'delays': {'GetVersoin': 500}}, {'delays': {'GetVersion': -1}},
                       {'delays': {'GetVersion': '500'}}, {'delays': [['GetVersion', 500]]},
                       {'slow_printer': True, 'slow_printer_ms': 1.5}):
            with self.subTest(params=params), self.assertRaises(RuntimeError):
                sim.start_agent(params).stop()


class ToolsTest(BusTestCase):
    start = False

    def run_tool(self, args, env=None, timeout=10):
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout, check=False)

    def test_run_agent_refuses_without_a_bus_address(self):
        env = {k: v for k, v in os.environ.items() if k != 'DBUS_SESSION_BUS_ADDRESS'}
        res = self.run_tool([str(sim.RUN_AGENT)], env=env, timeout=5)
        self.assertEqual(res.returncode, 2)
        self.assertIn('DBUS_SESSION_BUS_ADDRESS is not set', res.stderr)

    def test_fake_programs_record_and_exit(self):
        log = os.path.join(self.tmp.name, 'fakes.log')
        zebra_only = os.path.join(self.tmp.name, 'lsusb.txt')
        with open(zebra_only, 'w', encoding='utf-8') as f:
            f.write('Bus 003 Device 002: ID 0a5f:0166 Zebra Technologies ZTC ZD620\n')
        # program + arguments, extra environment, exit status, log line, output
        cases = [
            (['systemctl', '--user', 'start', '--no-block', 'brevalt-browser-linux.service'], {}, 0,
             'systemctl --user start --no-block brevalt-browser-linux.service', ''),
            (['systemctl', '--user', 'start'], {'FAKE_SYSTEMCTL_EXIT': '5'}, 5, 'systemctl --user start', ''),
            (['lsusb'], {}, 0, 'lsusb', 'ID 0a5f:0181 Zebra Technologies ZTC ZD421-203dpi ZPL'),
            (['lsusb'], {'FAKE_LSUSB_OUTPUT': zebra_only, 'FAKE_LSUSB_EXIT': '1'}, 1, 'lsusb',
             'Bus 003 Device 002: ID 0a5f:0166 Zebra Technologies ZTC ZD620\n'),
            (['pkexec', 'sh', '-c', 'udevadm control --reload-rules && udevadm trigger'],
             {'FAKE_PKEXEC_EXIT': '126'}, 126,
             r"pkexec sh -c udevadm\ control\ --reload-rules\ \&\&\ udevadm\ trigger", ''),
            (['pkexec', '/usr/bin/brevalt-browser-linux', '--fix-perms'], {'FAKE_PKEXEC_SIGNAL': 'KILL'}, -9,
             'pkexec /usr/bin/brevalt-browser-linux --fix-perms', ''),
            (['xdg-open', 'https://example.com/a b'], {}, 0, r'xdg-open https://example.com/a\ b', ''),
            (['gnome-control-center', 'bluetooth'], {}, 0, 'gnome-control-center bluetooth', ''),
            (['gnome-control-center', ''], {}, 0, "gnome-control-center ''", ''),
        ]
        for args, extra, status, line, output in cases:
            with self.subTest(args=args):
                if os.path.exists(log):
                    os.unlink(log)
                res = self.run_tool(args, env=sim.fake_env(log, extra))
                self.assertEqual(res.returncode, status)
                if output:
                    self.assertIn(output, res.stdout)
                with open(log, encoding='utf-8') as f:
                    self.assertEqual(f.read(), line + '\n')
        res = self.run_tool(['pkexec', 'x'], env=sim.fake_env(log, {'FAKE_PKEXEC_EXIT': '127',
                                                                     'FAKE_PKEXEC_STDERR': 'Not authorized\n'}))
        self.assertEqual((res.returncode, res.stderr), (127, 'Not authorized\n'))

    def test_fake_systemctl_starts_the_agent_detached(self):
        log = os.path.join(self.tmp.name, 'systemctl.log')
        env = sim.fake_env(log, {'VEXL_FAKE_DIR': self.tmp.name, 'FAKE_SYSTEMCTL_ACTION': 'start-agent',
                                 'FAKE_SYSTEMCTL_AGENT_PARAMS': '{"http": false, "version": "9.9"}'})
        pidfile = os.path.join(self.tmp.name, 'fake-agent.pid')
        res = self.run_tool(['systemctl', '--user', 'start', '--no-block', 'brevalt-browser-linux.service'],
                            env=env, timeout=5)
        self.assertEqual(res.returncode, 0)
        try:
            sim.wait_ready(10)
            self.assertEqual(sim.agent('GetVersion').unpack(), ('9.9',))
            self.assertEqual(sim.calls(), [('GetVersion', [])])
        finally:
            if os.path.exists(pidfile):
                with open(pidfile, encoding='utf-8') as f:
                    os.kill(int(f.read()), 15)
        self.assertTrue(pump_until(lambda: not sim.agent_on_bus()))

        os.unlink(pidfile)
        res = self.run_tool(['systemctl', '--user', 'start'], env=dict(env, FAKE_SYSTEMCTL_EXIT='1'))
        self.assertEqual(res.returncode, 1)
        time.sleep(0.2)
        self.assertFalse(os.path.exists(pidfile))

    def test_simctl_commands(self):
        proc = sim.start_agent({'http': False})
        simctl = [str(sim.SIMCTL)]
        try:
            steps = [
                (['wait-ready', '5'], ''),
                (['fail', 'GetVersion', 'org.example.Down', 'agent is down'], ''),
                (['set-reply', 'GetPrinterDimensions', 'uu', '[1, 2]'], ''),
                (['emit', 'https://x.example'], ''),
                (['emit-raw', 's', '["https://y.example"]'], ''),
                (['hang', 'ListOrigins'], ''),
            ]
            for args, out in steps:
                with self.subTest(args=args):
                    res = self.run_tool(simctl + args)
                    self.assertEqual((res.returncode, res.stdout, res.stderr), (0, out, ''))

            with self.assertRaises(GLib.Error) as cm:
                sim.agent('GetVersion')
            self.assertEqual(remote_error(cm.exception), 'org.example.Down')
            self.assertEqual(sim.agent('GetPrinterDimensions', 's', (USB,)).get_type_string(), '(uu)')
            with self.assertRaises(GLib.Error):
                sim.agent('ListOrigins', timeout_ms=200)
            sim.agent('PrintZpl', 'say', (USB, '€'.encode()))
            sim.agent('PrintZpl', 'say', (USB, b'\xff'))
            self.assertEqual(self.run_tool(simctl + ['printed']).stdout.splitlines(),
                             [f'{USB} "€"', f'{USB} {{"hex": "ff"}}'])

            res = self.run_tool(simctl + ['calls'])
            self.assertEqual(res.stdout.splitlines(), [
                'GetVersion []', f'GetPrinterDimensions ["{USB}"]', 'ListOrigins []',
                f'PrintZpl ["{USB}", "€"]', f'PrintZpl ["{USB}", {{"hex": "ff"}}]'])
            self.assertEqual(self.run_tool(simctl + ['calls', 'ListOrigins']).stdout, 'ListOrigins []\n')
            self.assertEqual(self.run_tool(simctl + ['release', 'ListOrigins']).stdout, '1\n')
            self.assertEqual(self.run_tool(simctl + ['restore']).returncode, 0)
            self.assertEqual(sim.agent('GetVersion').unpack(), ('2.6.0',))
            self.assertEqual(self.run_tool(simctl + ['clear-calls']).returncode, 0)
            self.assertEqual(self.run_tool(simctl + ['calls']).stdout, '')

            res = self.run_tool(simctl + ['fail', 'NoSuchMethod', 'org.example.E'])
            self.assertEqual(res.returncode, 1)
            self.assertIn('NoSuchMethod', res.stderr)
            state = json.loads(self.run_tool(simctl + ['state']).stdout)
            self.assertEqual(state['overrides'], {})
        finally:
            proc.stop()

if __name__ == '__main__':
    unittest.main()
