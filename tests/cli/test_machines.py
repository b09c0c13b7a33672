"""vornix --replay on dumps of whole machines that are not what they seem
(tests/cli/fixtures/machines, written by derive.py there): a block recorded
twice, one APIC ID in many blocks, two machines in one file; and a machine
of 1,024 threads, written here."""
import gzip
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
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
MACHINES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "machines")


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def machine(name):
    return os.path.join(MACHINES, name)


class TheLargestMachines(unittest.TestCase):
    LINE = re.compile(r"CPUID ([0-9A-F]{8}): ([0-9A-F-]{35})( \[SL ([0-9A-F]{2})\])?")

    def thousand_threads(self):
        """Two packages of 256 cores of 2 threads, each block the qemu Skylake
        Xeon's with its x2APIC ID (bit 0 the thread, 1 to 8 the core, 9 the
        package) and prose to the size of the largest recorded processors'
        blocks (8.7 KB a processor in the collections, with their prose)."""
        with open(os.path.join(MACHINES, "..", "qemu-skylake-server.txt")) as f:
            rows = [(int(m[1], 16), m[4], [int(x, 16) for x in m[2].split("-")])
                    for m in map(self.LINE.match, f) if m]
        lines = []
        for apic in range(1024):
            lines.append(f"------[ CPUID Registers / Logical CPU #{apic} ]------")
            for leaf, sub, r in rows:
                if leaf == 1:
                    r = [r[0], (r[1] & 0xFFFF) | 255 << 16 | (apic & 0xFF) << 24, r[2], r[3] | 1 << 28]
                elif leaf == 0xB:
                    r = [1, 2, 0x100, apic] if sub == "00" else [9, 512, 0x201, apic]
                mark = f" [SL {sub}]" if sub else ""
                lines.append(f"CPUID {leaf:08X}: " + "-".join(f"{x:08X}" for x in r) + mark)
            lines.append("MSR prose of the collections, passed over: " + "x" * 7800)
        return ("\n".join(lines) + "\n").encode()

    def test_a_1024_thread_machine_fits_plain_and_compressed(self):
        text = self.thousand_threads()
        self.assertGreater(len(text), 9 << 20)
        with tempfile.TemporaryDirectory() as folder:
            for name, data in (("plain.txt", text), ("packed.gz", gzip.compress(text, 1))):
                with self.subTest(file=name):
                    path = os.path.join(folder, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    result = run("--replay", path, "--json")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    report = json.loads(result.stdout)
                    self.assertEqual(report["logicalProcessors"], 1024)
                    self.assertEqual(report["topology"], {"packages": 2, "cores": 512, "threads": 1024})


class RepeatedApicIds(unittest.TestCase):
    def test_the_machine_is_counted_from_the_distinct_ids_and_says_so(self):
        with open(SCHEMA) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        cases = [
            ("xeon-4-cores-one-block-twice.txt", 4,
             "1 of the 5 processors recorded repeats APIC ID 0x1 of an earlier one; the machine is counted from "
             "the 4 distinct IDs"),
            ("xeon-8-cores-one-id-many-times.txt", 5,
             "3 of the 8 processors recorded repeat APIC ID 0x4 of an earlier one; the machine is counted from "
             "the 5 distinct IDs"),
        ]
        for name, cores, warning in cases:
            with self.subTest(fixture=name):
                result = run("--replay", machine(name), "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                report = json.loads(result.stdout)
                validator.validate(report)
                self.assertEqual(report["logicalProcessors"], cores)
                self.assertEqual(report["topology"], {"packages": 1, "cores": cores, "threads": cores})
                self.assertEqual(report["warnings"], [warning])
                l3 = report["caches"][-1]
                self.assertEqual((l3["level"], l3["sharedBy"], l3["instances"]), (3, cores, 1))
                text = run("--replay", machine(name)).stdout.decode()
                said = [line for line in text.splitlines() if line.startswith("Warnings")]
                self.assertEqual(len(said), 1, text)
                self.assertIn(warning.split(";")[0][:40], " ".join(text.split()))


class AmdPackagesOfTwoNodes(unittest.TestCase):
    """Two-socket Opterons written from AMD's BKDGs (opterons.py): each node
    holds its own L3, whatever leaf 0x80000006 says of the package and
    however the APIC IDs fall against the L3's sharing count."""
    CASES = [
        # fixture, L3 size and ways as each node has them
        ("opteron-6176-two-sockets.txt", 5 * 1024, 48),  # family 0x10: 0x80000006's 10 MB, 96-way halved
        ("opteron-6238-two-sockets.txt", 6 * 1024, 48),  # family 0x15: 0x8000001D's, by 0x8000001E's node
    ]

    def test_four_nodes_each_with_its_l3(self):
        with open(SCHEMA, encoding="utf-8") as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        for name, kb, ways in self.CASES:
            with self.subTest(fixture=name):
                result = run("--replay", machine(name), "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                validator.validate(report)
                self.assertEqual(report["topology"], {"packages": 2, "cores": 24, "threads": 24})
                l3 = report["caches"][-1]
                self.assertEqual((l3["level"], l3["sizeKb"], l3["ways"], l3["sharedBy"], l3["instances"],
                                  l3["variants"]), (3, kb, ways, 6, 4, []))
                self.assertEqual(report["warnings"], [])
                self.assertIsNone(report["recordedProcessors"])
                rows = json.loads(run("--replay", machine(name), "--processors", "--json").stdout)["processors"]
                l3s = [next(c["index"] for c in row["caches"] if c["level"] == 3) for row in rows]
                self.assertEqual(l3s, [n // 6 for n in range(24)], "the node's six cores on each")

    def test_one_block_is_its_package_of_two_nodes(self):
        for name, kb, ways in self.CASES:
            with self.subTest(fixture=name), tempfile.TemporaryDirectory() as folder:
                with open(machine(name)) as f:
                    text = f.read()
                one = os.path.join(folder, "one.txt")
                with open(one, "w") as f:
                    f.write(text[:text.index("------[", text.index("------[") + 1)])
                report = json.loads(run("--replay", one, "--json").stdout)
                self.assertEqual((report["logicalProcessors"], report["recordedProcessors"]), (12, 1))
                self.assertEqual(report["topology"], {"packages": 1, "cores": 12, "threads": 12})
                l3 = report["caches"][-1]
                self.assertEqual((l3["sizeKb"], l3["ways"], l3["sharedBy"], l3["instances"]), (kb, ways, 6, 2))
                self.assertEqual(report["caches"][0]["instances"], 12)
                text = run("--replay", one).stdout.decode()
                self.assertIn("12 logical, 1 of them recorded", text)
                self.assertIn("holds 1 of the 12 logical processors", " ".join(text.split()))


class TwoMachinesInOneFile(unittest.TestCase):
    def test_is_refused_with_one_line_and_the_other_files_go_on(self):
        mixed, good = machine("haswell-then-milan.txt"), machine("xeon-4-cores-one-block-twice.txt")
        alone = run("--replay", mixed)
        self.assertEqual(alone.returncode, 1)
        self.assertEqual(alone.stdout, b"")
        lines = alone.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        # Where the other machine starts (its block's first leaf line), and the two processors.
        self.assertRegex(lines[0], r"^vornix: .*haswell-then-milan\.txt:\d+: the logical processor from this line "
                                   r"\(AuthenticAMD family 0x19 model 0x1 .*\) is not the first one's processor "
                                   r"\(GenuineIntel family 0x6 model 0x3C .*\)")
        with open(mixed) as f:
            number = int(lines[0].split(".txt:")[1].split(":")[0])
            self.assertIn("68747541", f.read().splitlines()[number - 1], "the line of the AMD block's leaf 0")
        several = run("--replay", mixed, good, "--json")
        self.assertEqual(several.returncode, 1)
        self.assertEqual(len(several.stderr.decode().splitlines()), 1)
        answers = [json.loads(line) for line in several.stdout.decode().splitlines()]
        # The refused file has its record in the stream too, in its place.
        self.assertEqual([a["file"] for a in answers], [mixed, good])
        self.assertIn("is not the first one's processor", answers[0]["error"])
        self.assertEqual(answers[1]["topology"]["cores"], 4)


if __name__ == "__main__":
    unittest.main(verbosity=2)
