// The processor this code runs on, reached with inline assembly so the same
// source serves x86-64, i386 and the Windows build.
#include <cstdint>

#include "cpu/processor.h"
#include "platform/trial.h"
#include "platform/port_io.h"

namespace vornix {
namespace {

#if defined(__x86_64__)
#define VORNIX_PUSHF "pushfq\n\t"
#define VORNIX_POPF "popfq\n\t"
#define VORNIX_PUSH "pushq %q0\n\t"
#define VORNIX_POP "popq %q0\n\t"
using FlagsWord = std::uint64_t;
#else
#define VORNIX_PUSHF "pushfl\n\t"
#define VORNIX_POPF "popfl\n\t"
#define VORNIX_PUSH "pushl %0\n\t"
#define VORNIX_POP "popl %0\n\t"
using FlagsWord = std::uint32_t;
#endif

constexpr FlagsWord kIdFlag = 0x200000;

FlagsWord ReadFlags() {
  FlagsWord flags;
  __asm__ __volatile__(VORNIX_PUSHF VORNIX_POP : "=r"(flags) : : "memory");
  return flags;
}

void WriteFlags(FlagsWord flags) {
  __asm__ __volatile__(VORNIX_PUSH VORNIX_POPF : : "r"(flags) : "memory", "cc");
}

CpuidRegs RunCpuid(std::uint32_t leaf, std::uint32_t ecx) {
  CpuidRegs r;
  __asm__ __volatile__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(ecx));
  return r;
}

class HardwareProcessor final : public Processor {
 public:
  constexpr HardwareProcessor() = default;
  bool CpuidAvailable() override {
    const FlagsWord before = ReadFlags();
    WriteFlags(before ^ kIdFlag);
    const FlagsWord after = ReadFlags();
    WriteFlags(before);
    return ((before ^ after) & kIdFlag) != 0;
  }

  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override { return RunCpuid(leaf, subleaf); }

  bool GuardedCpuidLeaf0() override { return RunTrial(Trial::CpuidLeaf0) != kTrialFaulted; }

  bool TrySse() override { return RunTrial(Trial::Orps) != kTrialFaulted; }

  std::uint64_t SerializedTimestamp() override {
    RunCpuid(0, 0);
    std::uint32_t lo, hi;
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
  }

  std::uint64_t Timestamp() override {
    std::uint32_t lo, hi;
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
  }

  int ReadCyrixDir0() override { return ReadCyrixConfigRegister(0xFE); }
};

}  // namespace

Processor& RealProcessor() {
  static constinit HardwareProcessor processor;
  return processor;
}

}  // namespace vornix
