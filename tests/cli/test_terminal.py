"""The command at an 80-column terminal: every line of the report (over the
project's fixtures, the shared collections and this machine), of --features
and of --help fits 80 columns, each value starts at its column and its
continuation lines start there too, and a word list breaks only where the
next word would pass column 80."""
import glob
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

# The report's "\u00d7" and "\u00b5" as a UTF-8 locale has them, whatever the caller's.
os.environ["LC_ALL"] = "C.UTF-8"
TOOL = sys.argv.pop(1)
SHARED = [sys.argv.pop(1) for _ in range(3)]
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
HERE = os.path.dirname(os.path.abspath(__file__))
# Those a replay refuses (two machines in one file) have no report to fit.
REFUSED = {"haswell-then-milan.txt"}
FIXTURES = sorted(p for p in glob.glob(os.path.join(HERE, "..", "**", "fixtures", "**", "*.txt"), recursive=True)
                  if os.path.basename(p) not in REFUSED)

COLUMNS = 80
VALUE = 18  # where the report's values start
OPTION_TEXT = 22  # where --help's option texts start
WORD_LISTS = ("Flags", "Legacy features")  # broken at blanks only, as late as they fit


def run(*args):
    result = subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"vornix {' '.join(args)}: {result.stderr.decode()}")
    return result.stdout.decode()


def report_problems(text):
    """What is wrong with the layout of a report, one entry per line at fault."""
    problems = []
    lines = text.splitlines()
    label = ""
    for i, line in enumerate(lines):
        where = f"line {i + 1} {line!r}"
        if len(line) > COLUMNS:
            problems.append(f"{where}: {len(line)} columns")
        if line != line.rstrip():
            problems.append(f"{where}: trailing blanks")
        continued = line.startswith(" ")
        if continued:
            if not label:
                problems.append(f"{where}: a continuation without a label above it")
        else:
            label = line[:VALUE].rstrip()
        if len(line) <= VALUE:
            # A label too long for its column stands alone above its value.
            if continued or i + 1 == len(lines) or not lines[i + 1].startswith(" "):
                problems.append(f"{where}: no value")
        elif line[VALUE - 1] != " " or line[VALUE] == " " or (continued and line[:VALUE].strip()):
            problems.append(f"{where}: the value does not start at column {VALUE + 1}")
        following = lines[i + 1] if i + 1 < len(lines) else ""
        if label.startswith(WORD_LISTS) and following.startswith(" ") and following.strip():
            word = following.split()[0]
            if len(line) + 1 + len(word) <= COLUMNS:
                problems.append(f"{where}: broken before {word!r}, which fits")
    return problems


class Report(unittest.TestCase):
    def assertFits(self, text, what):
        self.assertEqual(report_problems(text), [], what)

    def test_the_fixtures_reports_fit(self):
        self.assertGreaterEqual(len(FIXTURES), 3)
        for path in FIXTURES:
            with self.subTest(fixture=os.path.relpath(path, HERE)):
                self.assertFits(run("--replay", path), path)
                self.assertFits(run("--replay", path, "--features"), path)

    @unittest.skipUnless(all(os.path.isdir(d) for d in SHARED), f"no shared dumps at {SHARED}")
    def test_the_shared_collections_reports_fit(self):
        files = sorted(f for d in SHARED for f in glob.glob(os.path.join(d, "*.txt")))
        self.assertGreater(len(files), 150)
        for path in files:
            with self.subTest(dump=os.path.basename(path)):
                self.assertFits(run("--replay", path), path)

    def test_this_machines_report_fits(self):
        self.assertFits(run("--no-clock"), "the report")
        self.assertFits(run("--features"), "--features")


# A Core 2 of made-up answers whose flags fill the first line to column 80
# exactly, and whose one leaf-2 TLB serves three page sizes.
EDGE = """CPUID 00000000: 00000002-756E6547-6C65746E-49656E69
CPUID 00000001: 000006F6-00000000-00000000-0003FBFB
CPUID 00000002: 00005001-00000000-00000000-00000000
"""


class Edges(unittest.TestCase):
    def test_a_flag_ending_at_column_80_stays_and_three_page_sizes_read_as_a_list(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(EDGE)
        try:
            lines = run("--replay", f.name).splitlines()
        finally:
            os.unlink(f.name)
        flags = lines.index(next(line for line in lines if line.startswith("Flags")))
        self.assertEqual(lines[flags:flags + 2], [
            "Flags (16)        fpu vme pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat",
            "                  pse36"])
        self.assertEqual(len(lines[flags]), COLUMNS)
        self.assertIn("TLBs              L1 instruction, 4 KB, 2 MB and 4 MB pages: 64 entries", lines)


class Help(unittest.TestCase):
    def test_help_fits_with_its_texts_under_their_column(self):
        lines = run("--help").splitlines()
        self.assertIn("  -h, --help", [line[:len("  -h, --help")] for line in lines])
        options = lines.index("Options:") + 1
        end = lines.index("", options)
        for line in lines:
            with self.subTest(line=line):
                self.assertLessEqual(len(line), COLUMNS)
                self.assertEqual(line, line.rstrip())
        # An option's text starts at its column after two blanks at least (or
        # on the next line), and so do its continuations: help2man reads them so.
        for line in lines[options:end]:
            with self.subTest(line=line):
                if line.startswith("  -"):
                    if len(line) > OPTION_TEXT:
                        self.assertEqual(line[OPTION_TEXT - 2:OPTION_TEXT], "  ")
                        self.assertNotEqual(line[OPTION_TEXT], " ")
                else:
                    self.assertEqual(line[:OPTION_TEXT], " " * OPTION_TEXT)
                    self.assertNotEqual(line[OPTION_TEXT], " ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
