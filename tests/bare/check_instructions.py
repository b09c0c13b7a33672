"""Fails, naming each function and instruction, when a program holds an
instruction the 80386 (with its 80387) lacks. Allowed beyond that set: CPUID
and RDTSC, which the code runs only after testing for them, ORPS at its
trial, and the multiboot image's write to CR4, made only when asked for.

    check_instructions.py OBJDUMP PROGRAM...
    check_instructions.py --disassembly FILE...   (objdump -d output)
"""
import re
import subprocess
import sys

# Mnemonics, as objdump prints them, of instructions from the 486 on.
BEYOND_386 = re.compile(
    r"^(cmov\w+|fcmov\w+|f(u)?comip?|bswap|cmpxchg\w*|xadd\w?|nop[wl]|ud[012]|rdmsr|wrmsr|rdpmc|rdtscp"
    r"|sysenter|sysexit|syscall|sysret\w*|rsm|invd|wbinvd|invlpg|endbr(32|64)|rdrand|rdseed|popcnt\w?|lzcnt\w?"
    r"|tzcnt\w?|movbe\w?|crc32\w?|fisttp\w?|fxsave|fxrstor|[ls]dmxcsr|emms|femms|prefetch\w*|movnti|clflush\w*"
    r"|[lms]fence|xgetbv|xsave\w*|xrstor\w*|andn|bextr|blsi|blsr|blsmsk|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx"
    r"|adcx|adox|v\w+|monitor|mwait)$")
# MMX and SSE registers, and CR4, which the 486 lacks.
NEW_REGISTER = re.compile(r"%([xyz]?mm\d+|k[0-7]|cr4)\b")

# (what, the function it may stand in): each a deliberate exception.
ALLOWED = [
    (re.compile(r"^cpuid$"), None),
    (re.compile(r"^rdtsc$"), None),
    (re.compile(r"^orps\s+%xmm0,%xmm0$"), re.compile(r"^vornix_trial_orps(_begin)?$")),
    (re.compile(r"^mov\s+(%\w+,%cr4|%cr4,%\w+)$"), re.compile(r"EnableSse")),
]

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*(.*)$")


def findings(disassembly):
    function = "?"
    for line in disassembly.splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        m = INSTRUCTION.match(line)
        if not m or not m.group(1):
            continue
        text = re.sub(r"\s+#.*$", "", m.group(1)).strip()
        shown = " ".join(text.split())
        words = shown.split()
        # Prefixes objdump shows as words of their own.
        while words and words[0] in ("lock", "rep", "repz", "repnz", "repe", "repne", "data16", "addr16", "cs", "ds", "es", "ss", "fs", "gs", "notrack", "bnd"):
            words.pop(0)
        if not words:
            continue
        mnemonic = words[0]
        instruction = " ".join(words)
        if any(what.match(instruction) and (where is None or where.search(function)) for what, where in ALLOWED):
            continue
        if BEYOND_386.match(mnemonic) or NEW_REGISTER.search(instruction):
            yield function, shown


def main(argv):
    if len(argv) >= 2 and argv[0] == "--disassembly":
        sources = [(path, open(path, encoding="utf-8").read()) for path in argv[1:]]
    elif len(argv) >= 2:
        objdump = argv[0]
        sources = [(path, subprocess.run([objdump, "-d", "-C", "-w", path],
                                         capture_output=True, text=True, check=True).stdout) for path in argv[1:]]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    total = 0
    for path, disassembly in sources:
        for function, instruction in findings(disassembly):
            print(f"{path}: {function}: {instruction}")
            total += 1
    print(f"{total} instructions beyond the 80386")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
