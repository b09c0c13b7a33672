#pragma once

#include <cstdint>

#include "cpu/processor.h"
#include "features/feature_list.h"
#include "vornix/vornix.h"

namespace vornix {

enum FeatureFlag : std::uint32_t {
#define VORNIX_FEATURE_ENUM(name, value) name = value,
  VORNIX_FEATURE_LIST(VORNIX_FEATURE_ENUM)
#undef VORNIX_FEATURE_ENUM
};

struct FeatureInfo {
  const char* name;
  std::uint32_t bit;
};

// The twelve features in record order.
inline constexpr FeatureInfo kFeatures[] = {
#define VORNIX_FEATURE_INFO(name, value) {#name, value},
    VORNIX_FEATURE_LIST(VORNIX_FEATURE_INFO)
#undef VORNIX_FEATURE_INFO
};

std::uint32_t DetectFeatureFlags(Processor& cpu);

// Spreads the word over the record: 1 where the bit is set, 0 where not.
void FillFeatureRecord(std::uint32_t word, FeatureRecord& record);

}  // namespace vornix
