"""One answer for one question, whatever the kernel's flags line says.

    test_kernel_line.py VORNIX_COMMAND

Each case runs in a mount namespace of its own, where /proc/cpuinfo is a
copy of this machine's with its flags lines changed (as clearcpuid= changes
them, or emptied, or gone): vornix_feature, vornix_has and
vornix_x86_64_level (through the Python module), vornix_describe, the
command's document and its report must then say the same of every flag and
of the level. Needs root's mount namespaces (skipped without).
"""
import errno
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

COMMAND = sys.argv.pop(1)

# What a process in the namespace answers, through every call.
PROBE = r"""
import ctypes, errno, json, subprocess, sys
import vornix
# errno as the first calls leave it, whatever fails inside them.
errnos = []
for call, argument in ((vornix._lib.vornix_feature, b"avx2"), (vornix._lib.vornix_has, b"sse4.1"),
                       (vornix._lib.vornix_x86_64_level, None)):
    ctypes.set_errno(errno.EDOM)
    call() if argument is None else call(argument)
    errnos.append(ctypes.get_errno())
document = vornix.describe()
names = sorted(set(document["flags"]) | {"avx2", "avx512f", "lm", "sse2", "xsave", "rdseed", "fma", "sse4_1"})
levels = ["x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"]
gcc = ["sse4.1", "sse4.2", "sse3", "bmi", "pclmul", "lzcnt", "cmpxchg16b", "fxsave"]
json.dump({
    "errnos": errnos,
    "feature": {n: vornix.feature(n) for n in names + levels + gcc},
    "has": {n: vornix.has(n) for n in names + levels + gcc},
    "level": vornix.x86_64_level(),
    "describe": document,
    "command": json.loads(subprocess.run([sys.argv[1], "--json", "--no-clock"], capture_output=True,
                                         check=True).stdout),
    "report": subprocess.run([sys.argv[1], "--no-clock"], capture_output=True, check=True, text=True).stdout,
}, sys.stdout)
"""


def cpuinfo():
    with open("/proc/cpuinfo") as f:
        return f.read()


def with_flags(text, change):
    """/proc/cpuinfo with each flags line's names changed by `change` (a
    list of names to a list, or None to drop the line)."""
    out = []
    for line in text.splitlines(keepends=True):
        m = re.match(r"flags(\s*):(.*)\n?$", line)
        if not m:
            out.append(line)
            continue
        names = change(m.group(2).split())
        if names is not None:
            out.append("flags" + m.group(1) + ":" + "".join(" " + n for n in names) + "\n")
    return "".join(out)


def without(*left):
    return lambda names: [n for n in names if n not in left]


def namespaces_work():
    try:
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    except OSError:
        return False
    return done.returncode == 0


def report_fields(report):
    """The report's level and its "Not usable here" names."""
    level, unusable, section = None, [], None
    for line in report.splitlines():
        if line[:1] not in (" ", ""):
            section = line[:18].strip()
            value = line[18:]
        else:
            value = line.strip()
        if section == "x86-64 level":
            level = value
        elif section == "Not usable here" and value != "none":
            unusable.append(value.split(":")[0])
    return level, unusable


@unittest.skipUnless(sys.platform == "linux" and os.path.exists("/proc/cpuinfo"), "Linux's flags lines")
@unittest.skipUnless(os.geteuid() == 0 and namespaces_work(), "needs root's mount namespaces to show a line of its own")
class KernelLine(unittest.TestCase):
    def probe(self, text):
        """What every call says where /proc/cpuinfo reads `text`; None:
        there is no /proc/cpuinfo (an empty /proc), so that opening it fails."""
        with tempfile.TemporaryDirectory() as folder:
            fixture = os.path.join(folder, "cpuinfo")
            with open(fixture, "w") as f:
                f.write(text or "")
            script = 'mount --bind "$1" /proc/cpuinfo && shift && exec "$@"'
            if text is None:
                script = 'mount -t tmpfs none /proc && shift && exec "$@"'
            done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                   fixture, sys.executable, "-c", PROBE, COMMAND],
                                  capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr.decode()[-2000:])
            return json.loads(done.stdout)

    def test_every_call_says_the_same_of_every_flag_and_the_level(self):
        real = cpuinfo()
        present = set(re.search(r"^flags\s*:(.*)$", real, re.M).group(1).split())
        cases = [
            ("the kernel's own line", lambda names: names),
            ("no flags line", lambda names: None),
            ("an empty line", lambda names: []),
            ("clearcpuid=avx2", without("avx2")),
            ("clearcpuid=avx512f", without("avx512f")),
            ("clearcpuid=xsave", without("xsave")),
            ("clearcpuid=sse4_1", without("sse4_1")),
            ("clearcpuid=lm,sse2", without("lm", "sse2")),
            ("only fpu", lambda names: ["fpu"]),
            ("no /proc/cpuinfo at all", None),
        ]
        # GCC's names for Linux's flags, each for its own flag.
        gcc = {"sse4.1": "sse4_1", "sse4.2": "sse4_2", "sse3": "pni", "bmi": "bmi1", "pclmul": "pclmulqdq",
               "lzcnt": "abm", "cmpxchg16b": "cx16", "fxsave": "fxsr"}
        # glibc's levels, as the library's header cites them (xsave: OSXSAVE).
        level_flags = [
            ["cmov", "cx8", "fpu", "fxsr", "mmx", "sse", "sse2", "lm"],
            ["cx16", "lahf_lm", "popcnt", "pni", "ssse3", "sse4_1", "sse4_2"],
            ["avx", "avx2", "f16c", "fma", "abm", "movbe", "bmi1", "bmi2", "xsave"],
            ["avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"],
        ]
        for label, change in cases:
            with self.subTest(line=label):
                seen = self.probe(with_flags(real, change) if change else None)
                document = seen["describe"]
                self.assertEqual(seen["command"], document)
                self.assertEqual(seen["errnos"], [errno.EDOM] * 3, "errno as the first calls found it")
                for theirs, ours in gcc.items():
                    self.assertEqual(seen["feature"][theirs], seen["feature"][ours], theirs)
                disabled = set(document["disabledFlags"])
                for name, answer in seen["feature"].items():
                    if name.startswith("x86-64") or name in gcc:
                        continue
                    expected = 0 if name not in document["flags"] else 2 if name in disabled else 1
                    self.assertEqual(answer, expected, name)
                    self.assertEqual(seen["has"][name], expected == 1, name)
                level = document["x86_64Level"]
                # A 64-bit process runs in long mode, whatever the line says.
                self.assertIsNotNone(level)
                self.assertGreaterEqual(level, 1)
                self.assertEqual(seen["level"], level)
                # glibc's count, by the usable flags the document lists.
                usable = set(document["flags"]) - disabled
                counted = 0
                while counted < 4 and all(f in usable for f in level_flags[counted]):
                    counted += 1
                self.assertEqual(level, counted)
                for n, name in enumerate(["x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"], 1):
                    self.assertEqual(seen["has"][name], n <= level, name)
                    # Above the level: not enabled where the processor reports
                    # every flag up to it, absent where it lacks one.
                    reported = all(f in document["flags"] for flags in level_flags[:n] for f in flags)
                    self.assertEqual(seen["feature"][name], 1 if n <= level else 2 if reported else 0, name)
                report_level, unusable = report_fields(seen["report"])
                self.assertEqual(report_level, f"x86-64-v{level}")
                self.assertEqual(unusable, document["disabledFlags"])
                # What the line leaves out that the processor has is not usable,
                # long mode and the baseline aside.
                if label.startswith("clearcpuid="):
                    for name in label.split("=")[1].split(","):
                        if name in present and name not in ("lm", "sse2"):
                            self.assertIn(name, document["disabledFlags"])
                            self.assertEqual(seen["feature"][name], 2, name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
