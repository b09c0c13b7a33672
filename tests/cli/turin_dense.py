"""A Turin Dense machine (EPYC 9965: 192 Zen 5c cores of 2 threads in each
package, 16 cores sharing each 32 MB L3), written for the tests from the one
Turin processor recorded under KVM (fixtures/hwloc-epyc-turin-kvm/pu0): each
logical processor's block is that recording with the signature, the brand
and the topology fields (leaves 1, 0xB, 0x80000008, 0x8000001D, 0x8000001E)
set as AMD's APM lays them out for its place. No collection holds a dump of
one, and the picture of hundreds of cores is what it is kept for.
  write(path, packages)  the dump, in the InstLatx64 form --replay reads"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
RECORDING = os.path.join(HERE, "fixtures", "hwloc-epyc-turin-kvm", "pu0")
CORES = 192  # in each package
CCX = 16     # cores sharing one L3
SIGNATURE = 0x00B10F10  # family 0x1A, model 0x11, stepping 0
BRAND = "AMD EPYC 9965 192-Core Processor"


def recording():
    """pu0's answers in its order: (leaf, subleaf or None, [eax, ebx, ecx, edx])."""
    rows = []
    with open(RECORDING) as f:
        for line in f:
            if line.startswith("#") or "=>" not in line:
                continue
            given, answer = line.split("=>")
            mask, eax, _, ecx, _ = (int(x, 16) for x in given.split())
            rows.append((eax, ecx if mask & 4 else None, [int(x, 16) for x in answer.split()]))
    return rows


def brand_words():
    text = BRAND.encode().ljust(48, b"\0")
    return [int.from_bytes(text[i:i + 4], "little") for i in range(0, 48, 4)]


def place(rows, package, core, thread):
    """One logical processor: APIC ID package:core:thread, in 9 + 1 bits."""
    apic = package << 9 | core << 1 | thread
    words = brand_words()
    out = []
    for leaf, sub, regs in rows:
        r = list(regs)
        if leaf in (1, 0x80000001):
            r[0] = SIGNATURE
        if leaf == 1:
            r[1] = (r[1] & 0xFFFF) | 0xFF << 16 | (apic & 0xFF) << 24  # leaf 1 counts at most 255
            r[2] &= 0x7FFFFFFF  # no hypervisor: the machine itself
        elif leaf == 0xB:
            r = [1, 2, 0x100, apic] if sub == 0 else [9, 2 * CORES, 0x201, apic] if sub == 1 else [0, 0, sub, apic]
        elif 0x80000002 <= leaf <= 0x80000004:
            r = words[(leaf - 0x80000002) * 4:(leaf - 0x80000002) * 4 + 4]
        elif leaf == 0x80000008:
            r[2] = 9 << 12 | 0xFF  # APIC ID core bits; NC saturates past 256 threads
        elif leaf == 0x8000001D and r[0] & 0x1F:
            shared = 2 * CCX if (r[0] >> 5) & 7 == 3 else 2
            r[0] = (r[0] & ~(0xFFF << 14)) | (shared - 1) << 14
        elif leaf == 0x8000001E:
            r = [apic, 1 << 8 | (core & 0xFF), package, 0]
        out.append((leaf, sub, r))
    return out


def write(path, packages):
    rows = recording()
    with open(path, "w") as f:
        f.write(f"# A Turin Dense of {packages} package(s), written by tests/cli/turin_dense.py\n")
        n = 0
        for package in range(packages):
            for core in range(CORES):  # in the order of their APIC IDs, as InstLatx64 records them
                for thread in range(2):
                    f.write(f"------[ CPUID Registers / Logical CPU #{n} ]------\n")
                    for leaf, sub, r in place(rows, package, core, thread):
                        mark = f" [SL {sub:02X}]" if sub is not None else ""
                        f.write(f"CPUID {leaf:08X}: " + "-".join(f"{x:08X}" for x in r) + mark + "\n")
                    n += 1


if __name__ == "__main__":
    import sys
    write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
