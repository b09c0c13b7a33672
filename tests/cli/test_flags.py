"""Flags as Linux names them, whole lists: every shared modern dump against
flags worked out here from its raw registers and Linux's own feature table
(cpufeatures.h of the newest linux-headers-6.12.*-common), this machine
against its /proc/cpuinfo, the x86-64 level against glibc's loader, and
vornix_feature called from Python.

    test_flags.py TOOL LIBVORNIX DUMP_FOLDER...
"""
import ctypes
import glob
import json
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1)
LIBRARY = sys.argv.pop(1)
FOLDERS = []
while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
    FOLDERS.append(sys.argv.pop(1))
PREFIX = shlex.split(os.environ.get("VORNIX_EMULATOR", ""))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def run(*args):
    return subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120)


def replay(path):
    result = run("--replay", path, "--json")
    if result.returncode != 0:
        raise AssertionError(f"{path}: {result.stderr.decode()}")
    return json.loads(result.stdout)


def newest_header():
    def version(path):
        m = re.search(r"linux-headers-6\.12\.(\d+)\+deb(\d+)-common/", path)
        return (int(m.group(1)), int(m.group(2))) if m else (-1, -1)
    found = glob.glob("/usr/src/linux-headers-6.12.*-common/arch/x86/include/asm/cpufeatures.h")
    return max(found, key=version) if found else None


HEADER = newest_header()
REGS = {"EAX": 0, "EBX": 1, "ECX": 2, "EDX": 3}

# Linux's scattered bits it prints (arch/x86/kernel/cpu/scattered.c of 6.12):
# name: [(leaf, subleaf, register, bit)], each also a define of cpufeatures.h.
SCATTERED = {
    "amd_lbr_v2": [(0x80000022, 0, "EAX", 1)],
    "aperfmperf": [(0x6, 0, "ECX", 0)],
    "cpb": [(0x80000007, 0, "EDX", 9)],
    "epb": [(0x6, 0, "ECX", 3)],
    "cat_l3": [(0x10, 0, "EBX", 1)],
    "cat_l2": [(0x10, 0, "EBX", 2)],
    "cdp_l3": [(0x10, 1, "ECX", 2)],
    "hw_pstate": [(0x80000007, 0, "EDX", 7)],
    "proc_feedback": [(0x80000007, 0, "EDX", 11)],
    "intel_ppin": [(0x7, 1, "EBX", 0)],
    "cdp_l2": [(0x10, 2, "ECX", 2)],
    "mba": [(0x10, 0, "EBX", 3), (0x80000008, 0, "EBX", 6)],
    "perfmon_v2": [(0x80000022, 0, "EAX", 0)],
    "cqm_llc": [(0xF, 0, "EDX", 1)],
    "cqm_occup_llc": [(0xF, 1, "EDX", 0)],
    "cqm_mbm_total": [(0xF, 1, "EDX", 1)],
    "cqm_mbm_local": [(0xF, 1, "EDX", 2)],
    "amd_lbr_pmc_freeze": [(0x80000022, 0, "EAX", 2)],
}


def linux_table(path):
    """[(place, name, leaf, subleaf, register)] for the printed bits of the
    words Linux copies whole from CPUID, from the header's comments ("CPUID
    level 0x00000007:0 (EBX), word 9"; words 1, 2 and 5 name no register:
    EDX); and {name: place} for every printed bit."""
    words, rows, places = {}, [], {}
    word_re = re.compile(r"CPUID level (0x[0-9a-fA-F]{8})(?::(\d))?,? ?\(?(EAX|EBX|ECX|EDX)?\)?,? word (\d+)")
    define_re = re.compile(r'#define X86_FEATURE_\w+\s+\(\s*(\d+)\s*\*\s*32\s*\+\s*(\d+)\)\s*/\*\s*"([^"]+)"')
    with open(path) as f:
        for line in f:
            m = word_re.search(line)
            if m:
                words[int(m.group(4))] = (int(m.group(1), 16), int(m.group(2) or 0), m.group(3) or "EDX")
                continue
            m = define_re.match(line)
            if m:
                word, bit, name = int(m.group(1)), int(m.group(2)), m.group(3)
                places[name] = (word, bit)
                if word in words:
                    rows.append(((word, bit), name) + words[word])
    return rows, places


def first_processor(path):
    """{(leaf, subleaf): [eax, ebx, ecx, edx]} of the first logical processor
    of a collection's dump; a leaf's repeated lines without a subleaf mark
    are its subleaves in turn."""
    regs, seen, leaf0 = {}, {}, 0
    line_re = re.compile(r"CPUID ([0-9A-F]{8}): ([0-9A-F]{8})-([0-9A-F]{8})-([0-9A-F]{8})-([0-9A-F]{8})(?: \[SL ([0-9A-F]{2})\])?")
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            leaf = int(m.group(1), 16)
            leaf0 += leaf == 0
            if leaf0 > 1:
                break
            sub = int(m.group(6), 16) if m.group(6) else seen.get(leaf, 0)
            seen[leaf] = sub + 1
            regs.setdefault((leaf, sub), [int(m.group(i), 16) for i in range(2, 6)])
    return regs


def expected_flags(regs, rows, places):
    """Linux's flags for these registers, read as its get_cpu_cap and
    init_scattered_cpuid_features read them."""
    vendor = struct.pack("<3I", regs[(0, 0)][1], regs[(0, 0)][3], regs[(0, 0)][2]).decode("latin-1")

    def top(base):
        return regs.get((base, 0), [0])[0]

    def readable(leaf):
        high = top(leaf & 0xFFFF0000)
        return leaf <= high <= (leaf | 0xFFFF)

    def bit(leaf, sub, reg, b):
        return bit_set(regs, leaf, reg, b, sub)

    found = []
    for place, name, leaf, sub, reg in rows:
        if leaf == 0x80860001 and vendor not in ("GenuineTMx86", "TransmetaCPU"):
            continue
        if leaf == 0xC0000001 and vendor not in ("CentaurHauls", "  Shanghai  "):
            continue
        if leaf == 7 and sub > 0 and top(0) >= 7 and regs.get((7, 0), [0])[0] < sub:
            continue
        if readable(leaf) and bit(leaf, sub, reg, place[1]):
            found.append((place, name))
    for name, sources in SCATTERED.items():
        if any(readable(leaf) and bit(leaf, sub, reg, b) for leaf, sub, reg, b in sources):
            found.append((places[name], name))
    names = [name for _, name in sorted(found)]
    # Linux drops virt_ssbd where AMD's own SSBD bit (0x80000008 EBX 24) is set.
    if readable(0x80000008) and bit(0x80000008, 0, "EBX", 24) and "virt_ssbd" in names:
        names.remove("virt_ssbd")
    return names


def bit_set(regs, leaf, reg, b, sub=0):
    return (regs.get((leaf, sub), [0, 0, 0, 0])[REGS[reg]] >> b) & 1


def dumps():
    return sorted(p for folder in FOLDERS if os.path.isdir(folder)
                  for p in glob.glob(os.path.join(folder, "*.txt")))


# This machine (a Zen 3 EPYC under KVM) as its /proc/cpuinfo shows it, the
# flags Linux makes of its own (constant_tsc, rep_good, ibpb, ...) left out:
# the fixtures were recorded on it.
EPYC_KVM = (
    "fpu de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr sse sse2 ht syscall "
    "nx mmxext fxsr_opt pdpe1gb rdtscp lm pni pclmulqdq ssse3 fma cx16 pcid sse4_1 sse4_2 x2apic movbe popcnt "
    "tsc_deadline_timer aes xsave avx f16c rdrand hypervisor lahf_lm cmp_legacy cr8_legacy abm sse4a "
    "misalignsse 3dnowprefetch osvw topoext fsgsbase tsc_adjust bmi1 avx2 smep bmi2 erms invpcid rdseed adx "
    "smap clflushopt clwb sha_ni xsaveopt xsavec xgetbv1 xsaves clzero xsaveerptr wbnoinvd arat umip pku "
    "ospke vaes vpclmulqdq rdpid fsrm").split()


@unittest.skipUnless(HEADER, "no linux-headers-6.12.*-common (scripts/lib.sh installs it)")
class WholeLists(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows, cls.places = linux_table(HEADER)

    def test_every_shared_modern_dump_has_linuxs_flags_exactly(self):
        files = dumps()
        if not files:
            self.skipTest("no shared dumps")
        for path in files:
            with self.subTest(dump=os.path.basename(path)):
                report = replay(path)
                self.assertEqual(report["flags"], expected_flags(first_processor(path), self.rows, self.places))

    @unittest.skipUnless(os.path.exists("/usr/bin/cpuid"), "no Debian cpuid")
    def test_debians_cpuid_reads_the_same_bits(self):
        # Every bit of a flag the view reports that cpuid decodes too, as it
        # decodes it, over every shared dump and this machine's fixture.
        sources = {name: [(leaf, sub, reg, place[1])] for place, name, leaf, sub, reg in self.rows}
        sources.update(SCATTERED)
        files = dumps() + [os.path.join(FIXTURES, "epyc-kvm-dump.txt")]
        compared = checked = 0
        with tempfile.TemporaryDirectory() as folder:
            cpuid = DebiansCpuid(folder)
            for path in files:
                regs = first_processor(path)
                vendor = struct.pack("<3I", regs[(0, 0)][1], regs[(0, 0)][3], regs[(0, 0)][2]).decode("latin-1")
                if vendor not in cpuid.VENDORS:
                    continue
                checked += 1
                report = replay(path)
                true = cpuid.decode(regs)
                says = []
                for name, srcs in sources.items():
                    marks = [cpuid.lines_of(vendor, src) for src in srcs]
                    if not any(marks):
                        continue  # a bit cpuid does not decode for this maker
                    compared += 1
                    if any(m and m <= true for m in marks):
                        says.append(name)
                # Linux drops virt_ssbd where AMD's own SSBD bit is there; cpuid shows both.
                if "virt_ssbd" in says and "virt_ssbd" not in report["flags"] and bit_set(regs, 0x80000008, "EBX", 24):
                    says.remove("virt_ssbd")
                decoded = [n for n in report["flags"] if any(cpuid.lines_of(vendor, src) for src in sources[n])]
                with self.subTest(dump=os.path.basename(path)):
                    self.assertEqual(sorted(decoded), sorted(says))
        self.assertGreaterEqual(compared, 200 * checked)  # cpuid decodes most of the table for each maker

    def test_one_bit_off_shows(self):
        # Bulldozer reports NodeId (0x80000001 ECX bit 19) and neither neighbour;
        # Zen 5 bus-lock detection (7 ECX bit 24) without CLDEMOTE (25) or
        # Key Locker (23).
        cases = {
            "AuthenticAMD0600F12_K15_Zambezi6C_CPUID.txt": ({"nodeid_msr", "topoext"}, {"tbm"}),
            "AuthenticAMD0B40F40_K20_GraniteRidge_02_CPUID.txt": ({"bus_lock_detect", "movdiri"}, {"cldemote"}),
            "GenuineIntel00806F8_SapphireRapids_06_CPUID.txt": ({"cldemote", "bus_lock_detect", "avx512_bf16",
                                                                 "amx_tile"}, set()),
        }
        for name, (present, absent) in cases.items():
            path = next((p for p in dumps() if os.path.basename(p) == name), None)
            with self.subTest(dump=name):
                if path is None:
                    self.skipTest("not among the shared dumps")
                flags = set(replay(path)["flags"])
                self.assertLessEqual(present, flags)
                self.assertFalse(absent & flags)

    def test_this_machines_fixtures_are_what_linux_showed(self):
        for fixture in ("epyc-kvm-cpuid-r.txt", "epyc-kvm-dump.txt"):
            with self.subTest(fixture=fixture):
                report = replay(os.path.join(FIXTURES, fixture))
                self.assertEqual(report["flags"], EPYC_KVM)
                self.assertEqual(report["disabledFlags"], [])
                self.assertEqual(report["x86_64Level"], 3)
        regs = first_processor(os.path.join(FIXTURES, "epyc-kvm-dump.txt"))
        self.assertEqual(expected_flags(regs, self.rows, self.places), EPYC_KVM)


class DebiansCpuid:
    """Debian's `cpuid -f FILE`, asked which of its lines each CPUID bit
    turns true (one bit set at a time on a bare processor of the maker), and
    then what it reads in a dump."""
    VENDORS = {"GenuineIntel": (0x756E6547, 0x6C65746E, 0x49656E69), "AuthenticAMD": (0x68747541, 0x444D4163, 0x69746E65),
               "CentaurHauls": (0x746E6543, 0x736C7561, 0x48727561)}

    def __init__(self, folder):
        self.folder = folder
        self.lines = {}

    def decode(self, regs):
        path = os.path.join(self.folder, "raw.txt")
        with open(path, "w") as f:
            f.write("CPU:\n")
            for (leaf, sub), r in sorted(regs.items()):
                f.write(f"   0x{leaf:08x} 0x{sub:02x}: eax=0x{r[0]:08x} ebx=0x{r[1]:08x} ecx=0x{r[2]:08x} "
                        f"edx=0x{r[3]:08x}\n")
        out = subprocess.run(["cpuid", "-f", path, "-1"], capture_output=True, text=True, timeout=30).stdout
        true, section = set(), ""
        for line in out.splitlines():
            m = re.match(r"^   (\S.*):\s*$", line)
            if m:
                section = m.group(1)
            m = re.match(r"^\s{5,}([^(].*?)\s*= true\s*$", line)  # "(... synth)" lines are its own guesses
            if m:
                true.add((section, m.group(1)))
        return true

    def bare(self, vendor):
        ebx, ecx, edx = self.VENDORS[vendor]
        # Subleaf counts and the parent bits cpuid wants before it prints a section.
        return {(0, 0): [0x24, ebx, ecx, edx], (1, 0): [0x906A4, 0, 0, 0], (7, 0): [2, 0, 0, 0],
                (0xD, 0): [3, 0x240, 0x240, 0], (0xF, 0): [0, 0, 0, 2], (0x10, 0): [0, 6, 0, 0],
                (0x80000000, 0): [0x80000028, 0, 0, 0], (0xC0000000, 0): [0xC0000004, 0, 0, 0]}

    def lines_of(self, vendor, source):
        key = (vendor,) + source
        if key not in self.lines:
            leaf, sub, reg, b = source
            regs = self.bare(vendor)
            regs.setdefault((leaf, sub), [0, 0, 0, 0])[REGS[reg]] &= ~(1 << b)
            without = self.decode(regs)
            regs[(leaf, sub)][REGS[reg]] |= 1 << b
            self.lines[key] = self.decode(regs) - without
        return self.lines[key]


@unittest.skipIf(PREFIX, "the emulated processor is not the one Linux describes")
def kernel_flags(cpu):
    """The flags line /proc/cpuinfo gives processor `cpu`."""
    with open("/proc/cpuinfo") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        number = re.search(r"^processor\s*:\s*(\d+)$", block, re.M)
        if number and int(number.group(1)) == cpu:
            return re.search(r"^flags\s*:(.*)$", block, re.M).group(1).split()
    raise AssertionError(f"no processor {cpu} in /proc/cpuinfo")


class ThisMachine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report = json.loads(run("--json", "--no-clock").stdout)

    @unittest.skipUnless(HEADER and os.path.exists("/proc/cpuinfo"), "needs Linux and its feature table")
    def test_usable_flags_are_proc_cpuinfos_cpuid_flags(self):
        _, places = linux_table(HEADER)
        cpuid_words = set(range(32)) - {3, 7, 8, 11, 21}  # the others are Linux's own
        linux = kernel_flags(min(os.sched_getaffinity(0)))
        # Of Linux's flags, those it reads from CPUID: its CPUID words and the
        # bits it gathers. Names the header does not know are a newer kernel's.
        from_cpuid = {n for n in linux if n in places and (places[n][0] in cpuid_words or n in SCATTERED)}
        # Present but left out by the kernel (a broken RDSEED, clearcpuid=,
        # noxsave) is not usable here, and the report says why.
        usable = set(self.report["flags"]) - set(self.report["disabledFlags"])
        withheld = {n for n in self.report["flags"] if n not in linux}
        self.assertLessEqual(withheld, set(self.report["disabledFlags"]))
        text = run("--no-clock").stdout.decode()
        for name in withheld:
            self.assertIn(f"{name}: present, withheld by the kernel\n", text)
        # A newer kernel's spelling of a bit the header names otherwise: none here.
        respelled = {}
        self.assertEqual(from_cpuid, {respelled.get(n, n) for n in usable})
        # Linux's own flags where CPUID bits decide them; it may set them on
        # other grounds too (a model, an MSR), never without them.
        self.assertLessEqual(set(self.report["syntheticFlags"]), set(linux))

    def test_features_are_the_reports(self):
        # Both from every processor's record: on a hybrid part the first
        # one's flags whichever core the command starts on, under any mask.
        masks = [None]
        if hasattr(os, "sched_setaffinity"):
            masks.append({max(os.sched_getaffinity(0))})
        for mask in masks:
            with self.subTest(mask=mask):
                pin = (lambda: os.sched_setaffinity(0, mask)) if mask else None
                tool = lambda *args: subprocess.run(PREFIX + [TOOL, *args], capture_output=True, timeout=120,
                                                    preexec_fn=pin)
                report = json.loads(tool("--json", "--no-clock").stdout)
                features = json.loads(tool("--features", "--json").stdout)
                self.assertEqual(features["flags"], report["flags"])
                self.assertEqual(features["legacy"], {"features": report["legacy"]["features"]})
                text = tool("--no-clock", "--legacy").stdout.decode()
                flags = re.search(r"^Flags \(.*?\n(?=\S)", text, re.S | re.M).group(0)
                legacy = re.search(r"^Legacy features .*?\n(?=\S)", text, re.S | re.M).group(0)
                self.assertEqual(tool("--features").stdout.decode(), legacy + flags)

    def test_x86_64_level_is_glibcs(self):
        loader = "/lib64/ld-linux-x86-64.so.2"
        if not os.path.exists(loader):
            self.skipTest("no x86-64 glibc loader")
        text = subprocess.run([loader, "--help"], capture_output=True, text=True).stdout
        supported = [int(v) for v in re.findall(r"^\s*x86-64-v(\d) \(supported", text, re.M)]
        self.assertTrue(supported, text)
        # glibc goes by CPUID alone; a flag the kernel withholds may lower ours.
        withheld = []
        if os.path.exists("/proc/cpuinfo"):
            linux = kernel_flags(min(os.sched_getaffinity(0)))
            withheld = [n for n in self.report["flags"] if n not in linux]
        level = self.report["x86_64Level"]
        if withheld:
            self.assertLessEqual(level or 0, max(supported), withheld)
        else:
            self.assertEqual(level, max(supported))
        self.assertIn(f"x86-64 level      x86-64-v{level}\n", run("--no-clock").stdout.decode())


def loadable():
    with open(LIBRARY, "rb") as f:
        elf_class = f.read(5)[4]
    return elf_class == (2 if struct.calcsize("P") == 8 else 1) and not PREFIX


@unittest.skipUnless(loadable(), "libvornix.so is not of this Python's word size")
class VornixFeature(unittest.TestCase):
    def test_first_calls_from_many_threads_at_once_agree(self):
        script = f"""
import ctypes, threading
lib = ctypes.CDLL({LIBRARY!r})
lib.vornix_feature.argtypes = [ctypes.c_char_p]
barrier = threading.Barrier(8)
answers = []
def ask():
    barrier.wait()
    answers.append(tuple(lib.vornix_feature(n) for n in (b"sse2", b"avx2", b"lkgs")))
threads = [threading.Thread(target=ask) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
print(len(set(answers)), answers[0])
"""
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        count, answers = out.stdout.split(" ", 1)
        self.assertEqual(count, "1")
        self.assertTrue(answers.startswith("(1, "), answers)
        self.assertTrue(answers.rstrip().endswith(", -1)"), answers)

    def test_answers_as_the_report_says(self):
        lib = ctypes.CDLL(LIBRARY)
        lib.vornix_feature.argtypes = [ctypes.c_char_p]
        lib.vornix_feature.restype = ctypes.c_int
        report = json.loads(run("--json", "--no-clock").stdout)
        disabled = set(report["disabledFlags"])
        for name in report["flags"]:
            with self.subTest(flag=name):
                self.assertEqual(lib.vornix_feature(name.encode()), 2 if name in disabled else 1)
        if HEADER:
            _, places = linux_table(HEADER)
            # Linux's synthetic flags answer by their CPUID bits: VornixHas below.
            reported = set(report["flags"]) | set(report["syntheticFlags"])
            absent = [n for n in places if n not in reported and lib.vornix_feature(n.encode()) != -1]
            self.assertGreater(len(absent), 100)
            for name in absent:
                self.assertEqual(lib.vornix_feature(name.encode()), 0, name)
        for name in (b"", b"lkgs", b"AVX2", b"avx2 ", b"avx51", b"no_such_flag_at_all"):
            with self.subTest(name=name):
                self.assertEqual(lib.vornix_feature(name), -1)
        self.assertEqual(lib.vornix_feature(None), -1)


@unittest.skipUnless(loadable(), "libvornix.so is not of this Python's word size")
class VornixHas(unittest.TestCase):
    """vornix_has and the names beyond Linux's, against the report."""

    @classmethod
    def setUpClass(cls):
        cls.lib = ctypes.CDLL(LIBRARY)
        for name in ("vornix_feature", "vornix_has"):
            getattr(cls.lib, name).argtypes = [ctypes.c_char_p]
            getattr(cls.lib, name).restype = ctypes.c_int
        cls.report = json.loads(run("--json", "--no-clock").stdout)

    def test_only_usable_is_true(self):
        names = list(self.report["flags"]) + ["fma4", "avx512er", "amx_tile", "avx_2", "AVX2", "", "x86-64-v5"]
        for name in names:
            with self.subTest(name=name):
                self.assertEqual(self.lib.vornix_has(name.encode()), int(self.lib.vornix_feature(name.encode()) == 1))
        self.assertEqual(self.lib.vornix_has(None), 0)
        self.assertEqual(self.lib.vornix_has(b"avx_2"), 0)

    def test_gcc_spellings_answer_for_linux_flags(self):
        pairs = [("sse3", "pni"), ("sse4.1", "sse4_1"), ("sse4.2", "sse4_2"), ("bmi", "bmi1"), ("pclmul", "pclmulqdq"),
                 ("avx5124vnniw", "avx512_4vnniw"), ("avx5124fmaps", "avx512_4fmaps"),
                 ("avx512vpopcntdq", "avx512_vpopcntdq"), ("avx512vbmi2", "avx512_vbmi2"),
                 ("avx512vnni", "avx512_vnni"), ("avx512bitalg", "avx512_bitalg"), ("avx512bf16", "avx512_bf16"),
                 ("avx512vp2intersect", "avx512_vp2intersect"), ("3dnowp", "3dnowext"), ("cmpxchg16b", "cx16"),
                 ("cmpxchg8b", "cx8"), ("fxsave", "fxsr"), ("lzcnt", "abm"), ("prfchw", "3dnowprefetch"),
                 ("rdrnd", "rdrand"), ("sha", "sha_ni"), ("amx-tile", "amx_tile"), ("amx-int8", "amx_int8"),
                 ("amx-bf16", "amx_bf16"), ("avxvnni", "avx_vnni"), ("avx512fp16", "avx512_fp16")]
        for gcc, linux in pairs:
            with self.subTest(gcc=gcc):
                self.assertNotEqual(self.lib.vornix_feature(linux.encode()), -1)
                self.assertEqual(self.lib.vornix_feature(gcc.encode()), self.lib.vornix_feature(linux.encode()))

    def test_synthetic_flags_as_the_report_lists_them(self):
        for name in ("constant_tsc", "nonstop_tsc", "ssbd", "ibrs", "ibpb", "stibp"):
            with self.subTest(name=name):
                self.assertEqual(self.lib.vornix_feature(name.encode()), int(name in self.report["syntheticFlags"]))

    def test_levels_as_the_report_says(self):
        level = self.report["x86_64Level"] or 0
        self.assertEqual(self.lib.vornix_x86_64_level(), level)
        for n, name in enumerate(("x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"), 1):
            with self.subTest(name=name):
                self.assertEqual(self.lib.vornix_has(name.encode()), int(n <= level))
                if n > level:
                    self.assertIn(self.lib.vornix_feature(name.encode()), (0, 2))


@unittest.skipUnless(loadable(), "libvornix.so is not of this Python's word size")
class VornixFeatureIndex(unittest.TestCase):
    """A name resolved once to an index answers by it as vornix_feature does by name."""

    @classmethod
    def setUpClass(cls):
        cls.lib = ctypes.CDLL(LIBRARY, use_errno=True)
        for name in ("vornix_feature", "vornix_feature_index"):
            getattr(cls.lib, name).argtypes = [ctypes.c_char_p]
            getattr(cls.lib, name).restype = ctypes.c_int
        for name in ("vornix_feature_at", "vornix_has_at"):
            getattr(cls.lib, name).argtypes = [ctypes.c_int]
            getattr(cls.lib, name).restype = ctypes.c_int
        cls.report = json.loads(run("--json", "--no-clock").stdout)

    def test_every_kind_of_name_answers_by_its_index_as_by_name(self):
        names = (list(self.report["flags"]) + list(self.report["syntheticFlags"]) +
                 ["fma4", "avx512er", "amx_tile", "sse4.2", "bmi", "osxsave", "shstk", "avx10.1-512", "apxf",
                  "x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4", "constant_tsc", "ibrs",
                  "", "AVX2", "avx_2", "x86-64-v5", "no_such_flag_at_all"])
        indexes = {}
        for name in names:
            with self.subTest(name=name):
                index = self.lib.vornix_feature_index(name.encode())
                answer = self.lib.vornix_feature(name.encode())
                self.assertEqual(index == -1, answer == -1)
                for _ in range(2):  # the first answer, then the kept one
                    ctypes.set_errno(1234)
                    self.assertEqual(self.lib.vornix_feature_at(index), answer)
                    self.assertEqual(ctypes.get_errno(), 1234)
                    self.assertEqual(self.lib.vornix_has_at(index), int(answer == 1))
                if index >= 0:
                    indexes.setdefault(index, name)
        # One index a feature: two names share one only as two spellings of it.
        self.assertEqual(self.lib.vornix_feature_index(b"sse4.2"), self.lib.vornix_feature_index(b"sse4_2"))
        self.assertNotEqual(self.lib.vornix_feature_index(b"avx2"), self.lib.vornix_feature_index(b"avx"))
        self.assertGreater(len(indexes), len(self.report["flags"]))
        self.assertEqual(self.lib.vornix_feature_index(None), -1)
        for index in (-1, -2**31, 2**31 - 1, 100000):
            self.assertEqual(self.lib.vornix_feature_at(index), -1)
            self.assertEqual(self.lib.vornix_has_at(index), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
