#include <string_view>

#include "cpu/cpu_probe.h"

namespace vornix {
namespace {

struct VendorRow {
  std::string_view vendorId;
  std::string_view shortName;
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

std::string CpuProbe::VendorName() const {
  const std::string id = GetVendorId();
  for (const VendorRow& row : kVendors) {
    if (id == row.vendorId) return std::string(row.shortName);
  }
  return "Unknown";
}

}  // namespace vornix
