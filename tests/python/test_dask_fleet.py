"""examples/dask/replay_fleet.py: a folder of dumps through the Python module
on a Dask LocalCluster (worker processes, and threads) gives what
`vornix --replay ... --json-lines` gives, file by file, errors included.
Skipped where python3-dask or python3-distributed is not this Python's.

    test_dask_fleet.py VORNIX SCRIPT FIXTURES [DUMP_FOLDER...]"""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest
import warnings

# Worker processes start by importing this file again (multiprocessing's
# spawn), without these arguments: only the test reads them.
if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    SCRIPT = sys.argv.pop(1)
    FIXTURES = sys.argv.pop(1)
    SHARED = [sys.argv.pop(1) for _ in range(len(sys.argv) - 1)]
else:
    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "dask",
                          "replay_fleet.py")
try:
    import dask.bag  # noqa: F401
    import distributed
except ImportError:
    distributed = None

found = importlib.util.spec_from_file_location("replay_fleet", SCRIPT)
fleet = importlib.util.module_from_spec(found)
sys.modules["replay_fleet"] = fleet  # as an import would: cloudpickle looks it up there
found.loader.exec_module(fleet)


def command_records(paths):
    """The command's JSON Lines for `paths`, from a list (a fleet passes any limit of the command line)."""
    with tempfile.NamedTemporaryFile("w", suffix=".list") as names:
        names.write("".join(p + "\n" for p in paths))
        names.flush()
        result = subprocess.run([TOOL, "--files-from", names.name, "--json-lines"], capture_output=True,
                                timeout=600)
    records = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
    return records, result.returncode


def keyed(records):
    by_file = {r["file"]: r for r in records}
    assert len(by_file) == len(records), "a file twice"
    return by_file


@unittest.skipUnless(distributed, f"python3-dask or python3-distributed is not installed for {sys.executable}")
class DaskFleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Dask's own use of Tornado, not ours; it would split unittest's lines.
        warnings.filterwarnings("ignore", message="make_current is deprecated", category=DeprecationWarning)
        cls.scratch = tempfile.TemporaryDirectory()
        # Beside the fixtures: one file missing, one that is no dump, one folder.
        notdump = os.path.join(cls.scratch.name, "notes.txt")
        with open(notdump, "w") as f:
            f.write("not a dump\n")
        cls.odd = [os.path.join(cls.scratch.name, "absent.txt"), notdump, cls.scratch.name + "/"]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def replayed(self, paths, processes):
        with fleet.local_cluster(2, processes) as cluster, distributed.Client(cluster) as client:
            # The loopback alone, for the scheduler and every worker.
            self.assertTrue(cluster.scheduler_address.startswith("tcp://127.0.0.1:"), cluster.scheduler_address)
            for address in client.scheduler_info()["workers"]:
                self.assertTrue(address.startswith("tcp://127.0.0.1:"), address)
            return fleet.replay(paths, client)

    def check(self, folders, processes):
        paths = fleet.dumps_in(folders) + self.odd
        got = self.replayed(paths, processes)
        want, status = command_records(paths)
        self.assertEqual(status, 1)  # the odd files
        self.assertEqual([r["file"] for r in got], paths)  # the order given
        self.assertEqual(keyed(got).keys(), keyed(want).keys())
        for path, record in keyed(want).items():
            self.assertEqual(keyed(got)[path], record, path)
        self.assertEqual(sum("error" in r for r in got), len(self.odd))
        return len(paths)

    def test_the_fixtures_on_worker_processes_and_on_threads(self):
        for processes in (True, False):
            with self.subTest(processes=processes):
                self.assertGreater(self.check([FIXTURES], processes), 40)

    def test_the_shared_dumps(self):
        folders = [d for d in SHARED if os.path.isdir(d)]
        if not folders:
            self.skipTest("no shared dumps at " + " ".join(SHARED))
        self.check(folders, True)

    def test_the_script_prints_the_command_s_json_lines(self):
        cases = [([FIXTURES], 0), ([FIXTURES, self.odd[0]], 1)]
        for args, status in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SCRIPT, "--workers", "2", *args], capture_output=True,
                                        timeout=600)
                self.assertEqual(result.returncode, status, result.stderr[-2000:])
                got = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
                self.assertEqual(got, command_records(fleet.dumps_in(args))[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
