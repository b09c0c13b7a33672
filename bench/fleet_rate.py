"""A fleet's inventory: the dumps of the folders given, copied COPIES times
under names of their own, as plain text, gzip and xz, each kind replayed by
one `vornix --files-from LIST --json-lines`; the time per file, and the
same batches cut by `xargs -n 500` as a shell user would.
usage: fleet_rate.py VORNIX [--copies N] [--rounds N] FOLDER..."""
import argparse
import gzip
import lzma
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("vornix")
parser.add_argument("folders", nargs="+")
parser.add_argument("--copies", type=int, default=7, help="copies of each dump")
parser.add_argument("--rounds", type=int, default=5, help="rounds of each kind; the median counts")
args = parser.parse_args()

sources = sorted(os.path.join(d, f) for d in args.folders if os.path.isdir(d)
                 for f in os.listdir(d) if f.endswith(".txt"))
if not sources:
    sys.exit("no dumps in " + " ".join(args.folders))

scratch = tempfile.mkdtemp(prefix="vornix-fleet-")
try:
    kinds = {"plain": lambda b: b, "gzip": gzip.compress, "xz": lzma.compress}
    lists = {}
    for kind, pack in kinds.items():
        folder = os.path.join(scratch, kind)
        os.mkdir(folder)
        names = []
        for copy in range(args.copies):
            for source in sources:
                with open(source, "rb") as f:
                    data = pack(f.read())
                name = os.path.join(folder, f"{copy:03d}-{os.path.basename(source)}")
                with open(name, "wb") as f:
                    f.write(data)
                names.append(name)
        lists[kind] = os.path.join(scratch, kind + ".list")
        with open(lists[kind], "w") as f:
            f.write("\n".join(names) + "\n")
    files = len(sources) * args.copies

    def median_wall(command, **kwargs):
        times = []
        for _ in range(args.rounds):
            start = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, check=True, **kwargs)
            times.append(time.perf_counter() - start)
        return statistics.median(times)

    print(f"{files} files ({len(sources)} dumps, {args.copies} copies each), median of {args.rounds} rounds")
    print()
    print("| kind | how | wall time | per file |")
    print("|---|---|---|---|")
    for kind in kinds:
        one = median_wall([args.vornix, "--files-from", lists[kind], "--json-lines"])
        cut = median_wall(["sh", "-c", f'xargs -n 500 "$1" --replay --json-lines < "$2"', "sh", args.vornix,
                           lists[kind]])
        print(f"| {kind} | --files-from | {one:.3f} s | {one / files * 1e6:.0f} µs |")
        print(f"| {kind} | xargs -n 500 | {cut:.3f} s | {cut / files * 1e6:.0f} µs |")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
