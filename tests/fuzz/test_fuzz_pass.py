# SPDX-License-Identifier: GPL-3.0-or-later
'''A short libFuzzer pass over the renderer: no crash, leak, sanitizer
report or time-out may come up. VEXL_FUZZ_BINARY names the fuzz target,
VEXL_FUZZ_SECONDS the length of the pass (60 by default).'''

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
BINARY = os.environ.get('VEXL_FUZZ_BINARY', '')
SECONDS = int(os.environ.get('VEXL_FUZZ_SECONDS', '60'))


@unittest.skipUnless(BINARY and Path(BINARY).exists(),
                     'no fuzz target built (needs clang 16 or 19 with libFuzzer)')
class FuzzPass(unittest.TestCase):
    def test_short_pass_finds_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            corpus = Path(tmp) / 'corpus'
            shutil.copytree(HERE / 'corpus', corpus)
            # A GLib or Pango warning (invalid text, a failed assertion) is a finding too.
            env = dict(os.environ, LSAN_OPTIONS=f'suppressions={HERE / "lsan.supp"}',
                       G_DEBUG='fatal-warnings')
            symbolizer = shutil.which('llvm-symbolizer') or shutil.which('llvm-symbolizer-14')
            if symbolizer:
                env['ASAN_SYMBOLIZER_PATH'] = symbolizer
            done = subprocess.run(
                [BINARY, f'-max_total_time={SECONDS}', '-timeout=10', '-rss_limit_mb=2048',
                 f'-dict={HERE / "zpl.dict"}', f'-artifact_prefix={tmp}/', '-print_final_stats=1',
                 str(corpus)],
                capture_output=True, text=True, timeout=SECONDS + 300, env=env, check=False)
            executions = re.search(r'stat::number_of_executed_units: (\d+)', done.stderr)
            findings = [p.name for p in Path(tmp).iterdir() if p.name != 'corpus']
            print(f'\nfuzz pass: {executions.group(1) if executions else "?"} executions '
                  f'in {SECONDS} s, findings: {findings or "none"}')
            self.assertEqual(done.returncode, 0, done.stderr[-4000:])
            self.assertEqual(findings, [])


if __name__ == '__main__':
    unittest.main()
