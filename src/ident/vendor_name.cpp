#include "base/text.h"
#include "cpu/cpu_probe.h"

namespace vornix {
namespace {

struct VendorRow {
  const char* vendorId;
  const char* shortName;
};

// Tested in this order. "AMD ISBETTER" is deliberately absent.
constexpr VendorRow kVendors[] = {
    {"AuthenticAMD", "AMD"},
    {"GenuineIntel", "Intel"},
    {"UMC UMC UMC", "UMC"},
    {"CyrixInstead", "Cyrix"},
    {"NexGenDriven", "NexGen Inc."},
    {"CentaurHauls", "IDT/Centaur"},
    {"RiseRiseRise", "Rise"},
    {"GenuineTMx86", "Transmeta"},
};

}  // namespace

const char* CpuProbe::VendorName() const {
  const char* id = GetVendorId();
  for (const VendorRow& row : kVendors) {
    if (TextEqual(id, row.vendorId)) return row.shortName;
  }
  return "Unknown";
}

}  // namespace vornix
