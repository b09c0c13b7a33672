#!/usr/bin/env python3
"""The names each installed compiler takes for __builtin_cpu_supports, asked
of libvornix.so against the compiler's own answers on this machine.

For each compiler it finds, every candidate name is tried in a one-line
program; those the compiler takes go to gcc_names.c, which that compiler
builds and runs: each name must be known to the library, and its answer must
be the compiler's (gcc_names.c says where it may not).

    compiler_names.py --library libvornix.so --include DIR --source gcc_names.c
                      [--flags=-m32] CC...

Exits 77 (skipped) where none of the compilers is installed.
"""

import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

# Every x86 name GCC 12, 13 and 14 take: the isa_names_table of GCC 14's
# gcc/common/config/i386/i386-isas.h, in its order (GCC 13's and 14's
# manuals list the same, "x86 Built-in Functions"). clang's are among them.
CANDIDATES = """
cmov mmx popcnt sse sse2 sse3 ssse3 sse4.1 sse4.2 avx avx2 sse4a fma4 xop fma
avx512f bmi bmi2 aes pclmul avx512vl avx512bw avx512dq avx512cd avx512er
avx512pf avx512vbmi avx512ifma avx5124vnniw avx5124fmaps avx512vpopcntdq
avx512vbmi2 gfni vpclmulqdq avx512vnni avx512bitalg avx512bf16
avx512vp2intersect 3dnow 3dnowp adx abm cldemote clflushopt clwb clzero
cmpxchg16b cmpxchg8b enqcmd f16c fsgsbase fxsave hle ibt lahf_lm lm lwp lzcnt
movbe movdir64b movdiri mwaitx osxsave pconfig pku prefetchwt1 prfchw ptwrite
rdpid rdrnd rdseed rtm serialize sgx sha shstk tbm tsxldtrk vaes waitpkg
wbnoinvd xsave xsavec xsaveopt xsaves amx-tile amx-int8 amx-bf16 uintr hreset
kl aeskle widekl avxvnni avx512fp16 x86-64 x86-64-v2 x86-64-v3 x86-64-v4
avxifma avxvnniint8 avxneconvert cmpccxadd amx-fp16 prefetchi raoint
amx-complex avxvnniint16 sm3 sha512 sm4 apxf usermsr avx10.1 avx10.1-256
avx10.1-512
""".split()

# A name no compiler takes, and one every x86 compiler does: a probe that
# does not tell them apart proves nothing.
REFUSED, TAKEN = "no-such-feature", "sse2"


def takes(cc, flags, name):
    program = f'int main(void) {{ return __builtin_cpu_supports("{name}"); }}\n'
    done = subprocess.run([cc, *flags, "-fsyntax-only", "-x", "c", "-"], input=program, text=True,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return done.returncode == 0


def names_taken(cc, flags):
    names = [REFUSED, TAKEN] + CANDIDATES
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        answers = dict(zip(names, pool.map(lambda name: takes(cc, flags, name), names)))
    if answers[REFUSED] or not answers[TAKEN]:
        raise SystemExit(f"{cc}: the probe does not tell a name it takes from one it refuses")
    return [name for name in CANDIDATES if answers[name]]


def check(cc, flags, args, names, folder):
    header = os.path.join(folder, "cpu_supports_names.h")
    with open(header, "w") as f:
        f.writelines(f'NAME("{name}")\n' for name in names)
    program = os.path.join(folder, "names")
    library = os.path.abspath(args.library)
    build = [cc, *flags, "-Wall", "-Wextra", "-I", args.include, "-I", folder, "-o", program, args.source,
             library, "-Wl,-rpath," + os.path.dirname(library)]
    if subprocess.run(build).returncode != 0:
        print(f"FAIL: {cc} does not build {args.source}", flush=True)
        return False
    return subprocess.run([program]).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--flags", default="")
    parser.add_argument("compilers", nargs="+")
    args = parser.parse_args()
    flags = shlex.split(args.flags)
    found = [shutil.which(cc) for cc in args.compilers]
    if not any(found):
        print("none of", ", ".join(args.compilers), "is installed")
        return 77
    ok = True
    for cc, path in zip(args.compilers, found):
        if path is None:
            print(f"== {cc}: not installed", flush=True)
            continue
        names = names_taken(path, flags)
        print(f"== {cc}: takes {len(names)} of the {len(CANDIDATES)} names", flush=True)
        with tempfile.TemporaryDirectory() as folder:
            ok = check(path, flags, args, names, folder) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
