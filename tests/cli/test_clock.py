"""The command's clock against the kernel's own figure for the time-stamp
counter, on this machine, idle and with every core busy. No timings: only
the figures are compared."""
import json
import os
import re
import shlex
import subprocess
import sys
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "vornix"
# Wine, for vornix.exe: the same processor, measured against QueryPerformanceCounter.
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
# Wine takes a second or more to start a program, more with every core busy.
RUNS = 3 if PREFIX else 10

# The refined calibration beats the first guess where the kernel made one.
PATTERNS = (r"tsc: Refined TSC clocksource calibration: ([0-9.]+) MHz", r"tsc: Detected ([0-9.]+) MHz processor")


def kernel_log():
    for command in (["dmesg"], ["journalctl", "-k", "-b", "--no-pager", "-q"]):
        try:
            result = subprocess.run(command, capture_output=True, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if result.returncode == 0 and b"tsc:" in result.stdout:
            return result.stdout.decode(errors="replace")
    return ""


def cpuinfo_mhz():
    """/proc/cpuinfo's "cpu MHz" is the kernel's cpu_khz, which it calibrated
    with the TSC, where nothing else stands in: no cpufreq driver, no
    APERF/MPERF sampling, and a TSC of constant rate."""
    try:
        with open("/proc/cpuinfo") as f:
            first = f.read().split("\n\n")[0]
    except OSError:
        return None
    fields = dict((k.strip(), v.strip()) for k, v in (line.split(":", 1) for line in first.splitlines() if ":" in line))
    flags = fields.get("flags", "").split()
    if "cpu MHz" not in fields or "constant_tsc" not in flags or "aperfmperf" in flags:
        return None
    if os.path.exists("/sys/devices/system/cpu/cpu0/cpufreq"):
        return None
    return float(fields["cpu MHz"])


def kernel_tsc_mhz():
    """The kernel's figure and where it was found. Its boot lines are gone
    from the ring buffer once enough else was logged."""
    log = kernel_log()
    for pattern in PATTERNS:
        found = re.findall(pattern, log)
        if found:
            return float(found[-1]), "kernel log: " + pattern.split(":")[1].split("(")[0].strip()
    mhz = cpuinfo_mhz()
    if mhz is not None:
        return mhz, "/proc/cpuinfo cpu MHz"
    return None, None


KERNEL_MHZ, SOURCE = kernel_tsc_mhz()


def clock():
    result = subprocess.run(PREFIX + [TOOL, "--json"], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return json.loads(result.stdout)["clock"]


class Spinners:
    """One busy process per core for as long as it lives."""

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(os.cpu_count() or 1)]
        return self

    def __exit__(self, *_):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


@unittest.skipIf(KERNEL_MHZ is None, "the kernel's TSC figure is not readable here (dmesg, journalctl -k, "
                                     "/proc/cpuinfo without cpufreq)")
class AgainstTheKernel(unittest.TestCase):
    def check(self, load):
        for run in range(RUNS):
            c = clock()
            with self.subTest(load=load, run=run):
                self.assertEqual(c["method"], "short window")
                self.assertLess(abs(c["mhz"] - KERNEL_MHZ), 1.0, f"{c} against the kernel's {KERNEL_MHZ} MHz ({SOURCE})")

    def test_idle(self):
        self.check("idle")

    def test_every_core_busy(self):
        with Spinners():
            self.check("every core busy")


if __name__ == "__main__":
    unittest.main(verbosity=2)
