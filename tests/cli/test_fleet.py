"""vornix as fleets run it: JSON Lines whatever the number of files, options
anywhere among the names, lists of names from a file, and compressed dumps.
The compressed files are made here by Python's own gzip and lzma modules."""
import gzip
import json
import lzma
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1)
SCHEMA = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
EPYC = os.path.join(FIXTURES, "epyc-kvm-dump.txt")
KATMAI = os.path.join(FIXTURES, "doc-intel-p3-katmai.txt")


def run(*args, stdin=None, cwd=None):
    return subprocess.run(PREFIX + [TOOL, *args], input=stdin, capture_output=True, timeout=120, cwd=cwd)


def records(result):
    return [json.loads(line) for line in result.stdout.decode().splitlines()]


class Fleet(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        with open(EPYC, "rb") as f:
            self.epyc = f.read()
        self.single = json.loads(run("--replay", EPYC, "--json").stdout)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_json_lines_names_every_file_on_one_line_wherever_the_options_stand(self):
        cases = [
            (["--json-lines", "--replay", EPYC], [EPYC]),
            ([EPYC, "--replay", "--json-lines"], [EPYC]),
            # xargs appends its names after the options it was given.
            (["--replay", "--json", EPYC, KATMAI], [EPYC, KATMAI]),
            (["--replay", "--json-lines", EPYC, "--no-clock", KATMAI], [EPYC, KATMAI]),
            (["--replay=" + EPYC, "--json-lines"], [EPYC]),
        ]
        for args, files in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout.count(b"\n"), len(files))
                got = records(result)
                self.assertEqual([r.pop("file") for r in got], files)
                self.assertEqual(got[0], self.single)
        # A batch of one and a batch of two: the same format, so xargs -n may split anywhere.
        one = records(run("--replay", "--json-lines", KATMAI))
        two = records(run("--replay", "--json-lines", EPYC, KATMAI))
        self.assertEqual(one, two[1:])

    def test_after_a_double_dash_every_argument_is_a_file(self):
        odd = self.path("--json", self.epyc)
        result = run("--json-lines", "--replay", "--", "--json", cwd=self.dir.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(records(result), [{"file": "--json", **self.single}])
        self.assertTrue(os.path.exists(odd))

    def test_files_from_a_list_by_line_by_nul_and_from_standard_input(self):
        bad = os.path.join(self.dir.name, "absent.txt")
        lines = self.path("list.txt", f"{KATMAI}\r\n\n{bad}\n{EPYC}".encode())
        nul = self.path("list0", f"{KATMAI}\0{bad}\0{EPYC}\0".encode())
        cases = [
            (["--files-from", lines, "--json-lines"], None),
            (["--json-lines", "--null", "--files-from=" + nul], None),
            (["--files-from", "-", "--json-lines"], f"{KATMAI}\n{bad}\n{EPYC}\n".encode()),
            (["--files-from", "-", "--null", "--json-lines"], f"{KATMAI}\0{bad}\0{EPYC}".encode()),
        ]
        for args, stdin in cases:
            with self.subTest(args=args):
                result = run(*args, stdin=stdin)
                self.assertEqual(result.returncode, 1)
                got = records(result)
                self.assertEqual([r["file"] for r in got], [KATMAI, bad, EPYC])
                self.assertEqual(set(got[1]), {"file", "error"})
                self.assertEqual(len(result.stderr.decode().splitlines()), 1)
        # A CR ends a line's name, not a NUL-separated one's: there it is the name's own
        # (which Windows does not allow in a name).
        carriage = self.path("epyc\r", self.epyc)
        wine = any("wine" in part for part in PREFIX)
        for args, stdin in ((["--files-from", "-", "--null", "--json-lines"],
                             f"{EPYC if wine else carriage}\0{EPYC}".encode()),
                            (["--files-from", "-", "--json-lines"], f"{EPYC}\r\n".encode())):
            with self.subTest(args=args, names=stdin):
                result = run(*args, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([set(r) - {"file"} == set(self.single) for r in records(result)],
                                 [True] * len(records(result)))
        if not any("wine" in part for part in PREFIX):
            self.assertEqual(records(run("--files-from", "-", "--null", "--json-lines",
                                         stdin=f"{carriage}\0".encode()))[0]["file"], carriage)
        # Names on the command line come first, then the list's.
        both = records(run("--replay", EPYC, "--files-from", lines, "--json-lines"))
        self.assertEqual([r["file"] for r in both], [EPYC, KATMAI, bad, EPYC])
        # Thousands of names, more than a command line of them would hold at some systems' limits.
        many = self.path("many.txt", (EPYC + "\n").encode() * 3000)
        result = run("--files-from", many, "--json-lines")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.count(b"\n"), 3000)

    def test_a_list_that_cannot_be_used_is_refused_before_any_file(self):
        cases = [
            (["--files-from", os.path.join(self.dir.name, "absent")], "absent"),
            (["--files-from", self.dir.name], "cannot read the list"),
            (["--files-from", ""], "--files-from needs a file name"),
            (["--replay", EPYC, "--null"], "--null goes with --files-from"),
            ([EPYC], "unexpected argument"),
            (["--replay"], "--replay needs a file name"),
            (["--version", "--files-from", EPYC], "--version cannot be combined with --files-from"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(len(result.stderr.decode().splitlines()), 1)
                self.assertIn(needle, result.stderr.decode())
                # The help mends a command line, not a list that cannot be read.
                self.assertEqual("try 'vornix --help'" in result.stderr.decode(),
                                 "cannot read the list" not in result.stderr.decode(), result.stderr)

    @unittest.skipIf(any("wine" in part for part in PREFIX), "Wine gives a closed descriptor a console of its own")
    def test_a_list_on_a_closed_standard_input_says_so(self):
        result = subprocess.run(PREFIX + [TOOL, "--files-from", "-", "--json-lines"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60, preexec_fn=lambda: os.close(0))
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), "vornix: cannot read the list of files standard input: it is closed\n")

    def test_gzip_and_xz_dumps_answer_as_the_plain_one(self):
        packed = {
            "gz": gzip.compress(self.epyc),
            "two-members.gz": gzip.compress(self.epyc[:500]) + gzip.compress(self.epyc[500:]),
            "xz": lzma.compress(self.epyc),
            "any-name": lzma.compress(self.epyc),  # told by its first bytes, not its name
        }
        probe = run("--replay", self.path("probe.gz", packed["gz"]), "--json")
        if b"does not read" in probe.stderr:
            self.skipTest("this build reads no compressed dumps")
        for name, data in packed.items():
            with self.subTest(kind=name):
                result = run("--replay", self.path("dump." + name, data), "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout), self.single)
        via_stdin = run("--replay", "-", "--json", stdin=packed["xz"])
        self.assertEqual(json.loads(via_stdin.stdout), self.single)

    def test_a_broken_or_oversized_compressed_dump_is_an_error_record(self):
        probe = run("--replay", self.path("probe.gz", gzip.compress(self.epyc)), "--json")
        if b"does not read" in probe.stderr:
            self.skipTest("this build reads no compressed dumps")
        cases = [
            ("cut.gz", gzip.compress(self.epyc)[:-40], "gzip"),
            ("cut.xz", lzma.compress(self.epyc)[:-40], "xz"),
            ("garbled.gz", b"\x1f\x8b" + b"\x08\x00" + bytes(200), "gzip"),
            # Far past the limit unpacked, a few kilobytes packed.
            ("bomb.gz", gzip.compress(self.epyc + b" " * (64 << 20)), "larger than 32 MiB"),
            ("bomb.xz", lzma.compress(self.epyc + b" " * (64 << 20)), "larger than 32 MiB"),
            ("binary.gz", gzip.compress(bytes(range(256)) * 8), "binary data"),
        ]
        files = [self.path(name, data) for name, data, _ in cases]
        result = run("--json-lines", "--replay", *files, EPYC)
        self.assertEqual(result.returncode, 1)
        got = records(result)
        self.assertEqual([r["file"] for r in got], files + [EPYC])
        for record, (name, _, needle) in zip(got, cases):
            with self.subTest(file=name):
                self.assertEqual(set(record), {"file", "error"})
                self.assertIn(needle, record["error"])
        self.assertEqual(len(result.stderr.decode().splitlines()), len(cases))

    @unittest.skipIf(any("wine" in part for part in PREFIX), "Windows links zlib into the command")
    def test_a_compression_library_that_cannot_be_loaded_is_an_error_record_naming_it(self):
        probe = run("--replay", self.path("probe.gz", gzip.compress(self.epyc)), "--json")
        if b"does not read" in probe.stderr:
            self.skipTest("this build reads no compressed dumps")
        # Found first by their sonames, empty files the loader refuses.
        broken = os.path.join(self.dir.name, "broken")
        os.mkdir(broken)
        for soname in ("libz.so.1", "liblzma.so.5"):
            open(os.path.join(broken, soname), "wb").close()
        files = [self.path("dump.gz", gzip.compress(self.epyc)), self.path("dump.xz", lzma.compress(self.epyc)), EPYC]
        # Under qemu-user only the emulated program's loader is told.
        env = dict(os.environ, **({"QEMU_SET_ENV": "LD_LIBRARY_PATH=" + broken} if PREFIX else {"LD_LIBRARY_PATH": broken}))
        result = subprocess.run(PREFIX + [TOOL, "--json-lines", "--replay", *files], capture_output=True, timeout=120,
                                env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        gz, xz, plain = records(result)
        self.assertIn("compressed with gzip, but libz.so.1 cannot be loaded", gz["error"])
        self.assertIn("compressed with xz, but liblzma.so.5 cannot be loaded", xz["error"])
        self.assertEqual({k: v for k, v in plain.items() if k != "file"}, self.single)

    def test_every_record_meets_the_schema(self):
        import jsonschema
        with open(SCHEMA, encoding="utf-8") as f:
            schema = json.load(f)
        every = jsonschema.Draft202012Validator(schema)
        report = jsonschema.Draft202012Validator({**schema["$defs"]["report"], "$defs": schema["$defs"]})
        error = jsonschema.Draft202012Validator({**schema["$defs"]["errorRecord"], "$defs": schema["$defs"]})
        result = run("--json-lines", "--replay", EPYC, os.path.join(self.dir.name, "absent"))
        first, second = records(result)
        report.validate(first)
        error.validate(second)
        self.assertFalse(report.is_valid(second))
        self.assertFalse(error.is_valid(first))
        # The one schema takes both, as it takes every document the command prints.
        every.validate(first)
        every.validate(second)
        self.assertEqual(first["schemaVersion"], 2)

    def test_the_schema_states_every_numbers_unit(self):
        with open(SCHEMA, encoding="utf-8") as f:
            schema = json.load(f)
        missing = []

        def walk(node, where):
            if isinstance(node, dict):
                kinds = node.get("type", [])
                kinds = kinds if isinstance(kinds, list) else [kinds]
                numeric = "integer" in kinds or "number" in kinds or (
                    "enum" in node and all(isinstance(v, int) for v in node["enum"]))
                if numeric and not node.get("unit"):
                    missing.append(where)
                for key, value in node.items():
                    walk(value, where + "/" + key)
            elif isinstance(node, list):
                for i, value in enumerate(node):
                    walk(value, f"{where}[{i}]")

        walk(schema, "")
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
