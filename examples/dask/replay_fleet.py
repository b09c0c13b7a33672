#!/usr/bin/env python3
"""A folder of CPUID dumps identified on Dask: each dump through the Python
module's describe_file on the workers of a LocalCluster on the loopback,
written as `vornix --replay FILE... --json-lines` writes them, one object a
line with "file" first ({"file": NAME, "error": WHY} for one that cannot be
read), in the order given.

    replay_fleet.py [--workers N] [--threads] [--scheduler ADDRESS] DIR_OR_DUMP...

A folder stands for its *.txt files, sorted by name. The module reads plain
dumps only: the command reads gzip and xz as well. Needs python3-dask and
python3-distributed, and the vornix module where the workers can import it
(PYTHONPATH, or installed)."""
import argparse
import json
import logging
import os
import sys
from typing import Any, Dict, Iterable, List

# Tasks of this many dumps: one each would cost the scheduler more than the
# dump costs the library (about a millisecond).
PARTITION = 64


def dumps_in(paths: Iterable[str]) -> List[str]:
    """The dumps named: each file as given, each folder's *.txt sorted."""
    found = []
    for path in paths:
        if os.path.isdir(path):
            found += sorted(os.path.join(path, f) for f in os.listdir(path) if f.endswith(".txt"))
        else:
            found.append(path)
    return found


def describe(path: str) -> Dict[str, Any]:
    """One dump's record as the command's JSON Lines has it."""
    import vornix  # on the worker: its own copy of the library

    try:
        return {"file": path, **vornix.describe_file(path)}
    except OSError as e:
        # The library's sentence, which names the file, as the command's.
        return {"file": path, "error": e.strerror or str(e)}


def replay(paths: List[str], client) -> List[Dict[str, Any]]:
    """Every dump's record, in the order of `paths`, computed on `client`'s cluster."""
    import dask.bag

    if __name__ != "__main__":
        # Workers need not be able to import this file: ship its functions.
        import cloudpickle

        cloudpickle.register_pickle_by_value(sys.modules[__name__])
    if not paths:
        return []
    bag = dask.bag.from_sequence(paths, partition_size=PARTITION).map(describe)
    return client.compute(bag).result()


def local_cluster(workers: int, processes: bool):
    """A LocalCluster on 127.0.0.1 alone, on ports the system picks. TCP even
    for threads (Dask's default there is in-process), so the two kinds are
    one path. The HTTP servers (dashboard, health) would otherwise take port
    8787 on every interface."""
    from distributed import LocalCluster

    return LocalCluster(host="127.0.0.1", protocol="tcp://", n_workers=workers, threads_per_worker=1, processes=processes,
                        dashboard_address="127.0.0.1:0",
                        worker_dashboard_address="127.0.0.1:0", scheduler_port=0, silence_logs=logging.ERROR)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+", metavar="DIR_OR_DUMP")
    parser.add_argument("--workers", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--threads", action="store_true",
                        help="workers as threads of this process (the library's calls release the GIL)")
    parser.add_argument("--scheduler", help="an existing cluster's scheduler instead of a local one")
    args = parser.parse_args()
    from distributed import Client

    paths = dumps_in(args.paths)
    if args.scheduler:
        with Client(args.scheduler) as client:
            records = replay(paths, client)
    else:
        with local_cluster(args.workers, not args.threads) as cluster, Client(cluster) as client:
            records = replay(paths, client)
    for record in records:
        sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    return 1 if any("error" in r for r in records) else 0


if __name__ == "__main__":
    sys.exit(main())
