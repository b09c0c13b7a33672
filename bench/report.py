"""Ratios of one bench run: each call to its floor, and the clock study.
usage: report.py CALLS_JSON CLOCK_CSV"""
import csv
import json
import statistics
import sys

calls = json.load(open(sys.argv[1]))
times = {}
for b in calls["benchmarks"]:
    if b.get("aggregate_name", "median") != "median":
        continue
    name = b.get("run_name", b["name"]).split("/")[0]
    times[name] = b["real_time"] if b["time_unit"] == "ns" else b["real_time"] * {"us": 1e3, "ms": 1e6}[b["time_unit"]]


def row(name, floor, target=None):
    if name not in times:
        return
    ratio = times[name] / times[floor]
    verdict = "" if target is None else ("met" if ratio <= target else "missed")
    t = times[name]
    median = f"{t / 1000:.2f} us" if t >= 1000 else f"{t:.1f} ns"
    print(f"| {name} | {median} | {ratio:.2f} | {target or ''} {verdict} |")


print("| call | median | ratio to floor | target |")
print("|---|---|---|---|")
row("BM_FeaturesFloor", "BM_FeaturesFloor")
row("BM_GetProcessorFeatures", "BM_FeaturesFloor", 1.2)
row("BM_TrialInAChild", "BM_FeaturesFloor")
row("BM_FirstDetection", "BM_FeaturesFloor")
if "BM_FirstDetection" in times and "BM_GetProcessorFeatures" in times:
    over = (times["BM_FirstDetection"] - times["BM_GetProcessorFeatures"]) / 1000
    print(f"| first detection over a later one | {over:.2f} us | | 100 us {'met' if over <= 100 else 'missed'} |")
row("BM_CpuFeatures_GetX86Info", "BM_FeaturesFloor")
row("BM_Libcpuid_Identify", "BM_FeaturesFloor")
row("BM_DecodeProcessor", "BM_FeaturesFloor")
row("BM_ForEachProcessor", "BM_ForEachProcessor")
row("BM_RecordEveryProcessor", "BM_ForEachProcessor")
row("BM_DecodeEveryProcessor", "BM_ForEachProcessor")
row("BM_FeatureFirstCall", "BM_CpuFeatures_GetX86Info", 1.0)
row("BM_FeatureFirstOtherCall", "BM_CpuFeatures_GetX86Info")
row("BM_FeatureFirstKernelQuestion", "BM_CpuFeatures_GetX86Info")
row("BM_CpuFeatures_Query", "BM_CpuFeatures_Query")
row("BM_FeatureQuery", "BM_CpuFeatures_Query")
row("BM_GccCpuSupports", "BM_GccCpuSupports")
row("BM_HasQuery", "BM_GccCpuSupports")
row("BM_HasAtQuery", "BM_GccCpuSupports")
row("BM_HasAtQueryThroughTheLibrary", "BM_GccCpuSupports")
if "BM_HasAtQueryThroughTheLibrary" in times:
    t = times["BM_HasAtQueryThroughTheLibrary"]
    print(f"| kept dispatch answer through libvornix.so | {t:.2f} ns | | 2 ns {'met' if t <= 2 else 'missed'} |")
row("BM_FeatureFirstCallFloor", "BM_FeatureFirstCallFloor")
row("BM_FeatureFirstCallInAProcess", "BM_FeatureFirstCallFloor")
if "BM_FeatureFirstCallInAProcess" in times:
    t = times["BM_FeatureFirstCallInAProcess"] / 1000
    print(f"| first call in a process | {t:.2f} us | | 20 us {'met' if t <= 20 else 'missed'} |")
row("BM_IdentifyFloor", "BM_IdentifyFloor")
row("BM_Identify", "BM_IdentifyFloor", 1.3)
row("BM_IdentifyWithoutPriorities", "BM_IdentifyFloor")

with open(sys.argv[2]) as f:
    header = f.readline()
    os_mhz = float(header.split("os_mhz=")[1].split()[0])
    rows = list(csv.DictReader(f))
print()
print(f"Operating system's figure: {header.strip()[2:]}")
print()
print("| tool | load | calls | wall over 2000 ms (max) | MHz | worst error |")
print("|---|---|---|---|---|---|")
for tool in ("vornix", "libcpuid"):
    for load in ("idle", "loaded"):
        rs = [r for r in rows if r["tool"] == tool and r["load"] == load]
        if not rs:
            continue
        over = max(float(r["wall_ms"]) - 2000 for r in rs)
        mhz = [int(r["mhz"]) for r in rs]
        worst = max(abs(m - os_mhz) for m in mhz)
        print(f"| {tool} | {load} | {len(rs)} | {over:.3f} ms | {', '.join(map(str, mhz))} | {worst:.2f} MHz |")
