"""The vornix command as a user runs it: options, exit codes, JSON shape."""
import json
import os
import pty
import re
import select
import shlex
import shutil
import subprocess
import sys
import unittest

from steady import while_processors_hold_still

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else "vornix"
# An emulator, when the tests run the i386 build under qemu.
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=60)


def online_processors():
    """The online processors as Linux lists them, or None without that list."""
    try:
        with open("/sys/devices/system/cpu/online") as f:
            text = f.read().strip()
    except OSError:
        return None
    cpus = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.extend(range(int(first), int(last or first) + 1))
    return cpus


def linux_caches():
    """Linux's count of each level and type of cache, as lscpu takes it: one per set of sharers."""
    seen = {}
    for cpu in online_processors() or []:
        index = 0
        while True:
            folder = f"/sys/devices/system/cpu/cpu{cpu}/cache/index{index}"
            try:
                with open(folder + "/level") as f:
                    level = int(f.read())
                with open(folder + "/type") as f:
                    kind = {"Data": "data", "Instruction": "instruction"}.get(f.read().strip(), "unified")
                with open(folder + "/shared_cpu_list") as f:
                    seen.setdefault((level, kind), set()).add(f.read().strip())
            except OSError:
                break
            index += 1
    return {key: len(sets) for key, sets in seen.items()}


# What the kernel says of the hardware's flaws, where it says anything.
FLAWS = "/sys/devices/system/cpu/vulnerabilities"
KERNEL_NAMES_FLAWS = os.path.isdir(FLAWS) and bool(os.listdir(FLAWS))


class Cli(unittest.TestCase):
    def test_json_without_clock_has_the_documented_keys(self):
        result = run("--json", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual(set(report), {
            "brand", "vendorName", "vendorId", "displaySignature", "microarchitecture", "codename",
            "codenameCandidates", "logicalProcessors", "skippedProcessors", "recordedProcessors", "topology", "addressSizes", "caches",
            "tlbs", "coreTypes", "flags", "disabledFlags", "syntheticFlags", "x86_64Level", "hypervisor",
            "warnings", "processorsRead", "processorsNotUsable", "clock", "processors", "frequencies", "legacy",
            "version", "schemaVersion"} |
            ({"numaNodes"} if os.path.isdir("/sys/devices/system/node") else set()) |
            ({"vulnerabilities"} if KERNEL_NAMES_FLAWS else set()))
        self.assertEqual(set(report["legacy"]), {
            "modelName", "vendorName", "vendorId", "l1DataCache", "l1CodeCache", "l2Cache", "l3Cache", "tlb",
            "signature", "clockMhz", "features"})
        self.assertEqual(report["schemaVersion"], 2)
        self.assertEqual(report["warnings"], [], "this machine is read whole")
        self.assertEqual("vornix " + report["version"], run("--version").stdout.decode().strip())
        self.assertIsNone(report["legacy"]["clockMhz"])
        # Without leaf 0x15 nothing is known of the clock unmeasured.
        if report["clock"] is not None:
            self.assertEqual(report["clock"]["method"], "cpuid leaf 0x15")
        for key in ("l1DataCache", "l1CodeCache", "l2Cache", "l3Cache"):
            self.assertEqual(len(report["legacy"][key]), 5)
        self.assertEqual(len(report["legacy"]["tlb"]), 6)
        self.assertEqual(set(report["legacy"]["signature"]), {"family", "model", "stepping"})
        self.assertEqual(len(report["legacy"]["features"]), 13)
        self.assertNotEqual(report["vendorId"], "")

    @unittest.skipIf(PREFIX or not os.path.exists("/proc/cpuinfo"), "needs Linux's view of this processor")
    def test_decoded_view_agrees_with_linux(self):
        report = json.loads(run("--json", "--no-clock").stdout)
        with open("/proc/cpuinfo") as f:
            first = f.read().split("\n\n")[0]
        fields = dict(line.split(":", 1) for line in first.splitlines() if ":" in line)
        fields = {k.strip(): v.strip() for k, v in fields.items()}
        self.assertEqual(report["displaySignature"]["family"], int(fields["cpu family"]))
        self.assertEqual(report["displaySignature"]["model"], int(fields["model"]))
        linux = fields["flags"].split()
        # Linux adds flags of its own and may clear some, but the order is one.
        shared = [linux.index(name) for name in report["flags"] if name in linux]
        self.assertEqual(shared, sorted(shared))
        self.assertGreater(len(shared), len(report["flags"]) // 2)
        self.assertEqual(report["hypervisor"] is not None, "hypervisor" in linux)

    @unittest.skipUnless(os.path.isdir("/sys/devices/system/cpu/cpu0/topology"), "no Linux topology in /sys")
    def test_each_processor_is_grouped_as_the_kernel_groups_it(self):
        # The kernel decodes the same leaves on its own: packages, cores and
        # each cache instance must hold the same processors. Under an emulator
        # the processor is the emulator's, not the one the kernel saw.
        if PREFIX:
            self.skipTest("the emulator's processor is not the kernel's")
        result = run("--processors", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [r for r in json.loads(result.stdout)["processors"] if r["package"] is not None]
        self.assertTrue(rows)
        sysfs = "/sys/devices/system/cpu"

        def kernel(cpu, name):
            with open(f"{sysfs}/cpu{cpu}/{name}") as f:
                return f.read().strip()

        def partition(key_of):
            groups = {}
            for r in rows:
                key = key_of(r)
                if key is not None:
                    groups.setdefault(key, set()).add(r["processor"])
            return sorted(sorted(g) for g in groups.values())

        self.assertEqual(partition(lambda r: r["package"]),
                         partition(lambda r: kernel(r["processor"], "topology/physical_package_id")))
        self.assertEqual(partition(lambda r: r["core"]),
                         partition(lambda r: kernel(r["processor"], "topology/thread_siblings_list")))
        ours = {(c["level"], c["type"]) for r in rows for c in r["caches"]}
        names = {"Data": "data", "Instruction": "instruction", "Unified": "unified"}
        for level, kind in sorted(ours):
            def theirs(r):
                cache = f"{sysfs}/cpu{r['processor']}/cache"
                for index in sorted(os.listdir(cache)) if os.path.isdir(cache) else []:
                    if not index.startswith("index"):
                        continue
                    if (kernel(r["processor"], f"cache/{index}/level") == str(level) and
                            names.get(kernel(r["processor"], f"cache/{index}/type")) == kind):
                        return kernel(r["processor"], f"cache/{index}/shared_cpu_list")
                return None

            def mine(r):
                return next((c["index"] for c in r["caches"] if (c["level"], c["type"]) == (level, kind)), None)

            with self.subTest(cache=(level, kind)):
                if any(theirs(r) is None for r in rows):
                    continue  # the kernel does not list this one
                self.assertEqual(partition(mine), partition(theirs))

    @unittest.skipUnless(hasattr(os, "sched_setaffinity"), "no affinity masks here")
    @while_processors_hold_still
    def test_processors_the_process_may_not_run_on_are_rows_of_the_whole_machine(self):
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 2:
            self.skipTest("one processor: none to leave out")

        def rows(mask=None):
            result = subprocess.run(PREFIX + [TOOL, "--processors", "--json"], capture_output=True, timeout=60,
                                    preexec_fn=(lambda: os.sched_setaffinity(0, mask)) if mask else None)
            self.assertEqual(result.returncode, 0, result.stderr)
            return json.loads(result.stdout)["processors"]

        whole = rows()
        self.assertTrue(all(r["read"] for r in whole if r["online"] and r["processor"] in allowed))
        # The last processor alone, and the last two: the rows of those read
        # marked so, and every place as the walk of all numbers it.
        for mask in ({allowed[-1]}, set(allowed[-2:])):
            masked = rows(mask)
            with self.subTest(mask=sorted(mask)):
                self.assertEqual(sorted(r["processor"] for r in masked if r["read"]), sorted(mask))
                online = os.sysconf("SC_NPROCESSORS_ONLN")
                self.assertGreaterEqual(len([r for r in masked if r["online"]]), online)
                for r in masked:
                    if not r["read"]:
                        self.assertIsNone(r["apicId"], r)
                        self.assertIsNone(r["coreType"], r)
                if not os.path.isdir(f"/sys/devices/system/cpu/cpu{allowed[0]}/topology"):
                    continue  # the system places none: those not read have no place
                self.assertTrue(all(r["package"] is not None for r in masked if r["online"]))
                if PREFIX:
                    continue  # the emulator's processor is not the kernel's: the walk's numbers are its own
                if [r["processor"] for r in masked if r["online"]] != [r["processor"] for r in whole if r["online"]]:
                    continue  # a processor came or went between the two runs
                for mine, all_read in zip((r for r in masked if r["online"]), (r for r in whole if r["online"])):
                    for key in ("package", "die", "core", "thread", "caches"):
                        self.assertEqual(mine[key], all_read[key], (key, mine["processor"]))
                table = subprocess.run(PREFIX + [TOOL, "--processors"], capture_output=True, timeout=60,
                                       preexec_fn=lambda: os.sched_setaffinity(0, mask)).stdout.decode().splitlines()
                self.assertTrue(table[0].startswith("CPU ONLINE READ"), table[0])
                self.assertEqual(len(table), len(masked) + 1)
                self.assertEqual(sorted(int(line.split()[0]) for line in table[1:] if line.split()[2] == "yes"),
                                 sorted(mask))

    @unittest.skipUnless(hasattr(os, "sched_setaffinity"), "no affinity masks here")
    @while_processors_hold_still
    def test_every_processor_the_process_may_run_on_and_no_other(self):
        allowed = sorted(os.sched_getaffinity(0))
        online = os.sysconf("SC_NPROCESSORS_ONLN")
        # Where the system describes every online processor, the machine counts them all.
        described = online_processors()
        report = json.loads(run("--json", "--no-clock").stdout)
        self.assertEqual(report["logicalProcessors"], len(allowed))
        self.assertEqual(report["skippedProcessors"], online - len(allowed))
        self.assertEqual(report["processorsRead"], allowed if len(allowed) < online else [])
        self.assertEqual(report["topology"]["threads"], online if described else len(allowed))
        if len(allowed) < 2:
            return
        two = set(allowed[-2:])
        restricted = subprocess.run(PREFIX + [TOOL, "--json", "--no-clock"], capture_output=True, timeout=60,
                                    preexec_fn=lambda: os.sched_setaffinity(0, two))
        self.assertEqual(restricted.returncode, 0, restricted.stderr)
        report = json.loads(restricted.stdout)
        self.assertEqual(report["logicalProcessors"], 2)
        self.assertEqual(report["skippedProcessors"], online - 2)
        self.assertEqual(report["processorsRead"], sorted(two))
        if described:
            self.assertEqual(report["processorsNotUsable"], [cpu for cpu in described if cpu not in two])
            self.assertEqual(report["topology"]["threads"], online)
            l3 = [c for c in report["caches"] if c["level"] == max(c["level"] for c in report["caches"])]
            linux = linux_caches()
            for cache in l3 if linux else []:
                self.assertEqual(cache["instances"], linux[(cache["level"], cache["type"])], cache)
            text = subprocess.run(PREFIX + [TOOL, "--no-clock"], capture_output=True, timeout=60,
                                  preexec_fn=lambda: os.sched_setaffinity(0, two)).stdout.decode()
            self.assertIn(f"Processors        {online} logical, 2 of them usable by this process", text)
        dumped = subprocess.run(PREFIX + [TOOL, "--dump"], capture_output=True, timeout=60,
                                preexec_fn=lambda: os.sched_setaffinity(0, two))
        self.assertEqual(dumped.stdout.count(b"CPUID 00000000:"), 2)

    @unittest.skipIf(PREFIX or shutil.which("cpuid") is None, "needs the cpuid tool and this processor")
    @while_processors_hold_still
    def test_the_machine_as_the_cpuid_tool_records_it(self):
        # cpuid -r reads every processor its own way; replayed, it must give the same machine.
        # It reads every processor online, whatever this process's affinity
        # mask or cpuset; vornix those it may run on, and counts the others.
        recorded = subprocess.run(["cpuid", "-r"], capture_output=True, timeout=60)
        self.assertEqual(recorded.returncode, 0, recorded.stderr)
        blocks = re.split(rb"^(?=CPU \d+:$)", recorded.stdout, flags=re.M)
        number = lambda block: int(re.match(rb"CPU (\d+):", block).group(1))
        blocks = [b for b in blocks if re.match(rb"CPU \d+:", b)]
        allowed = os.sched_getaffinity(0)
        ours = json.loads(run("--json", "--no-clock").stdout)
        self.assertEqual(len(blocks), ours["logicalProcessors"] + ours["skippedProcessors"])
        def replay(dump):
            replayed = subprocess.run([TOOL, "--replay", "-", "--json"], input=dump, capture_output=True, timeout=60)
            self.assertEqual(replayed.returncode, 0, replayed.stderr)
            return json.loads(replayed.stdout)

        theirs = replay(b"".join(b for b in blocks if number(b) in allowed))
        self.assertEqual(theirs["logicalProcessors"], ours["logicalProcessors"])
        # Under a mask the machine is every online processor, as the system
        # describes them: the whole of cpuid's record.
        machine = replay(b"".join(blocks)) if ours["processorsNotUsable"] else theirs
        for key in ("topology", "addressSizes", "caches"):
            self.assertEqual(machine[key], ours[key], key)
        if not ours["processorsNotUsable"]:
            self.assertEqual(theirs["coreTypes"], ours["coreTypes"])

    def test_plain_report_names_the_maker(self):
        result = run("--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Maker", result.stdout)

    def test_help_explains_every_option(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        for option in (b"--json", b"--no-clock", b"--legacy-clock", b"--about"):
            self.assertIn(option, result.stdout)
        # The clock's options fit a terminal's 80 columns, continuation lines too.
        option = None
        for line in result.stdout.decode().splitlines():
            if line.startswith("  -"):
                option = line.split()[0]
            elif not line.startswith("   "):
                option = None
            if option in ("--no-clock", "--legacy-clock"):
                self.assertLessEqual(len(line), 80, line)

    @unittest.skipUnless(shutil.which("bash"), "no bash here")
    def test_bash_completion_offers_every_option_help_lists(self):
        completion = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "vornix",
                                  "vornix.bash")
        listed = set(re.findall(r"^  (?:-h, )?(--[a-z-]+)", run("--help").stdout.decode(), re.M))
        self.assertIn("--replay", listed)

        def complete(*words):
            script = (f'source "{completion}"; COMP_WORDS=(vornix {" ".join(words)}); '
                      f'COMP_CWORD={len(words)}; _vornix; printf "%s\\n" "${{COMPREPLY[@]}}"')
            return set(subprocess.run(["bash", "-c", script], capture_output=True, timeout=30,
                                      cwd=os.path.dirname(completion)).stdout.decode().split())

        self.assertEqual(complete("--"), listed)
        self.assertEqual(complete("--json"), {"--json", "--json-lines"})
        # A file name after --files-from, and after --replay wherever it stands.
        self.assertIn("vornix.bash", complete("--files-from", "vornix.b"))
        self.assertIn("vornix.bash", complete("--replay", "--json", "vornix.b"))
        self.assertEqual(complete("vornix.b"), set())

    def test_the_clock_and_its_legacy_text_agree(self):
        for args, method in ((["--json"], "short window"), (["--json", "--legacy-clock"], "two-second sleep")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                clock = report["clock"]
                self.assertEqual(clock["method"], method)
                # The legacy text is the figure in whole MHz, as GetProcessor
                # writes it (snapped one MHz onto a grade at most).
                self.assertLessEqual(abs(int(report["legacy"]["clockMhz"]) - int(clock["mhz"])), 1, report)
                if method == "short window":
                    self.assertGreater(clock["windowMs"], 0)
                    self.assertLess(clock["errorMhz"], 1)
                else:
                    self.assertEqual(clock["mhz"], int(report["legacy"]["clockMhz"]))
                    self.assertIsNone(clock["windowMs"])

    def test_about_writes_caption_text_and_ok_to_stderr(self):
        result = subprocess.run(PREFIX + [TOOL, "--about"], capture_output=True, stdin=subprocess.DEVNULL,
                                timeout=60)
        self.assertEqual(result.returncode, 0)
        err = result.stderr.decode()
        self.assertTrue(err.startswith("vornix\n"), err)
        self.assertIn("[ OK ]", err)
        self.assertEqual(err.count(" \n "), 4)


def read_until(fd, needle, limit=30):
    """What a terminal shows until `needle` appears (or the other side closes)."""
    seen = b""
    while needle not in seen:
        ready, _, _ = select.select([fd], [], [], limit)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    return seen


class AtATerminal(unittest.TestCase):
    def test_about_waits_for_enter_like_a_modal_box(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen(PREFIX + [TOOL, "--about"], stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        try:
            shown = read_until(master, b"[ OK ]")
            self.assertIn(b"[ OK ]", shown)
            self.assertIsNone(proc.poll(), "it returned before the box was answered")
            os.write(master, b"\n")
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
            os.close(master)

    def test_the_two_second_measurement_says_so_and_clears_the_line(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen(PREFIX + [TOOL, "--json", "--legacy-clock"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        try:
            out, _ = proc.communicate(timeout=60)
            shown = read_until(master, b"\r ", limit=5)
        finally:
            os.close(master)
        self.assertIn(b"measuring the clock", shown)
        self.assertTrue(shown.endswith(b"\r"), shown)
        self.assertIsNotNone(json.loads(out)["legacy"]["clockMhz"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
