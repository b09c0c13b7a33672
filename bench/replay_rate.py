"""Dumps identified per second: every dump in one vornix process against one
process per dump, over the folders given.
usage: replay_rate.py VORNIX [--rounds N] FOLDER...

One process per dump is timed twice: started straight from here (a vfork,
the cheapest start there is) and from a shell loop, as a user would write
it. The goal is judged against the first, the stricter of the two."""
import argparse
import os
import statistics
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("vornix")
parser.add_argument("folders", nargs="+")
parser.add_argument("--rounds", type=int, default=9, help="rounds of each kind; the median counts")
parser.add_argument("--goal", type=float, default=20.0)
args = parser.parse_args()

files = sorted(os.path.join(d, f) for d in args.folders if os.path.isdir(d)
               for f in os.listdir(d) if f.endswith(".txt"))
if not files:
    sys.exit("no dumps in " + " ".join(args.folders))
size = sum(os.path.getsize(f) for f in files)


def timed(run):
    times = []
    for _ in range(args.rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def check(command):
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)


one = timed(lambda: check([args.vornix, "--replay", *files, "--json"]))
each = timed(lambda: [check([args.vornix, "--replay", f, "--json"]) for f in files])
shell = timed(lambda: check(["sh", "-c", 'v=$1; shift; for f; do "$v" --replay "$f" --json; done', "sh",
                             args.vornix, *files]))

rate = {name: len(files) / t for name, t in (("one", one), ("each", each), ("shell", shell))}
ratio = rate["one"] / rate["each"]
print(f"{len(files)} dumps, {size / 1e6:.1f} MB, median of {args.rounds} rounds")
print()
print("| how | wall time | dumps per second | against one process each |")
print("|---|---|---|---|")
print(f"| one process, every dump | {one * 1e3:.1f} ms | {rate['one']:.0f} | "
      f"{ratio:.1f} (goal {args.goal:g}: {'met' if ratio >= args.goal else 'missed'}) |")
print(f"| one process each | {each * 1e3:.1f} ms | {rate['each']:.0f} | 1 |")
print(f"| one process each, shell loop | {shell * 1e3:.1f} ms | {rate['shell']:.0f} | "
      f"{rate['shell'] / rate['each']:.2f} |")
