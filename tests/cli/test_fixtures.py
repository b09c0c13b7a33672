"""vornix --replay on the project's own fixtures (tests/cli/fixtures): the
same decoding paths the shared collections exercise, in any clone. Each
fixture was recorded under one of qemu's emulated processors (record.sh) or
written from the maker's documentation, as its first line says; the expected
answers come from that documentation and from qemu's definitions of its
models, worked out by hand, not from the code."""
import gzip
import json
import os
import shutil
import shlex
import subprocess
import sys
import tempfile
import unittest

import jsonschema

# The report's "\u00d7" and "\u00b5" as a UTF-8 locale has them, whatever the caller's.
os.environ["LC_ALL"] = "C.UTF-8"
TOOL = sys.argv.pop(1)
SCHEMA = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
MICRO = "\u00b5"


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def fixture(name):
    return os.path.join(FIXTURES, name)


def replay(path):
    result = run("--replay", path, "--json")
    if result.returncode != 0:
        raise AssertionError(f"{path}: {result.stderr.decode()}")
    return json.loads(result.stdout)


def with_lines(name, extra):
    """The fixture with lines appended, as a temporary file's path."""
    with open(fixture(name), "rb") as f:
        text = f.read()
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as out:
        out.write(text + extra)
    return out.name


def all_fixtures():
    return sorted(f for f in os.listdir(FIXTURES) if f.endswith(".txt"))


# file: (the legacy modelName, vendorName, legacy feature flags that must be set, that must not)
LEGACY = {
    "doc-intel-486dx4.txt": ("486DX4", "Intel", set(), {"Tsc", "Mmx"}),
    "doc-intel-p54c.txt": ("P54C cC0, mcC0, acC0", "Intel", {"Tsc"}, {"Mmx"}),
    "doc-intel-p55c.txt": ("P55C(MMX) xB1/mxB1", "Intel", {"Tsc", "Mmx"}, {"Cmov"}),
    "doc-intel-pentium-pro.txt": ("Pentium Pro sA1", "Intel", {"Cmov", "Mtrr"}, {"Mmx"}),
    "doc-intel-p2-overdrive.txt": ("P II overdrive for PPro", "Intel", {"Mmx"}, {"Sse"}),  # type 1
    "doc-intel-celeron-covington.txt": ("Celeron", "Intel", {"Mmx"}, {"Sse"}),  # no L2
    "doc-intel-p2-xeon.txt": ("Pentium II Xeon", "Intel", {"Mmx"}, {"Sse"}),  # 1 MB L2
    "doc-intel-celeron-mendocino.txt": ("Celeron \"Mendocino\"", "Intel", {"Mmx"}, {"Sse"}),  # 128 KB L2
    "doc-intel-p3-katmai.txt": (f"Pentium III, 0.25 {MICRO}m", "Intel", {"Sse", "MmxExt"}, {"ExtFeaturesPresent"}),
    "doc-intel-p3-coppermine.txt":
        (f"Pentium III Coppermine, 0.18 {MICRO}m with with 256 KB on-die L2 cache", "Intel", {"Sse"}, set()),
    "doc-intel-p4-willamette.txt": ("Pentium 4 \"Willamette\"", "Intel", {"Sse", "ExtFeaturesPresent"}, set()),
    "doc-libcpuid-celeron-coppermine.txt":
        (f"Pentium III Coppermine, 0.18 {MICRO}m with with 256 KB on-die L2 cache", "Intel", {"Sse"}, set()),
    "qemu-pentium3.txt": (f"Pentium III, 0.25 {MICRO}m", "Intel", {"Sse"}, set()),  # qemu's leaf 2: no L2 record
    "qemu-conroe.txt": ("P6", "Intel", {"Sse", "Cmov"}, set()),
    "qemu-nehalem.txt": ("P6", "Intel", {"Sse"}, set()),  # extended model 1
    "doc-intel-leaf18-tlbs.txt": ("P6", "Intel", set(), set()),
    "doc-amd-k5.txt": ("K5 0E", "AMD", {"Tsc"}, {"Mmx", "ExtFeaturesPresent"}),
    "doc-amd-k6-2.txt": ("K6-2", "AMD", {"ThreeDNow", "K6Mtrr", "Mmx"}, {"ThreeDNowExt", "Sse"}),  # 0x58C: inside
    "doc-amd-k6-2-580.txt": ("K6-2", "AMD", {"ThreeDNow", "Mmx"}, {"K6Mtrr"}),  # 0x580: below the range
    "doc-amd-athlon-thunderbird.txt":
        ("K7 Athlon 0.18u", "AMD", {"ThreeDNow", "ThreeDNowExt", "MmxExt", "Cmov"}, {"Sse", "K6Mtrr"}),
    "qemu-athlon.txt": ("K7 Athlon 0.18u, external L2 Cache", "AMD", {"ThreeDNow", "ThreeDNowExt", "MmxExt"}, set()),
    "qemu-opteron_g2.txt": ("Unknown", "AMD", {"Sse"}, set()),
    "doc-cyrix-6x86.txt": ("M1", "Cyrix", set(), {"Tsc"}),
    "doc-cyrix-mediagx-gxm.txt": ("MediaGX GXm", "Cyrix", {"Tsc", "Mmx"}, set()),
    "doc-cyrix-mii.txt": ("M2", "Cyrix", {"Mmx", "Cmov"}, set()),
    "doc-idt-winchip-c6.txt": ("WinChip C6", "IDT/Centaur", {"Mmx"}, {"Cmov"}),
    "doc-via-samuel.txt": ("VIA Cyrix III \"Samuel\"", "IDT/Centaur", {"ThreeDNow", "Mmx"}, {"ThreeDNowExt"}),
    "doc-rise-mp6.txt": ("mP6 iDragon .25u", "Rise", {"Mmx"}, set()),
    "doc-transmeta-crusoe.txt": ("Crusoe", "Transmeta", {"Cmov"}, set()),
    "doc-transmeta-efficeon.txt": ("Unknown", "Transmeta", {"Cmov"}, set()),  # family 15
    "doc-nsc-geode-gx1.txt": ("Unknown", "Unknown", {"Mmx"}, set()),
    "doc-nsc-geode-gx2.txt": ("Unknown", "Unknown", {"Mmx", "Cmov", "ThreeDNow"}, set()),
    # The legacy record reads EDX alone: what the part leaves in ECX changes nothing there.
    "doc-via-samuel-unwritten-ecx.txt":
        ("VIA Cyrix III \"Samuel\"", "IDT/Centaur", {"ThreeDNow", "Mmx"}, {"ThreeDNowExt"}),
    "doc-nexgen-nx586.txt": ("Nx586", "NexGen Inc.", set(), {"Tsc"}),
    # UMC's own twelve bytes end in a blank: not the table's "UMC UMC UMC".
    "doc-umc-u5s.txt": ("Unknown", "Unknown", set(), set()),
}

# qemu's cache definitions for its models (target/i386/cpu.c): the legacy
# Intel caches behind leaf 4, the legacy AMD ones behind 0x80000005/6, and
# the EPYC models' own.
INTEL_QEMU = [(1, "data", 32, 8), (1, "instruction", 32, 8), (2, "unified", 4096, 16), (3, "unified", 16384, 16)]
AMD_QEMU = [(1, "data", 64, 2), (1, "instruction", 64, 2), (2, "unified", 512, 16), (3, "unified", 16384, 16)]
EPYC = [(1, "data", 32, 8), (1, "instruction", 64, 4), (2, "unified", 512, 8), (3, "unified", 8192, 16)]
ROME = [(1, "data", 32, 8), (1, "instruction", 32, 8), (2, "unified", 512, 8), (3, "unified", 16384, 16)]
MILAN = ROME[:3] + [(3, "unified", 32768, 16)]

# file: (display family, model, microarchitecture, caches, flags that must be there, flags that must not)
EMULATED = {
    "qemu-opteron_g2.txt": (15, 0x06, "K8", AMD_QEMU, {"lm", "pni", "svm"}, {"ssse3", "sse4a"}),
    "qemu-opteron_g3.txt": (16, 0x02, "K10", AMD_QEMU, {"sse4a", "abm", "popcnt"}, {"ssse3"}),
    "qemu-opteron_g4.txt": (21, 0x01, "Bulldozer", AMD_QEMU, {"avx", "aes", "sse4_2"}, {"avx2"}),
    "qemu-epyc.txt": (23, 0x01, "Zen", EPYC, {"avx2", "adx", "clflushopt"}, {"clwb"}),
    "qemu-epyc-rome.txt": (23, 0x31, "Zen 2", ROME, {"avx2", "clwb", "umip"}, {"pku"}),
    "qemu-epyc-milan.txt": (25, 0x01, "Zen 3", MILAN, {"pku", "erms"}, {"avx512f"}),
    "qemu-conroe.txt": (6, 0x0F, "Core 2", INTEL_QEMU, {"ssse3", "lm"}, {"sse4_1"}),
    "qemu-nehalem.txt": (6, 0x1A, "Nehalem", INTEL_QEMU, {"sse4_2", "popcnt"}, {"avx"}),
    "qemu-sandybridge.txt": (6, 0x2A, "Sandy Bridge", INTEL_QEMU, {"avx", "aes", "pclmulqdq"}, {"avx2"}),
    "qemu-haswell.txt": (6, 0x3C, "Haswell", INTEL_QEMU, {"avx2", "fma", "bmi2"}, {"adx"}),
    "qemu-skylake-server.txt": (6, 0x55, "Skylake", INTEL_QEMU, {"avx2", "clwb", "pku"}, set()),
    "qemu-denverton.txt": (6, 0x5F, "Goldmont", INTEL_QEMU, {"sse4_2", "rdrand", "movbe"}, {"avx"}),
}


def own_fixtures():
    """This file's: the others' are other tests' (a KVM guest, a K6-2, ...)."""
    return [f for f in all_fixtures() if f.startswith(("doc-", "qemu-"))]


class EveryFixture(unittest.TestCase):
    def test_every_fixture_has_expected_answers(self):
        self.assertEqual(set(own_fixtures()), set(LEGACY) | set(EMULATED))

    def test_every_fixture_parses_meets_the_schema_and_says_where_it_comes_from(self):
        with open(SCHEMA) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        for name in all_fixtures():
            with self.subTest(fixture=name):
                report = replay(fixture(name))
                validator.validate(report)
                self.assertTrue(report["legacy"]["modelName"])
                self.assertIsNone(report["legacy"]["clockMhz"])
                if name in own_fixtures():
                    with open(fixture(name)) as f:
                        self.assertRegex(f.readline(), r"^# (Recorded by|Written (from|in)|libcpuid's raw format)")


class LegacyNames(unittest.TestCase):
    def test_names_makers_and_features(self):
        for name, (model, maker, present, absent) in LEGACY.items():
            with self.subTest(fixture=name):
                report = replay(fixture(name))
                self.assertEqual(report["legacy"]["modelName"], model)
                self.assertEqual(report["legacy"]["vendorName"], maker)
                for flag in present:
                    self.assertEqual(report["legacy"]["features"][flag], 1, flag)
                for flag in absent:
                    self.assertEqual(report["legacy"]["features"][flag], 0, flag)

    def test_records_from_leaf_2_and_from_0x80000005(self):
        # AP-485's descriptors 01 02 03 43 08 04 0C; AMD's bytes of 0x80000005.
        cases = {
            "doc-intel-p3-katmai.txt": {"l1CodeCache": [16, 4, 32, 0, 0], "l1DataCache": [16, 4, 32, 0, 0],
                                        "l2Cache": [512, 4, 32, 0, 0], "l3Cache": [0, 0, 0, 0, 0],
                                        "tlb": [0, 2, 4, 8, 4096, 4096]},
            "doc-intel-p4-willamette.txt": {"l1DataCache": [8, 4, 64, 0, 0], "l2Cache": [256, 8, 64, 0, 0],
                                            "tlb": [0, 64, 0, 64, 0, 0]},
            "doc-amd-athlon-thunderbird.txt": {"l1DataCache": [64, 2, 1, 64, 0], "l1CodeCache": [64, 2, 1, 64, 0],
                                               "tlb": [255, 16, 255, 24, 0, 0]},
            "doc-amd-k6-2.txt": {"l1DataCache": [32, 2, 2, 32, 0], "tlb": [1, 64, 2, 128, 0, 0]},
        }
        for name, records in cases.items():
            report = replay(fixture(name))
            for record, want in records.items():
                with self.subTest(fixture=name, record=record):
                    self.assertEqual(report["legacy"][record], want)

    def test_a_dir0_line_decides_for_cyrix(self):
        for dir0, model in (("53", "M2"), ("1A", "80486DX"), ("31", "M1"), ("60", "Unknown")):
            path = with_lines("doc-cyrix-mii.txt", b"Cyrix DIR0: " + dir0.encode() + b"\n")
            try:
                with self.subTest(dir0=dir0):
                    self.assertEqual(replay(path)["legacy"]["modelName"], model)
            finally:
                os.unlink(path)


class LegacyDecoded(unittest.TestCase):
    def test_intel_descriptor_caches_agree_with_the_legacy_records(self):
        checked = 0
        for name in all_fixtures():
            report = replay(fixture(name))
            if report["vendorId"] != "GenuineIntel":
                continue
            decoded = {(c["level"], c["type"]): c["sizeKb"] for c in report["caches"]}
            for key, record in (((1, "data"), "l1DataCache"), ((1, "instruction"), "l1CodeCache"),
                                ((2, "unified"), "l2Cache")):
                if report["legacy"][record][0]:
                    with self.subTest(fixture=name, cache=record):
                        self.assertEqual(decoded.get(key), report["legacy"][record][0])
                        checked += 1
        self.assertGreater(checked, 20)

    def test_subleaf_arrays_beyond_the_highest_leaf_are_not_read(self):
        report = replay(fixture("doc-libcpuid-celeron-coppermine.txt"))
        self.assertEqual([(c["level"], c["type"], c["sizeKb"]) for c in report["caches"]],
                         [(1, "data", 16), (1, "instruction", 16), (2, "unified", 128)])

    def test_the_brand_leads_the_text_report_and_the_legacy_name_comes_with_legacy(self):
        for name, legacy in (("qemu-conroe.txt", "P6"), ("qemu-opteron_g2.txt", "Unknown")):
            with self.subTest(fixture=name):
                brand = replay(fixture(name))["brand"]
                path = fixture(name)
                lines = run("--replay", path).stdout.decode().splitlines()
                self.assertTrue(brand)
                self.assertEqual(lines[0].split(None, 2)[-1], brand)
                # The legacy record's lines only when asked for, after all the others.
                self.assertFalse([line for line in lines if line.startswith("Legacy")])
                full = run("--replay", path, "--legacy").stdout.decode().splitlines()
                self.assertEqual(full[:len(lines)], lines)
                self.assertEqual(full[len(lines)].split(None, 2), ["Legacy", "name", legacy])
        katmai = run("--replay", fixture("doc-intel-p3-katmai.txt"), "--legacy").stdout.decode()
        self.assertIn(f"\nLegacy name       Pentium III, 0.25 {MICRO}m\n", katmai)

    def test_a_locale_that_is_not_utf8_gets_the_report_in_ascii(self):
        katmai = fixture("doc-intel-p3-katmai.txt")
        cases = [
            ({"LC_ALL": "C.UTF-8"}, f"Pentium III, 0.25 {MICRO}m"),
            ({"LC_ALL": "C"}, "Pentium III, 0.25 um"),
            ({"LC_ALL": "", "LC_CTYPE": "", "LANG": ""}, "Pentium III, 0.25 um"),  # unset: the C locale
            ({"LC_ALL": "", "LC_CTYPE": "en_US.ISO-8859-1", "LANG": "en_US.UTF-8"}, "Pentium III, 0.25 um"),
            ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "de_DE.utf8"}, f"Pentium III, 0.25 {MICRO}m"),
        ]
        for env, name in cases:
            with self.subTest(env=env):
                result = subprocess.run(PREFIX + [TOOL, "--replay", katmai, "--legacy"], capture_output=True,
                                        timeout=60, env={**os.environ, **env})
                self.assertIn(f"\nLegacy name       {name}\n", result.stdout.decode())
                self.assertEqual(result.stdout.isascii(), MICRO not in name)
        # JSON is UTF-8 in any locale.
        plain = subprocess.run(PREFIX + [TOOL, "--replay", katmai, "--json"], capture_output=True, timeout=60,
                               env={**os.environ, "LC_ALL": "C"})
        self.assertEqual(json.loads(plain.stdout)["legacy"]["modelName"], f"Pentium III, 0.25 {MICRO}m")

    def test_no_cpuid_leaves_beyond_the_highest_are_decoded(self):
        # Leaf 3 is the highest; a leaf 4 and a leaf 7 appended must not be read.
        path = with_lines("doc-intel-p3-katmai.txt", b"CPUID 00000004: 04000121-01C0003F-0000003F-00000000\n"
                                                     b"CPUID 00000007: 00000000-FFFFFFFF-FFFFFFFF-FFFFFFFF\n")
        try:
            report = replay(path)
        finally:
            os.unlink(path)
        self.assertEqual(report["caches"], replay(fixture("doc-intel-p3-katmai.txt"))["caches"])
        self.assertNotIn("avx2", report["flags"])


class HwlocFormat(unittest.TestCase):
    """hwloc-gather-cpuid's folder of pu0, pu1, ... files, and one such file."""
    FOLDER = fixture("hwloc-epyc-turin-kvm")

    @staticmethod
    def as_collection(*names):
        """The pu files rewritten in the collections' format, one block each,
        from the format's own description rather than the command's reader."""
        lines = []
        for n, name in enumerate(names):
            lines.append(f"------[ CPUID Registers / Logical CPU #{n} ]------")
            with open(os.path.join(HwlocFormat.FOLDER, name)) as f:
                for line in f:
                    if line.startswith("#"):
                        continue
                    given, out = line.split("=>")
                    mask, eax, _, ecx, _ = (int(x, 16) for x in given.split())
                    regs = "-".join(f"{int(x, 16):08X}" for x in out.split())
                    lines.append(f"CPUID {eax:08X}: {regs} [SL {ecx if mask & 4 else 0:02X}]")
        return ("\n".join(lines) + "\n").encode()

    def written(self, folder, name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_the_folder_and_one_file_answer_as_the_same_leaves_in_the_collections_format(self):
        with tempfile.TemporaryDirectory() as folder:
            both = self.written(folder, "both.txt", self.as_collection("pu0", "pu1"))
            one = self.written(folder, "one.txt", self.as_collection("pu1"))
            with open(os.path.join(self.FOLDER, "pu1"), "rb") as f:
                packed = self.written(folder, "pu1.gz", gzip.compress(f.read()))
            cases = [(self.FOLDER, both), (os.path.join(self.FOLDER, "pu1"), one), (packed, one)]
            for path, expected in cases:
                with self.subTest(path=os.path.basename(path)):
                    self.assertEqual(replay(path), replay(expected))
        report = replay(self.FOLDER)
        self.assertEqual((report["microarchitecture"], report["displaySignature"]["family"]), ("Zen 5", 26))
        self.assertEqual([p["apicId"] for p in report["processors"]], [0, 1])

    def test_the_files_are_taken_in_their_numbers_order(self):
        with tempfile.TemporaryDirectory() as folder:
            # pu9 before pu10, which a sort by name would put first.
            shutil.copy(os.path.join(self.FOLDER, "pu0"), os.path.join(folder, "pu9"))
            shutil.copy(os.path.join(self.FOLDER, "pu1"), os.path.join(folder, "pu10"))
            self.assertEqual([p["apicId"] for p in replay(folder)["processors"]], [0, 1])

    def test_what_is_no_dump_is_one_line_and_status_1(self):
        with open(os.path.join(self.FOLDER, "pu0"), "rb") as f:
            pu0 = f.read()
        with open(fixture("qemu-haswell.txt"), "rb") as f:
            haswell = f.read()
        cases = [
            ({"pu0": pu0.replace(b"=> 1c 68747541 444d4163 69746e65", b"=> 1c 68747541")},
             "pu0:2: expected four hex words"),
            ({"pu0": pu0.replace(b"1 0 0 0 0 =>", b"1 100000000 0 0 0 =>")}, "pu0:2: leaf number does not fit 32 bits"),
            ({"pu0": pu0, "pu1": haswell}, "pu1: its logical processor (GenuineIntel"),
            ({"notes": pu0}, "without hwloc-gather-cpuid's files pu0, pu1"),
        ]
        for files, needle in cases:
            with self.subTest(needle=needle), tempfile.TemporaryDirectory() as folder:
                for name, data in files.items():
                    self.written(folder, name, data)
                result = run("--replay", folder)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.decode().splitlines()), 1)
                self.assertIn(needle, result.stderr.decode())


class OtherLeavesOfOldParts(unittest.TestCase):
    """The leaves a maker fills its own way, each from a fixture written from
    its documents: the Geode GX's 0x80000005/6, NetBurst's trace cache, and a
    C3 whose leaf-1 ECX is what the program left there."""

    def test_caches_and_tlbs_of_each_kind_of_leaf(self):
        l1 = {"fullyAssociative": False, "sharedBy": None, "instances": 1, "variants": []}
        cases = {
            # AMD's layout: 16 KB, 4 ways, 32-byte lines; 8 entries, fully associative; no L2 cache.
            "doc-nsc-geode-gx2.txt": (
                [{"level": 1, "type": "data", "sizeKb": 16, "ways": 4, "lineBytes": 32, **l1},
                 {"level": 1, "type": "instruction", "sizeKb": 16, "ways": 4, "lineBytes": 32, **l1}],
                [(1, "data", [4], 8, None, True), (1, "instruction", [4], 8, None, True),
                 (2, "instruction", [4], 64, 2, False)]),
            # The MediaGX's own bytes there (0x80: a 16 KB L1, 0x70: a TLB) are not AMD's layout.
            "doc-nsc-geode-gx1.txt": ([], []),
            "doc-cyrix-mediagx-gxm.txt": ([], []),
        }
        for name, (caches, tlbs) in cases.items():
            with self.subTest(fixture=name):
                report = replay(fixture(name))
                self.assertEqual(report["caches"], caches)
                self.assertEqual([(t["level"], t["type"], t["pageSizesKb"], t["entries"], t["ways"],
                                   t["fullyAssociative"]) for t in report["tlbs"]], tlbs)

    def test_the_trace_cache_is_told_in_uops_in_every_view(self):
        path = fixture("doc-intel-p4-willamette.txt")
        cases = [({"LC_ALL": "C.UTF-8"}, f"L1 trace: 12K {MICRO}ops, 8-way\n"), ({"LC_ALL": "C"}, "L1 trace: 12K uops, 8-way\n")]
        for env, line in cases:
            with self.subTest(env=env):
                text = subprocess.run(PREFIX + [TOOL, "--replay", path], capture_output=True, timeout=60,
                                      env={**os.environ, **env}).stdout.decode()
                self.assertIn(line, text)
                self.assertNotIn("12 KB", text)
        # lscpu's columns and the picture hold caches of bytes alone.
        processors = run("--replay", path, "--processors").stdout.decode().splitlines()
        self.assertTrue(processors[0].endswith(" L1d:L2"), processors[0])
        self.assertEqual([c["type"] for c in replay(path)["processors"][0]["caches"]], ["data", "unified"])
        with tempfile.TemporaryDirectory() as folder:
            svg = os.path.join(folder, "p4.svg")
            self.assertEqual(run("--replay", path, "--svg", svg).returncode, 0)
            with open(svg, encoding="utf-8") as f:
                picture = f.read()
        self.assertIn(">L1d 8 KB<", picture)
        self.assertNotIn("12 KB", picture)
        self.assertNotIn("trace", picture)

    def test_an_ecx_the_part_does_not_write_is_no_flags_and_no_hypervisor(self):
        clean = replay(fixture("doc-via-samuel.txt"))
        unwritten = replay(fixture("doc-via-samuel-unwritten-ecx.txt"))
        self.assertIsNone(unwritten["hypervisor"])
        self.assertEqual(unwritten["flags"], clean["flags"])
        self.assertEqual(unwritten["caches"], clean["caches"])
        text = run("--replay", fixture("doc-via-samuel-unwritten-ecx.txt")).stdout.decode()
        self.assertIn("\nHypervisor        none reported\n", text)
        # A KVM guest's bit 31 still says so.
        self.assertEqual(replay(fixture("epyc-kvm-dump.txt"))["hypervisor"], "KVMKVMKVM")


class EmulatedParts(unittest.TestCase):
    def test_signature_microarchitecture_caches_and_flags(self):
        for name, (family, model, design, caches, present, absent) in EMULATED.items():
            with self.subTest(fixture=name):
                report = replay(fixture(name))
                self.assertEqual(report["displaySignature"]["family"], family)
                self.assertEqual(report["displaySignature"]["model"], model)
                self.assertEqual(report["microarchitecture"], design)
                self.assertEqual([(c["level"], c["type"], c["sizeKb"], c["ways"]) for c in report["caches"]], caches)
                self.assertLessEqual(present, set(report["flags"]))
                self.assertFalse(absent & set(report["flags"]))
                self.assertIsNone(report["hypervisor"])

    def test_one_part_of_each_path_in_full(self):
        k8 = replay(fixture("qemu-opteron_g2.txt"))  # 0x80000005 and 0x80000006
        self.assertEqual(k8["caches"][2], {"level": 2, "type": "unified", "sizeKb": 512, "ways": 16,
                                           "fullyAssociative": False, "lineBytes": 64, "sharedBy": None,
                                           "instances": 1, "variants": []})  # one logical processor recorded: one of each
        # qemu's L1 TLBs: 255 entries, direct-mapped (0x01FF).
        self.assertIn({"level": 1, "type": "data", "pageSizesKb": [2048, 4096], "entries": 255, "ways": 1,
                       "fullyAssociative": False, "sharedBy": None}, k8["tlbs"])
        nehalem = replay(fixture("qemu-nehalem.txt"))  # leaf 4
        self.assertEqual(nehalem["caches"][2], {"level": 2, "type": "unified", "sizeKb": 4096, "ways": 16,
                                                "fullyAssociative": False, "lineBytes": 64, "sharedBy": 1,
                                                "instances": 1, "variants": []})
        willamette = replay(fixture("doc-intel-p4-willamette.txt"))  # leaf 2
        self.assertEqual(willamette["caches"], [
            {"level": 1, "type": "data", "sizeKb": 8, "ways": 4, "fullyAssociative": False, "lineBytes": 64,
             "sharedBy": None, "instances": 1, "variants": []},
            # descriptor 0x70: 12K µops, which no sum of bytes counts
            {"level": 1, "type": "trace", "sizeKb": 12, "ways": 8, "fullyAssociative": False, "lineBytes": None,
             "sharedBy": None, "instances": 1, "variants": []},
            {"level": 2, "type": "unified", "sizeKb": 256, "ways": 8, "fullyAssociative": False, "lineBytes": 64,
             "sharedBy": None, "instances": 1, "variants": []}])
        leaf18 = replay(fixture("doc-intel-leaf18-tlbs.txt"))  # leaf 0x18
        # Alder Lake-P: two designs, and no type of core stated.
        self.assertIsNone(leaf18["microarchitecture"])
        self.assertEqual(leaf18["codename"], "Alder Lake")
        self.assertEqual([(t["level"], t["type"], t["pageSizesKb"], t["entries"], t["ways"], t["sharedBy"])
                          for t in leaf18["tlbs"]],
                         [(1, "instruction", [4], 256, 8, 2), (1, "load", [4], 64, 4, 2),
                          (1, "store", [4, 2048, 4096, 1048576], 16, None, 2), (2, "unified", [4, 2048], 2048, 8, 2)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
