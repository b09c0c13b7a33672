"""Tests that hold a command's count of processors against their own
reading: a processor taken offline or brought online between the two
readings changes the machine, not the answer's truth. Such a test runs
again when its processors did not hold still while it ran, and its failure
counts only where they did."""
import functools
import os
import threading

ONLINE = "/sys/devices/system/cpu/online"


def processors_now():
    """The online list and this process's affinity mask, as they stand."""
    try:
        with open(ONLINE) as f:
            online = f.read().strip()
    except OSError:
        online = None
    allowed = frozenset(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None
    return online, allowed


class _Watch:
    """Reads the processors every few milliseconds while a test runs: a
    processor that goes and comes back meanwhile is seen too."""

    def __init__(self):
        self.first = processors_now()
        self.changed = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop.wait(0.005):
            if processors_now() != self.first:
                self.changed = True

    def end(self):
        self._stop.set()
        self._thread.join()
        return self.changed or processors_now() != self.first


def while_processors_hold_still(test, attempts=5):
    @functools.wraps(test)
    def run(self, *args, **kwargs):
        for attempt in range(attempts):
            watch = _Watch()
            try:
                result = test(self, *args, **kwargs)
            except AssertionError:
                if not watch.end() or attempt + 1 == attempts:
                    raise
                continue
            watch.end()
            return result
    return run
