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
  FeatureAnswers(Processor& cpu, decode::FlagGroup group);
  // One of the VORNIX_FEATURE_ constants, or kElsewhere for a row of the
  // other group.
  int Answer(int row) const { return answers_[row]; }
  static constexpr int kElsewhere = 3;

 private:
  std::int8_t answers_[decode::kMaxFlags];
};

}  // namespace vornix
