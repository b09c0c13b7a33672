#include "clock_report.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "clock/clock.h"
#include "cpu/processor.h"

namespace vornix {
namespace {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "38.4", "25": a crystal's MHz as its makers write them.
std::string Crystal(std::uint32_t hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", hz / 1e6);
  return text;
}

// Half away from zero, as std::round, but inline: the command maps no libm
// for this one call.
double RoundHalfAway(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;  // from 2^52 on every double is whole
  double whole = static_cast<double>(static_cast<long long>(v));
  const double rest = v - whole;  // exact below 2^52
  if (rest >= 0.5) whole += 1;
  if (rest <= -0.5) whole -= 1;
  return std::copysign(whole, v);
}

// kHz, as the kernel gives its figure; bounds rounded up, never down.
double Rounded(double mhz) { return RoundHalfAway(mhz * 1000) / 1000; }
double RoundedUp(double mhz, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Less a hair, so that 0.05 stays 0.05 where 0.05 * 100 comes out above 5.
  return std::ceil(mhz * scale - 1e-6) / scale;
}

}  // namespace

const char* SystemCounterName() {
#if defined(_WIN32)
  return "QueryPerformanceCounter";
#else
  return "CLOCK_MONOTONIC";
#endif
}

std::optional<StatedClock> StatedClockOf(Processor& cpu) {
  const StatedTscFrequency leaf = ReadStatedTscFrequency(cpu);
  if (leaf.crystalHz == 0) return std::nullopt;
  const double mhz = static_cast<double>(leaf.crystalHz) * leaf.numerator / leaf.denominator / 1e6;
  return StatedClock{mhz, leaf.crystalHz, leaf.numerator, leaf.denominator};
}

std::optional<ClockReport> ShortWindowReport(const WindowMeasurement& m) {
  if (!m.measured || m.ticks == 0 || m.frequency == 0) return std::nullopt;
  const double seconds = static_cast<double>(m.ticks) / static_cast<double>(m.frequency);
  ClockReport r;
  r.method = "short window";
  r.mhz = static_cast<double>(m.cycles) / seconds / 1e6;
  r.windowMs = seconds * 1000;
  r.errorMhz = static_cast<double>(m.uncertainty) / seconds / 1e6;
  return r;
}

std::string LegacyClockText(double mhz) {
  char text[12];
  FormatDecimal(LegacyClockFigure(static_cast<std::int64_t>(mhz)), text);
  return text;
}

nlohmann::ordered_json ClockJson(const std::optional<ClockReport>& clock) {
  if (!clock) return nullptr;
  auto optional = [](const std::optional<double>& v, double (*round)(double)) {
    return v ? nlohmann::ordered_json(round(*v)) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json stated = nullptr;
  if (clock->stated) {
    stated = {{"mhz", Rounded(clock->stated->mhz)},
              {"crystalHz", clock->stated->crystalHz},
              {"numerator", clock->stated->numerator},
              {"denominator", clock->stated->denominator}};
  }
  return {{"mhz", Rounded(clock->mhz)},
          {"method", clock->method},
          {"windowMs", optional(clock->windowMs, [](double v) { return RoundHalfAway(v * 1000) / 1000; })},
          {"errorMhz", optional(clock->errorMhz, [](double v) { return RoundedUp(v, 3); })},
          {"stated", stated}};
}

std::vector<std::string> ClockLines(const std::optional<ClockReport>& clock) {
  std::vector<std::string> lines;
  if (!clock || clock->method == "cpuid leaf 0x15") {
    lines.push_back("not measured");
  } else if (clock->method == "short window") {
    lines.push_back(Fixed(clock->mhz, 2) + " MHz, to within " + Fixed(RoundedUp(clock->errorMhz.value_or(0), 2), 2) +
                    " MHz");
    lines.push_back(std::string("the TSC against ") + SystemCounterName() + " over " +
                    Fixed(clock->windowMs.value_or(0), 1) + " ms");
  } else {
    lines.push_back(Fixed(clock->mhz, 0) + " MHz");
    lines.push_back("the TSC across the exports' two-second sleep");
  }
  if (clock && clock->stated) {
    const StatedClock& s = *clock->stated;
    lines.push_back("CPUID leaf 0x15 states " + Fixed(s.mhz, 3) + " MHz (" + Crystal(s.crystalHz) +
                    " MHz x " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator) + ")");
  }
  return lines;
}

}  // namespace vornix
