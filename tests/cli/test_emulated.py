"""The i386 vornix under qemu-i386's emulated processors: the names it gives
must be the ones the tables give for what each model's CPUID says. The Cyrix
model also proves that refused port access ends neither the process nor the
call."""
import json
import subprocess
import sys
import unittest

TOOL = sys.argv.pop(1)
QEMU = sys.argv.pop(1)

# (qemu -cpu, the legacy vendorName, (family, model, stepping), modelName)
MODELS = [
    ("pentium3,model=8,stepping=6", "Intel", (6, 8, 6),
     "Pentium III Coppermine, 0.18 \u00b5m with with 256 KB on-die L2 cache"),
    ("pentium3,model=3,stepping=3", "Intel", (6, 3, 3), "Pentium II Klamath C0"),
    ("pentium3,model=3,stepping=2", "Intel", (6, 3, 2), "Pentium II Klamath"),
    ("Conroe", "Intel", (6, 15, 3), "P6"),
    # Extended model 5: named by the catch-all, not as a part of 1998.
    ("Skylake-Client,model=94,stepping=3", "Intel", (6, 14, 3), "P6"),
    ("pentium3,vendor=AuthenticAMD,family=5,model=8,stepping=12", "AMD", (5, 8, 12), "K6-2"),
    ("pentium3,vendor=AuthenticAMD,family=5,model=9,stepping=1", "AMD", (5, 9, 1), "K6-3 \"Sharptooth\""),
    ("athlon", "AMD", (6, 2, 3), "K7 Athlon 0.18u, external L2 Cache"),
    ("pentium3,vendor=CyrixInstead,family=6,model=0,stepping=0", "Cyrix", (6, 0, 0), "M2"),
    ("pentium3,vendor=CyrixInstead,family=5,model=4,stepping=0", "Cyrix", (5, 4, 0), "MediaGX GXm"),
    ("pentium3,vendor=CentaurHauls,family=5,model=8,stepping=5", "IDT/Centaur", (5, 8, 5), "WinChip 2 (C6-2)"),
    ("pentium3,vendor=CentaurHauls,family=6,model=7,stepping=3", "IDT/Centaur", (6, 7, 3),
     "VIA Cyrix III \"Samuel\""),
    ("pentium3,vendor=RiseRiseRise,family=5,model=0,stepping=4", "Rise", (5, 0, 4), "mP6 iDragon .25u"),
    ("pentium3,vendor=GenuineTMx86,family=5,model=4,stepping=3", "Transmeta", (5, 4, 3), "Crusoe"),
]


# (qemu -cpu, displaySignature, microarchitecture, (level, type, KB) of the last cache)
DECODED = [
    ("EPYC-Milan", (25, 1, 1), "Zen 3", (3, "unified", 32768)),
    ("Skylake-Client,model=94,stepping=3", (6, 94, 3), "Skylake", (3, "unified", 16384)),
    ("Conroe", (6, 15, 3), "Core 2", (3, "unified", 16384)),
    # qemu's 0x80000006 describes an L2 the legacy records leave at zero; its
    # brand, "QEMU Virtual CPU version 2.5+", says the processor is made up.
    ("athlon", (6, 2, 3), None, (3, "unified", 16384)),
]


def report(cpu):
    result = subprocess.run([QEMU, "-cpu", cpu, TOOL, "--json", "--no-clock"], capture_output=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


class EmulatedProcessors(unittest.TestCase):
    def test_models(self):
        for cpu, maker, signature, name in MODELS:
            with self.subTest(cpu=cpu):
                status, out, err = report(cpu)
                self.assertEqual(status, 0, err)
                r = json.loads(out)
                self.assertEqual(r["legacy"]["vendorName"], maker)
                s = r["legacy"]["signature"]
                self.assertEqual((s["family"], s["model"], s["stepping"]), signature)
                self.assertEqual(r["legacy"]["modelName"], name)

    def test_extended_leaf_records_on_the_athlon(self):
        # qemu's leaf 0x80000005 ECX is 0x40020140: 64 KB, 2 ways, 1 line per tag, 64-byte lines.
        status, out, err = report("athlon")
        self.assertEqual(status, 0, err)
        r = json.loads(out)
        self.assertEqual(r["legacy"]["l1DataCache"][:4], [64, 2, 1, 64])
        self.assertEqual(r["legacy"]["l2Cache"], [0, 0, 0, 0, 0], "the tool's zeros, untouched")


    def test_decoded_view_of_the_models(self):
        for cpu, signature, design, last in DECODED:
            with self.subTest(cpu=cpu):
                status, out, err = report(cpu)
                self.assertEqual(status, 0, err)
                r = json.loads(out)
                d = r["displaySignature"]
                self.assertEqual((d["family"], d["model"], d["stepping"]), signature)
                self.assertEqual(r["microarchitecture"], design)
                self.assertEqual(r["hypervisor"], "TCGTCGTCGTCG")
                self.assertEqual((r["caches"][-1]["level"], r["caches"][-1]["type"], r["caches"][-1]["sizeKb"]), last)
                self.assertIn("hypervisor", r["flags"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
