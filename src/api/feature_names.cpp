// vornix_feature's other names, and the calls built on its answers:
// vornix_has and vornix_x86_64_level judge as it does, so whatever it comes
// to withhold they withhold too.
#include <cstdint>

#include "api/feature.h"
#include "decode/decode.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

bool Usable(const char* name, const void*) { return vornix_feature(name) == VORNIX_FEATURE_USABLE; }
bool Reported(const char* name, const void*) { return vornix_feature(name) != VORNIX_FEATURE_ABSENT; }

// Some thirty questions each: asked once.
unsigned UsableLevel() {
  static const unsigned level = decode::X86_64Level(Usable, nullptr);
  return level;
}
unsigned ReportedLevel() {
  static const unsigned level = decode::X86_64Level(Reported, nullptr);
  return level;
}

// Linux's own flags that CPUID bits decide: nothing of the system's stands
// between them and a program, so present is usable.
int SyntheticAnswer(int index) {
  static const std::uint32_t present = [] {
    Processor& cpu = SystemProcessor();
    return cpu.CpuidAvailable() ? decode::SyntheticMask(decode::Leaves(cpu)) : 0u;
  }();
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
