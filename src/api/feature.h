// vornix_feature's answers: one decoding of the flags, kept with a table
// that finds a flag by its name in one probe or two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/processor.h"

namespace vornix {

class FeatureAnswers {
 public:
  // Decodes the flags of `cpu`, with what its system lets this process use.
  explicit FeatureAnswers(Processor& cpu);
  // One of the VORNIX_FEATURE_ constants; UNKNOWN for a name not in the table.
  int Answer(const char* name) const;

 private:
  struct Slot {
    const char* name = nullptr;
    std::int8_t answer = 0;
  };
  static constexpr std::size_t kSlots = 1024;  // a power of two, thrice the flags and more
  Slot slots_[kSlots];
};

}  // namespace vornix
