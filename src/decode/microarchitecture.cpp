// Microarchitecture by display signature. Only rows whose every model is
// known to be that design; a signature without a row gets no name.
#include <string_view>

#include "decode/decode.h"

namespace vornix::decode {
namespace {

struct Design {
  std::string_view vendorId;
  unsigned family, firstModel, lastModel;
  const char* name;
};

constexpr std::string_view kIntel = "GenuineIntel";
constexpr std::string_view kAmd = "AuthenticAMD";

constexpr Design kDesigns[] = {
    // vendor  family first last  name
    {kIntel, 0x6, 0x0F, 0x0F, "Core 2"},
    {kIntel, 0x6, 0x16, 0x16, "Core 2"},
    {kIntel, 0x6, 0x17, 0x17, "Penryn"},
    {kIntel, 0x6, 0x1A, 0x1A, "Nehalem"},
    {kIntel, 0x6, 0x1C, 0x1C, "Bonnell"},
    {kIntel, 0x6, 0x1D, 0x1D, "Penryn"},
    {kIntel, 0x6, 0x1E, 0x1F, "Nehalem"},
    {kIntel, 0x6, 0x25, 0x25, "Westmere"},
    {kIntel, 0x6, 0x26, 0x26, "Bonnell"},
    {kIntel, 0x6, 0x2A, 0x2A, "Sandy Bridge"},
    {kIntel, 0x6, 0x2C, 0x2C, "Westmere"},
    {kIntel, 0x6, 0x2D, 0x2D, "Sandy Bridge"},
    {kIntel, 0x6, 0x2E, 0x2E, "Nehalem"},
    {kIntel, 0x6, 0x2F, 0x2F, "Westmere"},
    {kIntel, 0x6, 0x37, 0x37, "Silvermont"},
    {kIntel, 0x6, 0x3A, 0x3A, "Ivy Bridge"},
    {kIntel, 0x6, 0x3C, 0x3C, "Haswell"},
    {kIntel, 0x6, 0x3D, 0x3D, "Broadwell"},
    {kIntel, 0x6, 0x3E, 0x3E, "Ivy Bridge"},
    {kIntel, 0x6, 0x3F, 0x3F, "Haswell"},
    {kIntel, 0x6, 0x45, 0x46, "Haswell"},
    {kIntel, 0x6, 0x47, 0x47, "Broadwell"},
    {kIntel, 0x6, 0x4A, 0x4A, "Silvermont"},
    {kIntel, 0x6, 0x4C, 0x4C, "Airmont"},
    {kIntel, 0x6, 0x4D, 0x4D, "Silvermont"},
    {kIntel, 0x6, 0x4E, 0x4E, "Skylake"},
    {kIntel, 0x6, 0x4F, 0x4F, "Broadwell"},
    {kIntel, 0x6, 0x55, 0x55, "Skylake"},
    {kIntel, 0x6, 0x56, 0x56, "Broadwell"},
    {kIntel, 0x6, 0x5C, 0x5C, "Goldmont"},
    {kIntel, 0x6, 0x5E, 0x5E, "Skylake"},
    {kIntel, 0x6, 0x5F, 0x5F, "Goldmont"},
    {kIntel, 0x6, 0x6A, 0x6A, "Ice Lake"},
    {kIntel, 0x6, 0x6C, 0x6C, "Ice Lake"},
    {kIntel, 0x6, 0x7A, 0x7A, "Goldmont Plus"},
    {kIntel, 0x6, 0x7D, 0x7E, "Ice Lake"},
    {kIntel, 0x6, 0x86, 0x86, "Tremont"},
    {kIntel, 0x6, 0x8C, 0x8D, "Tiger Lake"},
    {kIntel, 0x6, 0x8F, 0x8F, "Sapphire Rapids"},
    {kIntel, 0x6, 0x96, 0x96, "Tremont"},
    {kIntel, 0x6, 0x97, 0x97, "Alder Lake"},
    {kIntel, 0x6, 0x9A, 0x9A, "Alder Lake"},
    {kIntel, 0x6, 0x9C, 0x9C, "Tremont"},
    {kIntel, 0x6, 0xA7, 0xA7, "Rocket Lake"},
    {kIntel, 0x6, 0xAA, 0xAA, "Meteor Lake"},
    {kIntel, 0x6, 0xB7, 0xB7, "Raptor Lake"},
    {kIntel, 0x6, 0xBA, 0xBA, "Raptor Lake"},
    {kIntel, 0x6, 0xBF, 0xBF, "Raptor Lake"},
    {kIntel, 0x6, 0xCF, 0xCF, "Emerald Rapids"},
    {kIntel, 0xF, 0x00, 0x06, "NetBurst"},

    {kAmd, 0x0F, 0x00, 0xFF, "K8"},
    {kAmd, 0x10, 0x00, 0xFF, "K10"},
    {kAmd, 0x14, 0x00, 0xFF, "Bobcat"},
    {kAmd, 0x15, 0x00, 0x01, "Bulldozer"},
    {kAmd, 0x15, 0x02, 0x02, "Piledriver"},
    {kAmd, 0x15, 0x10, 0x1F, "Piledriver"},
    {kAmd, 0x15, 0x30, 0x3F, "Steamroller"},
    {kAmd, 0x15, 0x60, 0x7F, "Excavator"},
    {kAmd, 0x16, 0x00, 0x0F, "Jaguar"},
    {kAmd, 0x16, 0x30, 0x3F, "Puma"},
    {kAmd, 0x17, 0x01, 0x01, "Zen"},
    {kAmd, 0x17, 0x08, 0x08, "Zen+"},
    {kAmd, 0x17, 0x11, 0x11, "Zen"},
    {kAmd, 0x17, 0x18, 0x18, "Zen+"},
    {kAmd, 0x17, 0x20, 0x20, "Zen"},
    {kAmd, 0x17, 0x31, 0x31, "Zen 2"},
    {kAmd, 0x17, 0x47, 0x47, "Zen 2"},
    {kAmd, 0x17, 0x60, 0x60, "Zen 2"},
    {kAmd, 0x17, 0x68, 0x68, "Zen 2"},
    {kAmd, 0x17, 0x71, 0x71, "Zen 2"},
    {kAmd, 0x17, 0x90, 0x90, "Zen 2"},
    {kAmd, 0x17, 0xA0, 0xA0, "Zen 2"},
    {kAmd, 0x19, 0x00, 0x0F, "Zen 3"},
    {kAmd, 0x19, 0x10, 0x1F, "Zen 4"},
    {kAmd, 0x19, 0x20, 0x2F, "Zen 3"},
    {kAmd, 0x19, 0x40, 0x4F, "Zen 3+"},
    {kAmd, 0x19, 0x50, 0x5F, "Zen 3"},
    {kAmd, 0x19, 0x60, 0x7F, "Zen 4"},
    {kAmd, 0x19, 0xA0, 0xAF, "Zen 4"},
    {kAmd, 0x1A, 0x00, 0x2F, "Zen 5"},
    {kAmd, 0x1A, 0x40, 0x4F, "Zen 5"},
    {kAmd, 0x1A, 0x60, 0x7F, "Zen 5"},
};

constexpr bool Ordered() {
  for (std::size_t i = 1; i < sizeof kDesigns / sizeof kDesigns[0]; ++i) {
    const Design& a = kDesigns[i - 1];
    const Design& b = kDesigns[i];
    if (a.firstModel > a.lastModel) return false;
    if (a.vendorId == b.vendorId && a.family == b.family && a.lastModel >= b.firstModel) return false;
  }
  return true;
}
static_assert(Ordered(), "rows of one family must be sorted and must not overlap");

}  // namespace

std::string Microarchitecture(const std::string& vendorId, const DisplaySignature& s) {
  for (const Design& d : kDesigns) {
    if (d.vendorId == vendorId && d.family == s.family && s.model >= d.firstModel && s.model <= d.lastModel) {
      return d.name;
    }
  }
  return "";
}

}  // namespace vornix::decode

namespace vornix::decode {
namespace {

// Hybrid parts: one signature, a design for each type of core. Low-power
// E-cores without a row of their own are their E-cores' design.
struct CoreDesign {
  std::string_view vendorId;
  unsigned family, firstModel, lastModel;
  CoreKind kind;
  const char* name;
};

constexpr CoreDesign kCoreDesigns[] = {
    // vendor  family first last  kind                          name
    {kIntel, 0x6, 0x8A, 0x8A, CoreKind::Performance, "Sunny Cove"},  // Lakefield
    {kIntel, 0x6, 0x8A, 0x8A, CoreKind::Efficiency, "Tremont"},
    {kIntel, 0x6, 0x97, 0x97, CoreKind::Performance, "Golden Cove"},  // Alder Lake
    {kIntel, 0x6, 0x97, 0x97, CoreKind::Efficiency, "Gracemont"},
    {kIntel, 0x6, 0x9A, 0x9A, CoreKind::Performance, "Golden Cove"},
    {kIntel, 0x6, 0x9A, 0x9A, CoreKind::Efficiency, "Gracemont"},
    {kIntel, 0x6, 0xAA, 0xAA, CoreKind::Performance, "Redwood Cove"},  // Meteor Lake
    {kIntel, 0x6, 0xAA, 0xAA, CoreKind::Efficiency, "Crestmont"},
    {kIntel, 0x6, 0xB7, 0xB7, CoreKind::Performance, "Raptor Cove"},  // Raptor Lake
    {kIntel, 0x6, 0xB7, 0xB7, CoreKind::Efficiency, "Gracemont"},
    {kIntel, 0x6, 0xBA, 0xBA, CoreKind::Performance, "Raptor Cove"},
    {kIntel, 0x6, 0xBA, 0xBA, CoreKind::Efficiency, "Gracemont"},
    {kIntel, 0x6, 0xBF, 0xBF, CoreKind::Performance, "Raptor Cove"},
    {kIntel, 0x6, 0xBF, 0xBF, CoreKind::Efficiency, "Gracemont"},

    {kAmd, 0x1A, 0x20, 0x2F, CoreKind::Performance, "Zen 5"},  // Strix Point
    {kAmd, 0x1A, 0x20, 0x2F, CoreKind::Efficiency, "Zen 5c"},
};

}  // namespace

std::string CoreMicroarchitecture(const std::string& vendorId, const DisplaySignature& s, CoreKind kind) {
  if (kind == CoreKind::LowPowerEfficiency) kind = CoreKind::Efficiency;
  for (const CoreDesign& d : kCoreDesigns) {
    if (d.vendorId == vendorId && d.family == s.family && s.model >= d.firstModel && s.model <= d.lastModel &&
        d.kind == kind) {
      return d.name;
    }
  }
  return "";
}

}  // namespace vornix::decode
