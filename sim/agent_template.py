# Simulated print agent: a python-dbusmock template.
#
# Run it through sim/run-agent (or `/usr/bin/python3 -m dbusmock --session -t
# <abs path of this file> -p '<json>'`).  It owns com.brevalt.BrowserAgent,
# exports /com/brevalt/BrowserAgent with the agent interface
# com.brevalt.BrowserAgent1 (stateful, realistic data) and serves the loopback
# HTTP endpoints (/__demos, /__logs/zpl, /__logs/agent) on 127.0.0.1:9100.
#
# Tests steer it through a second interface on the same object,
# com.brevalt.BrowserAgent.Sim (see SIM_METHODS below and sim/simctl), and
# read back the calls of agent methods with dbusmock's own
# org.freedesktop.DBus.Mock.GetCalls / GetMethodCalls / ClearCalls.
#
# Template parameters (JSON object given with -p), all optional:
#   http            bool, default true: serve the loopback HTTP endpoints
#   http_host       text, default "127.0.0.1"
#   http_port       int, default 9100
#   https           bool, default true: what GetAgentHealth reports for HTTPS
#   version         text, default "2.6.0": the GetVersion reply
#   autostart       "enabled" (default), "disabled" or "unsupported"
#   zpl_log_path    path of the JSON-lines ZPL history file; "" means the
#                   agent keeps none (GetZplLogPath then returns "").
#                   Default: zpl-history.jsonl in a temporary directory that
#                   the sim removes when it is terminated.
#   seed_history    bool, default true: write the seeded jobs into the history
#                   file at start (false: the file does not exist until the
#                   first PrintZpl)
#   seed_logs       bool, default true: start with a few ZPL jobs and agent
#                   log lines
#   agent_log_note  text or null, default null: the "note" of /__logs/agent
#   printers        list of printer objects replacing the default three; each
#                   needs "uid", other keys default (see PRINTER_DEFAULTS); []
#                   gives an agent without printers
#   extra_printers  bool, default false: append EXTRA_PRINTERS (a capped print
#                   width, errors with a warning, an IPP-only printer whose
#                   dimensions come from GetMediaSize)
#   scan_delay_ms   int, default 0: ScanNetworkPrinters answers this late, as a
#                   real sweep does (other calls keep answering meanwhile)
#   delays          object {method: milliseconds}, default {}: these methods
#                   answer this late from the start, as if Delay had been
#                   called for each; Restore brings them back.  An entry for
#                   ScanNetworkPrinters wins over scan_delay_ms
#   slow_printer    bool, default false: append SLOW_PRINTER, a network
#                   printer behind a slow link whose own operations answer
#                   only after slow_printer_ms (other calls and printers keep
#                   answering meanwhile)
#   slow_printer_ms int, default 6000: that printer's latency_ms
#   origins         list of [origin, source, approved_at] replacing the
#                   default allowlist
#
# The interface's methods are dispatched by hand (asynchronous replies), so
# that a method can be made to reply with any body, to fail, to hang or to
# answer late while every other call keeps working: the mock is
# single-threaded.

import json
import math
import os
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time
import urllib.parse
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import dbus
import dbus.lowlevel
import dbus.service
from gi.repository import GLib

BUS_NAME = 'com.brevalt.BrowserAgent'
MAIN_OBJ = '/com/brevalt/BrowserAgent'
MAIN_IFACE = 'com.brevalt.BrowserAgent1'
SYSTEM_BUS = False

SIM_IFACE = 'com.brevalt.BrowserAgent.Sim'
SIGNAL_NAME = 'OriginPendingApproval'

ERR_NOT_FOUND = MAIN_IFACE + '.Error.NotFound'
ERR_NOT_SUPPORTED = MAIN_IFACE + '.Error.NotSupported'
ERR_INVALID_ARGS = 'org.freedesktop.DBus.Error.InvalidArgs'
ERR_FAILED = 'org.freedesktop.DBus.Error.Failed'

ZPL_KEEP_BYTES = 16 * 1024

# name -> (in signature, argument names, out signature)
AGENT_METHODS = {
    'GetVersion': ('', [], 's'),
    'GetAgentHealth': ('', [], 'bssbss'),
    'GetAutostartState': ('', [], 's'),
    'SetAutostart': ('b', ['enable'], ''),
    'RequestRestart': ('', [], ''),
    'GetZplLogPath': ('', [], 's'),
    'ListOrigins': ('', [], 'a(sst)'),
    'Approve': ('s', ['origin'], ''),
    'Revoke': ('s', ['origin'], ''),
    'ListPrinters': ('', [], 'a(ssss)'),
    'GetPrinterDpi': ('s', ['uid'], 'q'),
    'GetPrinterDimensions': ('s', ['uid'], 'uuu'),
    'GetMediaSize': ('s', ['uid'], 'uu'),
    'GetPrinterStatus': ('s', ['uid'], 'basas'),
    'Calibrate': ('s', ['uid'], ''),
    'GetDiagnostics': ('s', ['uid'], 's'),
    'GetPrintOffset': ('s', ['uid'], 'ii'),
    'SetPrintOffset': ('sii', ['uid', 'x', 'y'], ''),
    'GetPrintQuality': ('s', ['uid'], 'yy'),
    'SetPrintQuality': ('syy', ['uid', 'speed', 'darkness'], ''),
    'PrintZpl': ('say', ['uid', 'zpl'], ''),
    'ScanNetworkPrinters': ('as', ['extra'], 'a(ssqsss)'),
    'AddNetworkPrinter': ('ssq', ['name', 'host', 'port'], 's'),
    'RemoveNetworkPrinter': ('s', ['uid'], ''),
}


def _dbus_error(name, message):
    return dbus.exceptions.DBusException(message, name=name)


# ---------------------------------------------------------------------------
# JSON <-> D-Bus values


def _complete_types(sig):
    return [str(t) for t in dbus.Signature(sig)]


def json_to_dbus(sig, value):
    '''Convert a JSON value to a dbus-python value of the complete type sig.'''
    t = sig
    c = t[0]
    simple = {
        'y': dbus.Byte, 'n': dbus.Int16, 'q': dbus.UInt16, 'i': dbus.Int32,
        'u': dbus.UInt32, 'x': dbus.Int64, 't': dbus.UInt64,
    }
    if c in simple:
        if isinstance(value, bool) or not isinstance(value, int):
            raise ValueError(f'{t}: expected an integer, got {value!r}')
        return simple[c](value)
    if c == 'b':
        if not isinstance(value, bool):
            raise ValueError(f'b: expected true or false, got {value!r}')
        return dbus.Boolean(value)
    if c == 'd':
        return dbus.Double(float(value))
    if c in 'sog':
        if not isinstance(value, str):
            raise ValueError(f'{t}: expected a string, got {value!r}')
        return {'s': dbus.String, 'o': dbus.ObjectPath, 'g': dbus.Signature}[c](value)
    if c == 'v':
        return _guess_variant(value)
    if t == 'ay':
        if isinstance(value, str):
            return dbus.ByteArray(value.encode('utf-8'))
        return dbus.ByteArray(bytes(value))
    if t.startswith('a{'):
        key_t, val_t = _complete_types(t[2:-1])
        if not isinstance(value, dict):
            raise ValueError(f'{t}: expected a JSON object, got {value!r}')
        out = {}
        for k, v in value.items():
            key = k if key_t in 'sog' else (k == 'true' if key_t == 'b' else int(k))
            out[json_to_dbus(key_t, key)] = json_to_dbus(val_t, v)
        return dbus.Dictionary(out, signature=key_t + val_t)
    if c == 'a':
        if not isinstance(value, list):
            raise ValueError(f'{t}: expected a JSON array, got {value!r}')
        return dbus.Array([json_to_dbus(t[1:], v) for v in value], signature=t[1:])
    if c == '(':
        inner = _complete_types(t[1:-1])
        if not isinstance(value, list) or len(value) != len(inner):
            raise ValueError(f'{t}: expected a JSON array of {len(inner)} values, got {value!r}')
        return dbus.Struct([json_to_dbus(s, v) for s, v in zip(inner, value)], signature=t[1:-1])
    raise ValueError(f'unsupported type {t}')


def _guess_variant(value):
    if isinstance(value, bool):
        return dbus.Boolean(value, variant_level=1)
    if isinstance(value, int):
        if -2**31 <= value < 2**31:
            return dbus.Int32(value, variant_level=1)
        return dbus.Int64(value, variant_level=1)
    if isinstance(value, float):
        return dbus.Double(value, variant_level=1)
    if isinstance(value, str):
        return dbus.String(value, variant_level=1)
    if isinstance(value, list):
        return dbus.Array([_guess_variant(v) for v in value], signature='v', variant_level=1)
    if isinstance(value, dict):
        return dbus.Dictionary({k: _guess_variant(v) for k, v in value.items()},
                               signature='sv', variant_level=1)
    raise ValueError(f'cannot guess a D-Bus type for {value!r}')


def json_body(sig, json_text):
    '''Decode json_text (a JSON array, one element per top-level type of sig)
    into the values of a message body, and check that they marshal.'''
    try:
        values = json.loads(json_text) if json_text.strip() else []
    except ValueError as e:
        raise _dbus_error(ERR_INVALID_ARGS, f'values are not JSON: {e}')
    types = _complete_types(sig)
    if not isinstance(values, list) or len(values) != len(types):
        raise _dbus_error(ERR_INVALID_ARGS,
                          f'values must be a JSON array of {len(types)} element(s) for signature "{sig}"')
    try:
        converted = [json_to_dbus(t, v) for t, v in zip(types, values)]
        probe = dbus.lowlevel.SignalMessage('/', 'a.b', 'c')
        if sig:
            probe.append(signature=sig, *converted)
    except Exception as e:  # pylint: disable=broad-except
        raise _dbus_error(ERR_INVALID_ARGS, f'values do not fit signature "{sig}": {e}')
    return converted


def _convert_args(signature, args):
    m = dbus.lowlevel.MethodCallMessage('a.b', '/a', 'a.b', 'a')
    if signature:
        m.append(signature=signature, *args)
    return m.get_args_list()


# ---------------------------------------------------------------------------
# Demo labels
#
# Every position and size is given in dots at 203 dpi and scaled to the
# resolution asked for, so that a label comes out the same physical size on a
# 300 or 600 dpi printhead.  Bitmap fonts only scale by whole magnifications
# and barcode modules and QR magnifications have fixed ranges: those are
# rounded and clamped.

DEMO_DPI_RANGE = (100, 1200)

DEMOS = [
    {
        'id': 'shipping-4x6',
        'title': 'Shipping label',
        'description': 'Sender and recipient blocks, a boxed routing code and a Code 128 tracking barcode',
        'labelSize': '4" × 6"',
        'features': ['^A0 scalable font', '^GB boxes', '^BC Code 128'],
    },
    {
        'id': 'price-tag',
        'title': 'Price tag',
        'description': 'Large price with a euro sign (UTF-8 through ^CI28) and an EAN-13 barcode',
        'labelSize': '2" × 1"',
        'features': ['^CI28 UTF-8', '^BE EAN-13'],
    },
    {
        'id': 'asset-qr',
        'title': 'Asset tag with QR code',
        'description': 'Inverted header bar, QR code, a serial number field and an embedded ^GF logo',
        'labelSize': '2" × 1.25"',
        'features': ['^FR reverse print', '^BQ QR code', '^GF ASCII hex graphic'],
    },
    {
        'id': 'fonts-rotation',
        'title': 'Fonts and rotation',
        'description': 'Bitmap fonts A, B, D and F beside the scalable font 0, and text in all four orientations',
        'labelSize': '4" × 3"',
        'features': ['^A bitmap fonts', '^A0 scalable font', 'N R I B orientations', '^GB frame'],
    },
]


def _clamp(value, lo, hi):
    return max(lo, min(hi, value))


def logo_graphic(size):
    '''A size × size dot logo (a ring around a square) as ^GF in ASCII hex.'''
    per_row = (size + 7) // 8
    rows = []
    for y in range(size):
        row = bytearray(per_row)
        for x in range(size):
            u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
            if 0.34 <= math.hypot(u, v) < 0.5 or (abs(u) < 0.16 and abs(v) < 0.16):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(row.hex().upper())
    total = per_row * size
    return f'^GFA,{total},{total},{per_row},{"".join(rows)}'


def demo_zpl(demo_id, dpi):
    '''The ZPL of a demo at this resolution, or None for an unknown id.'''
    def d(v):
        return int(round(v * dpi / 203))
    make = _DEMO_LABELS.get(demo_id)
    return make(d, dpi) if make else None


def _shipping_label(d, dpi):
    module = _clamp(d(3), 1, 10)
    return (
        '^XA\n^CI28\n'
        f'^PW{d(812)}\n^LL{d(1218)}\n'
        f'^FO{d(40)},{d(40)}^A0N,{d(28)},{d(28)}^FDFROM: Brevalt Test Warehouse^FS\n'
        f'^FO{d(40)},{d(75)}^A0N,{d(24)},{d(24)}^FD12 Dock Road, Leeds LS1 4AP^FS\n'
        f'^FO{d(40)},{d(130)}^GB{d(732)},{d(3)},{d(3)}^FS\n'
        f'^FO{d(40)},{d(160)}^A0N,{d(40)},{d(40)}^FDTO: Ada Lovelace^FS\n'
        f'^FO{d(40)},{d(210)}^A0N,{d(32)},{d(32)}^FD221B Example Street^FS\n'
        f'^FO{d(40)},{d(250)}^A0N,{d(32)},{d(32)}^FDLondon NW1 6XE^FS\n'
        f'^FO{d(40)},{d(330)}^GB{d(300)},{d(140)},{d(4)}^FS\n'
        f'^FO{d(70)},{d(360)}^A0N,{d(90)},{d(90)}^FDLDS 3^FS\n'
        f'^BY{module},3,{d(160)}\n'
        f'^FO{d(80)},{d(540)}^BCN,{d(160)},Y,N,N^FD1Z999AA10123456784^FS\n'
        f'^FO{d(40)},{d(1140)}^A0N,{d(22)},{d(22)}^FDBrevalt demo · {dpi} dpi^FS\n'
        '^XZ\n'
    )


def _price_tag(d, _dpi):
    return (
        '^XA\n^CI28\n'
        f'^PW{d(406)}\n^LL{d(203)}\n'
        f'^FO{d(16)},{d(12)}^A0N,{d(26)},{d(26)}^FDBio-Äpfel Elstar, 1 kg^FS\n'
        f'^FO{d(16)},{d(46)}^A0N,{d(72)},{d(60)}^FD€ 3,49^FS\n'
        f'^BY{_clamp(d(2), 1, 10)},2,{d(50)}\n'
        f'^FO{d(180)},{d(120)}^BEN,{d(50)},Y,N^FD400638133393^FS\n'
        '^XZ\n'
    )


def _asset_tag(d, _dpi):
    return (
        '^XA\n^CI28\n'
        f'^PW{d(406)}\n^LL{d(254)}\n'
        f'^FO0,0^GB{d(406)},{d(44)},{d(44)}^FS\n'
        f'^FO{d(14)},{d(10)}^A0N,{d(28)},{d(28)}^FR^FDPROPERTY OF BREVALT^FS\n'
        f'^FO{d(14)},{d(56)}^BQN,2,{_clamp(d(4), 1, 10)}^FDQA,https://assets.example.com/a/000417^FS\n'
        f'^FO{d(190)},{d(70)}^A0N,{d(26)},{d(26)}^FDAsset 000417^FS\n'
        f'^FO{d(190)},{d(104)}^A0N,{d(22)},{d(22)}^FDS/N LT-2291-B^FS\n'
        f'^FO{d(190)},{d(134)}^A0N,{d(20)},{d(20)}^FDMax 40 °C^FS\n'
        f'^FO{d(340)},{d(180)}{logo_graphic(d(48))}^FS\n'
        '^XZ\n'
    )


def _fonts_rotation(d, dpi):
    # bitmap fonts at twice their 203 dpi cell, in whole magnifications
    mag = _clamp(int(round(2 * dpi / 203)), 1, 10)

    def bitmap(font, height, width):
        return f'^A{font}N,{height * mag},{width * mag}'
    return (
        '^XA\n^CI28\n'
        f'^PW{d(812)}\n^LL{d(609)}\n'
        f'^FO{d(30)},{d(24)}^A0N,{d(44)},{d(44)}^FDFonts and rotation^FS\n'
        f'^FO{d(30)},{d(80)}^GB{d(752)},{d(2)},{d(2)}^FS\n'
        f'^FO{d(30)},{d(100)}{bitmap("A", 9, 5)}^FDFont A 0123 ABC abc^FS\n'
        f'^FO{d(30)},{d(136)}{bitmap("B", 11, 7)}^FDFONT B 0123 ABC^FS\n'
        f'^FO{d(30)},{d(176)}{bitmap("D", 18, 10)}^FDFont D 0123^FS\n'
        f'^FO{d(30)},{d(232)}{bitmap("F", 26, 13)}^FDFont F 0123^FS\n'
        f'^FO{d(30)},{d(310)}^A0N,{d(28)},{d(28)}^FDFont 0, small^FS\n'
        f'^FO{d(30)},{d(350)}^A0N,{d(56)},{d(56)}^FDFont 0, medium^FS\n'
        f'^FO{d(30)},{d(420)}^A0N,{d(96)},{d(80)}^FDAa Bb Cc^FS\n'
        f'^FO{d(480)},{d(100)}^GB{d(300)},{d(300)},{d(2)}^FS\n'
        f'^FO{d(560)},{d(116)}^A0N,{d(30)},{d(30)}^FDNORMAL^FS\n'
        f'^FO{d(740)},{d(170)}^A0R,{d(30)},{d(30)}^FDROTATED^FS\n'
        f'^FO{d(550)},{d(354)}^A0I,{d(30)},{d(30)}^FDINVERTED^FS\n'
        f'^FO{d(496)},{d(150)}^A0B,{d(30)},{d(30)}^FDBOTTOM UP^FS\n'
        f'^FO{d(30)},{d(560)}^A0N,{d(22)},{d(22)}^FDBrevalt demo · {dpi} dpi^FS\n'
        '^XZ\n'
    )


_DEMO_LABELS = {
    'shipping-4x6': _shipping_label,
    'price-tag': _price_tag,
    'asset-qr': _asset_tag,
    'fonts-rotation': _fonts_rotation,
}


# ---------------------------------------------------------------------------
# Time helpers


def rfc3339_utc(when):
    return when.astimezone(timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.%fZ')


def agent_line(when, message):
    # 26 bytes of local time, one space, the message
    return when.astimezone().strftime('%Y/%m/%d %H:%M:%S.%f') + ' ' + message


# ---------------------------------------------------------------------------
# Printers


DEFAULT_PRINTERS = [
    {
        'uid': 'usb:0a5f:0181:D4J192800123',
        'name': 'Zebra ZD421-203dpi',
        'detail': 'ZD421 · USB · /dev/usb/lp0',
        'serial': 'D4J192800123',
        'firmware': 'V93.21.26Z',
        'dpi': 203,
        'head_width': 832,
        'print_width': 812,
        'label_length': 1218,
        'measured_length': 1218,
        'ready': True,
        'errors': [],
        'warnings': [],
        'offset': [0, 0],
        'quality': [4, 15],
    },
    {
        'uid': 'net:192.168.1.50:9100',
        'name': 'Zebra ZT411',
        'detail': 'ZT411 · TCP 192.168.1.50:9100',
        'serial': '99J204700456',
        'firmware': 'V92.21.26Z',
        'dpi': 300,
        'head_width': 1248,
        'print_width': 1248,
        'label_length': 900,
        'measured_length': 900,
        'ready': True,
        'errors': [],
        'warnings': ['ribbon low'],
        'offset': [5, -3],
        'quality': [6, 20],
    },
    {
        'uid': 'bt:AC:3F:A4:12:34:56',
        'name': 'Zebra ZQ520',
        'detail': 'ZQ520 · Bluetooth SPP · paired',
        'serial': '',
        'firmware': 'V85.20.17Z',
        'dpi': 0,
        'head_width': 576,
        'print_width': 576,
        'label_length': 0,
        'measured_length': 406,
        'ready': False,
        'errors': ['media out'],
        'warnings': [],
        'offset': [0, 0],
        'quality': [0, 0],
    },
]


# Opt-in (template parameter extra_printers): printers whose answers take the
# panel's other paths: a print width well under the printhead (the "capped"
# warning), errors together with a warning, and an IPP-only printer without
# SGD, whose dimensions come from GetMediaSize and whose status is unknown.
EXTRA_PRINTERS = [
    {
        'uid': 'usb:0a5f:014c:52J193800042',
        'name': 'Zebra ZD420-203dpi',
        'detail': 'ZD420 · USB · /dev/usb/lp1',
        'serial': '52J193800042',
        'firmware': 'V84.20.18Z',
        'dpi': 203,
        'head_width': 832,
        'print_width': 640,
        'label_length': 406,
        'measured_length': 406,
        'quality': [4, 15],
    },
    {
        'uid': 'net:10.0.4.21:9100',
        'name': 'Zebra ZT230 (dock 3)',
        'detail': 'ZT230 · TCP 10.0.4.21:9100',
        'serial': '52J150300311',
        'firmware': 'V72.20.01Z',
        'dpi': 300,
        'head_width': 1248,
        'print_width': 1248,
        'label_length': 1800,
        'measured_length': 1800,
        'ready': False,
        'errors': ['head open', 'paper out'],
        'warnings': ['ribbon low'],
        'offset': [-12, 8],
        'quality': [6, 22],
    },
    {
        'uid': 'ipp:192.168.1.77:631',
        'name': 'Zebra ZSB-DP14',
        'detail': 'ZSB-DP14 · IPP 192.168.1.77:631',
        'serial': 'ZSB-DP14-0417',
        'dpi': 300,
        'head_width': 0,
        'print_width': 600,
        'label_length': 900,
        'measured_length': 900,
        'quality': [0, 0],
        'failures': {
            method: [ERR_NOT_SUPPORTED, 'IPP-only printer: no SGD host commands']
            for method in ('GetPrinterDimensions', 'GetPrinterStatus', 'Calibrate')
        },
    },
]

# Opt-in (template parameter slow_printer): a network printer on a link that
# takes seconds for every exchange (a remote site over a VPN, a printer
# waking from sleep).  It is reachable: after the wait it answers like any
# other printer, with the status of a printer taken offline at its panel (not
# ready, error "offline"), so a calibration or a job is accepted but would
# not print until someone puts it online again.
SLOW_PRINTER = {
    'uid': 'net:10.0.7.42:9100',
    'name': 'Zebra ZT410 (yard office)',
    'detail': 'ZT410 · TCP 10.0.7.42:9100',
    'serial': '18J162500873',
    'firmware': 'V75.20.14Z',
    'dpi': 203,
    'head_width': 832,
    'print_width': 812,
    'label_length': 1218,
    'measured_length': 1218,
    'ready': False,
    'errors': ['offline'],
    'warnings': [],
    'offset': [0, 0],
    'quality': [5, 18],
}

PRINTER_DEFAULTS = {
    'name': 'Zebra printer', 'detail': '', 'serial': '', 'firmware': '',
    'dpi': 203, 'head_width': 832, 'print_width': 832, 'label_length': 0,
    'measured_length': 406, 'ready': True, 'errors': [], 'warnings': [],
    'offset': [0, 0], 'quality': [0, 0],
    # method -> [D-Bus error name, message]: that method fails for this printer
    'failures': {},
    # every method addressed to this printer (its uid first) answers this many
    # milliseconds later, on top of the method's own delay
    'latency_ms': 0,
}


def _check_printer_fields(fields):
    unknown = set(fields) - set(PRINTER_DEFAULTS) - {'uid'}
    if unknown:
        raise ValueError(f'unknown printer fields: {", ".join(sorted(unknown))}')
    for method, failure in fields.get('failures', {}).items():
        if method not in AGENT_METHODS or not (isinstance(failure, list) and len(failure) == 2):
            raise ValueError(f'failures: "{method}" needs a method of {MAIN_IFACE} '
                             'and [error name, message]')
        dbus.validate_error_name(failure[0])
    latency = fields.get('latency_ms', 0)
    if isinstance(latency, bool) or not isinstance(latency, int) or latency < 0:
        raise ValueError(f'latency_ms must be a whole number of milliseconds, not {latency!r}')


def _printer(fields):
    fields = json.loads(json.dumps(fields))
    _check_printer_fields(fields)
    if 'uid' not in fields:
        raise ValueError('printer without "uid"')
    p = json.loads(json.dumps(PRINTER_DEFAULTS))
    p.update(fields)
    return p


def _diagnostics(p):
    length = p['label_length']
    lines = [
        f'Printer: {p["name"]}',
        f'UID: {p["uid"]}',
        f'Serial: {p["serial"] or "(none)"}',
        '',
        '=== ~HI (host identification) ===',
        f'{p["name"].replace("Zebra ", "")},{p["firmware"]},{p["dpi"] // 8 if p["dpi"] else 0},8192KB,X',
        '',
        '=== ~HS (host status) ===',
        f'030,{0 if p["ready"] else 1},0,{length:04d},000,0,0,0,000,0,0,0',
        '000,0,0,0,0,2,4,0,00000000,1,000',
        '1234,0',
        '',
        '=== ! U1 getvar "device.host_status" ===',
        '"' + (', '.join(p['errors'] + p['warnings']) or 'ready') + '"',
        '',
        '=== ! U1 getvar "head.resolution.in_dpi" ===',
        f'"{p["dpi"]}"' if p['dpi'] else '"?" (no SGD reply)',
        '',
        '=== ! U1 getvar "ezpl.print_width" ===',
        f'"{p["print_width"]}"',
        '',
        '=== ! U1 getvar "zpl.label_length" ===',
        f'"{length}"',
        '',
        '=== ! U1 getvar "media.printmode" ===',
        '"tear off"',
    ]
    return '\n'.join(lines) + '\n'


# ---------------------------------------------------------------------------
# Logs of the full size the agent serves (FillLogs)


def _bulk_zpl(index, size):
    '''A pick list of about size bytes of ZPL (without its ^XZ: it is cut).'''
    parts = [f'^XA\n^CI28\n^PW812\n^LL1218\n^FO20,20^A0N,32,32^FDPick list {index:04d}^FS\n']
    total, n = len(parts[0]), 0
    while total < size:
        line = (f'^FO20,{60 + 28 * (n % 40)}^A0N,22,22^FDLine {n:04d} · SKU {(index * 7919 + n * 31) % 100000:05d}'
                f' · bin {chr(65 + n % 26)}-{n % 97:02d} · qty {1 + n % 12}^FS\n')
        parts.append(line)
        total += len(line.encode('utf-8'))
        n += 1
    return ''.join(parts).encode('utf-8')


def _bulk_agent_message(j, uids, origins):
    uid, origin = uids[j % len(uids)], origins[j % len(origins)] or 'https://shop.example.com'
    kind = j % 8
    if kind == 0:
        return f'print: {uid} 1 job from {origin}'
    if kind == 1:
        return f'http: GET /__logs/zpl?limit=500 200 ({3 + j % 40} ms)'
    if kind == 2:
        return f'sgd: {uid} device.host_status = "ready"'
    if kind == 3:
        return f'dbus: GetPrinterStatus({uid})'
    if kind == 4:
        return f'usb: hotplug add 0a5f:0181 on /dev/usb/lp{j % 2}'
    if kind == 5:
        return f'origin pending approval: https://unknown-{j}.example'
    if kind == 6:
        return f'tcp: 192.168.1.{50 + j % 30}:9100 connected in {2 + j % 90} ms'
    return f'print: {uid} failed: device not ready (retry {1 + j % 3}/3)'


def _start_delays(params):
    '''The delays of the template parameters scan_delay_ms and delays:
    {method: milliseconds}, without zeros.'''
    delays = {}
    if params.get('scan_delay_ms'):
        delays['ScanNetworkPrinters'] = int(params['scan_delay_ms'])
    given = params.get('delays', {})
    if not isinstance(given, dict):
        raise ValueError(f'delays must be a JSON object of method: milliseconds, not {given!r}')
    for method, ms in given.items():
        if method not in AGENT_METHODS:
            raise ValueError(f'delays: "{method}" is not a method of {MAIN_IFACE}')
        if isinstance(ms, bool) or not isinstance(ms, int) or ms < 0:
            raise ValueError(f'delays: {method} needs a whole number of milliseconds, not {ms!r}')
        if ms:
            delays[method] = ms
        else:
            delays.pop(method, None)
    return delays


# ---------------------------------------------------------------------------
# The simulated agent


class AgentSim:
    # pylint: disable=too-many-instance-attributes,too-many-public-methods

    def __init__(self, mock, params):
        self.mock = mock
        self.params = params
        self.lock = threading.RLock()
        self.overrides = {}        # method -> ('reply', sig, values) | ('fail', name, msg) | ('hang',)
        self.delays = {}           # method -> milliseconds
        self.pending = {}          # method -> [(args, message, connection)]
        self.waiting = {}          # method -> calls waiting out a delay or a printer's latency
        self.http_overrides = {}   # path -> (status, body bytes)
        self.http_release = threading.Event()
        self.restart_requests = 0

        self.version = str(params.get('version', '2.6.0'))
        self.autostart = str(params.get('autostart', 'enabled'))
        self.https = bool(params.get('https', True))
        self.http_host = str(params.get('http_host', '127.0.0.1'))
        self.http_port = int(params.get('http_port', 9100))
        self.agent_log_note = params.get('agent_log_note')
        self.log_errors = {}       # 'zpl' | 'agent' -> the "error" text of that log endpoint
        # delays that Restore brings back: a scan that takes as long as a real
        # sweep, an agent that is slow on every call
        self.base_delays = _start_delays(params)

        self.printers = [_printer(p) for p in params.get('printers', DEFAULT_PRINTERS)]
        if params.get('extra_printers', False):
            self.printers += [_printer(p) for p in EXTRA_PRINTERS]
        if params.get('slow_printer', False):
            latency = params.get('slow_printer_ms', 6000)
            self.printers.append(_printer(dict(SLOW_PRINTER, latency_ms=latency)))
        self.printed = []          # [(uid, exact bytes)] of every PrintZpl that printed

        now = datetime.now(timezone.utc)
        if 'origins' in params:
            self.origins = [[str(o), str(s), int(t)] for o, s, t in params['origins']]
        else:
            self.origins = [
                ['https://shop.example.com', 'config', int((now - timedelta(days=12)).timestamp())],
                ['http://localhost:3000', 'prompt', int((now - timedelta(hours=5)).timestamp())],
            ]

        self.zpl_log_path = self._history_path(mock, params)
        self.agent_log_path = os.path.join(mock._sim_tmpdir, 'agent.log')
        self.zpl_entries = []
        self.agent_lines = []
        if params.get('seed_logs', True):
            self._seed(now)
        if self.zpl_log_path:
            if params.get('seed_history', True):
                os.makedirs(os.path.dirname(self.zpl_log_path) or '.', exist_ok=True)
                with open(self.zpl_log_path, 'w', encoding='utf-8') as f:
                    for e in self.zpl_entries:
                        f.write(json.dumps(e, ensure_ascii=False) + '\n')
            elif os.path.exists(self.zpl_log_path) and self.zpl_log_path.startswith(mock._sim_tmpdir):
                os.unlink(self.zpl_log_path)

    @staticmethod
    def _history_path(mock, params):
        if 'zpl_log_path' in params:
            return str(params['zpl_log_path'] or '')
        return os.path.join(mock._sim_tmpdir, 'zpl-history.jsonl')

    def _seed(self, now):
        usb = self.printers[0]['uid'] if self.printers else 'usb:0a5f:0181:D4J192800123'
        net = self.printers[1]['uid'] if len(self.printers) > 1 else 'net:192.168.1.50:9100'
        long_zpl = '^XA\n^CI28\n' + ''.join(
            f'^FO20,{20 + 30 * (i % 38)}^A0N,24,24^FDInventory line {i:04d} · bin A-{i % 97:02d}^FS\n'
            for i in range(420)) + '^XZ\n'
        jobs = [
            (now - timedelta(minutes=42), 'http', usb, 'https://shop.example.com',
             demo_zpl('shipping-4x6', 203), None),
            (now - timedelta(minutes=31), 'http', net, 'https://shop.example.com',
             demo_zpl('price-tag', 300), 'write tcp 192.168.1.50:9100: connection reset by peer'),
            (now - timedelta(minutes=18), 'http', usb, 'http://localhost:3000', long_zpl, None),
            (now - timedelta(minutes=6), 'dbus', usb, '', demo_zpl('asset-qr', 203), None),
        ]
        for when, src, uid, origin, zpl, err in jobs:
            self.zpl_entries.append(self._zpl_record(when, src, uid, origin, zpl.encode('utf-8'), err))
        # one record with a numeric UTC offset instead of "Z"
        self.zpl_entries[0]['ts'] = (now - timedelta(minutes=42)).astimezone(
            timezone(timedelta(hours=1))).isoformat(timespec='microseconds')
        msgs = [
            (now - timedelta(minutes=45), f'brevalt-browser-linux {self.version} starting'),
            (now - timedelta(minutes=45) + timedelta(milliseconds=12), f'HTTP listening on {self.http_host}:{self.http_port}'),
            (now - timedelta(minutes=45) + timedelta(milliseconds=15), 'HTTPS listening on 127.0.0.1:9101'),
            (now - timedelta(minutes=45) + timedelta(milliseconds=210), f'usb: found {usb} on /dev/usb/lp0'),
            (now - timedelta(minutes=42), f'print: {usb} 1 job from https://shop.example.com'),
            (now - timedelta(minutes=31), f'print: {net} failed: connection reset by peer'),
            (now - timedelta(minutes=18), f'print: {usb} job truncated in history (> 16 KB)'),
            (now - timedelta(minutes=6), f'dbus: PrintZpl({usb}) sent'),
        ]
        self.agent_lines = [agent_line(w, m) for w, m in msgs]

    def fill_logs(self, jobs, lines):
        '''Replace both logs (and their files) with jobs ZPL records of 16 KB
        each and lines agent lines, spread over the last hours.'''
        now = datetime.now(timezone.utc)
        uids = [p['uid'] for p in self.printers] or ['usb:0a5f:0181:D4J192800123']
        origins = ['https://shop.example.com', 'http://localhost:3000', 'https://wms.example.org', '']
        entries = []
        for i in range(jobs):
            uid, origin = uids[i % len(uids)], origins[i % len(origins)]
            size = ZPL_KEEP_BYTES + 1 + (i * 7919) % 48000
            error = f'write {uid}: device not ready' if i % 50 == 17 else None
            rec = self._zpl_record(now - timedelta(seconds=113 * (jobs - i)), 'http' if origin else 'dbus',
                                   uid, origin, _bulk_zpl(i, ZPL_KEEP_BYTES + 512), error)
            rec['bytes'] = size    # the whole job; only its first 16 KB are kept
            entries.append(rec)
        agent = [agent_line(now - timedelta(seconds=57 * (lines - j), milliseconds=250 * (j % 4)),
                            _bulk_agent_message(j, uids, origins)) for j in range(lines)]
        with self.lock:
            self.zpl_entries, self.agent_lines = entries, agent
        if self.zpl_log_path:
            os.makedirs(os.path.dirname(self.zpl_log_path) or '.', exist_ok=True)
            with open(self.zpl_log_path, 'w', encoding='utf-8') as f:
                f.writelines(json.dumps(e, ensure_ascii=False) + '\n' for e in entries)
        with open(self.agent_log_path, 'w', encoding='utf-8') as f:
            f.writelines(line + '\n' for line in agent)

    @staticmethod
    def _zpl_record(when, src, uid, origin, data, error):
        truncated = len(data) > ZPL_KEEP_BYTES
        kept = data[:ZPL_KEEP_BYTES].decode('utf-8', errors='ignore') if truncated \
            else data.decode('utf-8', errors='replace')
        return {
            'ts': rfc3339_utc(when), 'src': src, 'uid': uid, 'origin': origin,
            'bytes': len(data), 'zpl': kept, 'truncated': truncated, 'error': error,
        }

    # -- logs -----------------------------------------------------------

    def log_agent(self, message):
        line = agent_line(datetime.now(timezone.utc), message)
        with self.lock:
            self.agent_lines.append(line)
        try:
            with open(self.agent_log_path, 'a', encoding='utf-8') as f:
                f.write(line + '\n')
        except OSError:
            pass

    def record_job(self, src, uid, origin, data, error=None):
        rec = self._zpl_record(datetime.now(timezone.utc), src, uid, origin, data, error)
        with self.lock:
            self.zpl_entries.append(rec)
        if self.zpl_log_path:
            os.makedirs(os.path.dirname(self.zpl_log_path) or '.', exist_ok=True)
            with open(self.zpl_log_path, 'a', encoding='utf-8') as f:
                f.write(json.dumps(rec, ensure_ascii=False) + '\n')
        return rec

    # -- lookups ----------------------------------------------------------

    def printer(self, uid):
        for p in self.printers:
            if p['uid'] == uid:
                return p
        raise _dbus_error(ERR_NOT_FOUND, f'no printer with uid "{uid}"')

    def printer_failure(self, name, args):
        '''Raise the failure a printer is configured with for this method.'''
        if AGENT_METHODS[name][1][:1] != ['uid']:
            return
        for p in self.printers:
            if p['uid'] == args[0] and name in p['failures']:
                error_name, message = p['failures'][name]
                raise _dbus_error(error_name, message)

    def printer_latency(self, name, args):
        '''How long a method addressed to a printer (its uid first) takes to
        reach it and come back.'''
        if AGENT_METHODS[name][1][:1] != ['uid']:
            return 0
        with self.lock:
            for p in self.printers:
                if p['uid'] == args[0]:
                    return p['latency_ms']
        return 0

    def set_printer(self, uid, fields):
        '''Change the fields of a printer, or add it with these fields.'''
        fields = dict(fields)
        fields.pop('uid', None)
        for p in self.printers:
            if p['uid'] == uid:
                _check_printer_fields(fields)
                p.update(json.loads(json.dumps(fields)))
                return
        self.printers.append(_printer(dict(fields, uid=uid)))

    # -- agent methods (stateful behaviour) --------------------------------

    def GetVersion(self):
        return self.version

    def GetAgentHealth(self):
        http = http_server(self.mock) is not None
        http_why = '' if http else (getattr(self.mock, '_sim_http_error', '') or 'HTTP listener disabled')
        https_why = '' if self.https else 'no TLS certificate in ~/.config/brevalt/tls'
        return (http, f'{self.http_host}:{self.http_port}', http_why,
                self.https, '127.0.0.1:9101', https_why)

    def GetAutostartState(self):
        return self.autostart

    def SetAutostart(self, enable):
        if self.autostart == 'unsupported':
            raise _dbus_error(ERR_NOT_SUPPORTED, 'autostart is managed by the package, not the agent')
        self.autostart = 'enabled' if enable else 'disabled'
        self.log_agent(f'autostart {self.autostart}')

    def RequestRestart(self):
        self.restart_requests += 1
        self.log_agent('restart requested over D-Bus')

    def GetZplLogPath(self):
        return self.zpl_log_path

    def ListOrigins(self):
        return dbus.Array([dbus.Struct((o, s, dbus.UInt64(t)), signature='sst')
                           for o, s, t in self.origins], signature='(sst)')

    def Approve(self, origin):
        if not any(o == origin for o, _, _ in self.origins):
            self.origins.append([str(origin), 'panel', int(time.time())])
            self.log_agent(f'origin approved: {origin} (source=panel)')

    def Revoke(self, origin):
        before = len(self.origins)
        self.origins = [e for e in self.origins if e[0] != origin]
        if len(self.origins) != before:
            self.log_agent(f'origin revoked: {origin}')

    def ListPrinters(self):
        return dbus.Array([dbus.Struct((p['uid'], p['name'], p['detail'], p['serial']), signature='ssss')
                           for p in self.printers], signature='(ssss)')

    def GetPrinterDpi(self, uid):
        return dbus.UInt16(self.printer(uid)['dpi'])

    def GetPrinterDimensions(self, uid):
        p = self.printer(uid)
        return (dbus.UInt32(p['head_width']), dbus.UInt32(p['print_width']), dbus.UInt32(p['label_length']))

    def GetMediaSize(self, uid):
        p = self.printer(uid)
        return (dbus.UInt32(p['print_width']), dbus.UInt32(p['label_length']))

    def GetPrinterStatus(self, uid):
        p = self.printer(uid)
        return (bool(p['ready']), dbus.Array(p['errors'], signature='s'),
                dbus.Array(p['warnings'], signature='s'))

    def Calibrate(self, uid):
        p = self.printer(uid)
        p['label_length'] = p['measured_length'] or 406
        self.log_agent(f'calibrate {uid}: ~JC sent, label length {p["label_length"]} dots')

    def GetDiagnostics(self, uid):
        return _diagnostics(self.printer(uid))

    def GetPrintOffset(self, uid):
        x, y = self.printer(uid)['offset']
        return (dbus.Int32(x), dbus.Int32(y))

    def SetPrintOffset(self, uid, x, y):
        self.printer(uid)['offset'] = [int(x), int(y)]
        self.log_agent(f'print offset {uid}: x={int(x)} y={int(y)}')

    def GetPrintQuality(self, uid):
        speed, dark = self.printer(uid)['quality']
        return (dbus.Byte(speed), dbus.Byte(dark))

    def SetPrintQuality(self, uid, speed, darkness):
        p = self.printer(uid)
        if not 1 <= int(speed) <= 14 or not 0 <= int(darkness) <= 30:
            raise _dbus_error(ERR_INVALID_ARGS, f'speed {int(speed)} / darkness {int(darkness)} out of range')
        p['quality'] = [int(speed), int(darkness)]
        self.log_agent(f'print quality {uid}: speed={int(speed)} darkness={int(darkness)}')

    def PrintZpl(self, uid, zpl):
        data = bytes(bytearray(int(b) for b in zpl))
        try:
            self.printer(uid)
        except dbus.exceptions.DBusException:
            self.log_agent(f'dbus: PrintZpl({uid}) refused: unknown printer')
            raise
        self.record_job('dbus', uid, '', data)
        self.printed.append((uid, data))
        self.log_agent(f'dbus: PrintZpl({uid}) sent {len(data)} bytes')

    def ScanNetworkPrinters(self, extra):
        found = [
            ('Zebra ZT411', '192.168.1.50', 9100, '99J204700456', 'V92.21.26Z', 'raw'),
            ('Zebra ZD421 (office)', '192.168.1.61', 9100, 'D4J213400777', 'V93.21.26Z', 'mdns'),
            ('Zebra ZSB-DP14', '192.168.1.77', 631, 'ZSB-DP14', '', 'ipp'),
        ]
        for addr in extra:
            parts = str(addr).strip().split('.')
            if len(parts) != 4 or not all(x.isdigit() and int(x) < 256 for x in parts):
                raise _dbus_error(ERR_INVALID_ARGS, f'not an IPv4 address: "{addr}"')
            found.append(('Zebra ZD620', '.'.join(parts[:3] + ['23']), 9100, '55J221900042', 'V84.20.23Z', 'sweep'))
        self.log_agent(f'scan: {len(found)} printer(s) found (extra={list(map(str, extra))})')
        return dbus.Array([dbus.Struct((n, h, dbus.UInt16(p), s, f, k), signature='ssqsss')
                           for n, h, p, s, f, k in found], signature='(ssqsss)')

    def AddNetworkPrinter(self, name, host, port):
        host = str(host).strip()
        if not host:
            raise _dbus_error(ERR_INVALID_ARGS, 'host is empty')
        if int(port) == 0:
            raise _dbus_error(ERR_INVALID_ARGS, 'port 0 is not valid')
        uid = f'net:{host}:{int(port)}'
        label = str(name) or f'Zebra at {host}'
        for p in self.printers:
            if p['uid'] == uid:
                p['name'] = label
                self.log_agent(f'network printer updated: {uid}')
                return f'updated {uid} ({label})'
        self.printers.append(_printer({
            'uid': uid, 'name': label, 'detail': f'TCP {host}:{int(port)}', 'serial': '',
            'dpi': 203, 'head_width': 832, 'print_width': 832, 'label_length': 0,
        }))
        self.log_agent(f'network printer added: {uid}')
        return f'added {uid} ({label})'

    def RemoveNetworkPrinter(self, uid):
        if not (uid.startswith('net:') or uid.startswith('ipp:')):
            raise _dbus_error(ERR_INVALID_ARGS, f'"{uid}" is not a network printer')
        self.printer(uid)
        self.printers = [p for p in self.printers if p['uid'] != uid]
        self.log_agent(f'network printer removed: {uid}')

    # -- dispatching --------------------------------------------------------

    def dispatch(self, name, raw_args, message, connection):
        in_sig, _, _ = AGENT_METHODS[name]
        got = message.get_signature() or ''
        if got != in_sig:
            _send_error(connection, message, ERR_INVALID_ARGS,
                        f'{name}: expected arguments of type "{in_sig}", got "{got}"')
            return
        args = _convert_args(in_sig, raw_args)
        mock = self.mock
        mock.log(name + ' ' + json.dumps(to_json(args), ensure_ascii=False))
        mock.call_log.append((int(time.time()), name, args))
        mock.MethodCalled(name, args)

        # A slow printer's link adds to whatever the agent itself takes; what
        # it answers is decided when the answer goes out.
        delay = self.delays.get(name, self.base_delays.get(name, 0)) + self.printer_latency(name, args)
        if delay:
            with self.lock:
                self.waiting[name] = self.waiting.get(name, 0) + 1

            def later():
                with self.lock:
                    self.waiting[name] -= 1
                self.answer(name, args, message, connection)
                return False
            GLib.timeout_add(delay, later)
        else:
            self.answer(name, args, message, connection)

    def answer(self, name, args, message, connection, releasing=False):
        _, _, out_sig = AGENT_METHODS[name]
        ov = self.overrides.get(name)
        if ov and ov[0] == 'hang' and not releasing:
            self.pending.setdefault(name, []).append((args, message, connection))
            return
        try:
            if ov and ov[0] == 'fail':
                _send_error(connection, message, ov[1], ov[2])
                return
            if ov and ov[0] == 'reply':
                sig, values = ov[1], ov[2]
            else:
                with self.lock:
                    self.printer_failure(name, args)
                    ret = getattr(self, name)(*args)
                sig = out_sig
                n = len(_complete_types(out_sig))
                values = [] if n == 0 else ([ret] if n == 1 else list(ret))
            _send_reply(connection, message, sig, values)
        except dbus.exceptions.DBusException as e:
            _send_error(connection, message, e.get_dbus_name() or ERR_FAILED, e.get_dbus_message())
        except Exception as e:  # pylint: disable=broad-except
            _send_error(connection, message, 'org.freedesktop.DBus.Python.' + type(e).__name__, str(e))

    # -- HTTP ---------------------------------------------------------------

    def http_override(self, path, query):
        with self.lock:
            for key in (path + ('?' + query if query else ''), path, '*'):
                if key in self.http_overrides:
                    return self.http_overrides[key]
        return None

    def handle_http(self, req):
        url = urllib.parse.urlsplit(req.path)
        path, query = url.path, url.query
        release = self.http_release
        ov = self.http_override(path, query)
        if ov is not None and ov[0] == 0:
            # accept, never answer (until ClearHttp, HttpListen(false) or a Reset releases it)
            release.wait()
            ov = None
        if ov is not None:
            status, body = ov
            if status < 0:
                req.close_connection = True
                return
            ctype = 'application/json' if body[:1] in (b'{', b'[') else 'text/plain; charset=utf-8'
            _http_send(req, status, body, ctype)
            return
        status, body, ctype = self.http_reply(path, query)
        _http_send(req, status, body, ctype)

    def http_reply(self, path, query):
        '''The normal answer of an endpoint: (status, body bytes, content type).'''
        qs = urllib.parse.parse_qs(query)

        def js(status, obj):
            return status, json.dumps(obj, ensure_ascii=False).encode('utf-8'), 'application/json'
        try:
            if path == '/__demos':
                return js(200, {'demos': DEMOS})
            if path.startswith('/__demos/'):
                demo_id = path[len('/__demos/'):]
                dpi = int(qs.get('dpi', ['203'])[0])
                if not DEMO_DPI_RANGE[0] <= dpi <= DEMO_DPI_RANGE[1]:
                    raise ValueError('dpi')
                text = demo_zpl(demo_id, dpi)
                if text is None:
                    return js(404, {'error': f'unknown demo "{demo_id}"'})
                return 200, text.encode('utf-8'), 'text/plain; charset=utf-8'
            if path == '/__logs/zpl':
                limit = int(qs.get('limit', ['500'])[0])
                with self.lock:
                    entries = list(self.zpl_entries[-limit:]) if limit > 0 else []
                return js(200, {'path': self.zpl_log_path, 'entries': entries,
                                'error': self.log_errors.get('zpl')})
            if path == '/__logs/agent':
                limit = int(qs.get('limit', ['1000'])[0])
                with self.lock:
                    lines = list(self.agent_lines[-limit:]) if limit > 0 else []
                return js(200, {'path': self.agent_log_path, 'entries': lines,
                                'error': self.log_errors.get('agent'), 'note': self.agent_log_note})
            return js(404, {'error': f'no such endpoint: {path}'})
        except ValueError:
            return js(400, {'error': f'bad query: {query}'})

    def release_http(self):
        with self.lock:
            old = self.http_release
            self.http_release = threading.Event()
        old.set()

    # -- state for tests ---------------------------------------------------

    def state(self):
        with self.lock:
            return {
                'version': self.version,
                'autostart': self.autostart,
                'restart_requests': self.restart_requests,
                'origins': self.origins,
                'printers': self.printers,
                'zpl_log_path': self.zpl_log_path,
                'agent_log_path': self.agent_log_path,
                'http_listening': http_server(self.mock) is not None,
                'overrides': {m: list(v[:2]) for m, v in self.overrides.items()},
                'delays': self.delays,
                'start_delays': self.base_delays,
                'pending': {m: len(v) for m, v in self.pending.items() if v},
                'waiting': {m: n for m, n in self.waiting.items() if n},
            }


# ---------------------------------------------------------------------------
# Low-level replies


def _send_reply(connection, message, sig, values):
    if message.get_no_reply():
        return
    reply = dbus.lowlevel.MethodReturnMessage(message)
    if sig:
        reply.append(signature=sig, *values)
    connection.send_message(reply)


def _send_error(connection, message, name, text):
    if message.get_no_reply():
        return
    connection.send_message(dbus.lowlevel.ErrorMessage(message, name, text or None))


def to_json(value):
    '''dbus-python value -> JSON-able value (byte arrays become text when they
    are valid UTF-8, else {"hex": ...}).'''
    if isinstance(value, (bytes, bytearray)):
        try:
            return bytes(value).decode('utf-8')
        except UnicodeDecodeError:
            return {'hex': bytes(value).hex()}
    if isinstance(value, dbus.Array) and value.signature == 'y':
        return to_json(bytes(bytearray(int(b) for b in value)))
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    if isinstance(value, float):
        return float(value)
    if isinstance(value, str):
        return str(value)
    if isinstance(value, dict):
        return {str(to_json(k)): to_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    return repr(value)


# ---------------------------------------------------------------------------
# HTTP server (kept on the mock object so that Mock.Reset does not bind twice)


class _Handler(BaseHTTPRequestHandler):
    server_version = 'brevalt-agent-sim/1'

    def do_GET(self):  # noqa: N802
        self.server.sim.handle_http(self)

    def log_message(self, format, *args):  # pylint: disable=redefined-builtin
        self.server.sim.mock.log('http ' + (format % args))


def _http_send(req, status, body, ctype):
    req.send_response(status)
    req.send_header('Content-Type', ctype)
    req.send_header('Content-Length', str(len(body)))
    req.end_headers()
    req.wfile.write(body)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        super().server_bind()


def http_server(mock):
    return getattr(mock, '_sim_http', None)


def http_start(mock, sim):
    srv = http_server(mock)
    if srv is not None:
        srv.sim = sim
        return
    try:
        srv = _Server((sim.http_host, sim.http_port), _Handler)
    except OSError as e:
        mock._sim_http_error = f'bind {sim.http_host}:{sim.http_port}: {e.strerror}'
        sys.stderr.write(f'agent sim: {mock._sim_http_error}; serving D-Bus only\n')
        return
    mock._sim_http_error = ''
    srv.sim = sim
    threading.Thread(target=srv.serve_forever, name='sim-http', daemon=True).start()
    mock._sim_http = srv


def http_stop(mock):
    srv = http_server(mock)
    if srv is None:
        return
    mock._sim_http = None
    srv.sim.release_http()
    srv.shutdown()
    srv.server_close()
    mock._sim_http_error = 'HTTP listener stopped'


# ---------------------------------------------------------------------------
# The control interface com.brevalt.BrowserAgent.Sim


def _sim(obj):
    return obj._sim


def _check_method(method):
    if method not in AGENT_METHODS:
        raise _dbus_error(ERR_INVALID_ARGS, f'"{method}" is not a method of {MAIN_IFACE}')


def sim_SetReply(obj, method, signature, json_values):
    '''From now on METHOD replies with exactly these values: signature is the
    reply body's signature ("uu", "(sst)", "" ...), json_values a JSON array
    with one element per top-level type.'''
    _check_method(method)
    values = json_body(signature, json_values)
    _sim(obj).overrides[method] = ('reply', str(signature), values)


def sim_Fail(obj, method, error_name, message):
    '''From now on METHOD replies with this D-Bus error (an empty message
    sends an error without a message).'''
    _check_method(method)
    try:
        dbus.validate_error_name(error_name)
    except ValueError as e:
        raise _dbus_error(ERR_INVALID_ARGS, str(e))
    _sim(obj).overrides[method] = ('fail', str(error_name), str(message))


def sim_Hang(obj, method):
    '''From now on calls of METHOD get no reply (until Release).'''
    _check_method(method)
    _sim(obj).overrides[method] = ('hang',)


def sim_Delay(obj, method, milliseconds):
    '''Answer METHOD only after this many milliseconds (0: at once).'''
    _check_method(method)
    sim = _sim(obj)
    if milliseconds or method in sim.base_delays:
        sim.delays[method] = int(milliseconds)
    else:
        sim.delays.pop(method, None)


def sim_Release(obj, method):
    '''Answer the calls of METHOD held by Hang, with the current behaviour
    (the stateful one after Restore).  Returns how many were answered.'''
    _check_method(method)
    sim = _sim(obj)
    held = sim.pending.pop(method, [])
    for args, message, connection in held:
        sim.answer(method, args, message, connection, releasing=True)
    return dbus.UInt32(len(held))


def sim_Restore(obj, method):
    '''Back to the stateful behaviour for METHOD ("" or "*": every method),
    with the delays the agent started with (scan_delay_ms, delays).  Calls
    already held by Hang stay unanswered until Release.'''
    sim = _sim(obj)
    if method in ('', '*'):
        sim.overrides.clear()
        sim.delays.clear()
        return
    _check_method(method)
    sim.overrides.pop(method, None)
    sim.delays.pop(method, None)


def sim_EmitApproval(obj, origin, second):
    '''Emit OriginPendingApproval with the body (origin, second).'''
    _sim(obj).log_agent(f'origin pending approval: {origin}')
    obj.EmitSignal(MAIN_IFACE, SIGNAL_NAME, 'ss', [origin, second])


def sim_EmitRaw(obj, signature, json_values):
    '''Emit OriginPendingApproval with any body, e.g. signature "s" and
    ["https://a"], or "i" and [5].'''
    values = json_body(signature, json_values)
    obj.EmitSignal(MAIN_IFACE, SIGNAL_NAME, signature, values)


def sim_WebPrint(obj, origin, uid, zpl):
    '''What the agent does when a web page posts a job: an approved origin is
    printed (recorded with src "http"), an unknown one raises
    OriginPendingApproval.  Returns "printed" or "pending".'''
    sim = _sim(obj)
    with sim.lock:
        approved = any(o == origin for o, _, _ in sim.origins)
        if approved:
            sim.printer(uid)
            sim.record_job('http', uid, origin, zpl.encode('utf-8'))
    if approved:
        sim.log_agent(f'print: {uid} 1 job from {origin}')
        return 'printed'
    sim_EmitApproval(obj, origin, 'http')
    return 'pending'


def sim_SetHttp(obj, path, status, body):
    '''Override the reply of an HTTP path: "/__logs/zpl" (any query),
    "/__demos/x?dpi=300" (exactly that query) or "*" (every path).  Status 0:
    accept and never answer; a negative status: close without answering.'''
    sim = _sim(obj)
    with sim.lock:
        sim.http_overrides[str(path)] = (int(status), str(body).encode('utf-8'))


def sim_SetHttpBytes(obj, path, status, body):
    '''As SetHttp, with a raw body (e.g. invalid UTF-8).'''
    sim = _sim(obj)
    with sim.lock:
        sim.http_overrides[str(path)] = (int(status), bytes(bytearray(int(b) for b in body)))


def sim_ClearHttp(obj):
    '''Drop every HTTP override; held requests get their normal answer.'''
    sim = _sim(obj)
    with sim.lock:
        sim.http_overrides.clear()
    sim.release_http()


def sim_HttpListen(obj, listen):
    '''Start or stop the loopback HTTP listener.'''
    if listen:
        http_start(obj, _sim(obj))
        if http_server(obj) is None:
            raise _dbus_error(ERR_FAILED, obj._sim_http_error)
    else:
        http_stop(obj)


def sim_SetLogNote(obj, note):
    '''Set the "note" of /__logs/agent ("" gives null).'''
    _sim(obj).agent_log_note = str(note) or None


def sim_SetLogError(obj, log, present, text):
    '''Set the "error" of /__logs/zpl (log "zpl") or /__logs/agent ("agent"):
    present false gives null, present true the text (also an empty one).'''
    if log not in ('zpl', 'agent'):
        raise _dbus_error(ERR_INVALID_ARGS, f'log must be "zpl" or "agent", not "{log}"')
    sim = _sim(obj)
    with sim.lock:
        if present:
            sim.log_errors[str(log)] = str(text)
        else:
            sim.log_errors.pop(str(log), None)


def sim_FillLogs(obj, jobs, lines):
    '''Replace both logs with jobs ZPL records of 16 KB each and lines agent
    lines (500 and 1000: about 8.5 MB of JSON, the most the panel asks for).'''
    _sim(obj).fill_logs(int(jobs), int(lines))


def sim_SetPrinter(obj, uid, json_fields):
    '''Change fields of a printer ("dpi", "head_width", "print_width",
    "label_length", "ready", "errors", "warnings", "offset", "quality",
    "failures", "latency_ms" ...), or add a printer with these fields.'''
    try:
        fields = json.loads(json_fields)
        if not isinstance(fields, dict):
            raise ValueError('fields must be a JSON object')
        sim = _sim(obj)
        with sim.lock:
            sim.set_printer(str(uid), fields)
    except ValueError as e:
        raise _dbus_error(ERR_INVALID_ARGS, str(e))


def sim_PrintedJobs(obj):
    '''Every job PrintZpl printed, oldest first: printer uid and the exact bytes.'''
    sim = _sim(obj)
    with sim.lock:
        jobs = list(sim.printed)
    return dbus.Array([dbus.Struct((uid, dbus.ByteArray(data)), signature='say') for uid, data in jobs],
                      signature='(say)')


def sim_GetState(obj):
    '''The agent's state as JSON text.'''
    return json.dumps(_sim(obj).state(), ensure_ascii=False)


def sim_Ping(obj):
    '''Answers once the template is loaded; not recorded in the call log.'''
    return True


# name -> (function, in signature, argument names, out signature)
SIM_METHODS = {
    'SetReply': (sim_SetReply, 'sss', ['method', 'signature', 'json_values'], ''),
    'Fail': (sim_Fail, 'sss', ['method', 'error_name', 'message'], ''),
    'Hang': (sim_Hang, 's', ['method'], ''),
    'Delay': (sim_Delay, 'su', ['method', 'milliseconds'], ''),
    'Release': (sim_Release, 's', ['method'], 'u'),
    'Restore': (sim_Restore, 's', ['method'], ''),
    'EmitApproval': (sim_EmitApproval, 'ss', ['origin', 'second'], ''),
    'EmitRaw': (sim_EmitRaw, 'ss', ['signature', 'json_values'], ''),
    'WebPrint': (sim_WebPrint, 'sss', ['origin', 'uid', 'zpl'], 's'),
    'SetHttp': (sim_SetHttp, 'sis', ['path', 'status', 'body'], ''),
    'SetHttpBytes': (sim_SetHttpBytes, 'siay', ['path', 'status', 'body'], ''),
    'ClearHttp': (sim_ClearHttp, '', [], ''),
    'HttpListen': (sim_HttpListen, 'b', ['listen'], ''),
    'SetLogNote': (sim_SetLogNote, 's', ['note'], ''),
    'SetLogError': (sim_SetLogError, 'sbs', ['log', 'present', 'text'], ''),
    'FillLogs': (sim_FillLogs, 'uu', ['jobs', 'lines'], ''),
    'SetPrinter': (sim_SetPrinter, 'ss', ['uid', 'json_fields'], ''),
    'PrintedJobs': (sim_PrintedJobs, '', [], 'a(say)'),
    'GetState': (sim_GetState, '', [], 's'),
    'Ping': (sim_Ping, '', [], 'b'),
}


# ---------------------------------------------------------------------------
# Registration


def _agent_wrapper(name):
    in_sig, argnames, out_sig = AGENT_METHODS[name]

    def wrapper(obj, *args, **kw):
        obj._sim.dispatch(name, args, kw['_sim_message'], kw['_sim_connection'])

    fn = dbus.service.method(MAIN_IFACE, out_signature=out_sig)(wrapper)
    fn.__name__ = name
    # set by hand: the decorator refuses these keywords with *args
    fn._dbus_in_signature = in_sig
    fn._dbus_args = argnames
    fn._dbus_async_callbacks = ('_sim_ok', '_sim_err')
    fn._dbus_message_keyword = '_sim_message'
    fn._dbus_connection_keyword = '_sim_connection'
    return fn


def _sim_wrapper(name, func, in_sig, argnames, out_sig):
    def wrapper(obj, *args):
        return func(obj, *args)

    fn = dbus.service.method(SIM_IFACE, out_signature=out_sig)(wrapper)
    fn.__name__ = name
    fn.__doc__ = func.__doc__
    fn._dbus_in_signature = in_sig
    fn._dbus_args = argnames
    return fn


@dbus.service.signal(MAIN_IFACE, signature='ss')
def OriginPendingApproval(self, origin, second):  # pylint: disable=unused-argument
    '''Declared for introspection only; emitted through Mock.EmitSignal.'''


def _cleanup_tmpdir(mock):
    tmp = getattr(mock, '_sim_tmpdir', None)
    if tmp and getattr(mock, '_sim_owns_tmpdir', False):
        shutil.rmtree(tmp, ignore_errors=True)


def load(mock, parameters):
    params = dict(parameters or {})

    if not getattr(mock, '_sim_tmpdir', None):
        mock._sim_tmpdir = tempfile.mkdtemp(prefix='brevalt-agent-sim-')
        mock._sim_owns_tmpdir = True

        def on_term(*_):
            http_stop(mock)
            _cleanup_tmpdir(mock)
            os._exit(0)  # pylint: disable=protected-access
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, on_term)
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGINT, on_term)
        import atexit  # pylint: disable=import-outside-toplevel
        atexit.register(_cleanup_tmpdir, mock)

    old = getattr(mock, '_sim', None)
    if old is not None:           # Mock.Reset: calls held by the old state stay unanswered
        old.release_http()

    sim = AgentSim(mock, params)
    mock._sim = sim

    for name in AGENT_METHODS:
        in_sig, _, out_sig = AGENT_METHODS[name]
        mock.methods.setdefault(MAIN_IFACE, {})[name] = (in_sig, out_sig, '', _agent_wrapper(name))
    mock.methods[MAIN_IFACE][SIGNAL_NAME] = ('ss', '', '', OriginPendingApproval)

    if params.get('http', True):
        http_start(mock, sim)
    else:
        http_stop(mock)
        mock._sim_http_error = 'HTTP listener disabled'

    # the control interface last: its Ping answering means load() has finished
    for name, (func, in_sig, argnames, out_sig) in SIM_METHODS.items():
        mock.methods.setdefault(SIM_IFACE, {})[name] = (
            in_sig, out_sig, '', _sim_wrapper(name, func, in_sig, argnames, out_sig))
