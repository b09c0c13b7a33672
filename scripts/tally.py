#!/usr/bin/env python3
"""Counts the test cases of one ctest run, from the runners' own reports.

    tally.py JUNIT_XML VERBOSE_LOG [REPORT_DIR]

JUNIT_XML (ctest --output-junit) gives each ctest test's outcome,
VERBOSE_LOG (ctest -V) every line of every test's output, and REPORT_DIR the
GoogleTest XML reports of the programs run whole (REPORT_DIR/NAME.xml for the
ctest test NAME). ctest's own copy of a passed test's output is cut at 1,024
bytes, so it is not read.

A GoogleTest program run whole counts its cases from its XML report; a
Python suite its cases from unittest's lines (case by case, checked against
its "Ran N tests"); any other test is one case. A passing test that checks
less than it could says so in a line "skipped: WHY", a skipped part of it.

Prints "PASSED FAILED SKIPPED" on the first line, then one line per failed
or skipped case: "failed NAME[: why]" or "skipped NAME: why".
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

LOG_LINE = re.compile(r"^(\d+): ?(.*)$")
START = re.compile(r"^\s*Start\s+(\d+): (\S+)\s*$")
CASE = re.compile(r"^(\w+) \(([\w.]+)\)(?:\s+\[.*\])?(?: \.\.\. ?(.*))?$")
OUTCOME = re.compile(r"^.* \.\.\. ?(.*)$")
PROBLEM = re.compile(r"^(FAIL|ERROR|UNEXPECTED SUCCESS): (\w+) \(([\w.]+)\)")
RAN = re.compile(r"^Ran (\d+) tests? in ")
SUMMARY = re.compile(r"^(OK|FAILED)(?: \((.*)\))?$")
PART_SKIP = re.compile(r"^skipped:? (.*)$")


def outputs(log):
    """Every test's output lines by test name, from ctest -V."""
    names, lines = {}, {}
    with open(log, encoding="utf-8", errors="replace") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            m = START.match(raw)
            if m:
                names[m.group(1)] = m.group(2)
                continue
            m = LOG_LINE.match(raw)
            if m and m.group(1) in names:
                lines.setdefault(names[m.group(1)], []).append(m.group(2))
    # What the test printed, and its command line: ctest's own header lines
    # come first.
    commands = {}
    for name, text in lines.items():
        start = 0
        for i, line in enumerate(text):
            if line.startswith("Test command:"):
                commands[name] = line
            if line.startswith("Test timeout computed to be:"):
                start = i + 1
                break
        lines[name] = text[start:]
    return lines, commands


def first_line(text):
    """The first line of GoogleTest's message, after its "file:line" line."""
    text = [l.strip() for l in (text or "").splitlines() if l.strip()]
    if len(text) > 1 and re.fullmatch(r"\S+:\d+", text[0]):
        text = text[1:]
    return text[0] if text else None


def gtest_cases(path):
    """[(outcome, case, why)] from a GoogleTest XML report."""
    cases = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        failure, skipped = case.find("failure"), case.find("skipped")
        if failure is not None:
            cases.append(("failed", name, first_line(failure.get("message"))))
        elif skipped is not None or case.get("result") == "skipped" or case.get("status") == "notrun":
            cases.append(("skipped", name, first_line(skipped.get("message") if skipped is not None else "")
                          or "skipped"))
        else:
            cases.append(("passed", name, None))
    return cases


def unittest_cases(lines):
    """[(outcome, case, why)] from unittest's verbose lines, or None where the
    lines do not add up to its own count."""
    ran = next((int(m.group(1)) for m in map(RAN.match, lines) if m), None)
    if ran is None:
        return None
    cases, pending, problems = [], None, set()
    summary_skips = 0
    for line in lines:
        m = PROBLEM.match(line)
        if m:
            problems.add(f"{m.group(3)}")
            continue
        m = SUMMARY.match(line)
        if m and m.group(2):
            found = re.search(r"skipped=(\d+)", m.group(2))
            summary_skips = int(found.group(1)) if found else 0
    body = []
    for line in lines:
        if line.startswith(("======", "------")) or RAN.match(line):
            break
        body.append(line)
    for line in body:
        m = CASE.match(line)
        if m:
            pending = m.group(2).removeprefix("__main__.")
            if m.group(3) is None:
                continue  # a docstring line follows, then the outcome
            outcome = m.group(3)
        elif pending is not None and OUTCOME.match(line):
            outcome = OUTCOME.match(line).group(1)
        else:
            continue
        key = next((p for p in problems if p.removeprefix("__main__.") == pending), None)
        if outcome == "ok" or outcome == "expected failure" or (outcome == "" and key is None):
            cases.append(("passed", pending, None))
        elif outcome.startswith("skipped"):
            cases.append(("skipped", pending, outcome.removeprefix("skipped").strip().strip("'\"")))
        else:
            cases.append(("failed", pending, outcome or "a subtest failed"))
        pending = None
    if len(cases) != ran:
        return None
    inner = summary_skips - sum(o == "skipped" for o, _, _ in cases)
    if inner > 0:
        cases.append(("skipped", f"{inner} subtests", "skipped inside cases that ran"))
    return cases


def last_reason(lines, default):
    text = [l.strip() for l in lines if l.strip()]
    for i, line in enumerate(text):
        if line.endswith(": Skipped") and i + 1 < len(text):
            default = text[i + 1]  # GTEST_SKIP's message
    for line in reversed(text):
        if line.startswith("skipped"):
            return line
    return default


def main(junit, log, reports):
    out, commands = outputs(log)
    passed = failed = skipped = 0
    lines = []

    def add(outcome, name, why=None):
        nonlocal passed, failed, skipped
        if outcome == "passed":
            passed += 1
        elif outcome == "failed":
            failed += 1
            lines.append(f"failed {name}" + (f": {why}" if why else ""))
        else:
            skipped += 1
            lines.append(f"skipped {name}: {why}")

    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        text = out.get(name, [])
        status = ("failed" if case.find("failure") is not None or case.find("error") is not None
                  or case.get("status") == "fail" else
                  "skipped" if case.find("skipped") is not None or case.get("status") == "notrun" else "passed")
        if status == "skipped":
            why = case.find("skipped")
            add("skipped", name, last_reason(text, (why.get("message") if why is not None else "") or "skipped"))
            continue
        report = os.path.join(reports, f"{name}.xml") if reports else ""
        if report and os.path.exists(report):
            cases = gtest_cases(report)
            for outcome, inner, why in cases:
                add(outcome, f"{name}/{inner}", why)
            if status == "failed" and not any(o == "failed" for o, _, _ in cases):
                add("failed", name, "the program failed outside its cases")
            continue
        if "--gtest_output=xml:" in commands.get(name, ""):
            add("failed", name, "no GoogleTest report")
            continue
        cases = unittest_cases(text)
        if cases is not None:
            for outcome, inner, why in cases:
                add(outcome, f"{name}/{inner}", why)
            if status == "failed" and not any(o == "failed" for o, _, _ in cases):
                add("failed", name, "the suite failed outside its cases")
            continue
        if any(RAN.match(l) for l in text):
            add("failed", name, "its cases could not be counted from its output")
            continue
        add(status, name)
        if status == "passed":
            for line in text:
                m = PART_SKIP.match(line.strip())
                if m and line.strip().startswith("skipped:"):
                    add("skipped", f"{name} (in part)", m.group(1))
    print(passed, failed, skipped)
    for line in lines:
        print(line)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "")
