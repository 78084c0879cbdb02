#!/usr/bin/python3
"""A unittest suite that misbehaves on request, so that the test runner's
counting can be tried on real output. Name the classes to run on the command
line; FIXTURE_MODE=exit-after ends with status 3 after a clean summary."""
import os
import sys
import unittest


class Passing(unittest.TestCase):
    def test_passes(self):
        self.assertEqual(1 + 1, 2)


class Mixed(unittest.TestCase):
    def test_passes(self):
        self.assertTrue(True)

    def test_fails(self):
        self.assertEqual(1 + 1, 3)

    def test_errors(self):
        raise RuntimeError("broken")

    def test_skips(self):
        self.skipTest("not here")


class Empty(unittest.TestCase):
    pass


class AllSkipped(unittest.TestCase):
    def test_one(self):
        self.skipTest("not here")

    def test_two(self):
        self.skipTest("not here either")


class ClassSetUpFails(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise RuntimeError("no display")

    def test_never_runs(self):
        pass

    def test_never_runs_either(self):
        pass


class Dies(unittest.TestCase):
    def test_dies(self):
        os._exit(1)  # pylint: disable=protected-access


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    if os.environ.get("FIXTURE_MODE") == "exit-after":
        sys.exit(3)
    sys.exit(0 if result.wasSuccessful() else 1)
