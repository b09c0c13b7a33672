// Microarchitecture by display signature. Only rows whose every model is
// known to be that design; a signature without a row gets no name.
#include "decode/decode.h"

namespace vornix::decode {
namespace {

struct Design {
  Vendor vendor;
  unsigned family, firstModel, lastModel;
  const char* name;
  unsigned lastStepping = 0xF;
};

constexpr Vendor kIntel = Vendor::Intel;
constexpr Vendor kAmd = Vendor::Amd;
constexpr Vendor kHygon = Vendor::Hygon;
constexpr Vendor kCentaur = Vendor::Centaur;
constexpr Vendor kZhaoxin = Vendor::Zhaoxin;

// Intel's by display model, one row each (Kaby, Coffee, Whiskey, Amber and
// Comet Lake are Skylake cores); AMD's by the model ranges of its families'
// reference guides. Left out where one signature stands for two designs
// (Lakefield's 0x8A, Zhaoxin's 0x5B) or the family has no single name (0x11).
constexpr Design kDesigns[] = {
    // vendor    family first last  name
    {kIntel, 0x6, 0x0F, 0x0F, "Core 2"},
    {kIntel, 0x6, 0x16, 0x16, "Core 2"},
    {kIntel, 0x6, 0x17, 0x17, "Penryn"},
    {kIntel, 0x6, 0x1A, 0x1A, "Nehalem"},
    {kIntel, 0x6, 0x1C, 0x1C, "Bonnell"},
    {kIntel, 0x6, 0x1D, 0x1D, "Penryn"},
    {kIntel, 0x6, 0x1E, 0x1E, "Nehalem"},
    {kIntel, 0x6, 0x1F, 0x1F, "Nehalem"},
    {kIntel, 0x6, 0x25, 0x25, "Westmere"},
    {kIntel, 0x6, 0x26, 0x26, "Bonnell"},
    {kIntel, 0x6, 0x27, 0x27, "Saltwell"},
    {kIntel, 0x6, 0x2A, 0x2A, "Sandy Bridge"},
    {kIntel, 0x6, 0x2C, 0x2C, "Westmere"},
    {kIntel, 0x6, 0x2D, 0x2D, "Sandy Bridge"},
    {kIntel, 0x6, 0x2E, 0x2E, "Nehalem"},
    {kIntel, 0x6, 0x2F, 0x2F, "Westmere"},
    {kIntel, 0x6, 0x35, 0x35, "Saltwell"},
    {kIntel, 0x6, 0x36, 0x36, "Saltwell"},
    {kIntel, 0x6, 0x37, 0x37, "Silvermont"},
    {kIntel, 0x6, 0x3A, 0x3A, "Ivy Bridge"},
    {kIntel, 0x6, 0x3C, 0x3C, "Haswell"},
    {kIntel, 0x6, 0x3D, 0x3D, "Broadwell"},
    {kIntel, 0x6, 0x3E, 0x3E, "Ivy Bridge"},
    {kIntel, 0x6, 0x3F, 0x3F, "Haswell"},
    {kIntel, 0x6, 0x45, 0x45, "Haswell"},
    {kIntel, 0x6, 0x46, 0x46, "Haswell"},
    {kIntel, 0x6, 0x47, 0x47, "Broadwell"},
    {kIntel, 0x6, 0x4A, 0x4A, "Silvermont"},
    {kIntel, 0x6, 0x4C, 0x4C, "Airmont"},
    {kIntel, 0x6, 0x4D, 0x4D, "Silvermont"},
    {kIntel, 0x6, 0x4E, 0x4E, "Skylake"},
    {kIntel, 0x6, 0x4F, 0x4F, "Broadwell"},
    {kIntel, 0x6, 0x55, 0x55, "Skylake"},
    {kIntel, 0x6, 0x56, 0x56, "Broadwell"},
    {kIntel, 0x6, 0x57, 0x57, "Knights Landing"},
    {kIntel, 0x6, 0x5A, 0x5A, "Silvermont"},
    {kIntel, 0x6, 0x5C, 0x5C, "Goldmont"},
    {kIntel, 0x6, 0x5D, 0x5D, "Silvermont"},
    {kIntel, 0x6, 0x5E, 0x5E, "Skylake"},
    {kIntel, 0x6, 0x5F, 0x5F, "Goldmont"},
    {kIntel, 0x6, 0x66, 0x66, "Cannon Lake"},
    {kIntel, 0x6, 0x6A, 0x6A, "Ice Lake"},
    {kIntel, 0x6, 0x6C, 0x6C, "Ice Lake"},
    {kIntel, 0x6, 0x75, 0x75, "Airmont"},
    {kIntel, 0x6, 0x7A, 0x7A, "Goldmont Plus"},
    {kIntel, 0x6, 0x7D, 0x7D, "Ice Lake"},
    {kIntel, 0x6, 0x7E, 0x7E, "Ice Lake"},
    {kIntel, 0x6, 0x85, 0x85, "Knights Mill"},
    {kIntel, 0x6, 0x86, 0x86, "Tremont"},
    {kIntel, 0x6, 0x8C, 0x8C, "Tiger Lake"},
    {kIntel, 0x6, 0x8D, 0x8D, "Tiger Lake"},
    {kIntel, 0x6, 0x8E, 0x8E, "Skylake"},
    {kIntel, 0x6, 0x8F, 0x8F, "Sapphire Rapids"},
    {kIntel, 0x6, 0x96, 0x96, "Tremont"},
    {kIntel, 0x6, 0x97, 0x97, "Alder Lake"},
    {kIntel, 0x6, 0x9A, 0x9A, "Alder Lake"},
    {kIntel, 0x6, 0x9C, 0x9C, "Tremont"},
    {kIntel, 0x6, 0x9D, 0x9D, "Ice Lake"},
    {kIntel, 0x6, 0x9E, 0x9E, "Skylake"},
    {kIntel, 0x6, 0xA5, 0xA5, "Skylake"},
    {kIntel, 0x6, 0xA6, 0xA6, "Skylake"},
    {kIntel, 0x6, 0xA7, 0xA7, "Rocket Lake"},
    {kIntel, 0x6, 0xAA, 0xAA, "Meteor Lake"},
    {kIntel, 0x6, 0xAC, 0xAC, "Meteor Lake"},
    {kIntel, 0x6, 0xAD, 0xAD, "Granite Rapids"},
    {kIntel, 0x6, 0xAE, 0xAE, "Granite Rapids"},
    {kIntel, 0x6, 0xAF, 0xAF, "Crestmont"},
    {kIntel, 0x6, 0xB6, 0xB6, "Crestmont"},
    {kIntel, 0x6, 0xB7, 0xB7, "Raptor Lake"},
    {kIntel, 0x6, 0xBA, 0xBA, "Raptor Lake"},
    {kIntel, 0x6, 0xBD, 0xBD, "Lunar Lake"},
    {kIntel, 0x6, 0xBE, 0xBE, "Gracemont"},
    {kIntel, 0x6, 0xBF, 0xBF, "Raptor Lake"},
    {kIntel, 0x6, 0xC5, 0xC5, "Arrow Lake"},
    {kIntel, 0x6, 0xC6, 0xC6, "Arrow Lake"},
    {kIntel, 0x6, 0xCC, 0xCC, "Panther Lake"},
    {kIntel, 0x6, 0xCF, 0xCF, "Emerald Rapids"},
    {kIntel, 0x6, 0xDD, 0xDD, "Darkmont"},
    {kIntel, 0xF, 0x00, 0x00, "NetBurst"},
    {kIntel, 0xF, 0x01, 0x01, "NetBurst"},
    {kIntel, 0xF, 0x02, 0x02, "NetBurst"},
    {kIntel, 0xF, 0x03, 0x03, "NetBurst"},
    {kIntel, 0xF, 0x04, 0x04, "NetBurst"},
    {kIntel, 0xF, 0x06, 0x06, "NetBurst"},

    {kAmd, 0x0F, 0x00, 0xFF, "K8"},
    {kAmd, 0x10, 0x00, 0xFF, "K10"},
    {kAmd, 0x12, 0x00, 0xFF, "K10"},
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
    {kAmd, 0x19, 0x60, 0x6F, "Zen 4"},
    {kAmd, 0x19, 0x70, 0x7F, "Zen 4"},
    {kAmd, 0x19, 0xA0, 0xAF, "Zen 4"},
    {kAmd, 0x1A, 0x00, 0x0F, "Zen 5"},
    {kAmd, 0x1A, 0x10, 0x1F, "Zen 5"},
    {kAmd, 0x1A, 0x20, 0x2F, "Zen 5"},
    {kAmd, 0x1A, 0x40, 0x4F, "Zen 5"},
    {kAmd, 0x1A, 0x60, 0x6F, "Zen 5"},
    {kAmd, 0x1A, 0x70, 0x7F, "Zen 5"},

    {kHygon, 0x18, 0x00, 0x00, "Dhyana"},

    {kCentaur, 0x6, 0x0A, 0x0A, "Esther"},  // C7
    {kCentaur, 0x6, 0x0D, 0x0D, "Esther"},  // C7-M, C7-D
    // Nano; ZX-C reports the same model at stepping 14 and up.
    {kCentaur, 0x6, 0x0F, 0x0F, "Isaiah", 0xD},
    {kCentaur, 0x7, 0x1B, 0x1B, "WuDaoKou"},
    {kCentaur, 0x7, 0x3B, 0x3B, "LuJiaZui"},
    {kZhaoxin, 0x7, 0x1B, 0x1B, "WuDaoKou"},
    {kZhaoxin, 0x7, 0x3B, 0x3B, "LuJiaZui"},
};

constexpr bool Ordered() {
  for (std::size_t i = 1; i < sizeof kDesigns / sizeof kDesigns[0]; ++i) {
    const Design& a = kDesigns[i - 1];
    const Design& b = kDesigns[i];
    if (a.firstModel > a.lastModel || b.firstModel > b.lastModel) return false;
    if (a.vendor == b.vendor && a.family == b.family && a.lastModel >= b.firstModel) return false;
  }
  return true;
}
static_assert(Ordered(), "rows of one family must be sorted and must not overlap");

}  // namespace

std::string Microarchitecture(Vendor vendor, const DisplaySignature& s) {
  for (const Design& d : kDesigns) {
    if (d.vendor == vendor && d.family == s.family && s.model >= d.firstModel && s.model <= d.lastModel &&
        s.stepping <= d.lastStepping) {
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
  Vendor vendor;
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

std::string CoreMicroarchitecture(Vendor vendor, const DisplaySignature& s, CoreKind kind) {
  if (kind == CoreKind::LowPowerEfficiency) kind = CoreKind::Efficiency;
  for (const CoreDesign& d : kCoreDesigns) {
    if (d.vendor == vendor && d.family == s.family && s.model >= d.firstModel && s.model <= d.lastModel &&
        d.kind == kind) {
      return d.name;
    }
  }
  return "";
}

}  // namespace vornix::decode
