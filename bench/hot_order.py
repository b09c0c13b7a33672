"""Writes the command's function order for the link: the functions its
common runs execute, as callgrind sees them: the plain report's first, then
what each further run adds, those more runs execute ahead.
The linker puts them side by side at the start of the code, so a run
touches few of the kernel's 64 KiB windows. Run it on the native build
after a change that moves much code; a name it misses costs only pages.

usage: hot_order.py VORNIX [OUT]   (OUT: tools/vornix/hot.order)"""
import collections
import os
import re
import subprocess
import sys
import tempfile

vornix = os.path.abspath(sys.argv[1])
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "tools", "vornix", "hot.order")
# Valgrind answers CPUID for a processor of its own: the decoding of this
# one's leaves is seen replaying its dump, taken outside valgrind.
dump = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
subprocess.run([vornix, "--dump"], stdout=dump, check=True)
dump.close()
runs = [[], ["--replay", dump.name], ["--json"], ["--replay", dump.name, "--json"], ["--processors"],
        ["--replay", dump.name, "--processors"], ["--no-clock"], ["--svg", "-"], ["--replay", dump.name, "--svg", "-"],
        ["--version"], ["--help"], ["--dump"]]

seen = collections.Counter()
first = {}  # the first run that executed each: the plain report's functions first, side by side
for index, args in enumerate(runs):
    with tempfile.NamedTemporaryFile(suffix=".cg") as cg:
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={cg.name}", vornix] + args,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        names, objects, current, ran = {}, {}, None, set()
        for line in open(cg.name, errors="replace"):
            m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(3):
                    objects[m.group(2)] = m.group(3)
                if m.group(1) == "ob":
                    current = objects.get(m.group(2))
                continue
            m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
            if m:
                if m.group(3):
                    names[m.group(2)] = re.sub(r"'\d+$", "", m.group(3).strip())  # a recursion's depth
                if m.group(1) == "fn" and current == vornix:
                    ran.add(names[m.group(2)])
        seen.update(ran)
        for name in ran:
            first.setdefault(name, index)

os.unlink(dump.name)
# The code's own symbols: no PLT slot, no address without a name.
listed = subprocess.run(["nm", vornix], capture_output=True, text=True, check=True).stdout.split("\n")
symbols = {s.split()[2] for s in listed if len(s.split()) == 3 and s.split()[1] in "tTwW"}
lines = [name for name in sorted(seen, key=lambda name: (first[name], -seen[name], name)) if name in symbols]
with open(out + ".tmp", "w") as f:
    f.write("\n".join(lines) + "\n")
os.replace(out + ".tmp", out)
print(f"{len(lines)} of {len(seen)} functions executed in {len(runs)} runs: {out}")
