"""vornix.exe at a console and into a pipe, through Wine: at a console the
micro sign of "Pentium III, 0.25 µm" shows as itself whatever the console's
code page (WriteConsoleW), into a pipe it leaves as UTF-8 bytes."""
import os
import pty
import re
import select
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))

# A Pentium III (Katmai) from Intel's published register values.
KATMAI = ("CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
          "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n"
          "CPUID 00000002: 03020101-00000000-00000000-0C040843\n")
NAME = "Legacy name       Pentium III, 0.25 \u00b5m"


def at_console(args, limit=60):
    """What a terminal shows, without the console's cursor and erase sequences."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(PREFIX + [TOOL, *args], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + limit
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the other side closed
                    break
                if not chunk:
                    break
                shown += chunk
            elif proc.poll() is not None:
                break
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        os.close(master)
    return re.sub(rb"\x1b\[[0-9?;]*[A-Za-z]", b"", shown).replace(b"\r", b"").decode("utf-8", "replace")


class Console(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(KATMAI)
        cls.dump = f.name

    @classmethod
    def tearDownClass(cls):
        os.unlink(cls.dump)

    def test_a_console_shows_the_micro_sign(self):
        self.assertIn(NAME + "\n", at_console(["--replay", self.dump, "--legacy"]))

    def test_a_pipe_gets_utf8(self):
        result = subprocess.run(PREFIX + [TOOL, "--replay", self.dump, "--legacy"], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(NAME.encode("utf-8"), result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
