"""The vornix command as a user meets it, beside lscpu: the whole report's
wall time, the two taken in turn in one run; and the clock it reports against
the kernel's own figure, in runs of ten, idle and with every core busy.
Prints Markdown.

With --against OTHER, another build of the command (the one before a
change) is timed in the same turns, beside it.

usage: command_wall.py VORNIX [--runs N] [--clock-runs N] [--against OTHER]"""
import argparse
import json
import os
import re
import statistics
import subprocess

from load import Spinners, commands_timed, wall

parser = argparse.ArgumentParser()
parser.add_argument("vornix")
parser.add_argument("--runs", type=int, default=50, help="calls of each command, taken in turn")
parser.add_argument("--clock-runs", type=int, default=10, help="runs of ten clock readings, idle and loaded")
parser.add_argument("--against", help="another vornix, timed in the same turns")
args = parser.parse_args()


def kernel_mhz():
    """The kernel's own figure: its log's calibration line, else "cpu MHz",
    its cpu_khz, where no cpufreq driver or APERF/MPERF stands in for it."""
    for command in (["dmesg"], ["journalctl", "-k", "-b", "--no-pager", "-q"]):
        try:
            log = subprocess.run(command, capture_output=True, timeout=30).stdout.decode(errors="replace")
        except (OSError, subprocess.TimeoutExpired):
            continue
        for pattern in (r"tsc: Refined TSC clocksource calibration: ([0-9.]+) MHz",
                        r"tsc: Detected ([0-9.]+) MHz processor"):
            found = re.findall(pattern, log)
            if found:
                return float(found[-1]), f"{found[-1]} MHz (kernel log)"
    with open("/proc/cpuinfo") as f:
        first = f.read().split("\n\n")[0]
    m = re.search(r"cpu MHz\s*:\s*([0-9.]+)", first)
    flags = re.search(r"flags\s*:(.*)", first)
    flags = flags.group(1).split() if flags else []
    if m and "aperfmperf" not in flags and not os.path.exists("/sys/devices/system/cpu/cpu0/cpufreq"):
        return float(m.group(1)), f"{m.group(1)} MHz (/proc/cpuinfo, the kernel's cpu_khz)"
    return None, "not readable"


commands = commands_timed(args.vornix, args.against)
times = {name: [] for name in commands}
for name, command in commands.items():
    wall(command)  # warm the page cache
for _ in range(args.runs):
    for name, command in commands.items():
        times[name].append(wall(command))

print(f"## Wall time, {args.runs} calls of each, in turn (load average {os.getloadavg()[0]:.1f})")
print()
print("| command | median | 90th percentile | ratio to lscpu (medians) |")
print("|---|---|---|---|")
lscpu = statistics.median(times["lscpu"]) if "lscpu" in times else None
for name, ms in times.items():
    ms = sorted(ms)
    p90 = ms[min(len(ms) - 1, int(len(ms) * 0.9))]
    ratio = f"{statistics.median(ms) / lscpu:.2f}" if lscpu else ""
    print(f"| `{name}` | {statistics.median(ms):.1f} ms | {p90:.1f} ms | {ratio} |")

mhz, source = kernel_mhz()
print()
print(f"## The clock against the kernel's figure: {source}")
print()
print("| load | readings | method | MHz, lowest to highest | worst error | widest bound | windows |")
print("|---|---|---|---|---|---|---|")
for load in ("idle", "every core busy"):
    readings = []
    with (Spinners() if load != "idle" else open(os.devnull)):
        for _ in range(args.clock_runs):
            for _ in range(10):
                out = subprocess.run([args.vornix, "--json"], capture_output=True, check=True).stdout
                readings.append(json.loads(out)["clock"])
    values = [r["mhz"] for r in readings]
    methods = ", ".join(sorted({r["method"] for r in readings}))
    worst = f"{max(abs(v - mhz) for v in values):.3f} MHz" if mhz else "n/a"
    bound = max(r["errorMhz"] or 0 for r in readings)
    windows = sorted(r["windowMs"] or 0 for r in readings)
    print(f"| {load} | {len(readings)} | {methods} | {min(values):.3f} to {max(values):.3f} | {worst} | "
          f"{bound:.3f} MHz | {windows[0]:.1f} to {windows[-1]:.1f} ms |")
