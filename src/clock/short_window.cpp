#include "clock/short_window.h"

#include "clock/clock.h"
#include "cpu/processor.h"
#include "platform/platform.h"

namespace vornix {
namespace {

// A counter that gives no new value in this many reads has stopped (or
// ticks slower than anything worth measuring against).
constexpr unsigned kReadsForAnEdge = 100'000;
// A millisecond's wait is a few tens of thousands of reads; this many mean
// the counter stopped part way.
constexpr unsigned kReadsForAWait = 10'000'000;
// A bracket this wide took a preemption, or a time-stamp counter that ran
// backwards between processors: no end of a window.
constexpr std::uint64_t kUnusableSpread = std::uint64_t{1} << 32;

bool WaitForCount(Platform& os, std::uint64_t from, std::uint64_t ticks) {
  for (unsigned i = 0; i < kReadsForAWait; ++i) {
    if (os.CounterNow() - from >= ticks) return true;
  }
  return false;
}

bool Backwards(std::uint64_t difference) { return difference == 0 || (difference >> 63) != 0; }

}  // namespace

bool ReadCounterAtEdge(Processor& cpu, Platform& os, CounterReading& out, unsigned brackets) {
  std::uint64_t before = cpu.Timestamp();
  std::uint64_t last = os.CounterNow();
  unsigned found = 0;
  for (unsigned reads = 0; found < brackets && reads < kReadsForAnEdge; ++reads) {
    const std::uint64_t a = cpu.Timestamp();
    const std::uint64_t count = os.CounterNow();
    const std::uint64_t b = cpu.Timestamp();
    if (count != last) {
      // It changed after the read that began at `before`, and by `b`.
      const std::uint64_t spread = b - before;
      if (found == 0 || spread < out.spread) out = {count, before + spread / 2, spread};
      ++found;
    }
    before = a;
    last = count;
  }
  return found > 0;
}

bool ShortWindow::Begin(Processor& cpu, Platform& os) {
  taken_ = 0;
  frequency_ = os.CounterFrequency();
  millisecond_ = DivideUnsigned(frequency_, 1000);
  if (millisecond_ == 0 || !ReadCounterAtEdge(cpu, os, r_[0])) return false;
  taken_ = 1;
  return true;
}

WindowMeasurement ShortWindow::Finish(Processor& cpu, Platform& os, const WindowGoal& goal) {
  WindowMeasurement m;
  m.frequency = frequency_;
  m.readings = taken_;
  if (taken_ == 0) return m;
  std::uint64_t bestPpb = 0;
  // A reading a millisecond, as many as there is room for: the wait is
  // bounded, not the window.
  for (std::uint64_t next = 1; taken_ <= kShortWindowMaxMs; ++next) {
    // Milliseconds that passed meanwhile are skipped, not waited for.
    const std::uint64_t elapsed = DivideUnsigned(os.CounterNow() - r_[0].count, millisecond_);
    if (elapsed > next) next = elapsed;
    if (!WaitForCount(os, r_[0].count, next * millisecond_)) break;
    const unsigned n = taken_;
    if (!ReadCounterAtEdge(cpu, os, r_[n])) break;
    m.readings = ++taken_;
    // Every window that ends here, against the best so far: the bounds of
    // its two ends for the length of the window.
    for (unsigned i = 0; i < n; ++i) {
      if (r_[i].spread >= kUnusableSpread || r_[n].spread >= kUnusableSpread) continue;
      const std::uint64_t cycles = r_[n].tsc - r_[i].tsc;
      const std::uint64_t ticks = r_[n].count - r_[i].count;
      if (Backwards(cycles) || Backwards(ticks)) continue;
      const std::uint64_t uncertainty = (r_[i].spread + r_[n].spread) / 2;
      const std::uint64_t ppb = DivideUnsigned(uncertainty * 1'000'000'000u, cycles);
      if (!m.measured || ppb < bestPpb) {
        m = {true, cycles, ticks, frequency_, uncertainty, taken_};
        bestPpb = ppb;
      }
    }
    // Within the bound in Hz: cycles off per second of window, that is the
    // uncertainty against the window's ticks over the counter's rate.
    const bool withinHz = goal.boundHz != 0 && m.measured &&
                          m.uncertainty <= DivideUnsigned(goal.boundHz * m.ticks, frequency_);
    const bool withinShare = goal.ppm != 0 && m.measured && bestPpb <= goal.ppm * 1000;
    if (next >= goal.shortestMs && (withinHz || withinShare)) break;
  }
  if (m.measured && bestPpb > kShortWindowWorstPpm * 1000) m.measured = false;
  return m;
}

WindowMeasurement MeasureShortWindow(Processor& cpu, Platform& os, const WindowGoal& goal) {
  ShortWindow window;
  window.Begin(cpu, os);
  return window.Finish(cpu, os, goal);
}

StatedTscFrequency ReadStatedTscFrequency(Processor& cpu) {
  if (!cpu.CpuidAvailable() || cpu.Cpuid(0).eax < 0x15) return {};
  const CpuidRegs leaf = cpu.Cpuid(0x15);
  // A zero anywhere: the ratio or the crystal is not enumerated.
  if (leaf.eax == 0 || leaf.ebx == 0 || leaf.ecx == 0) return {};
  return {leaf.ecx, leaf.ebx, leaf.eax};
}

}  // namespace vornix
