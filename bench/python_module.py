"""The vornix Python module beside py-cpuinfo (Debian's python3-cpuinfo), as
a Python program meets them: each call timed inside a fresh interpreter, so
that the first call pays for whatever it reads, then once more in the same
process; and what each says of the processor. Prints Markdown.

usage: python_module.py MODULE_DIR LIBRARY_DIR [--runs N] [--python PYTHON]"""
import argparse
import json
import os
import statistics
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("module_dir", help="the folder holding vornix/ (the source's python/)")
parser.add_argument("library_dir", help="the folder holding libvornix.so.1")
parser.add_argument("--runs", type=int, default=5, help="fresh interpreters for each module")
parser.add_argument("--python", default="/usr/bin/python3", help="Debian's Python, which has python3-cpuinfo")
args = parser.parse_args()

# Each child times its own first and second call and prints them with the answer.
CHILD = {
    "vornix": """
import json, time, vornix
t0 = time.perf_counter(); d = vornix.describe(); t1 = time.perf_counter(); vornix.describe(); t2 = time.perf_counter()
l2 = [c["sizeKb"] for c in d["caches"] if c["level"] == 2]
l3 = [c["sizeKb"] * c["instances"] for c in d["caches"] if c["level"] == 3]
print(json.dumps({"first": t1 - t0, "later": t2 - t1, "brand": d["brand"], "vendor": d["vendorId"],
                  "signature": [d["displaySignature"][k] for k in ("family", "model", "stepping")],
                  "l2": f"{l2[0]} KB" if l2 else None, "l3": f"{sum(l3)} KB" if l3 else None,
                  "flags": len(d["flags"]), "level": d["x86_64Level"],
                  "microarchitecture": d["microarchitecture"], "processors": d["logicalProcessors"]}))
""",
    "py-cpuinfo": """
import json, time, cpuinfo
t0 = time.perf_counter(); d = cpuinfo.get_cpu_info(); t1 = time.perf_counter(); cpuinfo.get_cpu_info(); t2 = time.perf_counter()
print(json.dumps({"first": t1 - t0, "later": t2 - t1, "brand": d.get("brand") or d.get("brand_raw"),
                  "vendor": d.get("vendor_id") or d.get("vendor_id_raw"),
                  "signature": [d.get("family"), d.get("model"), d.get("stepping")],
                  "l2": d.get("l2_cache_size"), "l3": d.get("l3_cache_size"), "flags": len(d.get("flags", [])),
                  "level": None, "microarchitecture": None, "processors": d.get("count")}))
""",
}


def run(name):
    env = dict(os.environ, PYTHONPATH=args.module_dir, LD_LIBRARY_PATH=args.library_dir, PYTHONDONTWRITEBYTECODE="1")
    out = subprocess.run([args.python, "-c", CHILD[name]], capture_output=True, text=True, env=env, timeout=600)
    if out.returncode != 0:
        return None, out.stderr.strip().splitlines()[-1:]
    return json.loads(out.stdout), None


results = {}
for name in CHILD:
    answers = []
    for _ in range(args.runs):
        answer, error = run(name)
        if answer is None:
            print(f"{name}: not run ({' '.join(error)})", file=sys.stderr)
            break
        answers.append(answer)
    if answers:
        results[name] = answers

print(f"## The Python module beside py-cpuinfo\n\nMedian of {args.runs} fresh interpreters ({args.python}).\n")
print("| module | first call (ms) | later call (ms) | brand | vendor | family, model, stepping | L2 | L3 | flags "
      "| x86-64 level | microarchitecture | processors |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
for name, answers in results.items():
    first = statistics.median(a["first"] for a in answers) * 1000
    later = statistics.median(a["later"] for a in answers) * 1000
    a = answers[0]
    sig = ", ".join(str(v) for v in a["signature"])
    print(f"| {name} | {first:.2f} | {later:.3f} | {a['brand']} | {a['vendor']} | {sig} | {a['l2']} | {a['l3']} "
          f"| {a['flags']} | {a['level'] or '-'} | {a['microarchitecture'] or '-'} | {a['processors']} |")
