"""The command beside its peers in one run: vornix (report, --no-clock,
--json, --processors) against lscpu, lscpu -J, lscpu -e and lstopo, and the
bare walk floor beside them; idle, with one and with two bounded busy loops
per core, under no mask, taskset -c 0 and taskset -c 0-3. Commands are
taken in turn, each row with the load average as it was measured, then
each command's resident memory and the CPUIDs the walk asks of each
processor. With --describe-first, vornix_describe's first call in a fresh
process beside a whole lscpu -J process, in turn. Prints Markdown.

usage: side_by_side.py VORNIX WALK_FLOOR WALK_COUNT [--runs N] [--describe-first PROGRAM]"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

from load import Spinners

parser = argparse.ArgumentParser()
parser.add_argument("vornix")
parser.add_argument("walk_floor")
parser.add_argument("walk_count")
parser.add_argument("--runs", type=int, default=30, help="calls of each command in each row, taken in turn")
parser.add_argument("--describe-first", help="a program printing the microseconds of its first vornix_describe")
args = parser.parse_args()

leaves = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False).name
counts = subprocess.run([args.walk_count, "--leaves", leaves], capture_output=True, text=True, check=True).stdout

# Each of ours beside the peer it stands for.
pairs = [("vornix", [args.vornix], "lscpu", ["lscpu"]),
         ("vornix --no-clock", [args.vornix, "--no-clock"], "walk floor", [args.walk_floor, "--serial", "--leaves", leaves]),
         ("vornix --json", [args.vornix, "--json"], "lscpu -J", ["lscpu", "-J"]),
         ("vornix --processors", [args.vornix, "--processors"], "lscpu -e", ["lscpu", "-e"])]
if shutil.which("lstopo-no-graphics"):
    pairs.append(("vornix --svg -", [args.vornix, "--svg", "-"], "lstopo", ["lstopo-no-graphics", "--of", "console"]))
pairs = [p for p in pairs if shutil.which(p[3][0]) or os.path.exists(p[3][0])]


def run(command, mask):
    """Wall milliseconds of one run."""
    full = (["taskset", "-c", mask] if mask else []) + command
    t0 = time.perf_counter()
    subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t0) * 1000


def resident(command):
    """The most resident KiB of one run, as GNU time reports it: a forked
    child's own figure counts the parent's pages it had before exec."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.strip().splitlines()[-1])


print(f"## Side by side, {args.runs} calls of each in turn a row")
print()
print("| load | mask | ours | median | peer | median | ratio | load average |")
print("|---|---|---|---|---|---|---|---|")
for load, loops in (("idle", 0), ("one busy loop per core", 1), ("two busy loops per core", 2)):
    spinners = Spinners(per_core=loops) if loops else None
    if spinners:
        spinners.__enter__()
    try:
        for mask in (None, "0", "0-3"):
            times = {}
            for ours, command, peer, other in pairs:
                for name, c in ((ours, command), (peer, other)):
                    run(c, mask)  # the page cache warm
                    times[name] = []
            for _ in range(args.runs):
                for ours, command, peer, other in pairs:
                    for name, c in ((ours, command), (peer, other)):
                        times[name].append(run(c, mask))
            average = os.getloadavg()[0]
            for ours, _, peer, _ in pairs:
                a, b = statistics.median(times[ours]), statistics.median(times[peer])
                print(f"| {load} | {mask or 'all'} | `{ours}` | {a:.2f} ms | `{peer}` | {b:.2f} ms | {a / b:.2f} | "
                      f"{average:.1f} |")
    finally:
        if spinners:
            spinners.__exit__()

if args.describe_first and shutil.which("lscpu"):
    print()
    print(f"## vornix_describe's first call in a fresh process against a whole `lscpu -J`, idle, {args.runs} of each in turn")
    print()
    first, whole = [], []
    run(["lscpu", "-J"], None)
    for _ in range(args.runs):
        out = subprocess.run([args.describe_first], capture_output=True, text=True, check=True).stdout
        first.append(float(out.strip()) / 1000)
        whole.append(run(["lscpu", "-J"], None))
    a, b = statistics.median(first), statistics.median(whole)
    print("| first `vornix_describe` | median | `lscpu -J` process | median | ratio | load average |")
    print("|---|---|---|---|---|---|")
    print(f"| the call alone | {a:.2f} ms | whole | {b:.2f} ms | {a / b:.2f} | {os.getloadavg()[0]:.1f} |")

print()
print("## Resident memory, idle, the most of five runs")
print()
print("| command | KiB |")
print("|---|---|")
if os.path.exists("/usr/bin/time"):
    for ours, command, peer, other in pairs:
        for name, c in ((ours, command), (peer, other)):
            print(f"| `{name}` | {max(resident(c) for _ in range(5))} |")
print()
print("## CPUIDs the walk asks of each processor")
print()
per = [int(m.group(1)) for m in re.finditer(r": (\d+) CPUIDs(?! \(in full)", counts)]
full = [int(m.group(1)) for m in re.finditer(r": (\d+) CPUIDs \(in full\)", counts)]
print(f"{len(full)} read in full ({', '.join(map(str, full))} CPUIDs); {len(per)} others, "
      f"at most {max(per) if per else 0} each")
os.unlink(leaves)
