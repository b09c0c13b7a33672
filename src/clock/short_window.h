// The time-stamp counter against the system's counter over a few
// milliseconds: the command's clock, where the exports sleep two seconds.
// Only the two ends of a window need care. A preemption between them costs
// nothing; one inside a reading widens its bracket, and the narrowest of
// several brackets is the one kept.
#pragma once

#include <cstdint>

namespace vornix {

class Platform;
class Processor;

// The system counter turned to `count` at a time-stamp within `spread` of
// `tsc` (the bracket's middle, so within half of it either way).
struct CounterReading {
  std::uint64_t count = 0;
  std::uint64_t tsc = 0;
  std::uint64_t spread = 0;
};

struct WindowMeasurement {
  bool measured = false;
  std::uint64_t cycles = 0;     // time-stamp ticks across the window kept
  std::uint64_t ticks = 0;      // system counter ticks across it
  std::uint64_t frequency = 0;  // of the system counter, ticks per second
  std::uint64_t uncertainty = 0;  // cycles the window may be off by: half of each end's bracket
  unsigned readings = 0;          // of the counter taken, the first included
};

// Readings a millisecond apart, at least a goal's shortest of them after
// the first and at most kShortWindowMaxMs, until the best window's bounds
// are within the goal: its bound in Hz either way, or its share of the
// window's length.
struct WindowGoal {
  unsigned shortestMs;
  std::uint64_t boundHz;  // 0: none in Hz
  std::uint64_t ppm;      // 0: none in parts of the length
};
// The command's: within ±0.5 MHz, which about a millisecond gives.
inline constexpr WindowGoal kWindowWithinHalfMhz{1, 500'000, 0};
// The finer one asked for: within 25 ppm (0.06 MHz at 2.4 GHz), 4 ms at least.
inline constexpr unsigned kShortWindowMinMs = 4;
inline constexpr std::uint64_t kShortWindowPpm = 25;
inline constexpr WindowGoal kFineWindow{kShortWindowMinMs, 0, kShortWindowPpm};
inline constexpr unsigned kShortWindowMaxMs = 20;
// Worse than this and the window says nothing worth a figure.
inline constexpr std::uint64_t kShortWindowWorstPpm = 1000;
// Brackets tried for each reading; the narrowest is kept.
inline constexpr unsigned kBracketsPerReading = 4;

// The narrowest of `brackets` readings, each "time-stamp, counter,
// time-stamp" at a change of the counter, so that a coarse counter (Wine's
// 100 ns ticks, the 3.58 MHz ACPI timer) is read at the edge of a tick. A
// counter that never changes gives no reading: false.
bool ReadCounterAtEdge(Processor& cpu, Platform& os, CounterReading& out, unsigned brackets = kBracketsPerReading);

// A window begun at one moment and ended at a later one, the caller's
// other work in between: a preemption between its ends costs nothing, so
// the wait is only for what remains of its shortest length. Readings stand
// at whole milliseconds after the first; those whose moment passed during
// the work are not taken. The window's ends may be read on different
// processors (nothing here pins the caller): that needs a time-stamp counter
// that runs at one rate and in step on all of them, as an invariant TSC
// does; one far apart shows as a wide bracket or a backwards difference.
class ShortWindow {
 public:
  // The first reading. Needs a system counter; without one, or where it
  // stands still, nothing is begun and Finish measures nothing.
  bool Begin(Processor& cpu, Platform& os);
  // Readings on from the next millisecond not yet past, one a millisecond,
  // until the window meets `goal` (and is at least its shortest) or
  // kShortWindowMaxMs of them are taken.
  WindowMeasurement Finish(Processor& cpu, Platform& os, const WindowGoal& goal = kWindowWithinHalfMhz);

 private:
  CounterReading r_[kShortWindowMaxMs + 1];
  unsigned taken_ = 0;
  std::uint64_t frequency_ = 0;
  std::uint64_t millisecond_ = 0;
};

// Begin and Finish at once.
WindowMeasurement MeasureShortWindow(Processor& cpu, Platform& os, const WindowGoal& goal = kWindowWithinHalfMhz);

// CPUID leaf 0x15: the time-stamp counter is the core crystal's frequency
// times numerator / denominator. All zeros unless the leaf states all three.
struct StatedTscFrequency {
  std::uint32_t crystalHz = 0;
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};
StatedTscFrequency ReadStatedTscFrequency(Processor& cpu);

}  // namespace vornix
