"""What the command benches share: the commands they time, a command's wall
time, and one bounded busy loop per core the process may run on."""
import os
import shutil
import subprocess
import sys
import time


def commands_timed(vornix, against=None):
    """The commands a bench times in turn, by name: vornix with and without
    its clock, the same of another build when given, and lscpu where there
    is one."""
    commands = {"vornix": [vornix], "vornix --no-clock": [vornix, "--no-clock"]}
    if against:
        commands["against"] = [against]
        commands["against --no-clock"] = [against, "--no-clock"]
    if shutil.which("lscpu"):
        commands["lscpu"] = ["lscpu"]
    return commands


def wall(command):
    """Milliseconds one run of `command` takes, its output thrown away."""
    t0 = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t0) * 1000


class Spinners:
    """`per_core` bounded busy loops per allowed core, each ending by itself
    after `seconds` should the bench be killed before it stops them."""

    def __init__(self, seconds=600, per_core=1):
        self.seconds = seconds
        self.per_core = per_core

    def __enter__(self):
        loop = f"import time\nend = time.monotonic() + {self.seconds}\nwhile time.monotonic() < end: pass"
        self.procs = [subprocess.Popen([sys.executable, "-c", loop])
                      for _ in range(self.per_core * len(os.sched_getaffinity(0)))]
        time.sleep(0.3)  # the loops running before anything is timed
        return self

    def __exit__(self, *_):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()
