#include "api/pass.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "api/clock_report.h"
#include "api/identify.h"
#include "clock/short_window.h"
#include "cpu/processor.h"
#include "cpu/recorded_processor.h"
#include "cpu/snapshot.h"
#include "decode/decode.h"
#include "features/features.h"
#include "platform/lock.h"
#include "platform/platform.h"
#include "platform/trial.h"
#include "vornix/vornix.h"


namespace vornix {
namespace {

ProcessorOutputs OutputsOf(Report& r, char* clock) {
  return {r.modelName, r.vendorName, r.vendorId, &r.l2Cache, &r.l1CodeCache, &r.l1DataCache, &r.tlb,
          &r.l3Cache, &r.signature, clock};
}

// The exports' own measurement: GetProcessor whole, two seconds of it.
void IdentifyThroughTheExports(Report& r, TwoSecondNotice notice) {
  char clock[12] = {};
  if (notice != nullptr) notice(true);
  GetProcessor(r.modelName, r.vendorName, r.vendorId, &r.l2Cache, &r.l1CodeCache, &r.l1DataCache, &r.tlb,
               &r.l3Cache, &r.signature, clock);
  if (notice != nullptr) notice(false);
  r.clockMhz = clock;
  r.clock = ClockReport{static_cast<double>(std::atoi(clock)), "two-second sleep", {}, {}, {}};
}

}  // namespace

// This processor. The clock's short window spans the rest of the pass: its
// first reading before the processors are read, its last once they are
// decoded, so it waits only for what remains of its shortest length. The
// exports' own measurement stays where the short one cannot be had (no
// system counter, or one that stands still).
Report IdentifyThisProcessor(ClockMode mode, TwoSecondNotice notice) {
  Report r;
  char clock[12] = {};
  // The window's first reading comes first of all, where leaf 1 shows the
  // counter.
  ShortWindow window;
  const bool windowed = mode == ClockMode::ShortWindow || mode == ClockMode::FineWindow;
  Processor& cpu = RealProcessor();
  const bool leafShowsCounter =
      cpu.CpuidAvailable() && cpu.Cpuid(0).eax >= 1 && (cpu.Cpuid(1).edx & kTimestampCounterBit) != 0;
  bool windowBegun = windowed && leafShowsCounter && window.Begin(cpu, SystemPlatform());
  // A snapshot of its own, and GetProcessor's lock for the Cyrix register's
  // two ports: a GetProcessor may run on another thread meanwhile.
  CpuidSnapshot snapshot{};
  {
    IdentificationLock serialised;
    IdentifyProcessor(RealProcessor(), snapshot, nullptr, OutputsOf(r, clock));
  }
  const bool counter = (snapshot.standardFeatures & kTimestampCounterBit) != 0;
  if (windowed && counter && !leafShowsCounter) windowBegun = window.Begin(cpu, SystemPlatform());
  // What needs no other processor is done while the walk's threads wait for
  // theirs.
  std::optional<StatedClock> stated;
  auto meanwhile = [&] {
    stated = StatedClockOf(RealProcessor());
    r.featureWord = GetProcessorFeatures(&r.features);
    r.brand = BrandText(snapshot.brand);
  };
  // The system's files on a thread of their own beside it: reading them is
  // mostly the kernel's work, and another processor can do it.
  auto aside = [&r] {
    if (SystemProcessors system = ReadSystemProcessors("/sys", PlacesRead::ForTheWalk); system.known) {
      r.detail.system = std::move(system);
    }
  };
  unsigned skipped = 0;
  const std::vector<CpuidRecord> processors =
      RecordEveryProcessor(&skipped, &r.detail.numbers, meanwhile, WalkReads::OwnLeaves, aside);
  DecodedMachine machine =
      DecodeWalk(processors, r.detail.numbers, skipped, r.detail.system ? &*r.detail.system : nullptr);
  r.decoded = std::move(machine.view);
  if (const char* note = TrialGuardNote()) r.decoded.warnings.emplace_back(note);
  r.detail.places = std::move(machine.places);
  r.detail.notRead = std::move(machine.notRead);
  r.detail.stated = machine.stated;
  if (windowed && counter) {
    if (auto measured = ShortWindowReport(windowBegun ? window.Finish(cpu, SystemPlatform(), mode == ClockMode::FineWindow
                                                                                   ? kFineWindow
                                                                                   : kWindowWithinHalfMhz)
                                                      : WindowMeasurement{})) {
      r.clockMhz = LegacyClockText(measured->mhz);
      r.clock = std::move(measured);
    } else {
      mode = ClockMode::TwoSeconds;
    }
  }
  if (mode != ClockMode::None && !counter) {
    r.clockMhz = "0";  // as GetProcessor answers a part without the counter, at once
  }
  if (mode == ClockMode::TwoSeconds && counter) IdentifyThroughTheExports(r, notice);
  if (r.clock) {
    r.clock->stated = stated;
  } else if (stated) {
    r.clock = ClockReport{stated->mhz, "cpuid leaf 0x15", {}, {}, stated};
  }
  return r;
}

Report IdentifyFeatures() {
  Report r;
  r.featureWord = GetProcessorFeatures(&r.features);
  unsigned skipped = 0;
  const std::vector<CpuidRecord> processors = RecordEveryProcessor(&skipped, &r.detail.numbers);
  r.decoded = DecodeWalk(processors, r.detail.numbers, skipped).view;
  return r;
}

std::string DumpThisMachine() {
  return FormatDump(RecordEveryProcessor(nullptr, nullptr, {}, WalkReads::EveryLeaf), RecordDir0(RealProcessor()));
}

// The same pass on a recorded processor: no clock, and the SSE trial passes
// wherever CPUID reports SSE.
Report IdentifyRecorded(const CpuidDump& dump) {
  RecordedProcessor cpu(dump.First());
  cpu.SetDir0(dump.dir0);
  CpuidSnapshot snapshot{};
  Report r;
  char clock[12] = {};
  IdentifyProcessor(cpu, snapshot, nullptr, OutputsOf(r, clock));
  r.featureWord = DetectFeatureFlags(cpu);
  FillFeatureRecord(r.featureWord, r.features);
  r.brand = BrandText(snapshot.brand);
  DecodedMachine machine = DecodeMachine(dump.processors);
  r.decoded = std::move(machine.view);
  r.detail.places = std::move(machine.places);
  for (unsigned i = 0; i < dump.processors.size(); ++i) r.detail.numbers.push_back(i);
  r.detail.stated = machine.stated;
  if (const std::optional<StatedClock> stated = StatedClockOf(cpu)) {
    r.clock = ClockReport{stated->mhz, "cpuid leaf 0x15", {}, {}, stated};
  }
  return r;
}

}  // namespace vornix
