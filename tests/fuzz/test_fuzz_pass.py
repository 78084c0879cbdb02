# SPDX-License-Identifier: GPL-3.0-or-later
'''A short libFuzzer pass over the renderer and over the decoders of the
agent's replies: no crash, leak, sanitizer report, broken invariant or
time-out may come up. VEXL_FUZZ_BINARY names the renderer's fuzz target;
the decoders' targets are looked for next to it. VEXL_FUZZ_SECONDS is the
length of each pass (60 by default for the renderer, 20 for a decoder).'''

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
BINARY = os.environ.get('VEXL_FUZZ_BINARY', '')
SECONDS = os.environ.get('VEXL_FUZZ_SECONDS')

# target: (seed corpus, dictionary, seconds by default)
TARGETS = {
    'render-fuzz': ('corpus', 'zpl.dict', 60),
    'demo-list-fuzz': ('corpus-demo-list', 'json.dict', 20),
    'zpl-log-fuzz': ('corpus-zpl-log', 'json.dict', 20),
    'agent-log-fuzz': ('corpus-agent-log', 'json.dict', 20),
}


@unittest.skipUnless(BINARY and Path(BINARY).exists(),
                     'no fuzz target built (needs clang 16 or 19 with libFuzzer)')
class FuzzPass(unittest.TestCase):
    def test_short_pass_finds_nothing(self):
        for target, (seeds, dictionary, default_seconds) in TARGETS.items():
            with self.subTest(target=target):
                binary = Path(BINARY).with_name(target)
                self.assertTrue(binary.exists(), f'{binary} was not built')
                self.run_pass(binary, seeds, dictionary, int(SECONDS or default_seconds))

    def run_pass(self, binary, seeds, dictionary, seconds):
        with tempfile.TemporaryDirectory() as tmp:
            corpus = Path(tmp) / 'corpus'
            shutil.copytree(HERE / seeds, corpus)
            # A GLib or Pango warning (invalid text, a failed assertion) is a finding too.
            env = dict(os.environ, LSAN_OPTIONS=f'suppressions={HERE / "lsan.supp"}',
                       G_DEBUG='fatal-warnings')
            symbolizer = shutil.which('llvm-symbolizer') or shutil.which('llvm-symbolizer-14')
            if symbolizer:
                env['ASAN_SYMBOLIZER_PATH'] = symbolizer
            done = subprocess.run(
                [str(binary), f'-max_total_time={seconds}', '-timeout=10', '-rss_limit_mb=2048',
                 f'-dict={HERE / dictionary}', f'-artifact_prefix={tmp}/', '-print_final_stats=1',
                 str(corpus)],
                capture_output=True, text=True, timeout=seconds + 300, env=env, check=False)
            executions = re.search(r'stat::number_of_executed_units: (\d+)', done.stderr)
            findings = [p.name for p in Path(tmp).iterdir() if p.name != 'corpus']
            print(f'\nfuzz pass {binary.name}: {executions.group(1) if executions else "?"} '
                  f'executions in {seconds} s, findings: {findings or "none"}')
            self.assertEqual(done.returncode, 0, done.stderr[-4000:])
            self.assertEqual(findings, [])


if __name__ == '__main__':
    unittest.main()
