#include "features/features.h"

#include <cstddef>

#include "cpu/vendor.h"

namespace vornix {

namespace {

// The list and the public record must agree field by field.
constexpr std::size_t kOffsets[] = {
#define VORNIX_FEATURE_OFFSET(name, value) offsetof(FeatureRecord, name),
    VORNIX_FEATURE_LIST(VORNIX_FEATURE_OFFSET)
#undef VORNIX_FEATURE_OFFSET
};

constexpr bool ListMatchesRecord() {
  constexpr std::size_t n = sizeof kOffsets / sizeof kOffsets[0];
  for (std::size_t i = 0; i < n; ++i) {
    if (kOffsets[i] != i * sizeof(std::int32_t)) return false;
  }
  return n * sizeof(std::int32_t) == sizeof(FeatureRecord);
}
static_assert(ListMatchesRecord(), "feature list and FeatureRecord disagree");

}  // namespace

namespace {

constexpr bool Bit(std::uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

// Everything CPUID tells, before the SSE trial. Each return is an early
// exit that still ends at the trial.
void ReadCpuidFeatures(Processor& cpu, std::uint32_t& word) {
  word = CpuidPresent;
  const CpuidRegs leaf0 = cpu.Cpuid(0);
  const Vendor vendor = VendorOf(leaf0);
  if (leaf0.eax == 0) return;

  word |= StdFeaturesPresent;
  const CpuidRegs leaf1 = cpu.Cpuid(1);
  const std::uint32_t signature = leaf1.eax;
  if (Bit(leaf1.edx, 4)) word |= Tsc;
  if (Bit(leaf1.edx, 23)) word |= Mmx;
  if (Bit(leaf1.edx, 15)) word |= Cmov;
  if (Bit(leaf1.edx, 12)) word |= Mtrr;
  if (Bit(leaf1.edx, 25)) word |= MmxExt | Sse;  // SSE brings the integer MMX extensions along

  // Exactly 0x80000000 means no extended features either.
  if (cpu.Cpuid(0x80000000).eax <= 0x80000000) return;
  word |= ExtFeaturesPresent;
  const std::uint32_t extended = cpu.Cpuid(0x80000001).edx;
  if (Bit(extended, 31)) word |= ThreeDNow;

  if (vendor != Vendor::Amd) return;
  if (Bit(extended, 30)) word |= ThreeDNowExt;
  if ((word & MmxExt) == 0 && Bit(extended, 22)) word |= MmxExt;
  // Family 5 model 8 stepping 8 up to model 15: the K6's own write-combining
  // registers. Processor type and extended fields play no part.
  const std::uint32_t fms = signature & 0xFFF;
  if (fms >= 0x588 && fms < 0x600) word |= K6Mtrr;
}

}  // namespace

std::uint32_t DetectFeatureFlags(Processor& cpu) {
  if (!cpu.GuardedCpuidLeaf0()) return 0;
  std::uint32_t word = 0;
  ReadCpuidFeatures(cpu, word);
  // The trial comes last: without the operating system's support for the
  // XMM state, ORPS faults, and only Sse is taken back.
  if ((word & Sse) != 0 && !cpu.TrySse()) word &= ~static_cast<std::uint32_t>(Sse);
  return word;
}

void FillFeatureRecord(std::uint32_t word, FeatureRecord& record) {
#define VORNIX_FEATURE_FILL(name, value) record.name = (word & (value)) != 0 ? 1 : 0;
  VORNIX_FEATURE_LIST(VORNIX_FEATURE_FILL)
#undef VORNIX_FEATURE_FILL
}

}  // namespace vornix
