// vornix: the library's report on this processor.
#include <cstdio>
#include <iostream>
#include <CLI/CLI.hpp>

#if defined(_WIN32)
#include <io.h>
#define VORNIX_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define VORNIX_ISATTY(f) isatty(fileno(f))
#endif

#include "api/identify.h"
#include "cpu/processor.h"
#include "cpu/snapshot.h"
#include "report.h"
#include "vornix/vornix.h"

namespace {

vornix::Report Identify(bool measureClock) {
  using namespace vornix;
  Report r;
  char clock[12] = {};
  if (measureClock) {
    // Two quiet seconds look like a hang; say what is going on, then clear it.
    const bool terminal = VORNIX_ISATTY(stderr);
    if (terminal) std::fputs("measuring the clock (2 s)...", stderr);
    GetProcessor(r.modelName, r.vendorName, r.vendorId, &r.l2Cache, &r.l1CodeCache, &r.l1DataCache,
                 &r.tlb, &r.l3Cache, &r.signature, clock);
    if (terminal) std::fputs("\r                            \r", stderr);
    r.clockMhz = clock;
  } else {
    IdentifyProcessor(RealProcessor(), ProcessSnapshot(), nullptr,
                      {r.modelName, r.vendorName, r.vendorId, &r.l2Cache, &r.l1CodeCache,
                       &r.l1DataCache, &r.tlb, &r.l3Cache, &r.signature, clock});
  }
  r.featureWord = GetProcessorFeatures(&r.features);
  r.brand = BrandText(ProcessSnapshot().brand);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vornix: what x86 processor this is, from CPUID, the time-stamp counter and a "
               "guarded SSE trial.\nWithout options it prints a readable report; measuring "
               "the clock takes a little over two seconds.",
               "vornix"};
  bool json = false;
  bool noClock = false;
  bool about = false;
  bool featuresOnly = false;
  app.add_flag("--json", json, "print one JSON object instead of the report");
  app.add_flag("--no-clock", noClock, "skip the two-second clock measurement");
  app.add_flag("--features", featuresOnly, "print only the feature flags (no identification, no clock)");
  app.add_flag("--about", about, "show the library's About message");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "vornix: " << e.what() << "\n" << app.help();
    return 2;
  }

  if (about) {
    AboutThis();
    return 0;
  }
  if (featuresOnly) {
    FeatureRecord record;
    const std::uint32_t word = GetProcessorFeatures(&record);
    std::cout << (json ? vornix::FeaturesToJson(word) : vornix::FeaturesToText(word));
    return 0;
  }
  const vornix::Report report = Identify(!noClock);
  std::cout << (json ? vornix::ToJson(report) : vornix::ToText(report));
  return 0;
}
