#!/usr/bin/env python3
"""What a Windows 95 or NT 4.0 loader demands of VORNIX.dll, read from the file.

    check_dll.py OBJDUMP NM STRIP DLL [IMPORT-LIST]

Imports only from KERNEL32 and USER32 (and, where IMPORT-LIST is given, only
functions it names), no TLS directory, OS and subsystem version 4.0 with the
GUI subsystem, no global constructors, and at most 64 KB stripped.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LIMIT = 64 * 1024

# What the DLL imports today, every one on both Windows 95 and NT 4.0. Where
# the full list of those is not at hand, a new import must still be looked at.
KNOWN_IMPORTS = {
    "KERNEL32!GetCurrentProcess", "KERNEL32!GetCurrentThread", "KERNEL32!GetModuleFileNameA",
    "KERNEL32!GetPriorityClass", "KERNEL32!GetThreadPriority", "KERNEL32!QueryPerformanceCounter",
    "KERNEL32!QueryPerformanceFrequency", "KERNEL32!SetPriorityClass", "KERNEL32!SetThreadPriority",
    "KERNEL32!Sleep", "KERNEL32!VirtualQuery", "USER32!MessageBoxA",
}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def imports(headers):
    found, dll = [], None
    for line in headers.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).upper().removesuffix(".DLL")
            continue
        m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)
        if m and dll:
            found.append(f"{dll}!{m.group(1)}")
        elif not line.strip():
            dll = None if line == "" and dll and found and found[-1].startswith(dll) else dll
    return found


def header_value(headers, key):
    m = re.search(rf"^{key}\s+(\S+)", headers, re.M)
    return m.group(1) if m else None


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    objdump, nm, strip, dll = sys.argv[1:5]
    allowed, checked = KNOWN_IMPORTS, "the DLL's known imports (no Windows 95/NT 4.0 list at hand)"
    if len(sys.argv) == 6 and os.path.exists(sys.argv[5]):
        with open(sys.argv[5]) as f:
            allowed = {line.strip() for line in f if line.strip() and not line.startswith("#")}
        checked = "the Windows 95/NT 4.0 list"
    problems = []
    if allowed is KNOWN_IMPORTS:
        # Counted as a skipped part by scripts/test: less is checked than could be.
        where = sys.argv[5] if len(sys.argv) == 6 else "none given"
        print(f"skipped: imports against the Windows 95/NT 4.0 list ({where} not found); "
              "checked against the DLL's known imports instead")
    headers = run(objdump, "-p", dll)

    names = imports(headers)
    for name in names:
        if not name.startswith(("KERNEL32!", "USER32!")):
            problems.append(f"imports {name}: only KERNEL32 and USER32 are on every Windows")
        elif name not in allowed:
            problems.append(f"imports {name}: not among {checked}")
    if not names:
        problems.append("no imports found: the table could not be read")

    tls = re.search(r"^Entry 9 ([0-9a-f]+) ([0-9a-f]+)", headers, re.M)
    if not tls or int(tls.group(1), 16) != 0 or int(tls.group(2), 16) != 0:
        problems.append("has a TLS directory: Windows 95 and NT 4.0 do not run TLS callbacks of loaded DLLs")
    for key, want in (("MajorOSystemVersion", "4"), ("MinorOSystemVersion", "0"), ("MajorSubsystemVersion", "4"),
                      ("MinorSubsystemVersion", "0"), ("Subsystem", "00000002")):
        if header_value(headers, key) != want:
            problems.append(f"{key} is {header_value(headers, key)}, not {want}")

    # Nothing runs constructors in a DLL without a runtime: the list must be
    # just its two markers.
    symbols = {m.group(2): int(m.group(1), 16)
               for m in re.finditer(r"^([0-9a-f]+) \w _*(CTOR_LIST__|DTOR_LIST__)$", run(nm, dll), re.M)}
    if len(symbols) != 2:
        problems.append("constructor lists not found")
    elif symbols["DTOR_LIST__"] - symbols["CTOR_LIST__"] != 8:
        problems.append("has global constructors")

    with tempfile.TemporaryDirectory() as folder:
        stripped = os.path.join(folder, "stripped.dll")
        shutil.copy(dll, stripped)
        run(strip, stripped)
        size = os.path.getsize(stripped)
    if size > LIMIT:
        problems.append(f"{size} bytes stripped, more than {LIMIT}")

    for p in problems:
        print(p)
    print(f"{dll}: {size} bytes stripped, {len(names)} imports ({', '.join(n.split('!')[1] for n in names)}), "
          f"checked against {checked}; {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
