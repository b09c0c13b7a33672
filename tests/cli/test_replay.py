"""vornix --replay on real processors' dumps, --dump round trips, and bad
input. The dumps are read where the project's shared folder keeps them; the
expected answers were worked out by hand from the name, cache and feature
tables and each dump's raw registers."""
import errno
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

from steady import while_processors_hold_still

TOOL = sys.argv.pop(1)
DUMPS = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def replay(path, *extra):
    result = run("--replay", path, "--json", *extra)
    if result.returncode != 0:
        raise AssertionError(f"{path}: {result.stderr.decode()}")
    return json.loads(result.stdout)


# file: (the legacy modelName, vendorName, feature word or None)
NAMES = {
    "GenuineIntel0000480_486_CPUID.txt": ("486DX4", "Intel", None),
    "GenuineIntel0000517_P5_CPUID.txt": ("P5 D1", "Intel", None),
    "GenuineIntel000052C_P54C_CPUID.txt": ("P54C cC0, mcC0, acC0", "Intel", None),
    "GenuineIntel0000532_P24T_CPUID.txt": ("P24B C0 - version 2.x", "Intel", None),
    "GenuineIntel0000543_P55C_CPUID.txt": ("P55C(MMX) xB1/mxB1", "Intel", None),
    "GenuineIntel0000582_P55C_Tillamook_CPUID.txt": ("P55 MMX(low voltage) ", "Intel", None),
    "GenuineIntel0000617_P6_CPUID.txt": ("Pentium Pro sA1", "Intel", None),
    "GenuineIntel0000619_P6_CPUID.txt": ("Pentium Pro sB1", "Intel", None),
    "GenuineIntel0000632_P2OD_CPUID.txt": ("P II overdrive for PPro", "Intel", None),  # type 1
    "GenuineIntel0000633_P2_Klamath_CPUID.txt": ("Pentium II Klamath C0", "Intel", None),
    "GenuineIntel0000651_P2_Covington_CPUID.txt": ("Celeron", "Intel", None),  # descriptor 0x40
    "GenuineIntel0000651_P2_Descuthes_CPUID.txt": ("Pentium II", "Intel", None),
    "GenuineIntel0000653_P2_Deschutes_CPUID.txt": ("Pentium II Xeon", "Intel", None),
    "GenuineIntel0000660_P2_Mendocino_CPUID.txt": ("Celeron \"Mendocino\"", "Intel", None),
    "GenuineIntel000066A_P2_Dixon_CPUID.txt": ("Pentium II with on-die L2 Cache", "Intel", None),
    "GenuineIntel0000673_P3_Katmai_CPUID.txt": ("Pentium III, 0.25 \u00b5m", "Intel", 0x1673),
    "GenuineIntel0000673_P3_Tanner_CPUID.txt": ("Pentium III Xeon", "Intel", None),
    "GenuineIntel0000683_P3_Coppermine_CPUID.txt":
        ("Pentium III Coppermine, 0.18 \u00b5m with with 256 KB on-die L2 cache", "Intel", None),
    "GenuineIntel00006A4_P3_Cascades_CPUID.txt":
        ("Pentium III Xeon Cascades, 0.18 \u00b5m with with 1 or 2 MB on-die L2 cache", "Intel", None),
    "GenuineIntel00006B1_P3_Tualatin_CPUID.txt": ("P6", "Intel", None),
    "GenuineIntel0000692_Timna_01_CPUID.txt": ("P6", "Intel", None),
    "GenuineIntel00006F6_Conroe_CPUID.txt": ("P6", "Intel", None),
    # Extended model 1: without it the four-bit model 7 would make it a Pentium III.
    "GenuineIntel0010676_Penryn_CPUID.txt": ("P6", "Intel", None),
    "GenuineIntel00406E3_Skylake_CPUID.txt": ("P6", "Intel", None),
    "GenuineIntel0000F0A_P4_Willamette_CPUID.txt": ("Pentium 4 \"Willamette\"", "Intel", None),
    "GenuineIntel0000F65_P4_CedarMill_CPUID.txt": ("Pentium 4 \"Willamette\"", "Intel", None),
    "AuthenticAMD0000500_K5_CPUID.txt": ("K5 0E", "AMD", None),
    "AuthenticAMD0000501_K5_CPUID.txt": ("K5 0F", "AMD", None),
    "AuthenticAMD0000562_K6_CPUID.txt": ("K6 rev.C", "AMD", None),
    "AuthenticAMD0000570_K6_CPUID.txt": ("K6", "AMD", None),
    "AuthenticAMD0000580_K6_Chomper_CPUID.txt": ("K6-2", "AMD", 0x0B7),  # 0x580: below the K6Mtrr range
    "AuthenticAMD000058C_K6_ChomperExt_CPUID.txt": ("K6-2", "AMD", 0x8B7),  # 0x58C: inside it
    "AuthenticAMD0000591_K6_Sharptooth_CPUID.txt": ("K6-3 \"Sharptooth\"", "AMD", None),
    "AuthenticAMD00005D4_K62Plus_CPUID.txt": ("K6-3", "AMD", None),
    "AuthenticAMD0000612_K7_Argon_CPUID.txt": ("K7 Athlon 0.25u, external L2 Cache", "AMD", None),
    "AuthenticAMD0000630_K7_Spitfire_CPUID.txt": ("K7 Duron A0", "AMD", None),
    "AuthenticAMD0000644_K7_Thunderbird_CPUID.txt": ("K7 Athlon 0.18u", "AMD", 0x13F7),
    "AuthenticAMD0000662_K7_Palomino_CPUID.txt": ("Unknown", "AMD", None),
    "AuthenticAMD0000F4A_K8_Clawhammer_CPUID.txt": ("Unknown", "AMD", None),
    "CyrixInstead0000520_6x86_CPUID.txt": ("M1", "Cyrix", None),
    "CyrixInstead0000540_MediaGXm_CPUID.txt": ("MediaGX GXm", "Cyrix", None),
    "CyrixInstead0000600_MII_CPUID.txt": ("M2", "Cyrix", None),
    "CentaurHauls0000541_WinChipC6_CPUID.txt": ("WinChip C6", "IDT/Centaur", None),
    "CentaurHauls0000587_WinChip2A_CPUID.txt": ("WinChip 2 (C6-2)", "IDT/Centaur", None),
    "CentaurHauls0000660_C5A_Samuel_CPUID.txt": ("VIA Cyrix III \"Samuel\"", "IDT/Centaur", None),
    "RiseRiseRise0000504_mP6_CPUID.txt": ("mP6 iDragon .25u", "Rise", None),
    "RiseRiseRise0000521_mP6_CPUID.txt": ("mP6 iDragon .18u", "Rise", None),
    "RiseRiseRise0000580_mP6II_CPUID.txt": ("mP6 iDragon II .25u", "Rise", None),
    "GenuineTMx860000543_Crusoe_CPUID.txt": ("Crusoe", "Transmeta", None),
    "GenuineTMx860000F24_Efficeon_CPUID.txt": ("Unknown", "Transmeta", None),
    "Geode_by_NSC0000540_Geode_GX1_CPUID.txt": ("Unknown", "Unknown", None),
    "libcpuid-intel-pentium-ii-dixon.txt": ("Pentium II with on-die L2 Cache", "Intel", None),
    "libcpuid-intel-celeron-coppermine.txt":
        ("Pentium III Coppermine, 0.18 \u00b5m with with 256 KB on-die L2 cache", "Intel", None),
    "libcpuid-amd-athlon-xp.txt": ("Unknown", "AMD", None),
}


@unittest.skipUnless(os.path.isdir(DUMPS), f"no shared dumps at {DUMPS}")
class SharedDumps(unittest.TestCase):
    def test_every_dump_parses_and_gets_a_name(self):
        files = sorted(f for f in os.listdir(DUMPS) if f.endswith(".txt"))
        self.assertGreater(len(files), 100)
        for name in files:
            with self.subTest(dump=name):
                report = replay(os.path.join(DUMPS, name))
                self.assertTrue(report["legacy"]["modelName"])
                self.assertIsNone(report["legacy"]["clockMhz"])

    def test_names_and_features_worked_out_by_hand(self):
        for name, (model, maker, word) in NAMES.items():
            with self.subTest(dump=name):
                report = replay(os.path.join(DUMPS, name))
                self.assertEqual(report["legacy"]["modelName"], model)
                self.assertEqual(report["legacy"]["vendorName"], maker)
                if word is not None:
                    self.assertEqual(report["legacy"]["features"]["word"], word)

    def test_records_of_a_katmai_a_thunderbird_and_a_k6_2(self):
        katmai = replay(os.path.join(DUMPS, "GenuineIntel0000673_P3_Katmai_CPUID.txt"))
        self.assertEqual(katmai["legacy"]["l2Cache"], [512, 4, 32, 0, 0])
        self.assertEqual(katmai["legacy"]["l1CodeCache"], [16, 4, 32, 0, 0])
        self.assertEqual(katmai["legacy"]["l1DataCache"], [16, 4, 32, 0, 0])
        self.assertEqual(katmai["legacy"]["l3Cache"], [0, 0, 0, 0, 0])
        self.assertEqual(katmai["legacy"]["tlb"], [0, 2, 4, 8, 4096, 4096])
        bird = replay(os.path.join(DUMPS, "AuthenticAMD0000644_K7_Thunderbird_CPUID.txt"))
        self.assertEqual(bird["legacy"]["l1DataCache"], [64, 2, 1, 64, 0])
        self.assertEqual(bird["legacy"]["l1CodeCache"], [64, 2, 1, 64, 0])
        self.assertEqual(bird["legacy"]["tlb"], [255, 16, 255, 24, 0, 0])
        self.assertEqual(bird["brand"], "AMD Athlon(tm) Processor")
        k62 = replay(os.path.join(DUMPS, "AuthenticAMD000058C_K6_ChomperExt_CPUID.txt"))
        self.assertEqual(k62["legacy"]["l1DataCache"], [32, 2, 2, 32, 0])
        self.assertEqual(k62["legacy"]["tlb"], [1, 64, 2, 128, 0, 0])

    def test_a_dir0_line_decides_for_cyrix(self):
        with open(os.path.join(DUMPS, "CyrixInstead0000600_MII_CPUID.txt"), "rb") as f:
            text = f.read()
        for dir0, model in (("53", "M2"), ("1A", "80486DX"), ("60", "Unknown")):
            with self.subTest(dir0=dir0), tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as out:
                out.write(text + b"\nCyrix DIR0: " + dir0.encode() + b"\n")
            try:
                self.assertEqual(replay(out.name)["legacy"]["modelName"], model)
            finally:
                os.unlink(out.name)


def without_the_system(report):
    report = dict(report)
    report.pop("numaNodes", None)
    report.pop("vulnerabilities", None)
    report["frequencies"] = {k: v for k, v in report["frequencies"].items() if v["source"] != "cpufreq"}
    if "processors" in report:  # left out where a mask kept the walk from some
        report["processors"] = [{k: v for k, v in row.items() if k not in ("processor", "node", "minMhz", "maxMhz")}
                                for row in report["processors"] if row["package"] is not None]
    return report


class RoundTrip(unittest.TestCase):
    @while_processors_hold_still
    def test_dump_then_replay_answers_as_this_machine_does(self):
        dumped = run("--dump")
        self.assertEqual(dumped.returncode, 0, dumped.stderr)
        with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
            f.write(dumped.stdout)
        try:
            live = json.loads(run("--json", "--no-clock").stdout)
            replayed = replay(f.name)
            # First the build that recorded it.
            self.assertEqual(dumped.stdout.split(b"\n", 1)[0], b"Recorded by " + run("--version").stdout.strip())
            # What the system let each processor's programs use went with it:
            # the flags usable here are the replay's, whatever the mask.
            for key in ("flags", "disabledFlags", "x86_64Level"):
                self.assertEqual(replayed[key], live[key], key)
            # A dump holds the processors the process may run on; the live
            # count of the others is the affinity mask's (or cpuset's) doing.
            online = os.sysconf("SC_NPROCESSORS_ONLN")
            self.assertEqual(live["skippedProcessors"], max(online - len(os.sched_getaffinity(0)), 0))
            self.assertEqual(replayed["skippedProcessors"], 0)
            replayed["skippedProcessors"] = live["skippedProcessors"]
            # What the system tells beside the processors (NUMA, cpufreq, the
            # hardware's flaws, the system's numbers and those it did not let
            # us read) a dump does not hold.
            live, replayed = without_the_system(live), without_the_system(replayed)
            if live["skippedProcessors"]:
                # The live machine is then counted from the system's account of
                # every online processor; the dump holds those read alone.
                for report in (live, replayed):
                    for key in ("topology", "caches", "coreTypes", "processors", "processorsRead",
                                "processorsNotUsable"):
                        report.pop(key, None)
            self.assertEqual(replayed, live)
            self.assertNotIn("numaNodes", replayed)
            self.assertEqual(run("--replay", f.name).returncode, 0)
        finally:
            os.unlink(f.name)


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
EPYC = os.path.join(FIXTURES, "epyc-kvm-dump.txt")
EPYC_TOOL = os.path.join(FIXTURES, "epyc-kvm-cpuid-r.txt")


def temporary(data):
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        f.write(data)
    return f.name


class KernelLines(unittest.TestCase):
    """A dump's "Linux flags:" line: what it leaves out is withheld, in the
    JSON and the report alike; without it, nothing is. Its "XCR0:" and
    "Linux XCOMP_PERM:" lines: state they leave out is not enabled."""

    def test_state_the_recorded_system_did_not_enable_is_not_enabled(self):
        with open(EPYC, "rb") as f:
            dump = f.read()
        flags = replay(EPYC)["flags"]
        # This EPYC's AVX flags (AVX2, FMA, F16C, VAES, VPCLMULQDQ) need
        # XCR0's AVX state, and PKU's OSPKE none of it.
        avx = [n for n in flags if n in ("avx", "fma", "f16c", "avx2", "vaes", "vpclmulqdq")]
        self.assertIn("avx2", avx)
        for lines, disabled, level in ((b"XCR0: 0000000000000207\nLinux XCOMP_PERM: 0000000000000207\n", [], 3),
                                       (b"XCR0: 0000000000000003\n", avx, 2), (b"", [], 3)):
            with self.subTest(lines=lines):
                path = temporary(dump + lines)
                try:
                    report = replay(path)
                    text = run("--replay", path).stdout.decode()
                finally:
                    os.unlink(path)
                self.assertEqual(report["disabledFlags"], sorted(disabled, key=flags.index))
                self.assertEqual(report["x86_64Level"], level)
                for name in disabled:
                    self.assertIn(f"{name}: present, not enabled by the system\n", text)

    def test_a_flag_the_recorded_kernel_left_out_is_withheld(self):
        with open(EPYC, "rb") as f:
            dump = f.read()
        flags = replay(EPYC)["flags"]
        self.assertIn("rdseed", flags)
        kept = " ".join(n for n in flags if n not in ("rdseed", "sha_ni")) + " constant_tsc hypervisor"
        for line, withheld in ((f"Linux flags: {kept}\n", ["rdseed", "sha_ni"]),
                               (f"Linux flags: {' '.join(flags)}\n", []), ("", [])):
            with self.subTest(line=line[:40]):
                path = temporary(dump + line.encode())
                try:
                    report = replay(path)
                    text = run("--replay", path).stdout.decode()
                finally:
                    os.unlink(path)
                self.assertEqual(report["flags"], flags)
                self.assertEqual(report["disabledFlags"], withheld)
                for name in withheld:
                    self.assertIn(f"{name}: present, withheld by the kernel\n", text)
                if not withheld:
                    self.assertIn("Not usable here   none\n", text)


class ManyDumps(unittest.TestCase):
    """Several files in one process: JSON Lines, File lines, failures."""

    def setUp(self):
        with open(EPYC, "rb") as f:
            self.epyc = f.read()
        self.paths = []

    def tearDown(self):
        for path in self.paths:
            os.unlink(path)

    def file(self, data):
        self.paths.append(temporary(data))
        return self.paths[-1]

    def test_each_answer_is_its_own_files_past_the_first_window(self):
        # Files are identified a window at a time (32 for each worker, 8
        # workers at most): 700 names, three different parts in no period a
        # window shares, so that an answer taken from another window's file
        # shows.
        parts = [os.path.join(FIXTURES, name) for name in
                 ("doc-intel-p3-katmai.txt", "doc-amd-k6-2.txt", "doc-cyrix-6x86.txt")]
        alone = {part: replay(part) for part in parts}
        self.assertEqual(len({json.dumps(a, sort_keys=True) for a in alone.values()}), 3)
        files = [parts[(i * i + i // 7) % 3] for i in range(700)]
        result = subprocess.run(PREFIX + [TOOL, "--replay", *files, "--json"], capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(files))
        wrong = []
        for i, (name, line) in enumerate(zip(files, lines)):
            one = json.loads(line)
            if one.pop("file") != name or one != alone[name]:
                wrong.append(i)
        self.assertEqual(wrong, [])

    def test_each_file_is_one_json_line_named_by_its_file(self):
        files = [EPYC, EPYC_TOOL, "-", os.path.join(FIXTURES, "doc-intel-p3-katmai.txt")]
        result = subprocess.run(PREFIX + [TOOL, "--replay", *files, "--json"], input=self.epyc,
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(files))
        for name, line in zip(files, lines):
            with self.subTest(file=name):
                one = json.loads(line)
                self.assertEqual(list(one)[0], "file")
                self.assertEqual(one.pop("file"), name)
                self.assertEqual(one, replay(EPYC if name == "-" else name))
        # One file answers exactly as before: one object over several lines, no "file".
        single = run("--replay", EPYC, "--json").stdout.decode()
        self.assertGreater(single.count("\n"), 10)
        self.assertNotIn('"file"', single)

    def test_a_file_that_cannot_be_read_is_a_record_and_a_line_and_the_others_still_answer(self):
        good = [EPYC, EPYC_TOOL]
        bad = [(os.path.join(FIXTURES, "absent.txt"), os.strerror(errno.ENOENT)),
               (FIXTURES, os.strerror(errno.EISDIR)),
               (self.file(b"CPUID 00000000: 00000001-69727943\n"), ":1: expected four hex words")]
        why = dict(bad)
        for mode in ("--json", "--json-lines"):
            for args in ([good[0], bad[0][0], good[1]], [bad[1][0], good[0], bad[2][0], good[1]]):
                with self.subTest(mode=mode, files=args):
                    result = run("--replay", *args, mode)
                    self.assertEqual(result.returncode, 1)
                    records = [json.loads(line) for line in result.stdout.decode().splitlines()]
                    # Every file has its line, in order; one that cannot be read has two keys alone.
                    self.assertEqual([r["file"] for r in records], args)
                    errors = result.stderr.decode().splitlines()
                    expected = [(path, why[path]) for path in args if path in why]
                    self.assertEqual(len(errors), len(expected), errors)
                    for line, (path, reason) in zip(errors, expected):
                        self.assertTrue(line.startswith("vornix: " + path), line)
                        self.assertIn(reason, line)
                    for record in records:
                        if record["file"] in why:
                            self.assertEqual(list(record), ["file", "error"])
                            self.assertIn(why[record["file"]], record["error"])
                            self.assertIn("vornix: " + record["error"], errors)
                        else:
                            self.assertIn("legacy", record)
        self.assertEqual(run("--replay", *good, "--json").returncode, 0)

    def test_text_reports_and_features_follow_their_files(self):
        with open(EPYC_TOOL, "rb") as f:
            short = [self.file(self.epyc), self.file(f.read())]  # names that fit on their line
        text = run("--replay", *short).stdout.decode()
        self.assertEqual([line for line in text.splitlines() if line.startswith("File ")],
                         ["File              " + name for name in short])
        first = text.split("\nFile ")[0].split("\n", 1)[1]  # from after the File line to the blank line
        self.assertEqual(first, run("--replay", EPYC).stdout.decode())
        long = os.path.join(os.path.dirname(short[0]), "x" * 70 + ".txt")
        os.symlink(short[0], long)
        self.paths.append(long)
        lines = run("--replay", long, short[1]).stdout.decode().splitlines()
        self.assertEqual(lines[:2], ["File              " + long[:62], " " * 18 + long[62:]])
        self.assertLessEqual(max(map(len, lines)), 80)
        features = [json.loads(line) for line in run("--replay", EPYC, EPYC, "--features", "--json").stdout.splitlines()]
        single = json.loads(run("--replay", EPYC, "--features", "--json").stdout)
        self.assertEqual(features, [{"file": EPYC, **single}] * 2)

    def test_every_processor_of_a_dump_is_read_and_the_first_one_answers(self):
        # The fixture twice, the second time as another logical processor
        # (APIC ID 1) under the collections' headers.
        second = self.epyc.replace(b"CPUID 00000001: 00A00F11-00100800", b"CPUID 00000001: 00A00F11-01100800")
        self.assertNotEqual(second, self.epyc)
        both = self.file(b"------[ CPUID Registers / Logical CPU #0 ]------\n\n" + self.epyc +
                         b"\n------[ CPUID Registers / Logical CPU #1 ]------\n\n" + second)
        self.assertEqual(replay(both)["brand"], replay(EPYC)["brand"])
        first = ("legacy", "vendorName", "vendorId", "brand", "flags")
        self.assertEqual({k: replay(both).get(k) for k in first}, {k: replay(EPYC).get(k) for k in first})


K6_2 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "k6-2-cxt.txt")


class Features(unittest.TestCase):
    def test_features_of_a_replayed_processor_not_this_one(self):
        # 3DNow! and the K6 MTRRs without CMOV: no machine that runs the
        # tests has that word, so this one's answer cannot pass for it.
        live = json.loads(run("--features", "--json").stdout)
        self.assertNotEqual(live["legacy"]["features"]["word"], 0x8B7,
                            "this machine's word is the fixture's: the test cannot tell")
        text = run("--replay", K6_2, "--features")
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual(text.stdout.decode(),
                         "Legacy features   0x08B7: CpuidPresent StdFeaturesPresent ExtFeaturesPresent Tsc\n"
                         "                  Mmx ThreeDNow K6Mtrr\n"
                         "Flags (12)        fpu vme de pse tsc msr mce cx8 pge mmx syscall 3dnow\n")
        document = json.loads(run("--replay", K6_2, "--features", "--json").stdout)
        self.assertEqual(document["flags"], "fpu vme de pse tsc msr mce cx8 pge mmx syscall 3dnow".split())
        report = document["legacy"]["features"]
        self.assertEqual(report.pop("word"), 0x8B7)
        self.assertEqual({k for k, v in report.items() if v},
                         {"CpuidPresent", "StdFeaturesPresent", "ExtFeaturesPresent", "Tsc", "Mmx", "ThreeDNow",
                          "K6Mtrr"})
        self.assertEqual(len(report), 12)


class BadInput(unittest.TestCase):
    def refused(self, path, needle):
        result = run("--replay", path, "--json")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(needle, lines[0])

    def with_file(self, data, needle):
        with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
            f.write(data)
        try:
            self.refused(f.name, needle)
        finally:
            os.unlink(f.name)

    def test_each_kind_of_bad_input_is_one_line_and_status_1(self):
        self.refused("/nonexistent/dump.txt", "/nonexistent/dump.txt")
        self.refused(tempfile.gettempdir(), tempfile.gettempdir() + ": " + os.strerror(errno.EISDIR))
        self.with_file(b"just some text\n", "no CPUID leaf 0")
        self.with_file(b"CPUID 00000000: 00000001-69727943-64616574-736E4978\n"
                       b"CPUID 00000001: 00000600-00000000\n", ":2:")
        self.with_file(b"CPUID 00000000: 100000001-69727943-64616574-736E4978\n", "does not fit 32 bits")
        self.with_file(bytes(range(256)) * 64, "binary")
        self.with_file(b"CPUID 00000000: 00000001-69727943-64616574-736E4978\n" + b" " * (33 << 20), "larger than 32 MiB")


if __name__ == "__main__":
    unittest.main(verbosity=2)
