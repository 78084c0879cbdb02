#!/usr/bin/python3
"""The test runner's counting, tried on real runs of misbehaving suites: a
GoogleTest program (gtest_fixture.cpp, built as tests/runner-fixture) and a
unittest script (fixture_suite.py)."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
COUNTER = ROOT / "tests" / "support" / "count_results.py"
sys.path.insert(0, str(COUNTER.parent))
from count_results import Counts, count_suite, parse_line  # noqa: E402

GTEST_FIXTURE = ROOT / os.environ.get("VEXL_BUILD_DIR", "build") / "tests" / "runner-fixture"
UNITTEST_FIXTURE = HERE / "fixture_suite.py"


def run(command, mode=""):
    env = dict(os.environ, FIXTURE_MODE=mode)
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    return done.stdout + done.stderr, done.returncode


def counter(*args):
    return subprocess.run([sys.executable, str(COUNTER), *map(str, args)],
                          capture_output=True, text=True, check=False)


class FixtureRuns(unittest.TestCase):
    GTEST = [
        # what the run shows, --gtest_filter, FIXTURE_MODE, expected counts
        ("a clean run", "Fixture.Passes:Fixture.AlsoPasses", "", Counts(2, 0, 0)),
        ("a failure and a skip", "Fixture.*:-Fixture.Crashes", "", Counts(2, 1, 1)),
        ("a crash after a pass and a failure", "Fixture.Passes:Fixture.Fails:Fixture.Crashes", "",
         Counts(1, 2, 0)),
        ("no test at all", "NoSuchTest", "", Counts(0, 1, 0)),
        ("nothing but skips", "Fixture.Skips", "", Counts(0, 1, 1)),
        ("a failed global set-up", "Fixture.*", "setup-fails", Counts(0, 1, 5)),
        ("a bad exit after a clean summary", "Fixture.Passes", "exit-after", Counts(1, 1, 0)),
    ]
    UNITTEST = [
        # what the run shows, test classes, FIXTURE_MODE, expected counts
        ("a clean run", ["Passing"], "", Counts(1, 0, 0)),
        ("a failure, an error and a skip", ["Mixed"], "", Counts(1, 2, 1)),
        ("no test at all", ["Empty"], "", Counts(0, 1, 0)),
        ("nothing but skips", ["AllSkipped"], "", Counts(0, 1, 2)),
        ("a failed class set-up", ["Passing", "ClassSetUpFails"], "", Counts(1, 1, 0)),
        ("a process that dies mid-run", ["Passing", "Dies"], "", Counts(0, 1, 0)),
        ("a bad exit after a clean summary", ["Passing"], "exit-after", Counts(1, 1, 0)),
    ]

    def test_gtest_runs(self):
        self.assertTrue(GTEST_FIXTURE.exists(), f"build {GTEST_FIXTURE} first (tools/test does)")
        for what, test_filter, mode, expected in self.GTEST:
            with self.subTest(what):
                text, status = run([str(GTEST_FIXTURE), f"--gtest_filter={test_filter}"], mode)
                self.assertEqual(count_suite("gtest", text, status)[0], expected, text)

    def test_unittest_runs(self):
        for what, classes, mode, expected in self.UNITTEST:
            with self.subTest(what):
                text, status = run([sys.executable, str(UNITTEST_FIXTURE), *classes], mode)
                self.assertEqual(count_suite("unittest", text, status)[0], expected, text)

    def test_command_line_names_the_reason_for_an_added_failure(self):
        text, status = run([sys.executable, str(UNITTEST_FIXTURE), "Passing"], "exit-after")
        with tempfile.NamedTemporaryFile("w", suffix=".log") as log:
            log.write(text)
            log.flush()
            done = counter("unittest", log.name, status)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "1 passed, 1 failed\n")
        self.assertIn("exited with status 3 although no test failed", done.stderr)


class ClosingLine(unittest.TestCase):
    def test_skipped_part_only_when_there_are_some(self):
        for counts, line in [(Counts(3, 0, 0), "3 passed, 0 failed"),
                             (Counts(3, 1, 2), "3 passed, 1 failed, 2 skipped")]:
            with self.subTest(line):
                self.assertEqual(counts.line(), line)
                self.assertEqual(parse_line(line), counts)

    def test_total_adds_the_suites_and_fails_on_any_failure(self):
        cases = [
            # suite lines, closing line, exit status
            (["3 passed, 0 failed", "2 passed, 0 failed, 1 skipped"],
             "5 passed, 0 failed, 1 skipped", 0),
            (["3 passed, 0 failed", "0 passed, 1 failed"], "3 passed, 1 failed", 1),
            (["3 passed, 0 failed", "Traceback (most recent call last):"],
             "3 passed, 1 failed", 1),
            ([], "0 passed, 1 failed", 1),
        ]
        for lines, closing, status in cases:
            with self.subTest(lines=lines), tempfile.NamedTemporaryFile("w") as results:
                results.write("".join(line + "\n" for line in lines))
                results.flush()
                done = counter("total", results.name)
                self.assertEqual((done.stdout, done.returncode), (closing + "\n", status))


if __name__ == "__main__":
    unittest.main()
