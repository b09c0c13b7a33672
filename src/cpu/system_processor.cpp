// The processor this code runs on, with what the system lets this process
// use of its state. XGETBV stands here, outside the code the DLL is built
// from, which may hold no instruction the 80386 lacks beyond its trials.
#include <cstdint>

#include "cpu/processor.h"
#include "platform/xstate.h"

namespace vornix {
namespace {

class SystemStateProcessor final : public Processor {
 public:
  bool CpuidAvailable() override { return RealProcessor().CpuidAvailable(); }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override { return RealProcessor().Cpuid(leaf, subleaf); }
  bool GuardedCpuidLeaf0() override { return RealProcessor().GuardedCpuidLeaf0(); }
  bool TrySse() override { return RealProcessor().TrySse(); }
  std::uint64_t SerializedTimestamp() override { return RealProcessor().SerializedTimestamp(); }
  std::uint64_t Timestamp() override { return RealProcessor().Timestamp(); }
  int ReadCyrixDir0() override { return RealProcessor().ReadCyrixDir0(); }

  bool ReadXcr0(std::uint64_t& xcr0) override {
    std::uint32_t lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (static_cast<std::uint64_t>(hi) << 32) | lo;
    return true;
  }

  std::uint64_t PermittedXstate() override { return PermittedXstateComponents(); }
};

}  // namespace

Processor& SystemProcessor() {
  // Constant-initialised, with no guard: vornix_feature reaches it from
  // signal handlers, which must never find an initialisation under way.
  static constinit SystemStateProcessor processor;
  return processor;
}

}  // namespace vornix
