#!/usr/bin/python3
"""Counts the results of one test suite from its output and exit status, and
adds up the suites of a whole run, for tools/test.

    count_results.py gtest|unittest LOG STATUS
        prints the suite's "N passed, N failed[, N skipped]" line; says on
        standard error why it counted a failure that no test reported
    count_results.py total FILE
        adds up such lines, one per suite, prints the closing line and exits
        with 0 only when no suite failed

A suite is never taken at its word alone: one that exits non-zero although no
test failed, or in which no test passed or failed at all (nothing ran, or
everything was skipped), counts as one failed test more.
"""
import re
import sys
from dataclasses import dataclass

LINE = re.compile(r"^(\d+) passed, (\d+) failed(?:, (\d+) skipped)?$")


@dataclass(frozen=True)
class Counts:
    passed: int = 0
    failed: int = 0
    skipped: int = 0

    def __add__(self, other):
        return Counts(self.passed + other.passed, self.failed + other.failed,
                      self.skipped + other.skipped)

    def line(self):
        text = f"{self.passed} passed, {self.failed} failed"
        return text + (f", {self.skipped} skipped" if self.skipped else "")


def parse_line(text):
    """The counts of a "N passed, N failed[, N skipped]" line, or None."""
    match = LINE.match(text.strip())
    if not match:
        return None
    return Counts(int(match[1]), int(match[2]), int(match[3] or 0))


# --- GoogleTest ------------------------------------------------------------

GTEST_RAN = re.compile(r"^\[==========\] \d+ tests? from \d+ test suites? ran\.", re.M)


def gtest_total(summary, label):
    found = re.findall(rf"^\[  {label} \] (\d+) tests?[.,]", summary, re.M)
    return int(found[-1]) if found else 0


def count_gtest(text):
    """Counts from the closing summary; a program that stopped before it is
    counted test by test, its unfinished test as failed."""
    ran = list(GTEST_RAN.finditer(text))
    if ran:
        summary = text[ran[-1].end():]
        return Counts(gtest_total(summary, "PASSED "), gtest_total(summary, "FAILED "),
                      gtest_total(summary, "SKIPPED"))
    started = len(re.findall(r"^\[ RUN      \] ", text, re.M))
    passed = len(re.findall(r"^\[       OK \] ", text, re.M))
    skipped = len(re.findall(r"^\[  SKIPPED \] \S+ \(", text, re.M))
    return Counts(passed, started - passed - skipped, skipped)


# --- unittest --------------------------------------------------------------

UNITTEST_RAN = re.compile(r"^Ran (\d+) tests? in ", re.M)
UNITTEST_VERDICT = re.compile(r"^(?:OK|FAILED|NO TESTS RAN)(?: \((.*)\))?$", re.M)
# Errors of class and module fixtures are reported, but never counted as run.
FIXTURE_ERROR = re.compile(r"^ERROR: (?:setUpClass|tearDownClass|setUpModule|tearDownModule) ",
                           re.M)


def count_unittest(text):
    """Counts from "Ran N tests" and the verdict under it ("OK (skipped=1)",
    "FAILED (failures=1, errors=2)"); nothing when the run stopped before."""
    ran = list(UNITTEST_RAN.finditer(text))
    if not ran:
        return Counts()
    verdict = UNITTEST_VERDICT.search(text, ran[-1].end())
    details = {}
    if verdict and verdict[1]:
        for item in verdict[1].split(", "):
            key, _, value = item.partition("=")
            details[key] = int(value)
    failed = (details.get("failures", 0) + details.get("errors", 0)
              + details.get("unexpected successes", 0))
    skipped = details.get("skipped", 0)
    failed_tests = failed - len(FIXTURE_ERROR.findall(text[:ran[-1].start()]))
    passed = max(0, int(ran[-1][1]) - failed_tests - skipped)
    if verdict is None:  # the summary was cut off
        failed += 1
    return Counts(passed, failed, skipped)


# --- the verdict on a suite ------------------------------------------------

def judge(counts, status):
    """The suite's counts with its exit status taken into account, and the
    reasons for any failure added here."""
    reasons = []
    if status != 0 and counts.failed == 0:
        reasons.append(f"exited with status {status} although no test failed")
    if counts.passed == 0 and counts.failed == 0:
        reasons.append(f"skipped all its {counts.skipped} tests" if counts.skipped
                       else "ran no test")
    if reasons:
        counts += Counts(failed=1)
    return counts, reasons


COUNTERS = {"gtest": count_gtest, "unittest": count_unittest}


def count_suite(kind, text, status):
    return judge(COUNTERS[kind](text), status)


def total(lines):
    """The sum of the suites' lines; a line that does not parse, or no line
    at all, is a failure."""
    result, seen = Counts(), False
    for line in lines:
        if not line.strip():
            continue
        counts = parse_line(line)
        result += counts if counts is not None else Counts(failed=1)
        seen = True
    return result if seen else Counts(failed=1)


def main(argv):
    if len(argv) == 4 and argv[1] in COUNTERS:
        with open(argv[2], encoding="utf-8", errors="replace") as log:
            counts, reasons = count_suite(argv[1], log.read(), int(argv[3]))
        for reason in reasons:
            print(f"counted as a failure: the suite {reason}", file=sys.stderr)
        print(counts.line())
        return 0
    if len(argv) == 3 and argv[1] == "total":
        with open(argv[2], encoding="utf-8") as lines:
            counts = total(lines)
        print(counts.line())
        return 0 if counts.failed == 0 else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
