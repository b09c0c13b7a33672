#include "ident/ident.h"

namespace vornix {
namespace {

struct VendorRow {
  Vendor vendor;
  const char* shortName;
};

// Tested in this order. "AMD ISBETTER" and the later makers are deliberately
// absent.
constexpr VendorRow kVendors[] = {
    {Vendor::Amd, "AMD"},
    {Vendor::Intel, "Intel"},
    {Vendor::Umc, "UMC"},
    {Vendor::Cyrix, "Cyrix"},
    {Vendor::NexGen, "NexGen Inc."},
    {Vendor::Centaur, "IDT/Centaur"},
    {Vendor::Rise, "Rise"},
    {Vendor::Transmeta, "Transmeta"},
};

}  // namespace

const char* VendorName(const CpuProbe& probe) {
  const Vendor vendor = probe.GetVendor();
  for (const VendorRow& row : kVendors) {
    if (row.vendor == vendor) return row.shortName;
  }
  return "Unknown";
}

}  // namespace vornix
