// vornix_feature's answers: the flags of one group decoded once, kept by
// row of the flag table.
#pragma once

#include <cstdint>

#include "cpu/processor.h"
#include "decode/flags.h"

namespace vornix {

class FeatureAnswers {
 public:
  constexpr FeatureAnswers() : answers_{} {}
  // Decodes the group's flags of `cpu`, with what its system lets this
  // process use of them.
  // The kernel's flags line is left out: see WithTheKernelsWord.
  FeatureAnswers(Processor& cpu, decode::FlagGroup group);
  // One of the VORNIX_FEATURE_ constants, kElsewhere for a row of the
  // other group, or kAskTheKernel for a flag usable but for the kernel's
  // word (WithTheKernelsWord).
  int Answer(int row) const { return answers_[row]; }
  static constexpr int kElsewhere = 3;
  static constexpr int kAskTheKernel = 4;

 private:
  std::int8_t answers_[decode::kMaxFlags];
};

// vornix_feature's answers for GCC's names of bits Linux prints no flag for
// (decode::GccBits()), by index, all decoded at once.
class GccBitAnswers {
 public:
  constexpr GccBitAnswers() : answers_{} {}
  explicit GccBitAnswers(Processor& cpu);
  // One of the VORNIX_FEATURE_ constants, or FeatureAnswers::kAskTheKernel
  // for a feature usable but for the kernel's grant (WithTheKernelsGrant).
  int Answer(int index) const { return answers_[index]; }

 private:
  std::int8_t answers_[decode::kMaxBitFeatures];
};

// vornix_feature's answer for a name that is not Linux's for a flag: GCC's
// spelling of one or name of a bit, an x86-64 level, a synthetic flag; or
// unknown.
int OtherFeatureName(const char* name);
// An answer with the kernel's word (kAskTheKernel made usable or not): the
// kernel may withhold any flag (an erratum, the firmware, clearcpuid=), and
// the document says so. Its flags line costs more to read than all of
// CPUID (the kernel writes the processor's block of /proc/cpuinfo for it),
// so it is read at the first question about a flag present, not before.
int WithTheKernelsWord(int answer, int row, const decode::KernelListing& kernel);
// The same for GccBitAnswers: usable where the kernel's line, where told,
// lists the feature's grant.
int WithTheKernelsGrant(int answer, int index, const decode::KernelListing& kernel);

}  // namespace vornix
