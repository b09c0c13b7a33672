"""The walk over the processors as it grows with their number: the command's
wall time under `taskset -c 0-(N-1)` for N = 1, 2, 4, 8 and all, beside
lscpu's under the same mask, idle and with every core busy (one bounded
busy loop per core). Medians of runs taken in turn. Prints Markdown.

With --against OTHER, another build of the command (the one before a
change) is timed in the same turns, beside it.

usage: walk_scaling.py VORNIX [--runs N] [--against OTHER]"""
import argparse
import contextlib
import os
import shutil
import statistics

from load import Spinners, commands_timed, wall

parser = argparse.ArgumentParser()
parser.add_argument("vornix")
parser.add_argument("--runs", type=int, default=15, help="calls of each command per row, taken in turn")
parser.add_argument("--against", help="another vornix, timed in the same turns")
args = parser.parse_args()

allowed = sorted(os.sched_getaffinity(0))
counts = sorted({n for n in (1, 2, 4, 8) if n < len(allowed)} | {len(allowed)})


commands = commands_timed(args.vornix, args.against)
ratios = [name for name in ("vornix", "against") if name in commands and "lscpu" in commands]
taskset = shutil.which("taskset")

print(f"## The walk by processor count, medians of {args.runs} calls each, in turn")
print()
print("| load | processors | " + " | ".join(f"`{name}`" for name in commands) + " | " +
      " | ".join(f"{name} / lscpu" for name in ratios) + " | load average |")
print("|---|---|" + "---|" * len(commands) + "---|" * len(ratios) + "---|")
for load in ("idle", "every core busy"):
    with Spinners(600) if load != "idle" else contextlib.nullcontext():
        for n in counts:
            mask = [taskset, "-c", ",".join(str(c) for c in allowed[:n])] if taskset and n < len(allowed) else []
            times = {name: [] for name in commands}
            for command in commands.values():
                wall(mask + command)  # warm the page cache
            for _ in range(args.runs):
                for name, command in commands.items():
                    times[name].append(wall(mask + command))
            medians = {name: statistics.median(ms) for name, ms in times.items()}
            cells = " | ".join(f"{medians[name]:.1f} ms" for name in commands)
            ratio = " | ".join(f"{medians[name] / medians['lscpu']:.2f}" for name in ratios)
            print(f"| {load} | {n} | {cells} | {ratio} | {os.getloadavg()[0]:.1f} |")
