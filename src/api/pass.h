// One identification pass, as the command reports it and vornix_describe
// hands it over: the legacy records, the clock, the feature word and the
// decoded view, of this machine or of a recorded one.
#pragma once

#include <string>

#include "api/report.h"
#include "cpu/dump.h"

namespace vornix {

// None: no measurement (what leaf 0x15 states still stands); ShortWindow:
// as long as a bound of ±0.5 MHz takes (about a millisecond), or the two
// seconds where no system counter serves; FineWindow: the same to within
// 25 ppm, 4 ms at least; TwoSeconds: GetProcessor's own.
enum class ClockMode { None, ShortWindow, FineWindow, TwoSeconds };

// Told as the exports' two seconds begin (true) and as they end (false): a
// command may say what the wait is, a library caller need not.
using TwoSecondNotice = void (*)(bool beginning);
Report IdentifyThisProcessor(ClockMode mode, TwoSecondNotice notice = nullptr);
// The legacy feature word and the flags as IdentifyThisProcessor has them,
// from every processor this process may run on, at once: no clock.
Report IdentifyFeatures();
// Every logical processor this process may run on, as --replay reads it.
std::string DumpThisMachine();
// No clock, and the SSE trial passes wherever CPUID reports SSE.
Report IdentifyRecorded(const CpuidDump& dump);

}  // namespace vornix
