#!/usr/bin/env python3
"""Counts one ctest run from its JUnit file (ctest --output-junit).

Prints "PASSED FAILED SKIPPED" on the first line, then one line per failed
or skipped test: "failed NAME" or "skipped NAME: why". Skips are found where
they happen: a ctest test skipped as a whole, and cases skipped inside a
test that ran a whole program (GoogleTest under an emulator, the Python
suites), which ctest alone counts as passed.

    tally.py JUNIT_XML
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP = re.compile(r"^\[  SKIPPED \] ([A-Za-z_][\w/.]*)(?: \(\d+ ms\))?\s*$")
UNITTEST_SKIP = re.compile(r"^(\w+) \(([\w.]+)\) \.\.\. skipped (.*)$")


def inner_skips(output):
    found = {}
    for line in output.splitlines():
        m = GTEST_SKIP.match(line)
        if m:
            found.setdefault(m.group(1), "GTEST_SKIP")
            continue
        m = UNITTEST_SKIP.match(line)
        if m:
            name = m.group(2) if m.group(2).endswith("." + m.group(1)) else f"{m.group(2)}.{m.group(1)}"
            found.setdefault(name.removeprefix("__main__."), m.group(3).strip("'\""))
    return found


def main(path):
    root = ElementTree.parse(path).getroot()
    passed = failed = skipped = 0
    lines = []
    for case in root.iter("testcase"):
        name = case.get("name")
        output = case.findtext("system-out") or ""
        if case.find("failure") is not None or case.find("error") is not None or case.get("status") == "fail":
            failed += 1
            lines.append(f"failed {name}")
        elif case.find("skipped") is not None or case.get("status") == "notrun":
            skipped += 1
            why = case.find("skipped")
            reason = (why.get("message") if why is not None else "") or "skipped"
            last = [l for l in output.splitlines() if l.strip()]
            if last and last[-1].startswith("skipped"):
                reason = last[-1]
            lines.append(f"skipped {name}: {reason}")
        else:
            passed += 1
            for inner, reason in sorted(inner_skips(output).items()):
                skipped += 1
                lines.append(f"skipped {name}/{inner}: {reason}")
    print(passed, failed, skipped)
    for line in lines:
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
