"""A folder of dumps on Dask beside the command: the plain dumps of the
folders given, copied COPIES times under names of their own, identified by
examples/dask/replay_fleet.py on a LocalCluster (worker processes, then
threads) and by one `vornix --files-from LIST --json-lines`; dumps per
second, the cluster's start apart. Prints Markdown.

Run it with the Python that has python3-dask and python3-distributed, and the
vornix module on PYTHONPATH.
usage: dask_rate.py VORNIX [--copies N] [--rounds N] [--workers N] FOLDER..."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples", "dask"))
import replay_fleet  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vornix")
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--copies", type=int, default=7, help="copies of each dump")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of each; the median counts")
    parser.add_argument("--workers", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()
    from distributed import Client

    sources = replay_fleet.dumps_in(d for d in args.folders if os.path.isdir(d))
    if not sources:
        sys.exit("no dumps in " + " ".join(args.folders))
    scratch = tempfile.mkdtemp(prefix="vornix-dask-")
    try:
        names = []
        for copy in range(args.copies):
            for source in sources:
                name = os.path.join(scratch, f"{copy:03d}-{os.path.basename(source)}")
                shutil.copyfile(source, name)
                names.append(name)
        listing = os.path.join(scratch, "list")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")

        def median(work):
            times = []
            for _ in range(args.rounds):
                start = time.perf_counter()
                work()
                times.append(time.perf_counter() - start)
            return statistics.median(times)

        rows = [("vornix --files-from", "", median(lambda: subprocess.run(
            [args.vornix, "--files-from", listing, "--json-lines"], stdout=subprocess.DEVNULL, check=True)))]
        for kind, processes in (("processes", True), ("threads", False)):
            start = time.perf_counter()
            with replay_fleet.local_cluster(args.workers, processes) as cluster, Client(cluster) as client:
                started = time.perf_counter() - start
                replay_fleet.replay(names[:1], client)  # the workers' first import of the module
                wall = median(lambda: replay_fleet.replay(names, client))
            rows.append((f"Dask, {args.workers} worker {kind}", f"{started:.2f} s", wall))
        print(f"{len(names)} dumps ({len(sources)} files, {args.copies} copies each), median of {args.rounds} "
              f"rounds, {os.cpu_count()} processors")
        print()
        print("| how | cluster start | wall time | dumps per second |")
        print("|---|---|---|---|")
        for how, started, wall in rows:
            print(f"| {how} | {started or '-'} | {wall:.3f} s | {len(names) / wall:,.0f} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
