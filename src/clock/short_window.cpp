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

WindowMeasurement MeasureShortWindow(Processor& cpu, Platform& os) {
  WindowMeasurement m;
  const std::uint64_t frequency = os.CounterFrequency();
  const std::uint64_t millisecond = DivideUnsigned(frequency, 1000);
  if (millisecond == 0) return m;

  CounterReading r[kShortWindowMaxMs + 1];
  std::uint64_t bestPpb = 0;
  for (unsigned n = 0; n <= kShortWindowMaxMs; ++n) {
    if (n > 0 && !WaitForCount(os, r[0].count, n * millisecond)) break;
    if (!ReadCounterAtEdge(cpu, os, r[n])) break;
    m.readings = n + 1;
    // Every window that ends here, against the best so far: the bounds of
    // its two ends for the length of the window.
    for (unsigned i = 0; i < n; ++i) {
      if (r[i].spread >= kUnusableSpread || r[n].spread >= kUnusableSpread) continue;
      const std::uint64_t cycles = r[n].tsc - r[i].tsc;
      const std::uint64_t ticks = r[n].count - r[i].count;
      if (Backwards(cycles) || Backwards(ticks)) continue;
      const std::uint64_t uncertainty = (r[i].spread + r[n].spread) / 2;
      const std::uint64_t ppb = DivideUnsigned(uncertainty * 1'000'000'000u, cycles);
      if (!m.measured || ppb < bestPpb) {
        m = {true, cycles, ticks, frequency, uncertainty, n + 1};
        bestPpb = ppb;
      }
    }
    if (n >= kShortWindowMinMs && m.measured && bestPpb <= kShortWindowPpm * 1000) break;
  }
  m.frequency = frequency;
  if (m.measured && bestPpb > kShortWindowWorstPpm * 1000) m.measured = false;
  return m;
}

StatedTscFrequency ReadStatedTscFrequency(Processor& cpu) {
  if (!cpu.CpuidAvailable() || cpu.Cpuid(0).eax < 0x15) return {};
  const CpuidRegs leaf = cpu.Cpuid(0x15);
  // A zero anywhere: the ratio or the crystal is not enumerated.
  if (leaf.eax == 0 || leaf.ebx == 0 || leaf.ecx == 0) return {};
  return {leaf.ecx, leaf.ebx, leaf.eax};
}

}  // namespace vornix
