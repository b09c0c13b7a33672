#include "features/features.h"

#include <cstddef>
#include <iterator>

namespace vornix {

namespace {

// The list and the public record must agree field by field.
constexpr std::size_t kOffsets[] = {
#define VORNIX_FEATURE_OFFSET(name, value) offsetof(FeatureRecord, name),
    VORNIX_FEATURE_LIST(VORNIX_FEATURE_OFFSET)
#undef VORNIX_FEATURE_OFFSET
};

constexpr bool ListMatchesRecord() {
  for (std::size_t i = 0; i < std::size(kOffsets); ++i) {
    if (kOffsets[i] != i * sizeof(std::int32_t)) return false;
  }
  return std::size(kOffsets) * sizeof(std::int32_t) == sizeof(FeatureRecord);
}
static_assert(ListMatchesRecord(), "feature list and FeatureRecord disagree");

}  // namespace

std::uint32_t DetectFeatureFlags(Processor&) { return 0; }

void FillFeatureRecord(std::uint32_t word, FeatureRecord& record) {
#define VORNIX_FEATURE_FILL(name, value) record.name = (word & (value)) != 0 ? 1 : 0;
  VORNIX_FEATURE_LIST(VORNIX_FEATURE_FILL)
#undef VORNIX_FEATURE_FILL
}

}  // namespace vornix
