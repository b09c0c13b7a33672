"""The decoded view (signature, microarchitecture, caches, TLBs, flags,
hypervisor) on real processors' dumps, and the JSON Schema every output must
meet. The collections' own notes ("[L1D: 48 KB]" beside a leaf-4 line) and
the legacy tables serve as independent references for the caches."""
import json
import os
import re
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
DUMPS = sys.argv.pop(1)
MODERN = sys.argv.pop(1)
MORE = sys.argv.pop(1)
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def replay(path):
    result = run("--replay", path, "--json")
    if result.returncode != 0:
        raise AssertionError(f"{path}: {result.stderr.decode()}")
    return json.loads(result.stdout)


def dumps(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".txt"))


with open(SCHEMA) as f:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(f))


class Schema(unittest.TestCase):
    def test_the_schema_is_itself_valid(self):
        jsonschema.Draft202012Validator.check_schema(VALIDATOR.schema)

    def test_live_output_meets_the_schema(self):
        for args in (("--json", "--no-clock"), ("--json",), ("--json", "--legacy-clock"), ("--processors", "--json"),
                     ("--features", "--json")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                VALIDATOR.validate(json.loads(result.stdout))

    @unittest.skipUnless(os.path.isdir(DUMPS) and os.path.isdir(MODERN), "no shared dumps")
    def test_every_replayed_dump_meets_the_schema(self):
        files = dumps(DUMPS) + dumps(MODERN) + (dumps(MORE) if os.path.isdir(MORE) else [])
        self.assertGreater(len(files), 140)
        # All in one process: JSON Lines, each object with its "file".
        result = run("--replay", *files, "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual([json.loads(line)["file"] for line in lines], files)
        for path, line in zip(files, lines):
            with self.subTest(dump=os.path.basename(path)):
                VALIDATOR.validate(json.loads(line))
        # Each of the command's other documents of them, in the same run.
        for option in ("--processors", "--features"):
            with self.subTest(option=option):
                result = run("--replay", *files, option, "--json-lines")
                self.assertEqual(result.returncode, 0, result.stderr)
                records = [json.loads(line) for line in result.stdout.decode().splitlines()]
                self.assertEqual(len(records), len(files))
                for record in records:
                    VALIDATOR.validate(record)

    def test_the_schema_refuses_what_it_must(self):
        good = json.loads(run("--json", "--no-clock").stdout)
        cache = dict(good["caches"][0])
        del cache["instances"]
        broken = [
            dict(good, coreTypes=[]),
            dict(good, coreTypes=[dict(good["coreTypes"][0], type="big")]),
            dict(good, topology={"packages": 1, "cores": 1}),
            dict(good, addressSizes={"physical": 48}),
            dict(good, caches=[cache]),
            dict(good, logicalProcessors=0),
            dict(good, flags="fpu vme"),
            {k: v for k, v in good.items() if k != "hypervisor"},
            dict(good, caches=[{"level": 1, "type": "data", "sizeKb": 32, "ways": 8, "fullyAssociative": True,
                                "lineBytes": 64, "sharedBy": 1}]),
            dict(good, caches=[[1, "data", 32, 8, False, 64, 1]]),
            dict(good, extra=1),
            {k: v for k, v in good.items() if k != "clock"},
            {k: v for k, v in good.items() if k != "legacy"},
            dict(good, legacy={k: v for k, v in good["legacy"].items() if k != "modelName"}),
            dict(good, modelName="Unknown"),  # the legacy record's keys live under "legacy" alone
            dict(good, schemaVersion=1),
            dict(good, clock={"mhz": "2445.414", "method": "short window", "windowMs": 4.0, "errorMhz": 0.05,
                              "stated": None}),
            dict(good, clock={"mhz": 2445.414, "method": "guessed", "windowMs": 4.0, "errorMhz": 0.05,
                              "stated": None}),
            dict(good, clock={"mhz": 2445.414, "windowMs": 4.0, "errorMhz": 0.05, "stated": None}),
            dict(good, clock={"mhz": 2496.0, "method": "cpuid leaf 0x15", "windowMs": None, "errorMhz": None,
                              "stated": {"mhz": 2496.0, "crystalHz": 0, "numerator": 130, "denominator": 2}}),
        ]
        for report in broken:
            with self.subTest(report=str(report)[:60]):
                self.assertFalse(VALIDATOR.is_valid(report))


def noted_caches(path):
    """The collection's own notes on the first logical processor's cache
    leaves: {leaf: [(level, type, KB), ...]}."""
    notes = {}
    kinds = {"L1D": (1, "data"), "L1I": (1, "instruction"), "L2U": (2, "unified"), "L3U": (3, "unified"),
             "L2": (2, "unified"), "L3": (3, "unified")}
    leaf0 = 0
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"CPUID ([0-9A-F]{8}):", line)
            if not m:
                continue
            leaf = int(m.group(1), 16)
            leaf0 += leaf == 0
            if leaf0 > 1:
                break
            for note in re.findall(r"\[(L[123][DIU]?: \d+ [KM]B(?: / L[123][DIU]?: \d+ [KM]B)?)\]", line):
                for part in note.split(" / "):
                    kind, size = part.split(": ")
                    kb = int(size.split()[0]) * (1024 if size.endswith("MB") else 1)
                    if kb:
                        notes.setdefault(leaf, []).append(kinds[kind] + (kb,))
    return notes


# file: (display family, model, microarchitecture, flags that must be there, flags that must not)
MODERN_PARTS = {
    "AuthenticAMD0020FB1_K8_Manchester_CPUID.txt": (15, 0x2B, "K8", {"3dnow", "lm", "pni"}, {"ssse3"}),
    "AuthenticAMD0100F42_K10_Shanghai_CPUID.txt": (16, 4, "K10", {"sse4a", "svm", "popcnt"}, {"ssse3"}),
    "AuthenticAMD0500F10_K14_Bobcat2_CPUID.txt": (20, 1, "Bobcat", {"ssse3", "sse4a"}, {"sse4_1"}),
    "AuthenticAMD0600F12_K15_Zambezi6C_CPUID.txt": (21, 1, "Bulldozer", {"avx", "xop", "fma4"}, {"avx2"}),
    "AuthenticAMD0800F12_K17_Zen_CPUID.txt": (23, 1, "Zen", {"avx2", "sha_ni", "xsavec", "topoext"}, {"avx512f"}),
    "AuthenticAMD0830F10_K17_Rome_CPUID.txt": (23, 0x31, "Zen 2", {"avx2", "clwb", "rdpid"}, {"avx512f"}),
    "AuthenticAMD0A00F11_K19_Milan_02_CPUID.txt": (25, 1, "Zen 3", {"vaes", "pku", "invpcid"}, {"avx512f"}),
    "AuthenticAMD0A60F12_K19_Raphael_01_CPUID.txt": (25, 0x61, "Zen 4", {"avx512f", "avx512_bf16", "avx512vl"}, set()),
    "AuthenticAMD0B40F40_K20_GraniteRidge_02_CPUID.txt": (26, 0x44, "Zen 5", {"avx512f", "movdiri"}, set()),
    "GenuineIntel00006F6_Conroe_CPUID.txt": (6, 0x0F, "Core 2", {"ssse3", "lm", "vmx"}, {"sse4_1"}),
    "GenuineIntel0000F43_P4_Prescott_CPUID.txt": (15, 4, "NetBurst", {"pni", "ht", "lm"}, {"ssse3"}),
    "GenuineIntel00106A2_Nehalem-EP_CPUID.txt": (6, 0x1A, "Nehalem", {"sse4_2", "popcnt"}, {"avx"}),
    "GenuineIntel00106C2_DiamondvilleDC_CPUID.txt": (6, 0x1C, "Bonnell", {"movbe", "ssse3"}, {"sse4_1"}),
    "GenuineIntel00206A7_SandyBridge_CPUID.txt": (6, 0x2A, "Sandy Bridge", {"avx", "aes", "pclmulqdq"}, {"avx2"}),
    "GenuineIntel0030679_Silvermont_CPUID.txt": (6, 0x37, "Silvermont", {"sse4_2", "rdrand"}, {"avx"}),
    "GenuineIntel00306C3_Haswell_CPUID.txt": (6, 0x3C, "Haswell", {"avx2", "fma", "bmi2"}, {"avx512f", "adx"}),
    "GenuineIntel0050654_SkylakeX_CPUID.txt": (6, 0x55, "Skylake", {"avx512f", "avx512bw", "xsaves"}, set()),
    "GenuineIntel00506E3_Skylake_CPUID.txt": (6, 0x5E, "Skylake", {"avx2", "clflushopt", "xsavec"}, {"avx512f"}),
    "GenuineIntel00706E5_IceLakeY_CPUID.txt": (6, 0x7E, "Sunny Cove", {"avx512_vnni", "gfni", "sha_ni"}, set()),
    "GenuineIntel00806F8_SapphireRapids_06_CPUID.txt":
        (6, 0x8F, "Golden Cove", {"amx_tile", "amx_bf16", "avx512_fp16", "serialize"}, set()),
    "GenuineIntel0090672_AlderLake_02_CPUID.txt": (6, 0x97, "Golden Cove", {"serialize", "waitpkg", "avx2"}, set()),
}


@unittest.skipUnless(os.path.isdir(MODERN), f"no modern dumps at {MODERN}")
class ModernParts(unittest.TestCase):
    def test_every_modern_dump_is_in_the_table(self):
        self.assertEqual(set(os.path.basename(p) for p in dumps(MODERN)), set(MODERN_PARTS))

    def test_signature_microarchitecture_and_flags(self):
        for name, (family, model, design, present, absent) in MODERN_PARTS.items():
            with self.subTest(dump=name):
                report = replay(os.path.join(MODERN, name))
                self.assertEqual(report["displaySignature"]["family"], family)
                self.assertEqual(report["displaySignature"]["model"], model)
                self.assertEqual(report["microarchitecture"], design)
                self.assertLessEqual(present, set(report["flags"]))
                self.assertFalse(absent & set(report["flags"]))
                self.assertIsNone(report["hypervisor"])
                self.assertNotIn(report["legacy"]["modelName"], ("",))

    def test_caches_match_the_collections_own_notes(self):
        noted = 0
        for path in dumps(MODERN):
            notes = noted_caches(path)
            # The deterministic leaves where the part has them, else AMD's pair.
            deterministic = notes.get(4, []) + notes.get(0x8000001D, [])
            expected = deterministic or notes.get(0x80000005, []) + notes.get(0x80000006, [])
            if not expected:
                continue  # older collections carry no notes
            noted += 1
            with self.subTest(dump=os.path.basename(path)):
                got = [(c["level"], c["type"], c["sizeKb"]) for c in replay(path)["caches"]]
                self.assertEqual(sorted(got), sorted(expected))
        self.assertGreaterEqual(noted, 8)

    def test_the_clock_where_leaf_0x15_states_it(self):
        # dump: (crystal Hz, numerator, denominator, MHz), or None where the leaf
        # is absent or leaves the crystal at zero (Skylake's).
        stated = {
            "GenuineIntel00706E5_IceLakeY_CPUID.txt": (38_400_000, 78, 2, 1497.6),
            "GenuineIntel00806F8_SapphireRapids_06_CPUID.txt": (25_000_000, 176, 2, 2200.0),
            "GenuineIntel0090672_AlderLake_02_CPUID.txt": (38_400_000, 130, 2, 2496.0),
            "GenuineIntel00506E3_Skylake_CPUID.txt": None,
            "GenuineIntel0050654_SkylakeX_CPUID.txt": None,
            "AuthenticAMD0A00F11_K19_Milan_02_CPUID.txt": None,
        }
        for name, expected in stated.items():
            with self.subTest(dump=name):
                report = replay(os.path.join(MODERN, name))
                self.assertIsNone(report["legacy"]["clockMhz"], "a replay measures nothing")
                text = run("--replay", os.path.join(MODERN, name)).stdout.decode()
                if expected is None:
                    self.assertIsNone(report["clock"])
                    self.assertNotIn("leaf 0x15", text)
                    continue
                crystal, numerator, denominator, mhz = expected
                self.assertEqual(report["clock"], {
                    "mhz": mhz, "method": "cpuid leaf 0x15", "windowMs": None, "errorMhz": None,
                    "stated": {"mhz": mhz, "crystalHz": crystal, "numerator": numerator,
                               "denominator": denominator}})
                self.assertIn(f"CPUID leaf 0x15 states {mhz:.3f} MHz", text)

    def test_one_part_of_each_path_in_full(self):
        milan = replay(os.path.join(MODERN, "AuthenticAMD0A00F11_K19_Milan_02_CPUID.txt"))
        self.assertEqual(milan["caches"][3], {"level": 3, "type": "unified", "sizeKb": 32768, "ways": 16,
                                              "fullyAssociative": False, "lineBytes": 64, "sharedBy": 8,
                                              "instances": 16, "variants": []})
        k8 = replay(os.path.join(MODERN, "AuthenticAMD0020FB1_K8_Manchester_CPUID.txt"))
        self.assertEqual(k8["caches"][2], {"level": 2, "type": "unified", "sizeKb": 512, "ways": 16,
                                           "fullyAssociative": False, "lineBytes": 64, "sharedBy": 1,
                                           "instances": 2, "variants": []})
        self.assertIn({"level": 1, "type": "data", "pageSizesKb": [2048, 4096], "entries": 8, "ways": None,
                       "fullyAssociative": True, "sharedBy": None}, k8["tlbs"])
        alder = replay(os.path.join(MODERN, "GenuineIntel0090672_AlderLake_02_CPUID.txt"))
        self.assertEqual(alder["caches"][0], {"level": 1, "type": "data", "sizeKb": 48, "ways": 12,
                                              "fullyAssociative": False, "lineBytes": 64, "sharedBy": 2,
                                              "instances": 6, "variants": []})
        self.assertIn({"level": 1, "type": "store", "pageSizesKb": [4, 2048, 4096, 1048576], "entries": 16,
                       "ways": None, "fullyAssociative": True, "sharedBy": 2}, alder["tlbs"])


@unittest.skipUnless(os.path.isdir(MORE), f"no dumps at {MORE}")
class OtherMakers(unittest.TestCase):
    def test_a_via_c7_shows_the_caches_and_tlbs_of_its_extended_leaves(self):
        esther = replay(os.path.join(MORE, "CentaurHauls00006D0_C5J_Esther_CPUID.txt"))
        self.assertEqual(esther["microarchitecture"], "Esther")
        self.assertEqual([(c["level"], c["type"], c["sizeKb"], c["ways"], c["lineBytes"]) for c in esther["caches"]],
                         [(1, "data", 64, 4, 64), (1, "instruction", 64, 4, 64), (2, "unified", 128, 32, 64)])
        self.assertEqual([(t["level"], t["type"], t["pageSizesKb"], t["entries"], t["ways"]) for t in esther["tlbs"]],
                         [(1, "data", [4], 128, 8), (1, "instruction", [4], 128, 8)])

    def test_zhaoxin_caches_from_leaf_4_and_tlbs_from_0x80000005(self):
        kx = replay(os.path.join(MORE, "CentaurHauls00307B2_KX6000_01_CPUID.txt"))
        self.assertEqual(kx["microarchitecture"], "LuJiaZui")
        self.assertEqual([(c["level"], c["sizeKb"], c["sharedBy"]) for c in kx["caches"]],
                         [(1, 32, 1), (1, 32, 1), (2, 4096, 4)])
        self.assertEqual([(t["pageSizesKb"], t["entries"], t["ways"]) for t in kx["tlbs"]],
                         [([4], 96, 6), ([4], 96, 6), ([2048, 4096], 32, 4), ([2048, 4096], 32, 4)])


def collection_headers(path):
    """The collection's own per-processor headers, "allcpu: Package 0 /
    Core 8 / Thread 0: Valid, Intel Atom": [(package, core, thread, type)]."""
    with open(path, encoding="latin-1") as f:
        return [(int(p), int(c), int(t), kind.strip()) for p, c, t, kind in
                re.findall(r"^allcpu: Package (\d+) / Core (\d+) / Thread (\d+): Valid,(?: Virtual,)? (.*)$",
                           f.read(), re.M)]


# The collection's names for its types of core, and the view's.
COLLECTION_TYPES = {"Intel Core": "performance", "Intel Atom": "efficiency", "Intel Atom LP": "low-power efficiency",
                    "AMD P-Core": "performance", "AMD E-Core": "efficiency"}

# file: (packages, cores, threads, [(type, design, cores, threads)], L3 (instances, sharedBy) of the
# machine; sharedBy None where its kinds share differently)
MACHINES = {
    "GenuineIntel0090672_AlderLake_01_LC_BC_CPUID.txt":
        (1, 16, 24, [("performance", "Golden Cove", 8, 16), ("efficiency", "Gracemont", 8, 8)], (1, 24)),
    "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt":
        (1, 16, 22, [("performance", "Redwood Cove", 6, 12), ("efficiency", "Crestmont", 8, 8),
                     ("low-power efficiency", "Crestmont", 2, 2)], (1, 20)),
    "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt":
        (1, 12, 24, [("performance", "Zen 5", 4, 8), ("efficiency", "Zen 5c", 8, 16)], (2, None)),
    "GenuineIntel00B0671_RaptorLake_01_CPUID.txt":
        (1, 24, 32, [("performance", "Raptor Cove", 8, 16), ("efficiency", "Gracemont", 16, 16)], (1, 32)),
    "AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt": (1, 16, 32, [("uniform", "Zen 4", 16, 32)], (2, 16)),
    "AuthenticAMD0830F10_K17_Rome_CPUID.txt": (2, 128, 256, [("uniform", "Zen 2", 128, 256)], (32, 8)),
    "AuthenticAMD0A00F11_K19_Milan_02_CPUID.txt": (2, 128, 128, [("uniform", "Zen 3", 128, 128)], (16, 8)),
    "AuthenticAMD0100F42_K10_Shanghai_CPUID.txt": (2, 8, 8, [("uniform", "K10", 8, 8)], (2, 4)),
    "AuthenticAMD0600F12_K15_Zambezi6C_CPUID.txt": (1, 6, 6, [("uniform", "Bulldozer", 6, 6)], (1, 6)),
    "GenuineIntel00106A2_Nehalem-EP_CPUID.txt": (1, 4, 8, [("uniform", "Nehalem", 4, 8)], (1, 8)),
    "AuthenticAMD0A60F12_K19_Raphael_01_CPUID.txt": (1, 6, 12, [("uniform", "Zen 4", 6, 12)], (1, 12)),
    "GenuineIntel0090672_AlderLake_02_CPUID.txt": (1, 6, 12, [("uniform", "Golden Cove", 6, 12)], (1, 12)),
}


# Every dump of the three collections: the design of its first processor and
# its product family, as the part the file (and its brand) names has them;
# a file two collections hold has one row. None where the signature serves two designs or nothing decides the family.
NAMES = {
    # cpuid-dumps
    "AuthenticAMD0000500_K5_CPUID.txt": ("K5", "SSA/5"),
    "AuthenticAMD0000501_K5_CPUID.txt": ("K5", "SSA/5"),
    "AuthenticAMD0000511_K5_CPUID.txt": ("K5", "5k86"),
    "AuthenticAMD0000514_K5_CPUID.txt": ("K5", "5k86"),
    "AuthenticAMD0000524_K5_CPUID.txt": ("K5", "5k86"),
    "AuthenticAMD0000534_K5_CPUID.txt": ("K5", "5k86"),
    "AuthenticAMD0000562_K6_CPUID.txt": ("K6", "K6"),
    "AuthenticAMD0000570_K6_CPUID.txt": ("K6", "Little Foot"),
    "AuthenticAMD0000580_K6_Chomper_CPUID.txt": ("K6", "Chomper"),
    "AuthenticAMD000058C_K6_ChomperExt_CPUID.txt": ("K6", "Chomper Extended"),
    "AuthenticAMD0000591_K6_Sharptooth_CPUID.txt": ("K6", "Sharptooth"),
    "AuthenticAMD00005A2_GeodeLX_CPUID.txt": ("Geode LX", None),
    "AuthenticAMD00005D0_K63Plus_CPUID.txt": ("K6", None),          # K6-III+ and K6-2+ share it
    "AuthenticAMD00005D4_K62Plus_CPUID.txt": ("K6", None),
    "AuthenticAMD0000612_K7_Argon_CPUID.txt": ("K7", "Argon"),
    "AuthenticAMD0000622_K7_Pluto_CPUID.txt": ("K7", None),          # Pluto and Orion share it
    "AuthenticAMD0000630_K7_Spitfire_CPUID.txt": ("K7", "Spitfire"),
    "AuthenticAMD0000644_K7_Thunderbird_CPUID.txt": ("K7", "Thunderbird"),
    "AuthenticAMD0000662_K7_Palomino_CPUID.txt": ("K7", "Palomino"),
    "AuthenticAMD0000670_K7_Morgan_CPUID.txt": ("K7", "Morgan"),
    "AuthenticAMD0000680_K7_Thoroughbred_CPUID.txt": ("K7", "Thoroughbred"),
    "AuthenticAMD0000681_K7_Applebred_CPUID.txt": ("K7", "Applebred"),  # a Duron: 64 KB of L2
    "AuthenticAMD00006A0_K7_Barton_CPUID.txt": ("K7", "Barton"),     # 512 KB of L2
    "AuthenticAMD0000F4A_K8_Clawhammer_CPUID.txt": ("K8", "ClawHammer"),
    "AuthenticAMD0000F51_K8_Sledgehammer_CPUID.txt": ("K8", "SledgeHammer"),
    "AuthenticAMD0010FC0_K8_Winchester_CPUID.txt": ("K8", "Palermo"),
    "AuthenticAMD0020FB1_K8_Manchester_CPUID.txt": ("K8", "Manchester"),
    "AuthenticAMD0020FF0_K8_Venice_CPUID.txt": ("K8", "Venice"),
    "AuthenticAMD0800F11_K17_Zen_CPUID4.txt": ("Zen", "Summit Ridge"),  # Ryzen 7 1800X
    "CentaurHauls0000541_WinChipC6_2_CPUID.txt": ("WinChip C6", None),
    "CentaurHauls0000541_WinChipC6_CPUID.txt": ("WinChip C6", None),
    "CentaurHauls0000542_WinChipC6_CPUID.txt": ("WinChip C6", None),
    "CentaurHauls0000585_WinChipC6Plus_CPUID.txt": ("WinChip 2", None),
    "CentaurHauls0000587_WinChip2A_CPUID.txt": ("WinChip 2", None),
    "CentaurHauls000058A_WinChip2B_CPUID.txt": ("WinChip 2", None),
    "CentaurHauls000058A_WinChipC6Plus_CPUID.txt": ("WinChip 2", None),
    "CentaurHauls0000660_C5A_Samuel_CPUID.txt": ("Samuel", "C5A"),
    "CentaurHauls0000662_C5A_Samuel_CPUID.txt": ("Samuel", "C5A"),
    "CentaurHauls0000663_C5A_Samuel_CPUID.txt": ("Samuel", "C5A"),
    "CentaurHauls0000673_C5B_Samuel2_CPUID.txt": ("Samuel 2", "C5B"),
    "CentaurHauls0000678_C5C_Ezra_CPUID.txt": ("Ezra", "C5C"),
    "CentaurHauls000067A_C5C_Ezra_CPUID.txt": ("Ezra", "C5C"),
    "CentaurHauls0000689_C5N_Ezra-T_CPUID.txt": ("Ezra-T", "C5N"),
    "CentaurHauls0000691_C5XL_Nehemiah_CPUID.txt": ("Nehemiah", "C5XL"),
    "CentaurHauls0000693_C5XL_Nehemiah_CPUID.txt": ("Nehemiah", "C5XL"),
    "CentaurHauls0000698_C5P_Nehemiah_CPUID.txt": ("Nehemiah", "C5P"),
    "CentaurHauls00006A9_C5J_Esther_CPUID.txt": ("Esther", "C5J"),
    "CyrixInstead0000520_6x86_CPUID.txt": ("6x86", "M1"),
    "CyrixInstead0000530_6x86_CPUID.txt": ("6x86", "M1"),
    "CyrixInstead0000540_MediaGXm_CPUID.txt": ("MediaGX", "GXm"),
    "CyrixInstead0000600_MII_CPUID.txt": ("MII", "M2"),
    "CyrixInstead0000601_MII_CPUID.txt": ("MII", "M2"),
    "GenuineIntel0000480_486_CPUID.txt": ("80486", None),
    "GenuineIntel0000517_P5_CPUID.txt": ("P5", "P5"),
    "GenuineIntel0000525_P54C_CPUID.txt": ("P5", "P54C"),
    "GenuineIntel0000526_P54C_CPUID.txt": ("P5", "P54C"),
    "GenuineIntel000052C_P54C_CPUID.txt": ("P5", "P54C"),
    "GenuineIntel0000532_P24T_CPUID.txt": ("P5", "P24T"),
    "GenuineIntel0000543_P55C_CPUID.txt": ("P5", "P55C"),
    "GenuineIntel0000570_P54C_CPUID.txt": ("P5", "P54C"),
    "GenuineIntel0000582_P55C_Tillamook_CPUID.txt": ("P5", "Tillamook"),
    "GenuineIntel0000617_P6_CPUID.txt": ("P6", "P6"),
    "GenuineIntel0000619_P6_CPUID.txt": ("P6", "P6"),
    "GenuineIntel0000632_P2OD_CPUID.txt": ("P6", "Klamath"),        # the OverDrive's Pentium II core
    "GenuineIntel0000633_P2_Klamath_CPUID.txt": ("P6", "Klamath"),
    "GenuineIntel0000651_P2_Covington_CPUID.txt": ("P6", "Covington"),  # model 5 without L2
    "GenuineIntel0000651_P2_Descuthes_CPUID.txt": ("P6", None),     # 512 KB: Deschutes or a Drake
    "GenuineIntel0000653_P2_Deschutes_CPUID.txt": ("P6", "Drake"),  # 1 MB: a Pentium II Xeon
    "GenuineIntel0000660_P2_Mendocino_CPUID.txt": ("P6", "Mendocino"),
    "GenuineIntel0000665_P2_Mendocino_CPUID.txt": ("P6", "Mendocino"),
    "GenuineIntel000066A_P2_Dixon_CPUID.txt": ("P6", "Dixon"),
    "GenuineIntel0000673_P3_KatmaiDP_CPUID.txt": ("P6", None),      # 512 KB: Katmai or Tanner
    "GenuineIntel0000673_P3_Katmai_CPUID.txt": ("P6", None),
    "GenuineIntel0000673_P3_Tanner_CPUID.txt": ("P6", "Tanner"),    # 1 MB
    "GenuineIntel0000683_P3_Coppermine_CPUID.txt": ("P6", "Coppermine"),  # brand index 2, a Pentium III
    "GenuineIntel0000686_P3_Coppermine_CPUID.txt": ("P6", "Coppermine-128"),
    "GenuineIntel0000692_Timna_01_CPUID.txt": ("P6", "Timna"),  # an engineering sample's signature
    "GenuineIntel0000695_PM_Banias_CPUID.txt": ("Pentium M", "Banias"),
    "GenuineIntel0000695_PM_Shelton_CPUID.txt": ("Pentium M", "Banias"),  # Celeron M on Banias
    "GenuineIntel00006A4_P3_Cascades_CPUID.txt": ("P6", "Cascades"),
    "GenuineIntel00006B1_P3_Tualatin_CPUID.txt": ("P6", "Tualatin"),
    "GenuineIntel00006D8_PM_Dothan_CPUID.txt": ("Pentium M", "Dothan"),
    "GenuineIntel00006E4_PM_Yonah_CPUID.txt": ("Core", "Yonah"),
    "GenuineIntel00006E8_PM_Yonah_CPUID.txt": ("Core", "Yonah"),
    "GenuineIntel00006F2_Conroe_CPUID.txt": ("Core 2", "Conroe"),  # the brand's 6300
    "GenuineIntel00006F6_Conroe_CPUID.txt": ("Core 2", "Conroe"),
    "GenuineIntel00006FB_Conroe_CPUID.txt": ("Core 2", "Conroe"),
    "GenuineIntel0000F0A_P4_Willamette_CPUID.txt": ("NetBurst", "Willamette"),  # a Pentium 4, not a Xeon
    "GenuineIntel0000F13_P4_Willamette_CPUID.txt": ("NetBurst", "Willamette-128"),
    "GenuineIntel0000F24_P4_Northwood_CPUID.txt": ("NetBurst", "Northwood"),  # a Pentium 4 without L3
    "GenuineIntel0000F25_P4_GallatinDP_CPUID.txt": ("NetBurst", "Gallatin"),
    "GenuineIntel0000F25_P4_Gallatin_CPUID.txt": ("NetBurst", "Gallatin"),
    "GenuineIntel0000F27_P4_NorthwoodCeleron_CPUID.txt": ("NetBurst", "Northwood-128"),
    "GenuineIntel0000F27_P4_Nortwood_CPUID.txt": ("NetBurst", "Northwood"),
    "GenuineIntel0000F29_P4_Northwood_CPUID.txt": ("NetBurst", "Northwood"),
    "GenuineIntel0000F34_P4_Nocona_CPUID.txt": ("NetBurst", "Nocona"),  # a Xeon
    "GenuineIntel0000F34_P4_Prescott_CPUID.txt": ("NetBurst", "Prescott"),
    "GenuineIntel0000F41_P4_Prescott_CPUID.txt": ("NetBurst", "Prescott-256"),
    "GenuineIntel0000F43_P4_Prescott_CPUID.txt": ("NetBurst", "Prescott 2M"),
    "GenuineIntel0000F44_P4_Smithfield_CPUID.txt": ("NetBurst", "Smithfield"),
    "GenuineIntel0000F4A_P4_Irwindale_CPUID.txt": ("NetBurst", "Irwindale"),
    "GenuineIntel0000F62_P4_Presler_CPUID.txt": ("NetBurst", None),
    "GenuineIntel0000F65_P4_CedarMill_CPUID.txt": ("NetBurst", "Cedar Mill-512"),
    "GenuineIntel0010661_ConroeL_CPUID.txt": ("Core 2", "Conroe-L"),
    "GenuineIntel0010676_Penryn_CPUID.txt": ("Penryn", "Penryn"),
    "GenuineIntel001067A_Penryn_CPUID.txt": ("Penryn", "Penryn-3M"),
    "GenuineIntel00406E3_Skylake_CPUID.txt": ("Skylake", "Skylake"),
    "GenuineTMx860000543_Crusoe_CPUID.txt": ("Crusoe", None),
    "GenuineTMx860000F24_Efficeon_CPUID.txt": ("Efficeon", None),
    "Genuine__RDC0000586_RDC_CPUID.txt": (None, "IAD 100"),  # RDC publishes no design
    "Geode_by_NSC0000540_Geode_GX1_CPUID.txt": ("MediaGX", "Geode GX1"),
    "Geode_by_NSC0000551_Geode_GX2_CPUID.txt": ("Geode GX", "Geode GX2"),
    "RiseRiseRise0000504_mP6_CPUID.txt": ("mP6", "Kirin"),
    "RiseRiseRise0000521_mP6_CPUID.txt": ("mP6", "Lynx"),
    "RiseRiseRise0000580_mP6II_CPUID.txt": ("mP6 II", None),
    "SiS_SiS_SiS_0000505_SiS550_CPUID.txt": ("mP6", None),  # SiS 55x or the first Vortex86
    "Vortex86_SoC0000522_Vortex86DX_CPUID.txt": ("Vortex86", "Vortex86DX"),
    "libcpuid-amd-athlon-64-processor-3000+.txt": ("K8", "Venice"),
    "libcpuid-amd-athlon-xp.txt": ("K7", "Thoroughbred"),
    "libcpuid-amd-sempron-3000+.txt": ("K7", "Barton"),            # 512 KB of L2
    "libcpuid-amd-turion-64-mobile-technology-ml-34.txt": ("K8", "Lancaster"),
    "libcpuid-intel-celeron-coppermine.txt": ("P6", "Coppermine-128"),
    "libcpuid-intel-celeron-cpu-2.40ghz.txt": ("NetBurst", "Prescott-256"),
    "libcpuid-intel-celeron-cpu-2.50ghz.txt": ("NetBurst", "Northwood-128"),
    "libcpuid-intel-pentium-ii-dixon.txt": ("P6", "Dixon"),
    "libcpuid-intel-pentium-iii-coppermine.txt": ("P6", "Coppermine"),
    "libcpuid-intel-pentium-m-processor-1.60ghz.txt": ("Pentium M", "Dothan"),
    "libcpuid-intel-xeon-cpu-2.40ghz.txt": ("NetBurst", "Prestonia"),
    "libcpuid-mobile-intel-pentium-4-m-cpu.txt": ("NetBurst", "Northwood"),
    # cpuid-dumps-modern
    "AuthenticAMD0100F42_K10_Shanghai_CPUID.txt": ("K10", "Shanghai"),  # an Opteron 2378, not a Phenom
    "AuthenticAMD0500F10_K14_Bobcat2_CPUID.txt": ("Bobcat", "Ontario"),  # the C-50
    "AuthenticAMD0600F12_K15_Zambezi6C_CPUID.txt": ("Bulldozer", "Zambezi"),  # the FX-6100
    "AuthenticAMD0800F12_K17_Zen_CPUID.txt": ("Zen", "Naples"),     # EPYC 7551P
    "AuthenticAMD0830F10_K17_Rome_CPUID.txt": ("Zen 2", "Rome"),
    "AuthenticAMD0A00F11_K19_Milan_02_CPUID.txt": ("Zen 3", "Milan"),
    "AuthenticAMD0A60F12_K19_Raphael_01_CPUID.txt": ("Zen 4", "Raphael"),
    "AuthenticAMD0B40F40_K20_GraniteRidge_02_CPUID.txt": ("Zen 5", "Granite Ridge"),
    "GenuineIntel00106A2_Nehalem-EP_CPUID.txt": ("Nehalem", None),  # Bloomfield and Gainestown
    "GenuineIntel00106C2_DiamondvilleDC_CPUID.txt": ("Bonnell", "Diamondville"),
    "GenuineIntel00206A7_SandyBridge_CPUID.txt": ("Sandy Bridge", "Sandy Bridge"),
    "GenuineIntel0030679_Silvermont_CPUID.txt": ("Silvermont", "Bay Trail-I"),
    "GenuineIntel00306C3_Haswell_CPUID.txt": ("Haswell", "Haswell"),
    "GenuineIntel0050654_SkylakeX_CPUID.txt": ("Skylake", "Skylake-X"),  # a Core i9, not a Xeon
    "GenuineIntel00506E3_Skylake_CPUID.txt": ("Skylake", "Skylake"),
    "GenuineIntel00706E5_IceLakeY_CPUID.txt": ("Sunny Cove", "Ice Lake"),
    "GenuineIntel00806F8_SapphireRapids_06_CPUID.txt": ("Golden Cove", "Sapphire Rapids"),
    "GenuineIntel0090672_AlderLake_02_CPUID.txt": ("Golden Cove", "Alder Lake-S"),  # i5-12400: P-cores alone
    # cpuid-dumps-more
    "AuthenticAMD0600F12_K15_Interlagos_CPUID3.txt": ("Bulldozer", "Interlagos"),
    "AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt": ("Zen 4", "Raphael"),  # the 7950X3D: still Raphael
    "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt": ("Zen 5", "Strix Point"),
    "CentaurHauls00006D0_C5J_Esther_CPUID.txt": ("Esther", "C5J"),
    "CentaurHauls00307B2_KX6000_01_CPUID.txt": ("LuJiaZui", "KX-6000"),
    "GenuineIntel0090672_AlderLake_01_LC_BC_CPUID.txt": ("Golden Cove", "Alder Lake-S"),
    "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt": ("Redwood Cove", "Meteor Lake"),
    "GenuineIntel00B0671_RaptorLake_01_CPUID.txt": ("Raptor Cove", "Raptor Lake-S"),
}


@unittest.skipUnless(os.path.isdir(DUMPS) and os.path.isdir(MODERN) and os.path.isdir(MORE),
                     "no shared dump collections")
class DesignsAndProductFamilies(unittest.TestCase):
    def test_every_dump_of_the_collections_is_named_as_its_part(self):
        files = dumps(DUMPS) + dumps(MODERN) + dumps(MORE)
        self.assertEqual(set(map(os.path.basename, files)), set(NAMES))
        # One run for all: each report follows its file in JSON Lines.
        result = run("--replay", *files, "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        seen = {}
        for line in result.stdout.decode().splitlines():
            report = json.loads(line)
            seen[report["file"]] = (report["microarchitecture"], report["codename"])
        for path in files:
            with self.subTest(dump=path):
                self.assertEqual(seen[path], NAMES[os.path.basename(path)])


def find_dump(name):
    for folder in (MORE, MODERN, DUMPS):
        if os.path.exists(os.path.join(folder, name)):
            return os.path.join(folder, name)
    return None


@unittest.skipUnless(os.path.isdir(MORE) and os.path.isdir(MODERN), "no shared multi-processor dumps")
class WholeMachines(unittest.TestCase):
    """Every logical processor of a dump: hybrid Intel and AMD parts, multi-socket
    servers and one-type desktops."""

    def test_topology_core_types_and_the_last_level_cache(self):
        for name, (packages, cores, threads, types, l3) in MACHINES.items():
            with self.subTest(dump=name):
                report = replay(find_dump(name))
                self.assertEqual(report["logicalProcessors"], threads)
                self.assertEqual(report["skippedProcessors"], 0)
                self.assertEqual(report["topology"], {"packages": packages, "cores": cores, "threads": threads})
                self.assertEqual([(t["type"], t["microarchitecture"], t["cores"], t["threads"])
                                  for t in report["coreTypes"]], types)
                last = [c for c in report["caches"] if c["level"] == 3][0]
                self.assertEqual((last["instances"], last["sharedBy"]), l3)

    def test_hybrid_parts_agree_with_the_collections_own_headers(self):
        for name in ("GenuineIntel0090672_AlderLake_01_LC_BC_CPUID.txt", "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt",
                     "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt"):
            with self.subTest(dump=name):
                path = find_dump(name)
                headers = collection_headers(path)
                report = replay(path)
                self.assertEqual(report["topology"]["threads"], len(headers))
                self.assertEqual(report["topology"]["cores"], len({(p, c) for p, c, _, _ in headers}))
                self.assertEqual(report["topology"]["packages"], len({p for p, _, _, _ in headers}))
                by_type = {t["type"]: t["threads"] for t in report["coreTypes"]}
                noted = {}
                for _, _, _, kind in headers:
                    noted[COLLECTION_TYPES[kind]] = noted.get(COLLECTION_TYPES[kind], 0) + 1
                self.assertEqual(by_type, noted)

    def test_each_type_has_its_own_caches(self):
        meteor = replay(find_dump("GenuineIntel00A06A4_MeteorLake_10_CPUID.txt"))
        summary = {t["type"]: [(c["level"], c["type"], c["sizeKb"], c["sharedBy"], c["instances"]) for c in t["caches"]]
                   for t in meteor["coreTypes"]}
        self.assertEqual(summary["performance"], [(1, "data", 48, 2, 6), (1, "instruction", 64, 2, 6),
                                                  (2, "unified", 2048, 2, 6), (3, "unified", 24576, 20, 1)])
        self.assertEqual(summary["efficiency"], [(1, "data", 32, 1, 8), (1, "instruction", 64, 1, 8),
                                                 (2, "unified", 2048, 4, 2), (3, "unified", 24576, 20, 1)])
        # The low-power cores: no L3, one L2 for the two.
        self.assertEqual(summary["low-power efficiency"], [(1, "data", 32, 1, 2), (1, "instruction", 64, 1, 2),
                                                           (2, "unified", 2048, 2, 1)])
        strix = replay(find_dump("AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt"))
        dense = strix["coreTypes"][1]
        self.assertEqual([(c["level"], c["sizeKb"], c["sharedBy"], c["instances"]) for c in dense["caches"]],
                         [(1, 48, 2, 8), (1, 32, 2, 8), (2, 1024, 2, 8), (3, 8192, 16, 1)])
        self.assertNotEqual(strix["coreTypes"][0]["tlbs"], [])

    def test_the_machines_caches_count_every_kind_as_lscpu_does(self):
        def kinds(cache):
            return [(v["sizeKb"], v["sharedBy"], v["instances"], len(v["processors"])) for v in cache["variants"]]
        # An i9-13900K: 8 P-cores' L1s and L2s, 16 E-cores' L1s and their 4 L2s.
        raptor = replay(find_dump("GenuineIntel00B0671_RaptorLake_01_CPUID.txt"))
        self.assertEqual([(c["level"], c["type"], c["instances"], c["sizeKb"]) for c in raptor["caches"]],
                         [(1, "data", 24, None), (1, "instruction", 24, None), (2, "unified", 12, None),
                          (3, "unified", 1, 36864)])
        self.assertEqual(kinds(raptor["caches"][0]), [(48, 2, 8, 16), (32, 1, 16, 16)])
        self.assertEqual(kinds(raptor["caches"][2]), [(2048, 2, 8, 16), (4096, 4, 4, 16)])
        self.assertEqual(raptor["caches"][3]["variants"], [])
        text = run("--replay", find_dump("GenuineIntel00B0671_RaptorLake_01_CPUID.txt")).stdout.decode()
        self.assertIn("Caches            L1 data: 8 \u00d7 48 KB (12-way, shared by 2) + 16 \u00d7 32 KB (8-way,", text)
        # A Ryzen 9 7950X3D: one type of core, two L3s, the stacked one on the first chiplet.
        x3d = replay(find_dump("AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt"))
        for caches in (x3d["caches"], x3d["coreTypes"][0]["caches"]):
            l3 = caches[3]
            self.assertEqual((l3["instances"], l3["sizeKb"], l3["sharedBy"]), (2, None, 16))
            self.assertEqual(kinds(l3), [(98304, 16, 1, 16), (32768, 16, 1, 16)])
            self.assertEqual(l3["variants"][1]["processors"], list(range(16, 32)))
        text = run("--replay", find_dump("AuthenticAMD0A60F12_K19_Raphael_09_CPUID.txt")).stdout.decode()
        self.assertIn("L3 unified: 96 MB + 32 MB, 16-way, 64-byte lines, shared by 16\n", text)

    def test_one_block_is_the_package_its_leaves_state(self):
        # An i5-12400 (6 cores, 12 threads): leaf 4 gives its L3 to 32 IDs,
        # leaf 0x1F's levels 2 threads a core and 12 in the package. Its first
        # block alone is the machine the whole dump is, and says it holds one.
        path = find_dump("GenuineIntel0090672_AlderLake_02_CPUID.txt")
        with open(path, encoding="latin-1") as f:
            text = f.read()
        second = text.index("CPUID 00000000:", text.index("CPUID 00000000:") + 1)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="latin-1") as out:
            out.write(text[:second])
        try:
            alone = replay(out.name)
        finally:
            os.unlink(out.name)
        whole = replay(path)
        self.assertEqual((alone["logicalProcessors"], alone["recordedProcessors"]), (12, 1))
        self.assertEqual(alone["topology"], {"packages": 1, "cores": 6, "threads": 12})
        self.assertEqual(alone["topology"], whole["topology"])
        self.assertIsNone(whole["recordedProcessors"])
        shape = lambda caches: [(c["level"], c["type"], c["sizeKb"], c["sharedBy"], c["instances"]) for c in caches]
        self.assertEqual(shape(alone["caches"]), shape(whole["caches"]))
        self.assertEqual([(c["sharedBy"], c["instances"]) for c in alone["caches"] if c["level"] == 3], [(12, 1)])
        self.assertEqual(len(alone["warnings"]), 1)
        self.assertIn("holds 1 of the 12 logical processors", alone["warnings"][0])
        self.assertEqual(whole["warnings"], [])

    def test_the_report_of_a_hybrid_part_fits_80_columns(self):
        labels = ("Processors", "Topology", "Address sizes", "Core types", "P-core caches", "E-core caches",
                  "LP E-core caches", "Caches")
        for name in MACHINES:
            with self.subTest(dump=name):
                text = run("--replay", find_dump(name)).stdout.decode()
                section = None
                for line in text.splitlines():
                    if not line.startswith(" "):
                        section = next((l for l in labels if line.startswith(l)), None)
                    if section:
                        self.assertLessEqual(len(line), 80, line)
                self.assertIn("Topology", text)
        meteor = run("--replay", find_dump("GenuineIntel00A06A4_MeteorLake_10_CPUID.txt")).stdout.decode()
        self.assertIn("\nCore types        performance: 6 cores, 12 threads, Redwood Cove\n", meteor)
        self.assertIn("\nLP E-core caches  L1 data: 2 \u00d7 32 KB, 8-way, 64-byte lines, shared by 1\n", meteor)


class ThisMachinesFixtures(unittest.TestCase):
    """A Zen 3 EPYC under KVM, recorded on CPU 0 at one sitting by `cpuid -r -1`
    and by `vornix --dump`."""

    def test_both_formats_answer_alike(self):
        by_cpuid = replay(os.path.join(FIXTURES, "epyc-kvm-cpuid-r.txt"))
        by_vornix = replay(os.path.join(FIXTURES, "epyc-kvm-dump.txt"))
        self.assertEqual(by_cpuid, by_vornix)
        self.assertEqual(by_cpuid["displaySignature"], {"family": 25, "model": 1, "stepping": 1})
        self.assertEqual(by_cpuid["microarchitecture"], "Zen 3")
        self.assertEqual(by_cpuid["hypervisor"], "KVMKVMKVM")
        self.assertEqual([(c["level"], c["sizeKb"], c["sharedBy"]) for c in by_cpuid["caches"]],
                         [(1, 32, 1), (1, 32, 1), (2, 512, 1), (3, 32768, 15)])
        # Subleaf 1 of leaf 0xD: only a reader of subleaves sees these.
        self.assertLessEqual({"xsaveopt", "xsavec", "xgetbv1", "xsaves"}, set(by_cpuid["flags"]))


@unittest.skipUnless(os.path.isdir(DUMPS), f"no shared dumps at {DUMPS}")
class LegacyParts(unittest.TestCase):
    def test_intel_descriptor_caches_agree_with_the_legacy_records(self):
        checked = 0
        for path in dumps(DUMPS):
            report = replay(path)
            if report["vendorId"] != "GenuineIntel":
                continue
            decoded = {(c["level"], c["type"]): c["sizeKb"] for c in report["caches"]}
            for key, record in (((1, "data"), "l1DataCache"), ((1, "instruction"), "l1CodeCache"),
                                ((2, "unified"), "l2Cache")):
                if report["legacy"][record][0]:
                    with self.subTest(dump=os.path.basename(path), cache=record):
                        self.assertEqual(decoded.get(key), report["legacy"][record][0])
                        checked += 1
        self.assertGreater(checked, 20)

    def test_every_maker_of_amds_layout_shows_the_l1_the_legacy_record_copies(self):
        # The legacy records copy 0x80000005's size bytes for every maker but
        # Intel; the view reads them for those that fill that leaf AMD's way.
        checked = set()
        for path in dumps(DUMPS):
            report = replay(path)
            if report["vendorId"] not in ("AuthenticAMD", "CentaurHauls", "GenuineTMx86", "Geode by NSC"):
                continue
            decoded = {(c["level"], c["type"]): c["sizeKb"] for c in report["caches"]}
            for key, record in (((1, "data"), "l1DataCache"), ((1, "instruction"), "l1CodeCache")):
                if report["legacy"][record][0]:
                    with self.subTest(dump=os.path.basename(path), cache=record):
                        self.assertEqual(decoded.get(key), report["legacy"][record][0])
                        checked.add(report["vendorId"])
        self.assertEqual(checked, {"AuthenticAMD", "CentaurHauls", "GenuineTMx86", "Geode by NSC"})

    def test_where_0x80000005_is_no_cache_leaf_it_changes_nothing(self):
        # Intel's is reserved, Cyrix's MediaGX and NSC's GX1 put bytes of their
        # own there; the other makers here have none: every dump of theirs
        # answers alike with its lines of 0x80000005 and 0x80000006 taken out.
        not_amds = ("GenuineIntel", "CyrixInstead", "RiseRiseRise", "SiS SiS SiS ", "Vortex86 SoC", "Genuine  RDC")
        checked = set()
        for path in dumps(DUMPS) + dumps(MODERN) + dumps(MORE):
            with open(path, "rb") as f:
                text = f.read()
            report = replay(path)
            gx1 = report["vendorId"] == "Geode by NSC" and report["displaySignature"]["model"] == 4
            if report["vendorId"] not in not_amds and not gx1:
                continue
            kept = b"".join(line for line in text.splitlines(True) if not re.match(rb"CPUID\s+8000000[56]\b", line))
            with tempfile.NamedTemporaryFile("wb", suffix=".txt") as out:
                out.write(kept)
                out.flush()
                without = replay(out.name)
            with self.subTest(dump=os.path.basename(path)):
                self.assertEqual((without["caches"], without["tlbs"]), (report["caches"], report["tlbs"]))
            checked.add("GX1" if gx1 else report["vendorId"])
        self.assertLessEqual({"GenuineIntel", "CyrixInstead", "GX1"}, checked)

    def test_subleaf_arrays_beyond_the_highest_leaf_are_not_read(self):
        # libcpuid records intel_fn4 even where leaf 2 is the highest; there
        # it holds leaf 2's answer again.
        report = replay(os.path.join(DUMPS, "libcpuid-intel-celeron-coppermine.txt"))
        self.assertEqual([(c["level"], c["type"], c["sizeKb"]) for c in report["caches"]],
                         [(1, "data", 16), (1, "instruction", 16), (2, "unified", 128)])

    def test_the_brand_leads_the_text_report_and_the_legacy_name_comes_with_legacy(self):
        cases = {
            "GenuineIntel00406E3_Skylake_CPUID.txt": "P6",
            "AuthenticAMD0000F4A_K8_Clawhammer_CPUID.txt": "Unknown",
        }
        for name, legacy in cases.items():
            with self.subTest(dump=name):
                path = os.path.join(DUMPS, name)
                brand = replay(path)["brand"]
                lines = run("--replay", path).stdout.decode().splitlines()
                self.assertTrue(brand)
                self.assertEqual(lines[0].split(None, 2)[-1], brand)
                # The legacy record's lines only when asked for, after all the others.
                self.assertFalse([line for line in lines if line.startswith("Legacy")])
                full = run("--replay", path, "--legacy").stdout.decode().splitlines()
                self.assertEqual(full[:len(lines)], lines)
                self.assertEqual(full[len(lines)].split(None, 2), ["Legacy", "name", legacy])
        katmai = run("--replay", os.path.join(DUMPS, "GenuineIntel0000673_P3_Katmai_CPUID.txt"), "--legacy").stdout.decode()
        self.assertIn("\nLegacy name       Pentium III, 0.25 \u00b5m\n", katmai)

    def test_no_cpuid_leaves_beyond_the_highest_are_decoded(self):
        # A Pentium III that reports leaf 2 as its highest, with a leaf 4 and a
        # leaf 7 appended that must not be read.
        with open(os.path.join(DUMPS, "GenuineIntel0000673_P3_Katmai_CPUID.txt"), "rb") as f:
            text = f.read()
        extra = (b"\nCPUID 00000004: 04000121-01C0003F-0000003F-00000000\n"
                 b"CPUID 00000007: 00000000-FFFFFFFF-FFFFFFFF-FFFFFFFF\n")
        with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as out:
            out.write(text + extra)
        try:
            report = replay(out.name)
        finally:
            os.unlink(out.name)
        self.assertEqual(report["caches"], replay(os.path.join(DUMPS, "GenuineIntel0000673_P3_Katmai_CPUID.txt"))["caches"])
        self.assertNotIn("avx2", report["flags"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
