// The library's calls against the bare instructions they must execute, and
// against the peers. scripts/bench turns the times into ratios.
#include <benchmark/benchmark.h>
#include <cpuid.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "api/feature.h"
#include "api/identify.h"
#include "bench_support.h"
#include "decode/decode.h"
#include "decode/flags.h"
#include "features/features.h"
#include "platform/processors.h"
#include "platform/trial.h"
#include "platform/trial_sites.h"
#include "vornix/vornix.h"

#if defined(VORNIX_HAVE_CPU_FEATURES)
#include <cpu_features/cpuinfo_x86.h>
#endif
#if defined(VORNIX_HAVE_LIBCPUID)
#include <libcpuid/libcpuid.h>
#endif

namespace {

using namespace vornix;

// GetProcessor's ten outputs, for the pass to write into.
struct Outputs {
  char model[71], maker[12], id[13], clock[12];
  CacheRecord l2{}, l1Code{}, l1Data{}, l3{};
  TlbRecord tlb{};
  SignatureRecord sig{};
  ProcessorOutputs Pointers() { return {model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &sig, clock}; }
};

// The identification pass with `os` standing in for the operating system.
void RunIdentify(benchmark::State& state, Platform& os) {
  CpuidSnapshot snapshot{};
  Outputs out;
  for (auto _ : state) {
    IdentifyProcessor(RealProcessor(), snapshot, &os, out.Pointers());
    benchmark::ClobberMemory();
  }
}

// What GetProcessorFeatures executes on this machine: its CPUID leaves and,
// where SSE is reported, one ORPS.
struct FeatureFloor {
  std::vector<std::uint32_t> leaves;
  bool orps = false;
  FeatureFloor() {
    bench::NotingProcessor cpu;
    DetectFeatureFlags(cpu);
    leaves = cpu.leaves;
    orps = cpu.sseTrials > 0;
  }
};

// What the identification part of GetProcessor executes: the snapshot's
// leaves and the clock's serialised reads.
struct IdentifyFloor {
  std::vector<std::uint32_t> leaves;
  int reads = 0;
  IdentifyFloor() {
    bench::NotingProcessor cpu;
    bench::NoSleepPlatform os;
    CpuidSnapshot snapshot{};
    Outputs out;
    IdentifyProcessor(cpu, snapshot, &os, out.Pointers());
    leaves = cpu.leaves;
    reads = cpu.timestampReads;
  }
};

void BM_FeaturesFloor(benchmark::State& state) {
  static const FeatureFloor floor;
  for (auto _ : state) {
    for (std::uint32_t leaf : floor.leaves) bench::BareCpuid(leaf);
    if (floor.orps) bench::BareOrps();
  }
  state.counters["cpuid"] = static_cast<double>(floor.leaves.size());
}
BENCHMARK(BM_FeaturesFloor);

void BM_GetProcessorFeatures(benchmark::State& state) {
  FeatureRecord record;
  for (auto _ : state) benchmark::DoNotOptimize(GetProcessorFeatures(&record));
}
BENCHMARK(BM_GetProcessorFeatures);

// What a trial costs that the library does not keep the answer of: a child
// of its own made, run and reaped (the port trial's price on every call).
VORNIX_DECLARE_TRIAL(bench_site_nop);
__asm__(".text\n" VORNIX_ASM_FUNCTION(bench_site_nop) VORNIX_ASM_LABEL(bench_site_nop_begin) "nop\n"
        VORNIX_ASM_LABEL(bench_site_nop_end) "movl $1, %eax\n ret\n"
        VORNIX_ASM_LABEL(bench_site_nop_resume) "movl $-1, %eax\n ret\n");

void BM_TrialInAChild(benchmark::State& state) {
  const TrialSite site = VORNIX_TRIAL_SITE(bench_site_nop);
  for (auto _ : state) benchmark::DoNotOptimize(RunTrial(site, 0));
}
BENCHMARK(BM_TrialInAChild);

// The first detection in a process, where CPUID leaf 0 and ORPS are tried
// (in one child) before their answers are kept: the library loaded afresh
// for each, and only the call timed.
void BM_FirstDetection(benchmark::State& state) {
  using Features = std::uint32_t (*)(FeatureRecord*);
  for (auto _ : state) {
    void* lib = dlopen(VORNIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      state.SkipWithError(dlerror());
      break;
    }
    const auto features = reinterpret_cast<Features>(dlsym(lib, "GetProcessorFeatures"));
    FeatureRecord record;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(features(&record));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    dlclose(lib);
  }
}
BENCHMARK(BM_FirstDetection)->UseManualTime();

#if defined(VORNIX_HAVE_CPU_FEATURES)
void BM_CpuFeatures_GetX86Info(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cpu_features::GetX86Info());
}
BENCHMARK(BM_CpuFeatures_GetX86Info);
#endif

// vornix_feature: its first call in a process decodes (once), every later
// one answers from memory; cpu_features' GetX86Info decodes on every call
// and its features are then read field by field. The flags beyond leaves
// 1, 7.0 and 0x80000001 are decoded at the first question about one.
void BM_FeatureFirstCall(benchmark::State& state) {
  const int row = decode::FlagIndex("avx2");
  for (auto _ : state) {
    const FeatureAnswers answers(SystemProcessor(), decode::FlagGroup::Common);
    benchmark::DoNotOptimize(answers.Answer(row));
  }
}
BENCHMARK(BM_FeatureFirstCall);

void BM_FeatureFirstOtherCall(benchmark::State& state) {
  const int row = decode::FlagIndex("arat");
  for (auto _ : state) {
    const FeatureAnswers answers(SystemProcessor(), decode::FlagGroup::Other);
    benchmark::DoNotOptimize(answers.Answer(row));
  }
}
BENCHMARK(BM_FeatureFirstOtherCall);

// The first question about a flag the kernel may withhold (rdseed): the
// common flags, and the kernel's line read from /proc/cpuinfo.
void BM_FeatureFirstKernelQuestion(benchmark::State& state) {
  const int row = decode::FlagIndex("rdseed");
  for (auto _ : state) {
    const FeatureAnswers answers(SystemProcessor(), decode::FlagGroup::Common);
    const decode::KernelListing kernel(SystemProcessor().KernelFlags());
    benchmark::DoNotOptimize(WithTheKernelsWord(answers.Answer(row), row, kernel));
  }
}
BENCHMARK(BM_FeatureFirstKernelQuestion);

void BM_FeatureQuery(benchmark::State& state) {
  static const char* const kNames[] = {"avx2", "sse4_2", "avx512f", "amx_tile", "fma", "bmi2", "pclmulqdq", "x"};
  vornix_feature("avx2");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vornix_feature(kNames[i++ & 7]));
}
BENCHMARK(BM_FeatureQuery);

// vornix_has in GCC's spellings, as a dispatcher beside __builtin_cpu_supports
// asks: the spelling's lookup on top of vornix_feature's.
void BM_HasQuery(benchmark::State& state) {
  static const char* const kNames[] = {"avx2", "sse4.2", "avx512f", "bmi", "fma", "bmi2", "pclmul", "x86-64-v3"};
  vornix_has("avx2");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vornix_has(kNames[i++ & 7]));
}
BENCHMARK(BM_HasQuery);

// The dispatch by index: the names resolved once, then each question a
// load and a test, as __builtin_cpu_supports is. Linked in, and through
// libvornix.so as a program calls it (its PLT's indirect call).
const char* const kDispatchNames[] = {"avx2", "sse4.2", "avx512f", "bmi", "fma", "bmi2", "pclmul", "x86-64-v3"};

void BM_HasAtQuery(benchmark::State& state) {
  int index[8];
  for (int k = 0; k < 8; ++k) index[k] = vornix_feature_index(kDispatchNames[k]);
  for (const int k : index) vornix_has_at(k);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vornix_has_at(index[i++ & 7]));
}
BENCHMARK(BM_HasAtQuery);

void BM_HasAtQueryThroughTheLibrary(benchmark::State& state) {
  using Index = int (*)(const char*);
  using At = int (*)(int);
  // Closed again after: the first call's benchmark loads it afresh.
  void* lib = dlopen(VORNIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    state.SkipWithError(dlerror());
    return;
  }
  const auto indexOf = reinterpret_cast<Index>(dlsym(lib, "vornix_feature_index"));
  const auto hasAt = reinterpret_cast<At>(dlsym(lib, "vornix_has_at"));
  int index[8];
  for (int k = 0; k < 8; ++k) index[k] = indexOf(kDispatchNames[k]);
  for (const int k : index) hasAt(k);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(hasAt(index[i++ & 7]));
  dlclose(lib);
}
BENCHMARK(BM_HasAtQueryThroughTheLibrary);

// The first question of a process, whole: libvornix.so loaded afresh for
// each (its kept answers with it), avx2's index resolved and asked; only
// the two calls timed.
void BM_FeatureFirstCallInAProcess(benchmark::State& state) {
  using Index = int (*)(const char*);
  using At = int (*)(int);
  for (auto _ : state) {
    void* lib = dlopen(VORNIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      state.SkipWithError(dlerror());
      break;
    }
    const auto indexOf = reinterpret_cast<Index>(dlsym(lib, "vornix_feature_index"));
    const auto hasAt = reinterpret_cast<At>(dlsym(lib, "vornix_has_at"));
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hasAt(indexOf("avx2")));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    dlclose(lib);
  }
}
BENCHMARK(BM_FeatureFirstCallInAProcess)->UseManualTime();

// Its floor: the CPUIDs such a first call executes (leaves 0, 0x80000000,
// 1, 7.0, 0x80000001) and XGETBV.
void BM_FeatureFirstCallFloor(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::uint32_t leaf : {0u, 0x80000000u, 1u, 7u, 0x80000001u}) {
      unsigned a, b, c, d;
      __cpuid_count(leaf, 0, a, b, c, d);
      benchmark::DoNotOptimize(a ^ b ^ c ^ d);
    }
    std::uint32_t lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    benchmark::DoNotOptimize(lo ^ hi);
  }
}
BENCHMARK(BM_FeatureFirstCallFloor);

#if defined(__GNUC__) && !defined(__clang__)  // clang 14 lacks GCC's level names
void BM_GccCpuSupports(benchmark::State& state) {
  __builtin_cpu_init();
  std::size_t i = 0;
  for (auto _ : state) {
    switch (i++ & 7) {
      case 0: benchmark::DoNotOptimize(__builtin_cpu_supports("avx2")); break;
      case 1: benchmark::DoNotOptimize(__builtin_cpu_supports("sse4.2")); break;
      case 2: benchmark::DoNotOptimize(__builtin_cpu_supports("avx512f")); break;
      case 3: benchmark::DoNotOptimize(__builtin_cpu_supports("bmi")); break;
      case 4: benchmark::DoNotOptimize(__builtin_cpu_supports("fma")); break;
      case 5: benchmark::DoNotOptimize(__builtin_cpu_supports("bmi2")); break;
      case 6: benchmark::DoNotOptimize(__builtin_cpu_supports("pclmul")); break;
      default: benchmark::DoNotOptimize(__builtin_cpu_supports("x86-64-v3")); break;
    }
  }
}
BENCHMARK(BM_GccCpuSupports);
#endif

#if defined(VORNIX_HAVE_CPU_FEATURES)
void BM_CpuFeatures_Query(benchmark::State& state) {
  static const cpu_features::X86FeaturesEnum kFeatures[] = {
      cpu_features::X86_AVX2, cpu_features::X86_SSE4_2, cpu_features::X86_AVX512F, cpu_features::X86_AMX_TILE,
      cpu_features::X86_FMA3, cpu_features::X86_BMI2,   cpu_features::X86_PCLMULQDQ, cpu_features::X86_SSE2};
  const cpu_features::X86Info info = cpu_features::GetX86Info();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cpu_features::GetX86FeaturesEnumValue(&info.features, kFeatures[i++ & 7]));
  }
}
BENCHMARK(BM_CpuFeatures_Query);
#endif

#if defined(VORNIX_HAVE_LIBCPUID)
void BM_Libcpuid_Identify(benchmark::State& state) {
  cpu_raw_data_t raw;
  cpu_id_t data;
  for (auto _ : state) {
    cpuid_get_raw_data(&raw);
    benchmark::DoNotOptimize(cpu_identify(&raw, &data));
  }
}
BENCHMARK(BM_Libcpuid_Identify);
#endif

// The command's decoded view: every leaf it reads, and the tables behind it;
// libcpuid's raw read and identification is the closest peer.
void BM_DecodeProcessor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Decode(RealProcessor()));
}
BENCHMARK(BM_DecodeProcessor);

// The walk over every logical processor: pinning a thread to each alone,
// then with each one's leaves recorded, then the whole machine decoded.
void BM_ForEachProcessor(benchmark::State& state) {
  std::atomic<unsigned> visits{0};
  for (auto _ : state) ForEachProcessor([&visits](unsigned) { ++visits; });
  state.counters["processors"] = benchmark::Counter(visits.load(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ForEachProcessor)->Unit(benchmark::kMicrosecond);

void BM_RecordEveryProcessor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RecordEveryProcessor(nullptr));
}
BENCHMARK(BM_RecordEveryProcessor)->Unit(benchmark::kMicrosecond);

void BM_DecodeEveryProcessor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DecodeProcessor());
}
BENCHMARK(BM_DecodeEveryProcessor)->Unit(benchmark::kMicrosecond);

void BM_IdentifyFloor(benchmark::State& state) {
  static const IdentifyFloor floor;
  for (auto _ : state) {
    for (std::uint32_t leaf : floor.leaves) bench::BareCpuid(leaf);
    for (int i = 0; i < floor.reads; ++i) benchmark::DoNotOptimize(bench::BareSerialisedRead());
  }
  state.counters["cpuid"] = static_cast<double>(floor.leaves.size());
  state.counters["reads"] = floor.reads;
}
BENCHMARK(BM_IdentifyFloor);

// GetProcessor's pass with the sleep replaced through the platform seam.
void BM_Identify(benchmark::State& state) {
  bench::NoSleepPlatform os;
  RunIdentify(state, os);
}
BENCHMARK(BM_Identify);

// The same pass with the priority changes left out as well: the part of the
// gap to the floor that is the operating system's.
class QuietPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override { return 0; }
  PriorityValue GetThreadPriority() override { return 0; }
  void SetProcessPriority(PriorityValue) override {}
  void SetThreadPriority(PriorityValue) override {}
  PriorityValue HighestProcessPriority() override { return 0; }
  PriorityValue HighestThreadPriority() override { return 0; }
  void Sleep(unsigned) override {}
  void ShowMessage(const char*, const char*) override {}
};

void BM_IdentifyWithoutPriorities(benchmark::State& state) {
  QuietPlatform os;
  RunIdentify(state, os);
}
BENCHMARK(BM_IdentifyWithoutPriorities);

}  // namespace

BENCHMARK_MAIN();
