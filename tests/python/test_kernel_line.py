"""One answer for one question, whatever the kernel's flags line says.

    test_kernel_line.py VORNIX_COMMAND

Each case runs in a mount namespace of its own, where /proc/cpuinfo is a
copy of this machine's with its flags lines changed (as clearcpuid= changes
them, or emptied, or gone): vornix_feature, vornix_has and
vornix_x86_64_level (through the Python module), vornix_describe, the
command's document and its report must then say the same of every flag and
of the level. Needs root's mount namespaces (skipped without).
"""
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
import json, subprocess, sys
import vornix
document = vornix.describe()
names = sorted(set(document["flags"]) | {"avx2", "avx512f", "lm", "sse2", "xsave", "rdseed", "fma", "sse4_1"})
levels = ["x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"]
json.dump({
    "feature": {n: vornix.feature(n) for n in names + levels},
    "has": {n: vornix.has(n) for n in names + levels},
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
        with tempfile.TemporaryDirectory() as folder:
            fixture = os.path.join(folder, "cpuinfo")
            with open(fixture, "w") as f:
                f.write(text)
            script = 'mount --bind "$1" /proc/cpuinfo && shift && exec "$@"'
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
        ]
        for label, change in cases:
            with self.subTest(line=label):
                seen = self.probe(with_flags(real, change))
                document = seen["describe"]
                self.assertEqual(seen["command"], document)
                disabled = set(document["disabledFlags"])
                for name, answer in seen["feature"].items():
                    if name.startswith("x86-64"):
                        continue
                    expected = 0 if name not in document["flags"] else 2 if name in disabled else 1
                    self.assertEqual(answer, expected, name)
                    self.assertEqual(seen["has"][name], expected == 1, name)
                level = document["x86_64Level"]
                # A 64-bit process runs in long mode, whatever the line says.
                self.assertIsNotNone(level)
                self.assertGreaterEqual(level, 1)
                self.assertEqual(seen["level"], level)
                for n, name in enumerate(["x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"], 1):
                    self.assertEqual(seen["has"][name], n <= level, name)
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
