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

TOOL = sys.argv.pop(1)
SCHEMA = sys.argv.pop(1)
DUMPS = sys.argv.pop(1)
MODERN = sys.argv.pop(1)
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
        files = dumps(DUMPS) + dumps(MODERN)
        self.assertGreater(len(files), 140)
        for path in files:
            with self.subTest(dump=os.path.basename(path)):
                VALIDATOR.validate(replay(path))

    def test_the_schema_refuses_what_it_must(self):
        good = json.loads(run("--json", "--no-clock").stdout)
        broken = [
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
    "AuthenticAMD0A60F12_K19_Raphael_01_CPUID.txt": (25, 0x61, "Zen 4", {"avx512f", "avx512_bf16" and "avx512vl"}, set()),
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
                                              "fullyAssociative": False, "lineBytes": 64, "sharedBy": 8})
        k8 = replay(os.path.join(MODERN, "AuthenticAMD0020FB1_K8_Manchester_CPUID.txt"))
        self.assertEqual(k8["caches"][2], {"level": 2, "type": "unified", "sizeKb": 512, "ways": 16,
                                           "fullyAssociative": False, "lineBytes": 64, "sharedBy": None})
        self.assertIn({"level": 1, "type": "data", "pageSizesKb": [2048, 4096], "entries": 8, "ways": None,
                       "fullyAssociative": True, "sharedBy": None}, k8["tlbs"])
        alder = replay(os.path.join(MODERN, "GenuineIntel0090672_AlderLake_02_CPUID.txt"))
        self.assertEqual(alder["caches"][0], {"level": 1, "type": "data", "sizeKb": 48, "ways": 12,
                                              "fullyAssociative": False, "lineBytes": 64, "sharedBy": 2})
        self.assertIn({"level": 1, "type": "store", "pageSizesKb": [4, 2048, 4096, 1048576], "entries": 16,
                       "ways": None, "fullyAssociative": True, "sharedBy": 2}, alder["tlbs"])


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

    def test_subleaf_arrays_beyond_the_highest_leaf_are_not_read(self):
        # libcpuid records intel_fn4 even where leaf 2 is the highest; there
        # it holds leaf 2's answer again.
        report = replay(os.path.join(DUMPS, "libcpuid-intel-celeron-coppermine.txt"))
        self.assertEqual([(c["level"], c["type"], c["sizeKb"]) for c in report["caches"]],
                         [(1, "data", 16), (1, "instruction", 16), (2, "unified", 128)])

    def test_catch_all_names_give_way_to_the_brand_in_the_text_report(self):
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
                self.assertEqual(lines[1].split(None, 2), ["Legacy", "name", legacy])
        katmai = run("--replay", os.path.join(DUMPS, "GenuineIntel0000673_P3_Katmai_CPUID.txt")).stdout.decode()
        self.assertTrue(katmai.startswith("Legacy name       Pentium III, 0.25 \u00b5m\n"), katmai)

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
