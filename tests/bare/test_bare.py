"""vornix-bare under qemu-i386's emulated processors. On the 486 and the
Pentium, where the glibc build dies in its own start-up, it names the part
and the others of that era (by vendor, family, model and stepping
overrides) as the tables do; from the Pentium II on, where the glibc build
runs, its report is that build's, key for key."""
import json
import os
import signal
import subprocess
import sys
import unittest

BARE = sys.argv.pop(1)
TOOL = sys.argv.pop(1)
GUARD_CHECK = sys.argv.pop(1)
SIGNAL_CHECK = sys.argv.pop(1)
QEMU = sys.argv.pop(1)

# qemu's 486 and pentium: family 4 model 8, family 5 model 4 stepping 3.
OLD_486 = {"word": 0x3, "Tsc": 0, "Mmx": 0}
OLD_PENTIUM = {"word": 0x33, "Tsc": 1, "Mmx": 1, "Cmov": 0}

# (qemu -cpu, vendorName, (family, model, stepping), modelName, features)
OLD_PARTS = [
    ("486", "Intel", (4, 8, 0), "486DX4", OLD_486),
    ("486,model=3", "Intel", (4, 3, 0), "486DX2", OLD_486),
    ("486,family=3,model=0", "Intel", (3, 0, 0), "386", OLD_486),
    ("pentium", "Intel", (5, 4, 3), "P55C(MMX) xB1/mxB1", OLD_PENTIUM),
    ("pentium,model=2,stepping=4", "Intel", (5, 2, 4), "P54C B5", OLD_PENTIUM),
    ("pentium,model=1,stepping=3", "Intel", (5, 1, 3), "P5 B1 FDIV bug", OLD_PENTIUM),
    ("pentium,model=8,stepping=1", "Intel", (5, 8, 1), "P55 MMX(low voltage) ", OLD_PENTIUM),
    ("486,vendor=AuthenticAMD,family=4,model=9", "AMD", (4, 9, 0), "486DX4", OLD_486),
    ("486,vendor=AuthenticAMD,family=4,model=15", "AMD", (4, 15, 0), "5x86", OLD_486),
    ("pentium,vendor=AuthenticAMD,family=5,model=0,stepping=1", "AMD", (5, 0, 1), "K5 0F", OLD_PENTIUM),
    ("pentium,vendor=AMD ISBETTER,family=5,model=1,stepping=0", "Unknown", (5, 1, 0), "K5 0E", OLD_PENTIUM),
    ("pentium,vendor=AuthenticAMD,family=5,model=6,stepping=1", "AMD", (5, 6, 1), "K6 rev.B", OLD_PENTIUM),
    ("pentium,vendor=AuthenticAMD,family=5,model=8,stepping=12", "AMD", (5, 8, 12), "K6-2", OLD_PENTIUM),
    ("pentium,vendor=AuthenticAMD,family=5,model=9,stepping=1", "AMD", (5, 9, 1), "K6-3 \"Sharptooth\"",
     OLD_PENTIUM),
    # qemu-user refuses ioperm, so DIR0 is out of reach and the signature names the part.
    ("pentium,vendor=CyrixInstead,family=5,model=2,stepping=0", "Cyrix", (5, 2, 0), "M1", OLD_PENTIUM),
    ("pentium,vendor=CyrixInstead,family=5,model=4,stepping=0", "Cyrix", (5, 4, 0), "MediaGX GXm", OLD_PENTIUM),
    ("pentium,vendor=CyrixInstead,family=6,model=0,stepping=0", "Cyrix", (6, 0, 0), "M2", OLD_PENTIUM),
    ("pentium,vendor=NexGenDriven,family=5,model=0,stepping=2", "NexGen Inc.", (5, 0, 2), "Nx586", OLD_PENTIUM),
    ("pentium,vendor=CentaurHauls,family=5,model=4,stepping=1", "IDT/Centaur", (5, 4, 1), "WinChip C6",
     OLD_PENTIUM),
    ("pentium,vendor=CentaurHauls,family=5,model=8,stepping=5", "IDT/Centaur", (5, 8, 5), "WinChip 2 (C6-2)",
     OLD_PENTIUM),
    ("pentium,vendor=CentaurHauls,family=5,model=9,stepping=0", "IDT/Centaur", (5, 9, 0), "WinChip 3",
     OLD_PENTIUM),
    ("pentium,vendor=RiseRiseRise,family=5,model=0,stepping=4", "Rise", (5, 0, 4), "mP6 iDragon .25u",
     OLD_PENTIUM),
    ("pentium,vendor=RiseRiseRise,family=5,model=8,stepping=0", "Rise", (5, 8, 0), "mP6 iDragon II .25u",
     OLD_PENTIUM),
    ("pentium,vendor=GenuineTMx86,family=5,model=4,stepping=3", "Transmeta", (5, 4, 3), "Crusoe", OLD_PENTIUM),
]

# Where the glibc build runs: the two reports must be the same object.
LATER_PARTS = [
    "pentium2",
    "pentium3",
    "pentium3,model=8,stepping=6",
    "pentium3,model=3,stepping=2",
    "pentium3,vendor=AuthenticAMD,family=5,model=8,stepping=12",
    "pentium3,vendor=CyrixInstead,family=6,model=0,stepping=0",
    "pentium3,vendor=CentaurHauls,family=6,model=7,stepping=3",
    "athlon",
    "athlon,model=4,stepping=2",
    "coreduo",
    "core2duo",
    "Conroe",
    "Penryn",
    "Nehalem",
    "SandyBridge",
    "Haswell",
    "Skylake-Client",
    "Icelake-Server",
    "n270",
    "Opteron_G1",
    "Opteron_G3",
    "Opteron_G5",
    "phenom",
    "EPYC",
    "Dhyana",
    "qemu32",
    "kvm32",
]


def run(program, cpu, *args):
    command = ([QEMU, "-cpu", cpu] if cpu else []) + [program, *args]
    return subprocess.run(command, capture_output=True, timeout=120)


def bare_report(test, cpu):
    result = run(BARE, cpu)
    test.assertEqual(result.returncode, 0, result.stderr)
    return json.loads(result.stdout)


class OldProcessors(unittest.TestCase):
    def test_names_of_the_era(self):
        for cpu, maker, signature, name, features in OLD_PARTS:
            with self.subTest(cpu=cpu):
                r = bare_report(self, cpu)
                self.assertEqual(r["legacy"]["modelName"], name)
                self.assertEqual(r["legacy"]["vendorName"], maker)
                overrides = dict(o.split("=") for o in cpu.split(",")[1:])
                self.assertEqual(r["vendorId"], overrides.get("vendor", "GenuineIntel"))
                s = r["legacy"]["signature"]
                self.assertEqual((s["family"], s["model"], s["stepping"]), signature)
                self.assertIsNone(r["legacy"]["clockMhz"])
                for key, value in features.items():
                    self.assertEqual(r["legacy"]["features"][key], value, key)
                self.assertEqual(r["legacy"]["tlb"], [0] * 6)


# What the identification code alone tells: the rest is the command's decoded view.
BARE_KEYS = ("brand", "vendorId", "legacy")


class LaterProcessors(unittest.TestCase):
    def test_same_report_as_the_glibc_build(self):
        for cpu in LATER_PARTS + [None]:
            with self.subTest(cpu=cpu or "this machine"):
                glibc = run(TOOL, cpu, "--json", "--no-clock")
                self.assertEqual(glibc.returncode, 0, glibc.stderr)
                command = json.loads(glibc.stdout)
                self.assertEqual(bare_report(self, cpu), {k: command[k] for k in BARE_KEYS})

    def test_the_brand_without_its_blanks(self):
        # qemu keeps a model-id's blanks, as Intel's brands keep leading ones.
        for model_id in ("VORNIX test part   ", "   VORNIX test part", "  VORNIX  test part  "):
            with self.subTest(model_id=model_id):
                r = bare_report(self, f"athlon,model-id={model_id}")
                self.assertEqual(r["brand"], model_id.strip())

    def test_texts_leave_as_utf8(self):
        # 0xB5 in the table, U+00B5 in the report, two bytes on the wire.
        result = run(BARE, "pentium3")
        self.assertIn("Pentium III, 0.25 \u00b5m".encode(), result.stdout)


GUARD_LINES = "trial fault taken\ncpuid trial ran\nsecond trial fault taken\n#GP trial fault taken\n"


class Guard(unittest.TestCase):
    def test_trial_faults_are_taken_and_others_are_not(self):
        for cpu in ("486", "pentium3", None):
            with self.subTest(cpu=cpu or "this machine"):
                result = run(GUARD_CHECK, cpu)
                self.assertEqual(result.stdout.decode(),
                                 GUARD_LINES)
                # qemu-user re-raises the guest's fatal signal on itself.
                self.assertEqual(result.returncode, -signal.SIGILL, result.stderr)

    def test_a_sent_signal_meets_the_default_action(self):
        # Sent, not raised: the guard's handler hands it on instead of
        # swallowing it, and the UD2 after it is never reached.
        for cpu in ("486", None):
            with self.subTest(cpu=cpu or "this machine"):
                result = run(SIGNAL_CHECK, cpu)
                self.assertEqual(result.stdout.decode(),
                                 GUARD_LINES)
                self.assertEqual(result.returncode, -signal.SIGSEGV, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
