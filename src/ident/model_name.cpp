#include <string_view>

#include "cpu/cpu_probe.h"
#include "ident/maker_names.h"

namespace vornix {
namespace {

struct MakerStep {
  std::string_view vendorId;
  std::string_view alsoVendorId;  // empty: none
  const char* (*name)(const CpuProbe&);
};

// In this order; the vendor IDs all differ, so at most one step matches.
constexpr MakerStep kMakerSteps[] = {
    {"GenuineIntel", {}, IntelModelName},
    {"AuthenticAMD", "AMD ISBETTER", AmdModelName},
    {"CyrixInstead", {}, CyrixModelName},
    {"NexGenDriven", {}, NexGenModelName},
    {"CentaurHauls", {}, CentaurModelName},
    {"RiseRiseRise", {}, RiseModelName},
    {"GenuineTMx86", {}, TransmetaModelName},
    {"UMC UMC UMC", {}, UmcModelName},
};

}  // namespace

std::string CpuProbe::ModelName() const {
  std::string name = "Unknown";
  const std::string id = GetVendorId();
  for (const MakerStep& step : kMakerSteps) {
    if (id == step.vendorId || (!step.alsoVendorId.empty() && id == step.alsoVendorId)) {
      if (const char* found = step.name(*this)) name = found;
    }
  }
  return name;
}

}  // namespace vornix
