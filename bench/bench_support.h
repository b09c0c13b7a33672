// What the benchmarks share: the bare instructions that make up each floor,
// a processor that notes what the library asks of it, and a platform whose
// sleep returns at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/processor.h"
#include "platform/platform.h"

namespace vornix::bench {

inline void BareCpuid(std::uint32_t leaf) {
  std::uint32_t a = leaf, b = 0, c = 0, d = 0;
  __asm__ __volatile__("cpuid" : "+a"(a), "+b"(b), "+c"(c), "+d"(d));
}

inline std::uint64_t BareSerialisedRead() {
  BareCpuid(0);
  std::uint32_t lo, hi;
  __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
  return (std::uint64_t{hi} << 32) | lo;
}

inline void BareOrps() { __asm__ __volatile__(".byte 0x0f, 0x56, 0xc0" ::: "memory"); }

// The real processor, with a note of every CPUID leaf, trial and read.
class NotingProcessor final : public Processor {
 public:
  bool CpuidAvailable() override { return real_.CpuidAvailable(); }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    leaves.push_back(leaf);
    return real_.Cpuid(leaf, subleaf);
  }
  bool GuardedCpuidLeaf0() override {
    leaves.push_back(0);
    return real_.GuardedCpuidLeaf0();
  }
  bool TrySse() override {
    ++sseTrials;
    return real_.TrySse();
  }
  std::uint64_t SerializedTimestamp() override {
    ++timestampReads;
    return real_.SerializedTimestamp();
  }
  int ReadCyrixDir0() override { return real_.ReadCyrixDir0(); }

  std::vector<std::uint32_t> leaves;
  int sseTrials = 0;
  int timestampReads = 0;

 private:
  Processor& real_ = RealProcessor();
};

// The operating system, but the two-second sleep returns at once.
class NoSleepPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override { return os_.GetProcessPriority(); }
  PriorityValue GetThreadPriority() override { return os_.GetThreadPriority(); }
  void SetProcessPriority(PriorityValue v) override { os_.SetProcessPriority(v); }
  void SetThreadPriority(PriorityValue v) override { os_.SetThreadPriority(v); }
  PriorityValue HighestProcessPriority() override { return os_.HighestProcessPriority(); }
  PriorityValue HighestThreadPriority() override { return os_.HighestThreadPriority(); }
  void Sleep(unsigned) override {}
  void ShowMessage(const char* c, const char* t) override { os_.ShowMessage(c, t); }

 private:
  Platform& os_ = SystemPlatform();
};

// The operating system's own figure for the time-stamp counter, in MHz:
// the kernel's calibration line, else the first "cpu MHz" of /proc/cpuinfo.
double OsTscMhz(std::string* source = nullptr);

}  // namespace vornix::bench
