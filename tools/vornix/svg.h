// vornix --svg: a picture of the machine, as lstopo draws one: each package,
// its dies where the leaves state them, its caches spanning the cores that share them, the cores by type with
// their threads, each labelled.
#pragma once

#include <string>

#include "api/pass.h"

namespace vornix {

// SVG 1.1 for the processors the report read (this machine, or a dump's).
// Each box is a <g> whose class says what it is ("machine", "package",
// "die", "cache", "core", "pu") around a <rect> and its <text> label, so a program
// can find them again.
std::string MachineSvg(const Report& report);

}  // namespace vornix
