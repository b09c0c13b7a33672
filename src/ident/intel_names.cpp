// Intel: the 386 to the Pentium 4.
#include "ident/ident.h"
#include "ident/maker_names.h"
#include "ident/name_table.h"

namespace vornix {
namespace {

using names::kAnyStepping;
using names::ModelRow;

// Family 4; the stepping is not consulted.
constexpr ModelRow kFamily4[] = {
    // model    stepping      name
    {{0, 1},    kAnyStepping, "486DX"},
    {2,         kAnyStepping, "486SX"},
    {3,         kAnyStepping, "486DX2"},
    {4,         kAnyStepping, "486SL"},
    {5,         kAnyStepping, "486SX2"},
    {6,         kAnyStepping, "Unknown 486"},
    {7,         kAnyStepping, "486DX2 WB"},
    {8,         kAnyStepping, "486DX4"},
    {9,         kAnyStepping, "486DX4 WB"},
    {{10, 15},  kAnyStepping, "Unknown 486"},
};

// Family 5.
constexpr ModelRow kFamily5[] = {
    // model    stepping      name
    {0,         kAnyStepping, "Early P5(A step)"},
    {1,         3,            "P5 B1 FDIV bug"},
    {1,         5,            "P5 C1 FDIV bug"},
    {1,         7,            "P5 D1"},
    {1,         10,           "P54C overdrive for P5 socket"},
    {1,         kAnyStepping, "P5"},
    {2,         1,            "P54C B1 FDIV bug"},
    {2,         2,            "P54C B3 FDIV bug"},
    {2,         4,            "P54C B5"},
    {2,         5,            "P54C C2/mA1"},
    {2,         6,            "P54C E0"},
    {2,         11,           "P54C cB1, mcB1"},
    {2,         12,           "P54C cC0, mcC0, acC0"},
    {2,         kAnyStepping, "P54C"},
    {3,         1,            "P24T B1, B2 - version 1.x"},
    {3,         2,            "P24B C0 - version 2.x"},
    {3,         kAnyStepping, "P24T"},
    {4,         3,            "P55C(MMX) xB1/mxB1"},
    {4,         4,            "P55C(MMX) xA3/mxA3/oxA3"},
    {4,         kAnyStepping, "P55C(MMX)"},
    {5,         kAnyStepping, "DX4 OverDrive ?"},
    {6,         kAnyStepping, "P5 OverDrive ?"},
    {7,         kAnyStepping, "P54C"},
    {8,         kAnyStepping, "P55 MMX(low voltage) "},  // the trailing blank is part of the name
    {{9, 15},   kAnyStepping, "Unknown Pentium"},
};

// Family 6, but for model 3 stepping 2 (by type) and models 5 to 7 (by
// level-2 size), which the tables below decide.
constexpr ModelRow kFamily6[] = {
    // model    stepping      name
    {0,         kAnyStepping, "Pentium Pro A"},
    {1,         1,            "Pentium Pro B0"},
    {1,         2,            "Pentium Pro C0"},
    {1,         6,            "Pentium Pro sA0"},
    {1,         7,            "Pentium Pro sA1"},
    {1,         9,            "Pentium Pro sB1"},
    {1,         kAnyStepping, "Pentium Pro"},
    {2,         kAnyStepping, "P6"},
    {3,         3,            "Pentium II Klamath C0"},
    {3,         4,            "Pentium II Klamath C1"},
    {3,         kAnyStepping, "Pentium II Klamath"},
    {4,         kAnyStepping, "P55CT?"},
    {8,         kAnyStepping, "Pentium III Coppermine, 0.18 \xB5m with with 256 KB on-die L2 cache"},
    {9,         kAnyStepping, "P6"},
    {10,        kAnyStepping, "Pentium III Xeon Cascades, 0.18 \xB5m with with 1 or 2 MB on-die L2 cache"},
    {11,        kAnyStepping, "P6"},
    {12,        kAnyStepping, "Pentium III Xeon"},
    {{13, 15},  kAnyStepping, "P6"},
};

// Family 6, model 3, stepping 2, by processor type; types 2 and 3 get none.
constexpr const char* kKlamathStepping2ByType[4] = {"Pentium II Klamath", "P II overdrive for PPro", nullptr,
                                                    nullptr};

constexpr std::int32_t kAnyOtherSize = -1;

struct Level2Row {
  std::uint8_t model;
  std::int32_t l2Kb;  // kAnyOtherSize: every size no other row of the model names
  const char* name;
};

// Family 6, models 5 to 7, by the level-2 size the leaf-2 descriptors give.
constexpr Level2Row kFamily6ByLevel2[] = {
    // model  L2 KB          name
    {5,       0,             "Celeron"},
    {5,       1024,          "Pentium II Xeon"},
    {5,       2048,          "Pentium II Xeon"},
    {5,       kAnyOtherSize, "Pentium II"},
    {6,       128,           "Celeron \"Mendocino\""},
    {6,       kAnyOtherSize, "Pentium II with on-die L2 Cache"},
    {7,       1024,          "Pentium III Xeon"},
    {7,       2048,          "Pentium III Xeon"},
    {7,       kAnyOtherSize, "Pentium III, 0.25 \xB5m"},
};

static_assert(names::NoSharedKey(kFamily4));
static_assert(names::NoSharedKey(kFamily5));
static_assert(names::NoSharedKey(kFamily6));

std::int32_t Level2Kb(const CpuProbe& probe) {
  CacheRecord l1Data, l1Code, l2, l3;
  TlbRecord tlb;
  DescribeCaches(probe, l1Data, l1Code, l2, tlb, l3);
  return l2.element[0];
}

const char* ByLevel2(std::uint32_t model, std::int32_t l2Kb) {
  const char* other = nullptr;
  for (const Level2Row& row : kFamily6ByLevel2) {
    if (row.model != model) continue;
    if (row.l2Kb == l2Kb) return row.name;
    if (row.l2Kb == kAnyOtherSize) other = row.name;
  }
  return other;
}

const char* Family6Name(const CpuProbe& probe) {
  const std::uint32_t model = probe.GetModel();
  // Every P6-core part since 2007 has an extended model; its four-bit model
  // would otherwise pick the name of a 1990s part.
  if (probe.GetExtendedModel() != 0) return "P6";
  if (model == 3 && probe.GetStepping() == 2) return kKlamathStepping2ByType[probe.GetType()];
  if (model >= 5 && model <= 7) return ByLevel2(model, Level2Kb(probe));
  return names::Lookup(kFamily6, model, probe.GetStepping());
}

}  // namespace

const char* IntelModelName(const CpuProbe& probe) {
  switch (probe.GetFamily()) {
    case 3:
      return "386";
    case 4:
      return names::Lookup(kFamily4, probe.GetModel(), probe.GetStepping());
    case 5:
      return names::Lookup(kFamily5, probe.GetModel(), probe.GetStepping());
    case 6:
      return Family6Name(probe);
    case 15:
      // Later families carry an extended family; this name is not theirs.
      return probe.GetExtendedFamily() == 0 ? "Pentium 4 \"Willamette\"" : "Unknown";
    default:
      return "Unknown";
  }
}

}  // namespace vornix
