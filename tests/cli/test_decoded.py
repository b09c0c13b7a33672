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
        for args in (("--json", "--no-clock"), ("--json",), ("--json", "--legacy-clock")):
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
    "GenuineIntel00706E5_IceLakeY_CPUID.txt": (6, 0x7E, "Ice Lake", {"avx512_vnni", "gfni", "sha_ni"}, set()),
    "GenuineIntel00806F8_SapphireRapids_06_CPUID.txt":
        (6, 0x8F, "Sapphire Rapids", {"amx_tile", "amx_bf16", "avx512_fp16", "serialize"}, set()),
    "GenuineIntel0090672_AlderLake_02_CPUID.txt": (6, 0x97, "Alder Lake", {"serialize", "waitpkg", "avx2"}, set()),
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
                self.assertNotIn(report["modelName"], ("",))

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
                self.assertIsNone(report["clockMhz"], "a replay measures nothing")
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
                                              "instances": 16})
        k8 = replay(os.path.join(MODERN, "AuthenticAMD0020FB1_K8_Manchester_CPUID.txt"))
        self.assertEqual(k8["caches"][2], {"level": 2, "type": "unified", "sizeKb": 512, "ways": 16,
                                           "fullyAssociative": False, "lineBytes": 64, "sharedBy": 1,
                                           "instances": 2})
        self.assertIn({"level": 1, "type": "data", "pageSizesKb": [2048, 4096], "entries": 8, "ways": None,
                       "fullyAssociative": True, "sharedBy": None}, k8["tlbs"])
        alder = replay(os.path.join(MODERN, "GenuineIntel0090672_AlderLake_02_CPUID.txt"))
        self.assertEqual(alder["caches"][0], {"level": 1, "type": "data", "sizeKb": 48, "ways": 12,
                                              "fullyAssociative": False, "lineBytes": 64, "sharedBy": 2,
                                              "instances": 6})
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

# file: (packages, cores, threads, [(type, design, cores, threads)], L3 (instances, sharedBy) of the first)
MACHINES = {
    "GenuineIntel0090672_AlderLake_01_LC_BC_CPUID.txt":
        (1, 16, 24, [("performance", "Golden Cove", 8, 16), ("efficiency", "Gracemont", 8, 8)], (1, 24)),
    "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt":
        (1, 16, 22, [("performance", "Redwood Cove", 6, 12), ("efficiency", "Crestmont", 8, 8),
                     ("low-power efficiency", "Crestmont", 2, 2)], (1, 20)),
    "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt":
        (1, 12, 24, [("performance", "Zen 5", 4, 8), ("efficiency", "Zen 5c", 8, 16)], (1, 8)),
    "AuthenticAMD0830F10_K17_Rome_CPUID.txt": (2, 128, 256, [("uniform", "Zen 2", 128, 256)], (32, 8)),
    "AuthenticAMD0A00F11_K19_Milan_02_CPUID.txt": (2, 128, 128, [("uniform", "Zen 3", 128, 128)], (16, 8)),
    "AuthenticAMD0100F42_K10_Shanghai_CPUID.txt": (2, 8, 8, [("uniform", "K10", 8, 8)], (2, 4)),
    "AuthenticAMD0600F12_K15_Zambezi6C_CPUID.txt": (1, 6, 6, [("uniform", "Bulldozer", 6, 6)], (1, 6)),
    "GenuineIntel00106A2_Nehalem-EP_CPUID.txt": (1, 4, 8, [("uniform", "Nehalem", 4, 8)], (1, 8)),
    "AuthenticAMD0A60F12_K19_Raphael_01_CPUID.txt": (1, 6, 12, [("uniform", "Zen 4", 6, 12)], (1, 12)),
    "GenuineIntel0090672_AlderLake_02_CPUID.txt": (1, 6, 12, [("uniform", "Alder Lake", 6, 12)], (1, 12)),
}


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

    def test_one_block_keeps_the_leafs_sharing_figure(self):
        # An i5-12400 (6 cores, 12 threads): leaf 4 gives its L3 to 32 IDs.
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
        self.assertEqual(alone["logicalProcessors"], 1)
        self.assertEqual(alone["topology"], {"packages": 1, "cores": 1, "threads": 1})
        self.assertEqual([(c["sharedBy"], c["instances"]) for c in alone["caches"] if c["level"] == 3], [(32, 1)])
        self.assertEqual([c["sharedBy"] for c in replay(path)["caches"] if c["level"] == 3], [12])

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
                if report[record][0]:
                    with self.subTest(dump=os.path.basename(path), cache=record):
                        self.assertEqual(decoded.get(key), report[record][0])
                        checked += 1
        self.assertGreater(checked, 20)

    def test_every_maker_of_amds_layout_shows_the_l1_the_legacy_record_copies(self):
        # The legacy records copy 0x80000005's size bytes for every maker but
        # Intel; the view reads them for those that fill that leaf AMD's way.
        checked = set()
        for path in dumps(DUMPS):
            report = replay(path)
            if report["vendorId"] not in ("AuthenticAMD", "CentaurHauls", "GenuineTMx86"):
                continue
            decoded = {(c["level"], c["type"]): c["sizeKb"] for c in report["caches"]}
            for key, record in (((1, "data"), "l1DataCache"), ((1, "instruction"), "l1CodeCache")):
                if report[record][0]:
                    with self.subTest(dump=os.path.basename(path), cache=record):
                        self.assertEqual(decoded.get(key), report[record][0])
                        checked.add(report["vendorId"])
        self.assertEqual(checked, {"AuthenticAMD", "CentaurHauls", "GenuineTMx86"})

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
