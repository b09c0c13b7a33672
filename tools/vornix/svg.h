// vornix --svg: a picture of the machine, as lstopo draws one: its packages
// side by side, their NUMA nodes and dies, each cache over the cores that
// share it with its size, the cores by type with their threads, wrapped into
// about a screen's width; past a screen's height, runs of identical boxes are
// drawn as the first, one box counting those between, and the last.
#pragma once

#include <string>

#include "api/pass.h"

namespace vornix {

// SVG 1.1 for the processors the report read (this machine, or a dump's).
// Each box is a <g> whose class says what it is ("machine", "legend",
// "package", "numa", "die", "cache", "core", "pu", "collapsed") around a <rect>
// and its <text> label, so a program can find them again; a collapsed run's
// data-cores and data-processors list what it stands for.
std::string MachineSvg(const Report& report);

}  // namespace vornix
