"""Dumps identified per second: every dump in one vornix process against one
process per dump, over the folders given.
usage: replay_rate.py VORNIX [--rounds N] FOLDER...

One process per dump is timed twice: started straight from here (a vfork,
the cheapest start there is) and from a shell loop, as a user would write
it. The goal is judged against the first, the stricter of the two."""
import argparse
import os
import resource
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
    """Median wall time and median processor time (user and system, of the
    children) over the rounds; the second suffers less from a busy machine."""
    wall, cpu = [], []
    for _ in range(args.rounds):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        run()
        wall.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return statistics.median(wall), statistics.median(cpu)


def check(command):
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)


one = timed(lambda: check([args.vornix, "--replay", *files, "--json"]))
each = timed(lambda: [check([args.vornix, "--replay", f, "--json"]) for f in files])
shell = timed(lambda: check(["sh", "-c", 'v=$1; shift; for f; do "$v" --replay "$f" --json; done', "sh",
                             args.vornix, *files]))

runs = {"one": one, "each": each, "shell": shell}
print(f"{len(files)} dumps, {size / 1e6:.1f} MB, median of {args.rounds} rounds")
print()
print("| how | wall time | dumps per second | speed-up | processor time | dumps per processor second | speed-up |")
print("|---|---|---|---|---|---|---|")
for name, label in (("one", "one process, every dump"), ("each", "one process each"),
                    ("shell", "one process each, shell loop")):
    (wall, cpu), (wall_each, cpu_each) = runs[name], runs["each"]
    print(f"| {label} | {wall * 1e3:.1f} ms | {len(files) / wall:.0f} | {wall_each / wall:.1f} | "
          f"{cpu * 1e3:.1f} ms | {len(files) / cpu:.0f} | {cpu_each / cpu:.1f} |")
ratio = runs["each"][0] / runs["one"][0]
print()
print(f"One process against one process each, by wall time: {ratio:.1f} times "
      f"(goal {args.goal:g}: {'met' if ratio >= args.goal else 'missed'}).")
