#!/usr/bin/env python3
"""Fails on every instruction of a binary that an 80386 with an 80387 lacks.

    audit_instructions.py OBJDUMP BINARY

CPUID, RDTSC and the trial's ORPS are the exceptions, each allowed only in
the functions that may execute it: CPUID where the ID flag was tested or
inside a trial, RDTSC where the counter bit was seen, ORPS in its trial.
Prints one line per finding, "function: instruction", and exits 1 if any.
"""
import re
import subprocess
import sys

# Mnemonics (without size suffixes) that came after the 386 and 387.
LATER = {
    # 486
    "bswap", "cmpxchg", "xadd", "invd", "wbinvd", "invlpg",
    # Pentium
    "cmpxchg8b", "rdmsr", "wrmsr", "rsm", "rdtsc", "cpuid",
    # Pentium Pro and later
    "ud2", "rdpmc", "sysenter", "sysexit", "syscall", "sysret", "rdtscp", "fxsave", "fxrstor", "emms",
    "femms", "lfence", "mfence", "sfence", "clflush", "clflushopt", "prefetch", "prefetchw", "prefetchnta",
    "prefetcht0", "prefetcht1", "prefetcht2", "fisttp", "popcnt", "lzcnt", "tzcnt", "movbe", "rdrand",
    "rdseed", "endbr32", "endbr64", "xgetbv", "xsave", "xrstor", "cmpxchg16b", "monitor", "mwait",
}
LATER_PREFIXES = ("cmov", "fcmov", "fcomi", "fucomi", "fcomip", "fucomip", "bextr", "blsi", "blsr", "andn",
                  "pdep", "pext", "sarx", "shlx", "shrx", "rorx", "crc32")
WIDE_REGISTERS = re.compile(r"%(x|y|z)mm\d+|%mm\d|%k[0-7]\b")

# Where each exception may stand, as objdump -C names the functions.
ALLOWED = {
    "cpuid": ("HardwareProcessor::Cpuid(", "HardwareProcessor::SerializedTimestamp(", "vornix_trial_cpuid0"),
    "rdtsc": ("HardwareProcessor::SerializedTimestamp(", "HardwareProcessor::Timestamp("),
    "orps": ("vornix_trial_orps",),
}

LINE = re.compile(r"^\s*[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*(.*)$")
LABEL = re.compile(r"^[0-9a-f]+ <(.*)>:$")
SIZE_SUFFIX = re.compile(r"^(.*?)(?:[bwlq])$")


# The linker's constructor and destructor lists are data in the code section.
DATA_LABELS = ("CTOR_LIST__", "DTOR_LIST__")


def function_of(label):
    # A trial's inner labels belong to the trial.
    m = re.match(r"^(vornix_trial_\w+?)_(begin|end|resume)$", label)
    return m.group(1) if m else label


def is_later(mnemonic):
    if mnemonic in LATER or mnemonic.startswith(LATER_PREFIXES):
        return True
    m = SIZE_SUFFIX.match(mnemonic)
    return bool(m) and m.group(1) in LATER


def audit(disassembly):
    findings = []
    function = "?"
    for line in disassembly.splitlines():
        label = LABEL.match(line)
        if label:
            function = function_of(label.group(1))
            continue
        m = LINE.match(line)
        if not m or not m.group(1) or function.endswith(DATA_LABELS):
            continue
        text = m.group(1).strip()
        words = text.split()
        # Prefixes objdump prints as words of their own.
        while words and words[0] in ("lock", "rep", "repz", "repnz", "repe", "repne", "data16", "addr16", "cs", "ds",
                                     "es", "fs", "gs", "ss", "notrack", "bnd"):
            words = words[1:]
        if not words:
            continue
        mnemonic = words[0]
        operands = " ".join(words[1:])
        allowed = ALLOWED.get(mnemonic, ())
        if any(function.startswith(a) or a in function for a in allowed):
            continue
        if mnemonic == "(bad)":
            findings.append(f"{function}: undecodable bytes")
        elif is_later(mnemonic) or mnemonic in ALLOWED:
            findings.append(f"{function}: {text}")
        elif mnemonic.startswith("nop") and operands:
            findings.append(f"{function}: {text} (multi-byte NOP)")
        elif WIDE_REGISTERS.search(operands):
            findings.append(f"{function}: {text}")
    return findings


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    objdump, binary = sys.argv[1:]
    disassembly = subprocess.run([objdump, "-d", "-C", "-w", binary],
                                 check=True, capture_output=True, text=True).stdout
    findings = audit(disassembly)
    for f in findings:
        print(f, flush=True)
    instructions = sum(1 for line in disassembly.splitlines() if LINE.match(line))
    print(f"{binary}: {instructions} instructions, {len(findings)} beyond the 80386/80387")
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
