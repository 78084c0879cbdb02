#!/usr/bin/env python3
"""Turns a unittest log into one "N passed, N failed" line."""
import re
import sys

text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
ran = re.search(r"^Ran (\d+) tests?", text, re.M)
total = int(ran.group(1)) if ran else 0
failures = len(re.findall(r"^(FAIL|ERROR): ", text, re.M))
if not ran:
    failures = max(failures, 1)
print(f"{total - failures if ran else 0} passed, {failures} failed")
