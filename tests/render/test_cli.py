# SPDX-License-Identifier: GPL-3.0-or-later
'''The command-line tool: one image per label, what it could not show, and
its exit statuses.'''

import subprocess
import tempfile
import unittest
from pathlib import Path

import harness


def run(args, stdin=b'', cwd=None):
    return subprocess.run([str(harness.cli_path())] + args, input=stdin, cwd=cwd,
                          capture_output=True, timeout=60, check=False)


class CommandLine(unittest.TestCase):
    def test_one_image_per_label_and_the_list_of_what_is_not_shown(self):
        with tempfile.TemporaryDirectory() as tmp:
            done = run(['--dpi', '300', '-', '-o', f'{tmp}/out.png'],
                       b'^XA^FO10,10^GB50,50,5^FS^XZ^XA^MD3^JUS^MD4^XZ')
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(p.name for p in Path(tmp).iterdir()),
                             ['out-1.png', 'out-2.png'])
            self.assertEqual(done.stderr.decode(),
                             f'{tmp}/out-2.png: not shown: ^MD ×2, ^JU ×1\n')
            images, _ = harness.render('^XA^FO10,10^GB50,50,5^FS^XZ', dpi=300)
            self.assertEqual(images[0].size, (1200, 1800))
            self.assertEqual(harness.ink_box(images[0]), (10, 10, 60, 60))

    def test_failures(self):
        cases = [
            ('no label', ['-', '-o', 'x.png'], b'text only', 1, 'Error: no label'),
            ('resolution', ['--dpi', '150', '-', '-o', 'x.png'], b'^XA^XZ', 1,
             'Error: unsupported resolution 150 dpi'),
            ('unreadable file', ['/nonexistent.zpl', '-o', 'x.png'], b'', 1, 'Error: cannot read'),
            ('no output', ['-'], b'^XA^XZ', 2, 'Usage:'),
            ('not a number', ['--dpi', 'x', '-', '-o', 'x.png'], b'^XA^XZ', 2, 'Usage:'),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, args, stdin, status, message in cases:
                with self.subTest(what):
                    done = run(args, stdin, cwd=tmp)
                    self.assertEqual(done.returncode, status)
                    self.assertTrue(done.stderr.decode().startswith(message), done.stderr)
            self.assertEqual(list(Path(tmp).iterdir()), [], 'nothing written on failure')


if __name__ == '__main__':
    unittest.main()
