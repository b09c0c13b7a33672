// The command's clock: its figure, how it was found, and what CPUID leaf
// 0x15 states, beside the legacy "clockMhz" text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "clock/short_window.h"

namespace vornix {

class Processor;

struct StatedClock {
  double mhz = 0;
  std::uint32_t crystalHz = 0, numerator = 0, denominator = 0;
};

struct ClockReport {
  double mhz = 0;
  // "short window", "two-second sleep" (the exports' own) or "cpuid leaf
  // 0x15" (stated, not measured).
  std::string method;
  std::optional<double> windowMs;  // the short window's length
  std::optional<double> errorMhz;  // and how far off it may be, either way
  std::optional<StatedClock> stated;
};

// The name of the counter the short window is measured against.
const char* SystemCounterName();

std::optional<StatedClock> StatedClockOf(Processor& cpu);

// A window measured, in MHz and its bounds; nothing where none was.
std::optional<ClockReport> ShortWindowReport(const WindowMeasurement& m);

// What GetProcessor would have written for the same MHz: whole, snapped.
std::string LegacyClockText(double mhz);

// null, or {mhz, method, windowMs, errorMhz, stated}.
nlohmann::ordered_json ClockJson(const std::optional<ClockReport>& clock);

// The report's "Clock" lines.
std::vector<std::string> ClockLines(const std::optional<ClockReport>& clock);

}  // namespace vornix
