// vornix_feature's other names, and the calls built on its answers:
// vornix_has and vornix_x86_64_level judge as it does, so whatever it comes
// to withhold they withhold too.
#include <atomic>
#include <cstdint>

#include "api/feature.h"
#include "decode/decode.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

bool Usable(const char* name, const void*) { return vornix_feature(name) == VORNIX_FEATURE_USABLE; }
bool Reported(const char* name, const void*) { return vornix_feature(name) != VORNIX_FEATURE_ABSENT; }

// Kept once worked out, with no static initialisation and no lock: like
// vornix_feature, these may be asked from a signal handler. Zero is "not
// yet"; whoever finds it so works the answer out and keeps it.
constinit std::atomic<unsigned> g_usableLevel{0}, g_reportedLevel{0};
constinit std::atomic<std::uint64_t> g_synthetic{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

unsigned Kept(std::atomic<unsigned>& kept, bool (*judge)(const char*, const void*)) {
  unsigned level = kept.load(std::memory_order_relaxed);
  if (level == 0) {
    level = decode::X86_64Level(judge, nullptr) + 1;
    kept.store(level, std::memory_order_relaxed);
  }
  return level - 1;
}

// Some thirty questions each: asked once.
unsigned UsableLevel() { return Kept(g_usableLevel, Usable); }
unsigned ReportedLevel() { return Kept(g_reportedLevel, Reported); }

// Linux's own flags that CPUID bits decide: nothing of the system's stands
// between them and a program, so present is usable.
int SyntheticAnswer(int index) {
  constexpr std::uint64_t kKnown = std::uint64_t{1} << 32;
  std::uint64_t present = g_synthetic.load(std::memory_order_relaxed);
  if (present == 0) {
    Processor& cpu = SystemProcessor();
    present = kKnown | (cpu.CpuidAvailable() ? decode::SyntheticMask(decode::Leaves(cpu)) : 0u);
    g_synthetic.store(present, std::memory_order_relaxed);
  }
  return (present >> index) & 1 ? VORNIX_FEATURE_USABLE : VORNIX_FEATURE_ABSENT;
}

}  // namespace

int OtherFeatureName(const char* name) {
  if (const char* linuxName = decode::LinuxFlagName(name)) return vornix_feature(linuxName);
  if (const unsigned level = decode::X86_64LevelName(name)) {
    // A level is usable where all its flags are, and only not enabled where
    // the processor has them all but the system keeps some back (AVX's
    // state).
    if (UsableLevel() >= level) return VORNIX_FEATURE_USABLE;
    return ReportedLevel() >= level ? VORNIX_FEATURE_NOT_ENABLED : VORNIX_FEATURE_ABSENT;
  }
  if (const int synthetic = decode::SyntheticIndex(name); synthetic >= 0) return SyntheticAnswer(synthetic);
  return VORNIX_FEATURE_UNKNOWN;
}

}  // namespace vornix

extern "C" VORNIX_API int vornix_has(const char* name) { return vornix_feature(name) == VORNIX_FEATURE_USABLE; }

extern "C" VORNIX_API int vornix_x86_64_level(void) {
  return static_cast<int>(vornix::UsableLevel());
}
