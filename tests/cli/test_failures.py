"""Every way the command can fail says so: lost output, a refused command
line, input it cannot read. One table of cases, each through the real binary;
and the input forms it must accept although they look unusual."""
import json
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from steady import while_processors_hold_still

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "vornix"
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
WINDOWS = TOOL.endswith(".exe")


def leaf_line(leaf, eax, ebx, ecx, edx):
    return "CPUID %08X: %08X-%08X-%08X-%08X" % (leaf, eax, ebx, ecx, edx)


def brand_leaves(text):
    raw = text.encode("latin-1").ljust(48, b"\0")
    words = struct.unpack("<12I", raw)
    return [leaf_line(0x80000002 + i, *words[4 * i:4 * i + 4]) for i in range(3)]


# A Pentium III from Intel's published register values, with extended
# leaves and a brand string that tries to drive the terminal.
HOSTILE_BRAND = "Pentium\x1b[31m III\x07\rX"
LINES = [
    leaf_line(0, 0x00000003, 0x756E6547, 0x6C65746E, 0x49656E69),
    leaf_line(1, 0x00000673, 0, 0, 0x0387F9FF),
    leaf_line(2, 0x03020101, 0, 0, 0x0C040843),
    leaf_line(0x80000000, 0x80000004, 0, 0, 0),
    leaf_line(0x80000001, 0, 0, 0, 0),
] + brand_leaves(HOSTILE_BRAND)
DUMP_LF = ("\n".join(LINES) + "\n").encode()


class Failures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.dump = os.path.join(cls.dir.name, "p3.txt")
        with open(cls.dump, "wb") as f:
            f.write(DUMP_LF)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_tool(self, args, stdout="pipe", stdin=b""):
        """stdout: "pipe", "full" (/dev/full) or "closed"."""
        opened = None
        kwargs = {}
        if stdout == "pipe":
            kwargs["stdout"] = subprocess.PIPE
        elif stdout == "full":
            opened = open("/dev/full", "wb")
            kwargs["stdout"] = opened
        else:
            kwargs["stdout"] = subprocess.DEVNULL
            kwargs["preexec_fn"] = lambda: os.close(1)
        try:
            result = subprocess.run(PREFIX + [TOOL, *args], input=stdin, stderr=subprocess.PIPE, timeout=120,
                                    **kwargs)
        finally:
            if opened:
                opened.close()
        if WINDOWS and result.stdout:
            result.stdout = result.stdout.replace(b"\r\n", b"\n")  # text mode's line ends
        return result

    def test_each_failure_is_one_line_on_stderr_and_its_status(self):
        d = self.dump
        # (arguments, stdout, status, text the one stderr line holds)
        cases = [
            # lost output
            (["--json", "--no-clock"], "full", 1, "cannot write the output"),
            (["--no-clock"], "full", 1, "cannot write the output"),
            ([], "full", 1, "cannot write the output"),
            (["--dump"], "full", 1, "cannot write the output"),
            (["--version"], "full", 1, "cannot write the output"),
            (["--features"], "full", 1, "cannot write the output"),
            (["--features", "--json"], "full", 1, "cannot write the output"),
            (["--replay", d], "full", 1, "cannot write the output"),
            (["--replay", d, "--json"], "full", 1, "cannot write the output"),
            (["--help"], "full", 1, "cannot write the output"),
            (["--json", "--no-clock"], "closed", 1, "cannot write the output"),
            (["--version"], "closed", 1, "cannot write the output"),
            (["--replay", d, "--features"], "closed", 1, "cannot write the output"),
            # a command line it refuses
            (["--bogus"], "pipe", 2, "unknown option '--bogus'; try 'vornix --help'"),
            (["-x"], "pipe", 2, "unknown option '-x'; try 'vornix --help'"),
            (["stray"], "pipe", 2, "unexpected argument 'stray'; try 'vornix --help'"),
            (["--replay", ""], "pipe", 2, "--replay needs a file name"),
            (["--files-from", "-", "--replay", "-"], "pipe", 2, "both read standard input"),
            (["--replay=", "--json"], "pipe", 2, "--replay needs a file name"),
            (["--replay"], "pipe", 2, "--replay"),
            (["--features", "--dump"], "pipe", 2, "--dump cannot be combined with --features"),
            (["--dump", "--replay", d], "pipe", 2, "--dump cannot be combined with --replay"),
            (["--json", "--about"], "pipe", 2, "--about cannot be combined with --json"),
            (["--version", "--json"], "pipe", 2, "--version cannot be combined with --json"),
            (["--about", "--version"], "pipe", 2, "--version cannot be combined with --about"),
            (["--dump", "--json"], "pipe", 2, "--dump cannot be combined with --json"),
            (["--dump", "--legacy-clock"], "pipe", 2, "--dump cannot be combined with --legacy-clock"),
            (["--legacy-clock", "--no-clock"], "pipe", 2, "--legacy-clock cannot be combined with --no-clock"),
            (["--legacy-clock", "--replay", d], "pipe", 2, "--legacy-clock cannot be combined with --replay"),
            (["--features", "--legacy-clock"], "pipe", 2, "--legacy-clock cannot be combined with --features"),
            # input it cannot read
            (["--replay", os.path.join(self.dir.name, "absent.txt")], "pipe", 1, "absent.txt"),
            (["--replay", "/dev/null"], "pipe", 1, "no CPUID leaf 0"),
        ]
        for args, stdout, status, needle in cases:
            with self.subTest(args=args, stdout=stdout):
                result = self.run_tool(args, stdout)
                self.assertEqual(result.returncode, status, result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("vornix: "), lines[0])
                self.assertIn(needle, lines[0])
                if stdout == "pipe":
                    self.assertEqual(result.stdout, b"")
                if stdout == "full" and not WINDOWS:
                    # The reason, whichever write met it first.
                    self.assertTrue(lines[0].endswith(": No space left on device"), lines[0])

    @unittest.skipIf(WINDOWS, "the About message is a modal window there")
    def test_nothing_lost_is_no_failure(self):
        # --about writes nothing to stdout: a closed one loses nothing.
        result = self.run_tool(["--about"], "closed")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_standard_input_bom_and_every_line_end_read_alike(self):
        expected = self.run_tool(["--replay", self.dump, "--json"])
        self.assertEqual(expected.returncode, 0, expected.stderr)
        crlf = DUMP_LF.replace(b"\n", b"\r\n")
        cr = DUMP_LF.replace(b"\n", b"\r")
        for label, data in (("lf", DUMP_LF), ("crlf", crlf), ("cr", cr), ("bom lf", b"\xef\xbb\xbf" + DUMP_LF),
                            ("bom crlf", b"\xef\xbb\xbf" + crlf), ("bom cr", b"\xef\xbb\xbf" + cr)):
            with self.subTest(input=label):
                result = self.run_tool(["--replay", "-", "--json"], stdin=data)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout), json.loads(expected.stdout))

    def test_errors_in_standard_input_name_it_and_the_line(self):
        result = self.run_tool(["--replay", "-"], stdin=DUMP_LF + b"CPUID 00000005: 00000001\r\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().splitlines(), [
            f"vornix: standard input:{len(LINES) + 1}: expected four hex words EAX-EBX-ECX-EDX"])

    def test_control_bytes_of_a_recorded_text_reach_the_terminal_escaped(self):
        text = self.run_tool(["--replay", self.dump])
        self.assertEqual(text.returncode, 0, text.stderr)
        for raw in (b"\x1b", b"\x07", b"\r"):
            self.assertNotIn(raw, text.stdout)
        self.assertRegex(text.stdout, rb"(?:^|\n)Brand string +Pentium\\x1b\[31m III\\x07\\x0dX\n")
        # JSON keeps the text itself, escaped its own way.
        report = json.loads(self.run_tool(["--replay", self.dump, "--json"]).stdout)
        self.assertEqual(report["brand"], HOSTILE_BRAND)

    def test_features_of_a_replayed_processor(self):
        # Leaf 1 EDX 0x0387F9FF: TSC, MMX, CMOV, SSE (with the MMX extensions)
        # and MTRR; leaf 0x80000000 reports extended leaves.
        text = self.run_tool(["--replay", self.dump, "--features"])
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual(text.stdout, b"Legacy features   0x1677: CpuidPresent StdFeaturesPresent ExtFeaturesPresent "
                                      b"Tsc\n                  Mmx Cmov MmxExt Sse Mtrr\n"
                                      b"Flags (20)        fpu vme de pse tsc msr pae mce cx8 sep mtrr pge mca cmov pat\n"
                                      b"                  pse36 pn mmx fxsr sse\n")
        document = json.loads(self.run_tool(["--replay", self.dump, "--features", "--json"]).stdout)
        self.assertEqual(len(document["flags"]), 20)
        report = document["legacy"]["features"]
        self.assertEqual(report["word"], 0x1677)
        self.assertEqual({k for k, v in report.items() if k != "word" and v},
                         {"CpuidPresent", "StdFeaturesPresent", "ExtFeaturesPresent", "Tsc", "Mmx", "Cmov",
                          "MmxExt", "Sse", "Mtrr"})
        self.assertEqual(report["ThreeDNow"], 0)


@unittest.skipIf(WINDOWS or PREFIX or sys.platform != "linux", "an address-space limit of Linux's own")
class OutOfMemory(unittest.TestCase):
    """Under every address-space limit from where the program can start at all
    upwards, the command either answers in full or says it ran out in one
    line, status 1: never an abort, and never a machine of fewer processors
    than it has (where a walker's thread gets no stack, the command says how
    many processors could not be read, status 1)."""

    @while_processors_hold_still
    def test_every_limit_answers_or_says_so(self):
        import resource

        with tempfile.TemporaryDirectory() as folder:
            dump = os.path.join(folder, "p3.txt")
            with open(dump, "wb") as f:
                f.write(DUMP_LF)
            online = os.sysconf("SC_NPROCESSORS_ONLN")
            said = set()
            for megabytes in range(8, 48):
                limit = megabytes << 20

                def cap(limit=limit):
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                for args in (["--json", "--no-clock"], ["--dump"], ["--replay"] + [dump] * 40 + ["--json"]):
                    with self.subTest(megabytes=megabytes, args=args[:2]):
                        result = subprocess.run([TOOL, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                preexec_fn=cap, timeout=120)
                        if result.returncode == 127 and b"loading shared libraries" in result.stderr:
                            continue  # the loader itself had no room
                        self.assertIn(result.returncode, (0, 1), result.stderr[-400:])
                        if result.returncode == 1:
                            lines = result.stderr.decode().splitlines()
                            self.assertEqual(len(lines), 1, lines)
                            self.assertTrue(lines[0].startswith("vornix: "), lines[0])
                            said.add(lines[0])
                            continue
                        if args[0] == "--json":
                            report = json.loads(result.stdout)
                            self.assertEqual(report["logicalProcessors"] + report["skippedProcessors"], online)
                        elif args[0] == "--replay":
                            self.assertEqual(len(result.stdout.decode().splitlines()), 40)
            # Somewhere in the range memory does run out: for the whole, or
            # for the walkers' threads.
            self.assertTrue(any(line == "vornix: out of memory" or "no thread could be made" in line for line in said),
                            said)


@unittest.skipIf(WINDOWS, "named pipes, devices and mounts are Linux's here")
class NothingWaitsNothingLost(unittest.TestCase):
    """A named pipe nobody writes, a list without end, a name longer than a
    path: each refused at once with a word, the rest of the batch read. A
    picture that cannot be written whole leaves the old file as it was."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.dump = os.path.join(cls.dir.name, "p3.txt")
        with open(cls.dump, "wb") as f:
            f.write(DUMP_LF)
        cls.fifo = os.path.join(cls.dir.name, "nobody-writes")
        os.mkfifo(cls.fifo)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_tool(self, args, stdin=b""):
        """The command's result; a command that opens the named pipe to wait
        on it is seen at once (a writer's open finds a reader) and fails."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            tool = subprocess.Popen(PREFIX + [TOOL, *args], stdin=subprocess.PIPE, stdout=out, stderr=err)
            tool.stdin.write(stdin)
            tool.stdin.close()
            while tool.poll() is None:
                try:
                    os.close(os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:  # ENXIO: nobody reads it
                    time.sleep(0.01)
                    continue
                tool.kill()
                tool.wait()
                self.fail("%s waits on a named pipe" % args)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, tool.returncode, out.read(), err.read())

    def list_file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_named_pipes_and_endless_lists_are_refused_at_once(self):
        fifo, dump = self.fifo, self.dump
        long_name = self.list_file("long", b"x" * 5000 + b"\n")
        cases = [
            # (arguments, status, text of the first stderr line)
            (["--replay", fifo], 1, "a named pipe (FIFO)"),
            (["--files-from", fifo], 2, "a named pipe (FIFO)"),
            (["--files-from", "/dev/zero", "--null"], 2, "MiB, not a list of files"),
            (["--files-from", "/dev/zero"], 2, "more than a path can be"),
            (["--files-from", long_name], 2, "name 1 is longer than 4095 bytes"),
        ]
        for args, status, needle in cases:
            with self.subTest(args=args):
                result = self.run_tool(args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(needle, result.stderr.decode().splitlines()[0])

    def test_a_named_pipe_in_a_batch_is_one_failure(self):
        listing = self.list_file("batch", (self.fifo + "\n" + self.dump + "\n").encode())
        result = self.run_tool(["--files-from", listing, "--json-lines"])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("a named pipe (FIFO)", result.stderr.decode())
        answers = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([("error" in a, a.get("vendorId")) for a in answers], [(True, None), (False, "GenuineIntel")])

    def test_pipes_the_shell_hands_over_are_read(self):
        # /dev/stdin as a pipe (and so <(...)), and a character device
        # that answers at once.
        result = self.run_tool(["--replay", "/dev/stdin", "--json"], stdin=DUMP_LF)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["vendorId"], "GenuineIntel")
        result = self.run_tool(["--replay", "/dev/null"])
        self.assertIn("no CPUID leaf 0", result.stderr.decode())

    def test_a_picture_that_cannot_be_written_whole_leaves_the_old_file(self):
        # A device is written into, never replaced; /dev/full has no room.
        result = self.run_tool(["--replay", self.dump, "--svg", "/dev/full"])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("No space left on device", result.stderr.decode())
        self.assertTrue(os.path.exists("/dev/full") and not os.path.isfile("/dev/full"))
        # A full disk: a tmpfs smaller than the picture, where root may mount one.
        mount = os.path.join(self.dir.name, "small")
        os.mkdir(mount)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", mount],
                                               capture_output=True).returncode != 0:
            self.skipTest("no tmpfs of its own: mounting one needs root")
        try:
            old = os.path.join(mount, "machine.svg")
            with open(old, "wb") as f:
                f.write(b"<svg/>")
            os.chmod(old, 0o640)
            result = self.run_tool(["--replay", self.dump, "--svg", old])
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("No space left on device", result.stderr.decode())
            with open(old, "rb") as f:
                self.assertEqual(f.read(), b"<svg/>")
            self.assertEqual(os.listdir(mount), ["machine.svg"])  # no temporary left
            # With room, the new picture replaces it whole, the file's mode kept.
            subprocess.run(["mount", "-o", "remount,size=1m", mount], check=True)
            result = self.run_tool(["--replay", self.dump, "--svg", old])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(old, "rb") as f:
                self.assertTrue(f.read().rstrip().endswith(b"</svg>"))
            self.assertEqual(os.stat(old).st_mode & 0o777, 0o640)
            self.assertEqual(os.listdir(mount), ["machine.svg"])
        finally:
            subprocess.run(["umount", mount], check=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
