// vornix_feature's answers: the flags of one group decoded once, kept by
// row of the flag table.
#pragma once

#include <cstdint>

#include "cpu/processor.h"
#include "decode/flags.h"

namespace vornix {

class FeatureAnswers {
 public:
  // Decodes the group's flags of `cpu`, with what its system lets this
  // process use of them.
  FeatureAnswers(Processor& cpu, decode::FlagGroup group);
  // One of the VORNIX_FEATURE_ constants, or kElsewhere for a row of the
  // other group.
  int Answer(int row) const { return answers_[row]; }
  static constexpr int kElsewhere = 3;

 private:
  std::int8_t answers_[decode::kMaxFlags];
};

// vornix_feature's answer for a name that is not Linux's for a flag: GCC's
// spelling of one, an x86-64 level, a synthetic flag; or unknown.
int OtherFeatureName(const char* name);

}  // namespace vornix
