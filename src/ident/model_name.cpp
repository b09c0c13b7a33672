#include "base/text.h"
#include "cpu/cpu_probe.h"
#include "ident/maker_names.h"

namespace vornix {
namespace {

struct MakerStep {
  const char* vendorId;
  const char* alsoVendorId;  // null: none
  const char* (*name)(const CpuProbe&);
};

// In this order; the vendor IDs all differ, so at most one step matches.
constexpr MakerStep kMakerSteps[] = {
    {"GenuineIntel", nullptr, IntelModelName},
    {"AuthenticAMD", "AMD ISBETTER", AmdModelName},
    {"CyrixInstead", nullptr, CyrixModelName},
    {"NexGenDriven", nullptr, NexGenModelName},
    {"CentaurHauls", nullptr, CentaurModelName},
    {"RiseRiseRise", nullptr, RiseModelName},
    {"GenuineTMx86", nullptr, TransmetaModelName},
    {"UMC UMC UMC", nullptr, UmcModelName},
};

}  // namespace

const char* CpuProbe::ModelName() const {
  const char* name = "Unknown";
  const char* id = GetVendorId();
  for (const MakerStep& step : kMakerSteps) {
    if (TextEqual(id, step.vendorId) || (step.alsoVendorId != nullptr && TextEqual(id, step.alsoVendorId))) {
      if (const char* found = step.name(*this)) name = found;
    }
  }
  return name;
}

}  // namespace vornix
