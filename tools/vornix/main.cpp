// vornix: the library's report on this processor, or on a recorded one.
#include <cstdio>
#include <iostream>
#include <string>
#include <CLI/CLI.hpp>

#include "api/identify.h"
#include "cpu/processor.h"
#include "cpu/recorded_processor.h"
#include "cpu/snapshot.h"
#include "decode/decode.h"
#include "dump.h"
#include "features/features.h"
#include "report.h"
#include "vornix/vornix.h"

#if defined(_WIN32)
#include <io.h>
#define VORNIX_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define VORNIX_ISATTY(f) isatty(fileno(f))
#endif

namespace {

using vornix::Report;

vornix::ProcessorOutputs OutputsOf(Report& r, char* clock) {
  return {r.modelName, r.vendorName, r.vendorId, &r.l2Cache, &r.l1CodeCache, &r.l1DataCache, &r.tlb,
          &r.l3Cache, &r.signature, clock};
}

// This processor, through the exports; the clock makes it take two seconds.
Report IdentifyThisProcessor(bool measureClock) {
  using namespace vornix;
  Report r;
  char clock[12] = {};
  if (measureClock) {
    // Two quiet seconds look like a hang; say what is going on, then clear it.
    const bool terminal = VORNIX_ISATTY(stderr);
    if (terminal) std::fputs("measuring the clock (2 s)...", stderr);
    GetProcessor(r.modelName, r.vendorName, r.vendorId, &r.l2Cache, &r.l1CodeCache, &r.l1DataCache, &r.tlb,
                 &r.l3Cache, &r.signature, clock);
    if (terminal) std::fputs("\r                            \r", stderr);
    r.clockMhz = clock;
  } else {
    IdentifyProcessor(RealProcessor(), ProcessSnapshot(), nullptr, OutputsOf(r, clock));
  }
  r.featureWord = GetProcessorFeatures(&r.features);
  r.brand = BrandText(ProcessSnapshot().brand);
  r.decoded = Decode(RealProcessor());
  return r;
}

// The same pass on a recorded processor: no clock, and the SSE trial passes
// wherever CPUID reports SSE.
Report IdentifyRecorded(const vornix::CpuidDump& dump) {
  using namespace vornix;
  RecordedProcessor cpu(dump.leaves);
  cpu.SetSubleaves(dump.subleaves);
  cpu.SetDir0(dump.dir0);
  CpuidSnapshot snapshot{};
  Report r;
  char clock[12] = {};
  IdentifyProcessor(cpu, snapshot, nullptr, OutputsOf(r, clock));
  r.featureWord = DetectFeatureFlags(cpu);
  FillFeatureRecord(r.featureWord, r.features);
  r.brand = BrandText(snapshot.brand);
  r.decoded = Decode(cpu);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vornix: which x86 processor this is, from CPUID, the time-stamp counter, a guarded SSE trial "
               "and, on Cyrix parts, the DIR0 register.\n"
               "Without options it prints a readable report; measuring the clock takes a little over two "
               "seconds.",
               "vornix"};
  bool json = false, noClock = false, about = false, featuresOnly = false, dump = false, version = false;
  std::string replay;
  app.add_flag("--json", json, "print one JSON object instead of the report");
  app.add_flag("--no-clock", noClock, "skip the two-second clock measurement");
  app.add_flag("--features", featuresOnly, "print only the feature flags (no identification, no clock)");
  auto* replayOption = app.add_option("--replay", replay,
                                      "identify the processor recorded in FILE instead of this one (no clock);\n"
                                      "reads \"CPUID 00000000: EAX-EBX-ECX-EDX\" lines, cpuid -r output and\n"
                                      "libcpuid raw files, plus an optional \"Cyrix DIR0: xx\" line")
                           ->type_name("FILE");
  auto* dumpOption = app.add_flag("--dump", dump, "print this processor's CPUID leaves in the format --replay reads");
  app.add_flag("--about", about, "show the library's About message");
  app.add_flag("--version", version, "print the version");
  dumpOption->excludes(replayOption);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "vornix: " << e.what() << "\n" << app.help();
    return 2;
  }

  if (version) {
    std::cout << "vornix " VORNIX_VERSION_STRING "\n";
    return 0;
  }
  if (about) {
    AboutThis();
    return 0;
  }
  if (dump) {
    std::cout << vornix::FormatDump(vornix::RealProcessor());
    return 0;
  }
  if (featuresOnly && replay.empty()) {
    FeatureRecord record;
    const std::uint32_t word = GetProcessorFeatures(&record);
    std::cout << (json ? vornix::FeaturesToJson(word) : vornix::FeaturesToText(word));
    return 0;
  }

  Report report;
  if (!replay.empty()) {
    const vornix::DumpResult read = vornix::ReadDump(replay);
    if (!read.dump) {
      std::cerr << "vornix: " << read.error << "\n";
      return 1;
    }
    report = IdentifyRecorded(*read.dump);
  } else {
    report = IdentifyThisProcessor(!noClock);
  }
  if (featuresOnly) {
    std::cout << (json ? vornix::FeaturesToJson(report.featureWord) : vornix::FeaturesToText(report.featureWord));
  } else {
    std::cout << (json ? vornix::ToJson(report) : vornix::ToText(report));
  }
  return 0;
}
