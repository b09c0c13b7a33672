/*
 * Picks a processor's model name by passing the probe to the naming function whose table row
 * matches its vendor; a vendor without a row, or a null answer, leaves "Unknown".
 */
#include "ident/ident.h"
#include "ident/maker_names.h"

namespace vornix {
namespace {

struct MakerStep {
  Vendor vendor;
  Vendor alsoVendor;  // Unknown: none
  const char* (*name)(const CpuProbe&);
};

// In this order; the vendor IDs all differ, so at most one step matches.
constexpr MakerStep kMakerSteps[] = {
    {Vendor::Intel, Vendor::Unknown, IntelModelName},
    {Vendor::Amd, Vendor::AmdSample, AmdModelName},
    {Vendor::Cyrix, Vendor::Unknown, CyrixModelName},
    {Vendor::NexGen, Vendor::Unknown, NexGenModelName},
    {Vendor::Centaur, Vendor::Unknown, CentaurModelName},
    {Vendor::Rise, Vendor::Unknown, RiseModelName},
    {Vendor::Transmeta, Vendor::Unknown, TransmetaModelName},
    {Vendor::Umc, Vendor::Unknown, UmcModelName},
};

}  // namespace

const char* ModelName(const CpuProbe& probe) {
  const char* name = "Unknown";
  const Vendor vendor = probe.GetVendor();
  for (const MakerStep& step : kMakerSteps) {
    // Vendor::Unknown also fills the unused alsoVendor slots, so without the first test an
    // unidentified vendor would match the Intel row and could take its names.
    if (vendor != Vendor::Unknown && (vendor == step.vendor || vendor == step.alsoVendor)) {
      if (const char* found = step.name(probe)) name = found;
    }
  }
  return name;
}

}  // namespace vornix
