#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/clock.h"
#include "cpu/recorded_processor.h"
#include "platform/platform.h"

namespace vornix {
namespace {

struct SnapCase {
  std::int32_t mhz, snapped;
};

class Snap : public testing::TestWithParam<SnapCase> {};

TEST_P(Snap, MovesOnlyValuesOneOffAGrade) { EXPECT_EQ(SnapToSpeedGrade(GetParam().mhz), GetParam().snapped); }

INSTANTIATE_TEST_SUITE_P(
    Grades, Snap,
    testing::Values(SnapCase{1, 0}, SnapCase{99, 100}, SnapCase{232, 233}, SnapCase{234, 233}, SnapCase{349, 350},
                    SnapCase{351, 350}, SnapCase{365, 366}, SnapCase{367, 366}, SnapCase{379, 380},
                    SnapCase{381, 380}, SnapCase{399, 400}, SnapCase{401, 400}, SnapCase{1001, 1000},
                    SnapCase{2499, 2500}, SnapCase{2445, 2445},
                    // two off, or on a grade already: unchanged
                    SnapCase{398, 398}, SnapCase{231, 231}, SnapCase{402, 402}, SnapCase{233, 233},
                    SnapCase{350, 350}, SnapCase{366, 366}, SnapCase{380, 380}, SnapCase{400, 400},
                    // zero and negatives: unchanged
                    SnapCase{0, 0}, SnapCase{-1, -1}, SnapCase{-99, -99}, SnapCase{-101, -101},
                    SnapCase{-232, -232}, SnapCase{-1073, -1073}));

// Records what the measurement asks of the operating system, and sleeps not at all.
class ScriptedPlatform final : public Platform {
 public:
  explicit ScriptedPlatform(const RecordedProcessor& cpu) : cpu_(cpu) {}
  PriorityValue GetProcessPriority() override { return Note("get process", 0x20); }
  PriorityValue GetThreadPriority() override { return Note("get thread", -2); }
  void SetProcessPriority(PriorityValue v) override { Note("set process " + std::to_string(v), 0); }
  void SetThreadPriority(PriorityValue v) override { Note("set thread " + std::to_string(v), 0); }
  PriorityValue HighestProcessPriority() override { return 0x100; }
  PriorityValue HighestThreadPriority() override { return 15; }
  void Sleep(unsigned ms) override { Note("sleep " + std::to_string(ms) + " after read " +
                                          std::to_string(cpu_.TimestampReads()), 0); }
  void ShowMessage(const char*, const char*) override {}
  // The system counter: ticks per second (0: none) and its successive reads.
  std::uint64_t CounterFrequency() override { return frequency; }
  std::uint64_t CounterNow() override {
    const std::uint64_t now = next < counter.size() ? counter[next] : 0;
    ++next;
    return now;
  }
  std::vector<std::string> calls;
  std::uint64_t frequency = 0;
  std::vector<std::uint64_t> counter;
  std::size_t next = 0;

 private:
  PriorityValue Note(const std::string& call, PriorityValue v) {
    calls.push_back(call);
    return v;
  }
  const RecordedProcessor& cpu_;
};

// Three overhead pairs (only the third counts), then start and end.
std::vector<std::uint64_t> Reads(std::uint64_t start, std::uint64_t elapsed, std::uint64_t overhead = 100) {
  return {1000, 6000, 7000, 14000, 20000, 20000 + overhead, start, start + elapsed};
}

std::int32_t Measure(std::vector<std::uint64_t> reads, std::uint64_t frequency = 0,
                     std::vector<std::uint64_t> counter = {}) {
  RecordedProcessor cpu;
  cpu.SetTimestamps(std::move(reads));
  ScriptedPlatform os(cpu);
  os.frequency = frequency;
  os.counter = std::move(counter);
  return MeasureClockMhz(cpu, os);
}

// A 2445 MHz part whose two-second sleep came back `lateUs` late.
struct WindowCase {
  const char* name;
  std::uint64_t frequency;  // of the system counter; 0: none
  std::uint64_t lateUs;
  std::int32_t mhz;
};

class Window : public testing::TestWithParam<WindowCase> {};

TEST_P(Window, TheDivisorIsTheSleepTheSystemCounterMeasured) {
  const WindowCase& c = GetParam();
  const std::uint64_t windowUs = 2'000'000 + c.lateUs;
  const std::uint64_t cycles = 2445 * windowUs;
  const std::uint64_t ticks = c.frequency * windowUs / 1'000'000;
  EXPECT_EQ(Measure(Reads(50000, cycles + 100), c.frequency, {7'000'000'000ull, 7'000'000'000ull + ticks}), c.mhz);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, Window,
    testing::Values(WindowCase{"onTime", 10'000'000, 0, 2445},
                    // Wine's Sleep, NT's 15.6 ms tick and 95's 55 ms tick
                    WindowCase{"wineLate", 10'000'000, 1'200, 2445},
                    WindowCase{"ntTickLate", 3'579'545, 15'625, 2445},
                    WindowCase{"win95TickLate", 1'193'182, 54'925, 2445},
                    WindowCase{"nanoseconds", 1'000'000'000, 900, 2445},
                    // without a counter the nominal window stands, late or not
                    WindowCase{"noCounterOnTime", 0, 0, 2445},
                    WindowCase{"noCounterLate", 0, 15'625, 2464}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureClock, ACounterThatDidNotMoveFallsBackToTheNominalWindow) {
  EXPECT_EQ(Measure(Reads(50000, 800'000'000 + 100), 10'000'000, {5, 5}), 400);
}

TEST(Divide, SixtyFourBitsByHandTruncatingTowardZero) {
  EXPECT_EQ(DivideUnsigned(4'890'000'000ull, 2'000'000), 2445u);
  EXPECT_EQ(DivideUnsigned(~0ull, 1), ~0ull);
  EXPECT_EQ(DivideUnsigned(~0ull, ~0ull), 1u);
  EXPECT_EQ(DivideUnsigned(5, 0), 0u);
  EXPECT_EQ(DivideUnsigned(0x8000'0000'0000'0000ull, 3), 0x2AAA'AAAA'AAAA'AAAAull);
  EXPECT_EQ(DivideTruncating(-7, 2), -3);
  EXPECT_EQ(DivideTruncating(7, -2), -3);
  EXPECT_EQ(DivideTruncating(-7, -2), 3);
  EXPECT_EQ(DivideTruncating(-4'000'000'000'000ll, 2'000'000), -2'000'000);
}

TEST(MeasureClock, DividesTheCountLessTheThirdOverheadByTwoMillion) {
  EXPECT_EQ(Measure(Reads(50000, 800'000'000 + 100)), 400);
  EXPECT_EQ(Measure(Reads(50000, 800'000'000 + 99)), 400) << "399 before the snap";
  EXPECT_EQ(Measure(Reads(50000, 796'000'000 + 100)), 398);
  EXPECT_EQ(Measure(Reads(50000, 1'999'999 + 100)), 0);
  EXPECT_EQ(Measure(Reads(50000, 600'000'000 + 100)), 300);
}

TEST(MeasureClock, SubtractsAnOverheadWorthWholeMegahertz) {
  // 10,000,000 cycles of overhead are 5 MHz over the window: left in, the
  // answer would be 405 (and 1005 below, which no grade snaps back).
  EXPECT_EQ(Measure(Reads(50000, 800'000'000 + 10'000'000, 10'000'000)), 400);
  EXPECT_EQ(Measure(Reads(50000, 2'000'000'000 + 10'000'000, 10'000'000)), 1000);
}

TEST(MeasureClock, CountsPastTwoToTheThirtyTwoAndAcrossTheCountersWrap) {
  // 2445 MHz: 4.89e9 cycles, which 32-bit differences would wrap.
  EXPECT_EQ(Measure(Reads(50000, 4'890'000'000ull + 100)), 2445);
  EXPECT_EQ(Measure(Reads(0xFFFFFFFF'00000000ull, 4'890'000'000ull + 100)), 2445);
  EXPECT_EQ(Measure(Reads(~0ull - 1000, 4'890'000'000ull + 100)), 2445);
}

TEST(MeasureClock, KeepsWithinWhatTheSixByteBufferHolds) {
  EXPECT_EQ(Measure(Reads(0, 199'998'000'100ull)), 99999) << "100000 after the snap";
  EXPECT_EQ(Measure(Reads(0, 1'000'000'000'000ull)), 99999);
  EXPECT_EQ(Measure(Reads(0, ~0ull / 2)), 99999);
  // A counter that went backwards gives no negative clock.
  EXPECT_EQ(Measure(Reads(5'000'000'000ull, static_cast<std::uint64_t>(-4'000'000'000ll))), 0);
  EXPECT_EQ(Measure(Reads(50000, 50)), 0) << "less than the overhead";
}

TEST(MeasureClock, RaisesThenRestoresThreadFirstAroundTheSleep) {
  RecordedProcessor cpu;
  cpu.SetTimestamps(Reads(0, 800'000'100));
  ScriptedPlatform os(cpu);
  MeasureClockMhz(cpu, os);
  EXPECT_EQ(os.calls, (std::vector<std::string>{"get process", "get thread", "set process 256", "set thread 15",
                                                "sleep 2000 after read 7", "set thread -2", "set process 32"}));
  EXPECT_EQ(cpu.TimestampReads(), 8u);
  EXPECT_EQ(os.next, 2u) << "the system counter read once after each end's time-stamp read";
}

}  // namespace
}  // namespace vornix
