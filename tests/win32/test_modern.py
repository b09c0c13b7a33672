"""vornix_modern.dll through its program of the modern calls, under Wine, in
one word size, against vornix.exe (32-bit) on the same machine.

    test_modern.py MODERN_CALLS_EXE VORNIX_EXE FIXTURES_DIR
with VORNIX_EMULATOR naming Wine."""
import gzip
import json
import lzma
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

PROGRAM = sys.argv.pop(1)
TOOL = sys.argv.pop(1)
FIXTURES = pathlib.Path(sys.argv.pop(1))
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))


def run(exe, *args):
    # The DLL stands beside the program, as Windows finds it.
    out = subprocess.run(PREFIX + [os.path.basename(exe), *args], capture_output=True, timeout=120,
                         cwd=os.path.dirname(os.path.abspath(exe)))
    return out.returncode, out.stdout.replace(b"\r\n", b"\n"), out.stderr.replace(b"\r\n", b"\n").decode()


class ModernDll(unittest.TestCase):
    def test_this_machine_as_the_command_describes_it(self):
        status, out, err = run(PROGRAM, "--json")
        self.assertEqual(status, 0, err)
        path, level, document = out.split(b"\n", 2)
        status, expected, err = run(TOOL, "--json", "--no-clock")
        self.assertEqual(status, 0, err)
        self.assertEqual(document, expected)
        report = json.loads(document)
        self.assertEqual(level.decode(), f"x86-64 level: {report['x86_64Level'] or 0}")
        usable = set(report["flags"]) - set(report["disabledFlags"])
        # vornix_has takes GCC's "sse4.2" for Linux's sse4_2.
        want = "avx2" if "avx2" in usable else "sse4.2" if "sse4_2" in usable else "generic"
        self.assertEqual(path.decode(), f"Checksum path: {want}")

    def test_recorded_dumps_as_the_command_replays_them(self):
        # Wine starts are slow: a few makers' parts, old and new.
        names = ["doc-amd-k5.txt", "doc-cyrix-6x86.txt", "doc-intel-486dx4.txt"]
        names += [p.name for p in sorted(FIXTURES.glob("*.txt")) if not p.name.startswith("doc-")][:2]
        for name in names:
            with self.subTest(file=name):
                path = str((FIXTURES / name).resolve())
                status, out, err = run(PROGRAM, "--replay", path)
                self.assertEqual(status, 0, err)
                status, expected, err = run(TOOL, "--replay", path, "--json")
                self.assertEqual(status, 0, err)
                self.assertEqual(out.split(b"\n", 2)[2], expected)

    def test_gzip_and_hwloc_dumps_as_the_plain_one_and_xz_refused_in_words(self):
        plain = (FIXTURES / "epyc-kvm-dump.txt").resolve()
        status, expected, err = run(TOOL, "--replay", str(plain), "--json")
        self.assertEqual(status, 0, err)
        with tempfile.TemporaryDirectory() as folder:
            packed = pathlib.Path(folder, "dump.gz")
            packed.write_bytes(gzip.compress(plain.read_bytes()))
            squeezed = pathlib.Path(folder, "dump.xz")
            squeezed.write_bytes(lzma.compress(plain.read_bytes()))
            hwloc = str((FIXTURES / "hwloc-epyc-turin-kvm").resolve())
            status, hwloc_expected, err = run(TOOL, "--replay", hwloc, "--json")
            self.assertEqual(status, 0, err)
            self.assertIn(b'"logicalProcessors": 2', hwloc_expected)
            for path, document in ((str(packed), expected), (hwloc, hwloc_expected)):
                with self.subTest(path=os.path.basename(path)):
                    status, out, err = run(TOOL, "--replay", path, "--json")
                    self.assertEqual((status, out), (0, document), err)
                    status, out, err = run(PROGRAM, "--replay", path)
                    self.assertEqual((status, out.split(b"\n", 2)[2]), (0, document), err)
            for exe in (TOOL, PROGRAM):
                with self.subTest(exe=os.path.basename(exe)):
                    status, out, err = run(exe, "--replay", str(squeezed))
                    self.assertEqual(status, 1)
                    self.assertIn("compressed with xz, which vornix on Windows does not read", err)

    def test_a_file_that_is_missing_or_no_dump(self):
        for path, words, number in ((str(FIXTURES / "no-such-dump.txt"), "No such file or directory", 2),
                                    (os.path.abspath(__file__), "no CPUID leaf 0", 22)):
            with self.subTest(path=path):
                status, out, err = run(PROGRAM, "--replay", path)
                self.assertEqual(status, 1)
                self.assertIn(words, err)
                self.assertIn(f"(errno {number})", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
