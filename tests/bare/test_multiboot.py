"""The multiboot image under qemu-system-i386, where the image is the
operating system: booted on a Pentium III with CR4.OSFXSR left clear, ORPS
faults and SSE is taken back while the MMX extensions stay; booted with
"osfxsr" on its command line, it enables SSE first and the report is the one
vornix-bare gives under qemu-i386 for the same model. The word counts
wherever it stands, as qemu's -kernel passes the line (the image's path
first) and as GRUB 2 does (the arguments alone, from a grub-mkrescue CD).
The boot-to-exit time of each boot is printed, never judged."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

IMAGE = sys.argv.pop(1)
GUARD_IMAGE = sys.argv.pop(1)
BARE = sys.argv.pop(1)
QEMU_SYSTEM = sys.argv.pop(1)
QEMU_USER = sys.argv.pop(1)

SSE = 0x400
TIMES = []


def boot(image, cpu, append=None, cdrom=None):
    """With cdrom, the CD's boot loader starts the image instead of qemu's -kernel."""
    media = ["-m", "64", "-cdrom", cdrom, "-boot", "d"] if cdrom else ["-m", "16", "-kernel", image]
    command = [QEMU_SYSTEM, "-accel", "tcg", "-cpu", cpu, *media,
               "-nographic", "-no-reboot", "-serial", "none", "-monitor", "none", "-nic", "none",
               "-debugcon", "stdio", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
    if append is not None:
        command += ["-append", append]
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, timeout=60)
    where = f" from {os.path.basename(cdrom)}" if cdrom else ""
    TIMES.append((f"{cpu} {append or ''}{where}".strip(), time.monotonic() - start))
    return result


def report(test, cpu, append=None, cdrom=None):
    result = boot(IMAGE, cpu, append, cdrom)
    # isa-debug-exit ends qemu with (value << 1) | 1; the image writes 0 when done.
    test.assertEqual(result.returncode, 1, result.stdout + result.stderr)
    return json.loads(result.stdout)


def user_mode_report(cpu):
    result = subprocess.run([QEMU_USER, "-cpu", cpu, BARE], capture_output=True, timeout=60, check=True)
    return json.loads(result.stdout)


class Multiboot(unittest.TestCase):
    def test_sse_without_the_systems_support_is_taken_back(self):
        for cpu in ("pentium3", "athlon"):
            with self.subTest(cpu=cpu):
                expected = user_mode_report(cpu)
                self.assertEqual(expected["legacy"]["features"]["Sse"], 1, "qemu-i386 runs with OSFXSR set")
                r = report(self, cpu)
                self.assertEqual(r["legacy"]["features"]["Sse"], 0)
                self.assertEqual(r["legacy"]["features"]["MmxExt"], 1)
                expected["legacy"]["features"]["Sse"] = 0
                expected["legacy"]["features"]["word"] &= ~SSE
                self.assertEqual(r, expected)

    def test_with_the_systems_support_sse_stays(self):
        for cpu in ("pentium3", "athlon"):
            with self.subTest(cpu=cpu):
                r = report(self, cpu, "osfxsr")
                self.assertEqual(r["legacy"]["features"]["Sse"], 1)
                self.assertEqual(r, user_mode_report(cpu))

    def test_osfxsr_counts_as_a_whole_word_anywhere(self):
        # qemu's -kernel puts the image's path first.
        for append, sse in (("osfxsr", 1), ("quiet osfxsr", 1), ("osfxsr quiet", 1), ("osfxsrx", 0),
                            ("xosfxsr", 0), ("osfxs", 0), ("quiet", 0)):
            with self.subTest(append=append):
                self.assertEqual(report(self, "pentium3", append)["legacy"]["features"]["Sse"], sse)

    @unittest.skipUnless(shutil.which("grub-mkrescue") and shutil.which("xorriso") and shutil.which("mformat")
                         and os.path.isdir("/usr/lib/grub/i386-pc"),
                         "no grub-mkrescue with grub-pc-bin, xorriso and mtools")
    def test_grub_2_passes_the_word_alone(self):
        expected = user_mode_report("pentium3")
        for arguments, sse in (("osfxsr", 1), ("osfxsrx", 0)):
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as scratch:
                tree = os.path.join(scratch, "cd")
                os.makedirs(os.path.join(tree, "boot", "grub"))
                shutil.copy(IMAGE, os.path.join(tree, "boot", "vornix-multiboot"))
                with open(os.path.join(tree, "boot", "grub", "grub.cfg"), "w") as f:
                    f.write("set timeout=0\nmenuentry vornix {\n"
                            f"  multiboot /boot/vornix-multiboot {arguments}\n  boot\n}}\n")
                cd = os.path.join(scratch, f"vornix-{arguments}.iso")
                made = subprocess.run(["grub-mkrescue", "-o", cd, tree], capture_output=True, timeout=120)
                self.assertEqual(made.returncode, 0, made.stderr)
                r = report(self, "pentium3", cdrom=cd)
                self.assertEqual(r["legacy"]["features"]["Sse"], sse)
                if sse:
                    self.assertEqual(r, expected)

    def test_processors_without_sse_answer_as_in_user_mode(self):
        # Ring 0 changes nothing where there is no trial to fail.
        for cpu in ("486", "pentium", "pentium2"):
            with self.subTest(cpu=cpu):
                self.assertEqual(report(self, cpu), user_mode_report(cpu))

    def test_ring_0_reads_the_cyrix_register(self):
        # qemu-i386 refuses ioperm, so the signature names the part there
        # ("M1"). In ring 0 the ports are the image's own and DIR0 is read:
        # qemu's PC has nothing behind port 0x23 and answers 0xFF, a byte no
        # Cyrix part gives, so the name is "Unknown", and nothing faulted.
        cpu = "pentium,vendor=CyrixInstead,family=5,model=2,stepping=0"
        self.assertEqual(user_mode_report(cpu)["legacy"]["modelName"], "M1")
        r = report(self, cpu)
        self.assertEqual((r["legacy"]["vendorName"], r["legacy"]["modelName"]), ("Cyrix", "Unknown"))

    def test_faults_outside_a_trial_stop_the_machine(self):
        result = boot(GUARD_IMAGE, "pentium3", "osfxsr")
        lines = result.stdout.decode().splitlines()
        # A stub that pushed a zero over #GP's own error code would read
        # that code as the EIP and stop the machine at the #GP trial.
        self.assertEqual(lines[:4], ["trial fault taken", "cpuid trial ran", "second trial fault taken",
                                     "#GP trial fault taken"])
        self.assertRegex(lines[4], r"^vornix-multiboot: exception 6 at EIP [0-9A-F]{8}$")
        self.assertEqual(len(lines), 5)
        self.assertEqual(result.returncode, 3, "the image's fault status, 1, as qemu reports it")


if __name__ == "__main__":
    if shutil.which(QEMU_SYSTEM) is None:
        print(f"{QEMU_SYSTEM} is not installed")
        sys.exit(77)
    program = unittest.main(exit=False, verbosity=2)
    for what, seconds in TIMES:
        print(f"boot to exit, -cpu {what}: {seconds:.3f} s", file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)
