// AMD ("AuthenticAMD", and "AMD ISBETTER" of early samples): the 486 to the
// Athlon and Duron.
#include "cpu/cpu_probe.h"
#include "ident/maker_names.h"
#include "ident/name_table.h"

namespace vornix {
namespace {

using names::kAnyStepping;
using names::ModelRow;

// No row here names a stepping, so the model alone decides: model 8 gives "486DX4" at stepping 0
// and at stepping 15 alike.
constexpr ModelRow kFamily4[] = {
    // model    stepping      name
    {{0, 2},    kAnyStepping, "486"},
    {3,         kAnyStepping, "486DX2"},
    {{4, 6},    kAnyStepping, "486"},
    {7,         kAnyStepping, "486DX2"},
    {{8, 9},    kAnyStepping, "486DX4"},
    {{10, 13},  kAnyStepping, "486"},
    {{14, 15},  kAnyStepping, "5x86"},
};

// An exact stepping beats the kAnyStepping row of its model, wherever the two stand: model 6
// stepping 2 gives "K6 rev.C", while stepping 3 falls back to "K6". Model 0 stepping 4 falls back
// to the null name, which ModelName reports as "Unknown".
constexpr ModelRow kFamily5[] = {
    // model    stepping      name
    {0,         0,            "K5 0E"},
    {0,         1,            "K5 0F"},
    {0,         kAnyStepping, nullptr},  // steppings 2 to 15: none assigned
    {{1, 3},    kAnyStepping, "K5 0E"},
    {{4, 5},    kAnyStepping, "K5"},
    {6,         1,            "K6 rev.B"},
    {6,         2,            "K6 rev.C"},
    {6,         kAnyStepping, "K6"},
    {7,         kAnyStepping, "K6"},
    {8,         kAnyStepping, "K6-2"},
    {9,         kAnyStepping, "K6-3 \"Sharptooth\""},
    {{10, 15},  kAnyStepping, "K6-3"},
};

constexpr ModelRow kFamily6[] = {
    // model    stepping      name
    {0,         kAnyStepping, "Unknown"},
    {1,         kAnyStepping, "K7 Athlon 0.25u, external L2 Cache"},
    {2,         kAnyStepping, "K7 Athlon 0.18u, external L2 Cache"},
    {3,         0,            "K7 Duron A0"},
    {3,         1,            "K7 Duron A2"},
    {3,         kAnyStepping, "K7 Duron"},
    {4,         2,            "K7 Athlon 0.18u A4"},
    {4,         3,            "K7 Athlon 0.18u B0"},
    {4,         kAnyStepping, "K7 Athlon 0.18u"},
    {{5, 15},   kAnyStepping, "Unknown"},
};

// The build stops if two rows of a table overlap in model and have the same stepping value,
// kAnyStepping included, or if a model or stepping exceeds 15. A model that no row covers is not
// caught here; Lookup answers null for it.
static_assert(names::NoSharedKey(kFamily4));
static_assert(names::NoSharedKey(kFamily5));
static_assert(names::NoSharedKey(kFamily6));

}  // namespace

const char* AmdModelName(const CpuProbe& probe) {
  const std::uint32_t model = probe.GetModel();
  const std::uint32_t stepping = probe.GetStepping();
  switch (probe.GetFamily()) {
    case 4:
      return names::Lookup(kFamily4, model, stepping);
    case 5:
      return names::Lookup(kFamily5, model, stepping);
    case 6:
      return names::Lookup(kFamily6, model, stepping);
    // Same text as ModelName's own default, so a family without a table reads like a null answer.
    default:
      return "Unknown";
  }
}

}  // namespace vornix
