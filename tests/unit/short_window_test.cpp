// The command's clock: readings of the system counter bracketed by
// time-stamp reads, and the short window between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clock/short_window.h"
#include "cpu/recorded_processor.h"
#include "platform/platform.h"
#include "test_support.h"

namespace vornix {
namespace {

// A system counter that gives the values it is told, then its last one.
class ScriptedCounter final : public Platform {
 public:
  ScriptedCounter(std::uint64_t frequency, std::vector<std::uint64_t> counts)
      : frequency_(frequency), counts_(std::move(counts)) {}
  PriorityValue GetProcessPriority() override { return 0; }
  PriorityValue GetThreadPriority() override { return 0; }
  void SetProcessPriority(PriorityValue) override { ADD_FAILURE() << "no priority change"; }
  void SetThreadPriority(PriorityValue) override { ADD_FAILURE() << "no priority change"; }
  PriorityValue HighestProcessPriority() override { return 0; }
  PriorityValue HighestThreadPriority() override { return 0; }
  void Sleep(unsigned) override { ADD_FAILURE() << "no sleep"; }
  void ShowMessage(const char*, const char*) override {}
  std::uint64_t CounterFrequency() override { return frequency_; }
  std::uint64_t CounterNow() override {
    ++reads;
    if (counts_.empty()) return 0;
    return counts_[std::min(next_++, counts_.size() - 1)];
  }
  std::size_t reads = 0;

 private:
  std::uint64_t frequency_;
  std::vector<std::uint64_t> counts_;
  std::size_t next_ = 0;
};

TEST(CounterReading, IsTheBracketFromTheReadBeforeTheChangeToTheReadAfterIt) {
  // Time-stamp reads: one before the first counter read, then a pair
  // around each further one.
  RecordedProcessor cpu;
  cpu.SetTimestamps({100, 110, 120, 200, 210, 300, 310, 400, 440, 500, 505, 600, 640});
  ScriptedCounter os(1'000'000'000, {5, 5, 6, 6, 7, 8, 9});
  CounterReading r;
  // The counter turned 6 after the read that began at 110, and by 210.
  ASSERT_TRUE(ReadCounterAtEdge(cpu, os, r, 1));
  EXPECT_EQ(r.count, 6u);
  EXPECT_EQ(r.spread, 100u);
  EXPECT_EQ(r.tsc, 160u);

  // Of several, the narrowest: 7 turned between 300 and 440 (140 wide), 8
  // between 400 and 505 (105), 9 between 500 and 640 (140).
  cpu.SetTimestamps({100, 110, 120, 200, 210, 300, 310, 400, 440, 500, 505, 600, 640});
  ScriptedCounter again(1'000'000'000, {5, 5, 6, 6, 7, 8, 9});
  ASSERT_TRUE(ReadCounterAtEdge(cpu, again, r, 4));
  EXPECT_EQ(r.count, 6u) << "100 wide, the narrowest";
  cpu.SetTimestamps({100, 110, 120, 200, 900, 300, 310, 400, 440, 500, 505, 600, 640});
  ScriptedCounter wide(1'000'000'000, {5, 5, 6, 6, 7, 8, 9});
  ASSERT_TRUE(ReadCounterAtEdge(cpu, wide, r, 4));
  EXPECT_EQ(r.count, 8u) << "6 took a preemption (790 wide)";
  EXPECT_EQ(r.spread, 105u);
  EXPECT_EQ(r.tsc, 452u);
}

TEST(CounterReading, ACounterThatNeverChangesGivesNoneAndEnds) {
  RecordedProcessor cpu;
  cpu.SetTimestamps({1, 2, 3});
  ScriptedCounter os(10'000'000, {42});
  CounterReading r;
  EXPECT_FALSE(ReadCounterAtEdge(cpu, os, r));
  ScriptedCounter none(0, {});
  EXPECT_FALSE(MeasureShortWindow(cpu, none).measured);
  EXPECT_EQ(none.reads, 0u) << "no counter, nothing read";
  ScriptedCounter stuck(10'000'000, {42});
  EXPECT_FALSE(MeasureShortWindow(cpu, stuck).measured);
}

// One timeline in picoseconds drives both counters; every read costs time,
// and any read may first lose some to a preemption.
struct Timeline {
  long double ps = 1e12L;
  long double tscHz = 2'445'414'000.0L;
  long double counterHz = 1e9L;
  long double readPs = 20'000;  // 20 ns
  std::int64_t tscOffset = 0;
  std::map<std::size_t, long double> stallBeforeTsc, stallBeforeCounter;  // read number: ps lost
  std::map<std::size_t, std::int64_t> tscJumpAt;                           // read number: counts added from then
  std::size_t tscReads = 0, counterReads = 0;
  std::size_t counterStopsAfter = ~std::size_t{0};
  std::size_t stallEvery = 0;  // and every so many counter reads, this much
  long double stallEveryPs = 0;
  std::uint64_t lastCount = 0;

  std::uint64_t Read(long double hz, std::map<std::size_t, long double>& stalls, std::size_t n) {
    if (auto s = stalls.find(n); s != stalls.end()) ps += s->second;
    ps += readPs / 2;
    const auto value = static_cast<std::uint64_t>(std::floor(ps * hz / 1e12L));
    ps += readPs / 2;
    return value;
  }
};

class TimedProcessor final : public Processor {
 public:
  explicit TimedProcessor(Timeline& t) : t_(t) {}
  bool CpuidAvailable() override { return true; }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t, std::uint32_t) override { return {}; }
  bool GuardedCpuidLeaf0() override { return true; }
  bool TrySse() override { return true; }
  std::uint64_t SerializedTimestamp() override {
    ADD_FAILURE() << "CPUID costs microseconds under a hypervisor: not in a bracket";
    return Timestamp();
  }
  std::uint64_t Timestamp() override {
    const std::size_t n = t_.tscReads++;
    if (auto j = t_.tscJumpAt.find(n); j != t_.tscJumpAt.end()) t_.tscOffset += j->second;
    return t_.Read(t_.tscHz, t_.stallBeforeTsc, n) + static_cast<std::uint64_t>(t_.tscOffset);
  }
  int ReadCyrixDir0() override { return -1; }

 private:
  Timeline& t_;
};

class TimedCounter final : public Platform {
 public:
  explicit TimedCounter(Timeline& t) : t_(t) {}
  PriorityValue GetProcessPriority() override { return 0; }
  PriorityValue GetThreadPriority() override { return 0; }
  void SetProcessPriority(PriorityValue) override { ADD_FAILURE() << "no priority change"; }
  void SetThreadPriority(PriorityValue) override { ADD_FAILURE() << "no priority change"; }
  PriorityValue HighestProcessPriority() override { return 0; }
  PriorityValue HighestThreadPriority() override { return 0; }
  void Sleep(unsigned) override { ADD_FAILURE() << "no sleep"; }
  void ShowMessage(const char*, const char*) override {}
  std::uint64_t CounterFrequency() override { return static_cast<std::uint64_t>(t_.counterHz); }
  std::uint64_t CounterNow() override {
    const std::size_t n = t_.counterReads++;
    if (t_.stallEvery != 0 && n % t_.stallEvery == 0) t_.ps += t_.stallEveryPs;
    const std::uint64_t value = t_.Read(t_.counterHz, t_.stallBeforeCounter, n);
    if (n < t_.counterStopsAfter) t_.lastCount = value;
    return t_.lastCount;
  }

 private:
  Timeline& t_;
};

struct WindowCase {
  const char* name;
  Timeline timeline;
  double worstBoundPpm = 50;  // 0.12 MHz at 2.4 GHz
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

Timeline With(Timeline t, void (*change)(Timeline&)) {
  change(t);
  return t;
}

class ShortWindow : public testing::TestWithParam<WindowCase> {};

// Each goal's window: the command's, within 0.5 MHz either way, and the
// finer one within the case's worst share.
TEST_P(ShortWindow, FindsTheCounterWithinTheBoundsItStates) {
  for (const bool fine : {false, true}) {
    SCOPED_TRACE(fine ? "fine" : "within 0.5 MHz");
    Timeline t = GetParam().timeline;
    TimedProcessor cpu(t);
    TimedCounter os(t);
    const long double startPs = t.ps;
    const WindowGoal& goal = fine ? kFineWindow : kWindowWithinHalfMhz;
    const WindowMeasurement m = MeasureShortWindow(cpu, os, goal);
    ASSERT_TRUE(m.measured);
    const double seconds = static_cast<double>(m.ticks) / static_cast<double>(m.frequency);
    const double mhz = static_cast<double>(m.cycles) / seconds / 1e6;
    const double bound = static_cast<double>(m.uncertainty) / seconds / 1e6;
    const double truth = static_cast<double>(t.tscHz) / 1e6;
    EXPECT_LE(std::fabs(mhz - truth), bound) << mhz << " MHz, to within " << bound;
    // The bound is the goal: a window of good ends after a late first
    // reading may be shorter than the shortest.
    if (fine) {
      EXPECT_LE(bound / truth * 1e6, GetParam().worstBoundPpm);
      EXPECT_GE(seconds, goal.shortestMs / 1000.0 * 0.75);
    } else {
      EXPECT_LE(bound, 0.5);
    }
    EXPECT_LE(static_cast<double>(t.ps - startPs) / 1e12, (kShortWindowMaxMs + 5) / 1000.0) << "how long it took";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, ShortWindow,
    testing::Values(
        WindowCase{"nanosecondCounter", Timeline{}},
        // Wine's QueryPerformanceCounter ticks every 100 ns; the ACPI timer
        // every 279 ns; the PIT's every 838 ns.
        WindowCase{"wineCounter", With({}, [](Timeline& t) { t.counterHz = 10'000'000; })},
        WindowCase{"acpiTimer", With({}, [](Timeline& t) { t.counterHz = 3'579'545; })},
        // Microsecond ticks, first read 900 ns into one: a reading not
        // taken at a tick's edge is most of a tick off.
        WindowCase{"microsecondCounter", With({}, [](Timeline& t) {
                     t.counterHz = 1'000'000;
                     t.ps += 900'000;
                   })},
        WindowCase{"pitCounter", With({}, [](Timeline& t) {
                     t.counterHz = 1'193'182;
                     t.readPs = 1'000'000;  // a microsecond a read, as on Windows 95
                   }),
                   250},
        WindowCase{"slowReads", With({}, [](Timeline& t) { t.readPs = 200'000; })},
        WindowCase{"fastPart", With({}, [](Timeline& t) { t.tscHz = 5'700'000'000; })},
        WindowCase{"slowPart", With({}, [](Timeline& t) { t.tscHz = 233'000'000; })},
        // A preemption inside the first bracket: the narrowest of the others.
        WindowCase{"firstBracketPreempted",
                   With({}, [](Timeline& t) { t.stallBeforeCounter = {{1, 4e9L}}; })},
        // Inside every bracket of the first reading: a later one starts the window.
        WindowCase{"firstReadingPreempted",
                   With({}, [](Timeline& t) {
                     for (std::size_t n = 0; n < 40; ++n) t.stallBeforeCounter[n] = 2e8L;
                   })},
        // A preemption in every third bracket, all along.
        WindowCase{"oftenPreempted",
                   With({}, [](Timeline& t) {
                     t.stallEvery = 3;
                     t.stallEveryPs = 3e5L;
                   })},
        // Between readings a preemption costs nothing but time.
        WindowCase{"preemptedBetweenReadings",
                   With({}, [](Timeline& t) { t.stallBeforeCounter = {{100, 6e9L}, {20000, 3e9L}}; })},
        // Moved to a processor whose counter is far behind: the windows across
        // the move are dropped.
        WindowCase{"movedToAnotherCounter",
                   With({}, [](Timeline& t) { t.tscJumpAt = {{60, -5'000'000'000}}; })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortWindowEnds, WhereTheCounterStopsPartWay) {
  Timeline t;
  t.counterStopsAfter = 30;
  TimedProcessor cpu(t);
  TimedCounter os(t);
  const WindowMeasurement m = MeasureShortWindow(cpu, os);
  EXPECT_FALSE(m.measured) << "one reading is no window";
  EXPECT_EQ(m.readings, 1u);
}

TEST(ShortWindowEnds, NoSoonerThanItsShortestWindow) {
  // Reads of a nanosecond each: the first window is good enough already, and
  // the measurement still runs its shortest length.
  for (const WindowGoal& goal : {kWindowWithinHalfMhz, kFineWindow}) {
    Timeline t;
    t.readPs = 1'000;
    TimedProcessor cpu(t);
    TimedCounter os(t);
    const WindowMeasurement m = MeasureShortWindow(cpu, os, goal);
    ASSERT_TRUE(m.measured);
    EXPECT_EQ(m.readings, goal.shortestMs + 1);
    EXPECT_GE(m.ticks * 1000, std::uint64_t{goal.shortestMs} * m.frequency) << "a window of " << m.ticks << " ticks";
  }
}

TEST(ShortWindowEnds, AtTheLongestWindowWhenNoneIsGoodEnough) {
  // Every read takes a preemption's worth: no bracket is ever narrow.
  Timeline t;
  t.readPs = 50'000'000;  // 50 µs
  TimedProcessor cpu(t);
  TimedCounter os(t);
  const WindowMeasurement m = MeasureShortWindow(cpu, os);
  EXPECT_EQ(m.readings, kShortWindowMaxMs + 1);
  EXPECT_FALSE(m.measured) << "bounds of about 1 % say nothing";
}

TEST(ShortWindowEnds, EveryReadingCountsThoughNoWindowMeasures) {
  // Every counter read preempted for two seconds: each bracket spans more
  // than any window's cycles may, so no window measures, yet every reading
  // taken is counted.
  Timeline t;
  t.stallEvery = 1;
  t.stallEveryPs = 2e12L;
  TimedProcessor cpu(t);
  TimedCounter os(t);
  const WindowMeasurement m = MeasureShortWindow(cpu, os);
  EXPECT_FALSE(m.measured);
  EXPECT_EQ(m.readings, kShortWindowMaxMs + 1);
}

// The window begun, other work done, then ended: the milliseconds the work
// took are not waited for again, and nothing is waited for past what
// remains of the shortest window.
struct SpannedCase {
  const char* name;
  long double workMs;
  unsigned readings;  // the first included
  long double waitMs = 0;  // past what remains of the shortest window
  std::int64_t tscJump = 0;  // counts added during the work: moved to another processor
  bool preemptedAfter = false;  // every bracket of the first reading after the work
};

void PrintTo(const SpannedCase& c, std::ostream* os) { *os << c.name; }

class ShortWindowSpanningWork : public testing::TestWithParam<SpannedCase> {};

TEST_P(ShortWindowSpanningWork, WaitsOnlyForWhatRemainsOfItsShortestLength) {
  const SpannedCase& c = GetParam();
  Timeline t;
  t.readPs = 1'000;  // the first window long enough is good enough
  TimedProcessor cpu(t);
  TimedCounter os(t);
  vornix::ShortWindow window;  // not the test suite of that name
  ASSERT_TRUE(window.Begin(cpu, os));
  const long double beganPs = t.ps;
  t.ps += c.workMs * 1e9L;
  if (c.tscJump != 0) t.tscJumpAt = {{t.tscReads, c.tscJump}};
  if (c.preemptedAfter) {
    for (std::size_t n = t.counterReads; n < t.counterReads + 8; ++n) t.stallBeforeCounter[n] = 2e8L;
  }
  const long double workedPs = t.ps;
  const WindowMeasurement m = window.Finish(cpu, os, kFineWindow);  // the cases' shortest: its 4 ms
  ASSERT_TRUE(m.measured);
  EXPECT_EQ(m.readings, c.readings);
  const double seconds = static_cast<double>(m.ticks) / static_cast<double>(m.frequency);
  const double mhz = static_cast<double>(m.cycles) / seconds / 1e6;
  const double bound = static_cast<double>(m.uncertainty) / seconds / 1e6;
  EXPECT_LE(std::fabs(mhz - static_cast<double>(t.tscHz) / 1e6), bound) << mhz << " MHz, to within " << bound;
  const long double remainingPs = std::max(0.0L, kShortWindowMinMs * 1e9L - (workedPs - beganPs));
  EXPECT_LE(t.ps - workedPs, remainingPs + c.waitMs * 1e9L + 1e8L) << "waited past the shortest window";
  if (c.tscJump == 0) EXPECT_GE(seconds * 1000, static_cast<double>(std::min<long double>(c.workMs, kShortWindowMinMs)));
}

INSTANTIATE_TEST_SUITE_P(
    Work, ShortWindowSpanningWork,
    testing::Values(
        // Readings at the milliseconds not yet past, up to the shortest window.
        SpannedCase{"shorterThanTheWindow", 2.5L, 1 + (kShortWindowMinMs - 2) + 1},
        SpannedCase{"noWork", 0, 1 + kShortWindowMinMs},
        // One reading ends it at once, however long the work took.
        SpannedCase{"longerThanTheWindow", 7, 2},
        SpannedCase{"longerThanTheLongestWindow", kShortWindowMaxMs * 3, 2},
        // The first reading from a counter far ahead: the windows from it are
        // dropped, and the next millisecond's reading makes the window.
        SpannedCase{"movedDuringTheWork", 7, 3, 1, -5'000'000'000},
        // However long the work, a spoilt end is not the last chance.
        SpannedCase{"preemptedAfterTheLongestWindow", kShortWindowMaxMs * 3, 3, 3, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortWindowSpanningWork, MeasuresNothingWhereNothingWasBegun) {
  Timeline t;
  TimedProcessor cpu(t);
  ScriptedCounter none(0, {});
  vornix::ShortWindow window;  // not the test suite of that name
  EXPECT_FALSE(window.Begin(cpu, none));
  const WindowMeasurement m = window.Finish(cpu, none);
  EXPECT_FALSE(m.measured);
  EXPECT_EQ(m.readings, 0u);
  EXPECT_EQ(none.reads, 0u);
}

struct StatedCase {
  const char* name;
  std::uint32_t highest;
  CpuidRegs leaf15;
  StatedTscFrequency stated;
};

class Stated : public testing::TestWithParam<StatedCase> {};

TEST_P(Stated, TheCrystalAndTheRatioOnlyWhereTheLeafStatesAllThree) {
  const StatedCase& c = GetParam();
  RecordedProcessor cpu;
  cpu.Set(0, test::VendorLeaf(c.highest, "GenuineIntel"));
  cpu.Set(0x15, c.leaf15);
  const StatedTscFrequency s = ReadStatedTscFrequency(cpu);
  EXPECT_EQ(s.crystalHz, c.stated.crystalHz);
  EXPECT_EQ(s.numerator, c.stated.numerator);
  EXPECT_EQ(s.denominator, c.stated.denominator);
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, Stated,
    testing::Values(
        // Alder Lake: 38.4 MHz x 130 / 2
        StatedCase{"alderLake", 0x20, {2, 0x82, 38'400'000, 0}, {38'400'000, 0x82, 2}},
        StatedCase{"sapphireRapids", 0x20, {2, 0xB0, 25'000'000, 0}, {25'000'000, 0xB0, 2}},
        // Skylake states the ratio but not the crystal
        StatedCase{"noCrystal", 0x16, {2, 0xB8, 0, 0}, {}},
        StatedCase{"noRatio", 0x16, {2, 0, 24'000'000, 0}, {}},
        StatedCase{"noDenominator", 0x16, {0, 0xB8, 24'000'000, 0}, {}},
        // A leaf past the highest one is not read, whatever it holds.
        StatedCase{"beyondTheHighest", 0x14, {2, 0x82, 38'400'000, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vornix
