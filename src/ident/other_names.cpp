// Cyrix, NexGen, IDT/Centaur, Rise, Transmeta and UMC.
#include "cpu/cpu_probe.h"
#include "ident/maker_names.h"
#include "ident/name_table.h"

namespace vornix {
namespace {

using names::ByteRow;
using names::FamilyRow;
using names::kAnyModel;

// Cyrix device identification register 0 (DIR0).
constexpr ByteRow kCyrixDir0[] = {
    // first last  name
    {0x00, 0x00, "80486SLC"},
    {0x01, 0x01, "80486DLC"},
    {0x02, 0x02, "80486SLC2"},
    {0x03, 0x03, "80486DLC2"},
    {0x04, 0x04, "80486SRx"},
    {0x05, 0x05, "80486DRx"},
    {0x06, 0x06, "80486SRx2"},
    {0x07, 0x07, "80486DRx2"},
    {0x08, 0x08, "80486SRu"},
    {0x09, 0x09, "80486DRu"},
    {0x0A, 0x0A, "80486SRu2"},
    {0x0B, 0x0B, "80486DRu2"},
    {0x0C, 0x0F, "Unknown"},
    {0x10, 0x10, "80486S"},
    {0x11, 0x11, "80486S2"},
    {0x12, 0x12, "80486Se"},
    {0x13, 0x13, "80486S2e"},
    {0x14, 0x19, "Unknown"},
    {0x1A, 0x1A, "80486DX"},
    {0x1B, 0x1B, "80486DX2"},
    {0x1C, 0x1E, "Unknown"},
    {0x1F, 0x1F, "80486DX4"},
    {0x20, 0x27, "Unknown"},
    {0x28, 0x2F, "5x86"},
    {0x30, 0x37, "M1"},
    {0x38, 0x3F, "Unknown"},
    {0x40, 0x44, "MediaGX GXm"},
    {0x45, 0x47, "MediaGX GX"},
    {0x48, 0x4F, "Unknown"},
    {0x50, 0x5F, "M2"},
};
static_assert(names::Contiguous(kCyrixDir0, 0x00, 0x5F), "DIR0 rows must cover 0x00 to 0x5F in order");

// When the platform refuses the ports (user-mode Windows NT, Linux without
// I/O rights), the signature tells the Cyrix families apart with the same
// texts as the DIR0 table.
constexpr FamilyRow kCyrixBySignature[] = {
    // family model    name
    {5,      {2, 3},   "M1"},           // 6x86
    {5,      4,        "MediaGX GXm"},
    {6,      0,        "M2"},           // 6x86MX, MII
};

constexpr FamilyRow kNexGen[] = {
    {5, kAnyModel, "Nx586"},
};

constexpr FamilyRow kCentaur[] = {
    // family model      name
    {5,      4,          "WinChip C6"},
    {5,      8,          "WinChip 2 (C6-2)"},
    {5,      9,          "WinChip 3"},
    {6,      kAnyModel,  "VIA Cyrix III \"Samuel\""},
};

constexpr FamilyRow kRise[] = {
    // family model  name
    {5,      0,      "mP6 iDragon .25u"},
    {5,      2,      "mP6 iDragon .18u"},
    {5,      8,      "mP6 iDragon II .25u"},
    {5,      9,      "mP6 iDragon II .18u"},
};

constexpr FamilyRow kTransmeta[] = {
    {5, kAnyModel, "Crusoe"},
};

constexpr FamilyRow kUmc[] = {
    // family model  name
    {4,      1,      "U5D (486DX)"},
    {4,      2,      "U5S (486SX)"},
};

static_assert(names::NoSharedKey(kCyrixBySignature));
static_assert(names::NoSharedKey(kNexGen));
static_assert(names::NoSharedKey(kCentaur));
static_assert(names::NoSharedKey(kRise));
static_assert(names::NoSharedKey(kTransmeta));
static_assert(names::NoSharedKey(kUmc));

template <std::size_t N>
const char* BySignature(const FamilyRow (&rows)[N], const CpuProbe& probe) {
  return names::Lookup(rows, probe.GetFamily(), probe.GetModel());
}

}  // namespace

const char* CyrixModelName(const CpuProbe& probe) {
  const int dir0 = probe.Cpu().ReadCyrixDir0();
  if (dir0 < 0) return BySignature(kCyrixBySignature, probe);
  if (dir0 > 0x5F) return "Unknown";
  return names::Lookup(kCyrixDir0, static_cast<std::uint32_t>(dir0));
}

const char* NexGenModelName(const CpuProbe& probe) { return BySignature(kNexGen, probe); }
const char* CentaurModelName(const CpuProbe& probe) { return BySignature(kCentaur, probe); }
const char* RiseModelName(const CpuProbe& probe) { return BySignature(kRise, probe); }
const char* TransmetaModelName(const CpuProbe& probe) { return BySignature(kTransmeta, probe); }
const char* UmcModelName(const CpuProbe& probe) { return BySignature(kUmc, probe); }

}  // namespace vornix
