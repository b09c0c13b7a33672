// vornix: the library's report on this processor, or on a recorded one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <CLI/CLI.hpp>

#include "api/identify.h"
#include "cpu/processor.h"
#include "cpu/recorded_processor.h"
#include "cpu/snapshot.h"
#include "console.h"
#include "decode/decode.h"
#include "cpu/dump.h"
#include "features/features.h"
#include "help_format.h"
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
  unsigned skipped = 0;
  const std::vector<CpuidRecord> processors = RecordEveryProcessor(&skipped);
  r.decoded = DecodeThisMachine(processors, skipped);
  return r;
}

// The same pass on a recorded processor: no clock, and the SSE trial passes
// wherever CPUID reports SSE.
Report IdentifyRecorded(const vornix::CpuidDump& dump) {
  using namespace vornix;
  RecordedProcessor cpu(dump.First());
  cpu.SetDir0(dump.dir0);
  CpuidSnapshot snapshot{};
  Report r;
  char clock[12] = {};
  IdentifyProcessor(cpu, snapshot, nullptr, OutputsOf(r, clock));
  r.featureWord = DetectFeatureFlags(cpu);
  FillFeatureRecord(r.featureWord, r.features);
  r.brand = BrandText(snapshot.brand);
  r.decoded = Decode(dump.processors);
  return r;
}

// Every refusal of the command line is one line, exit status 2.
int UsageError(const std::string& what) {
  std::cerr << "vornix: " << vornix::ForTerminal(what) << "; try 'vornix --help'\n";
  return 2;
}

// --version, --about and --dump do one thing each and take no other option;
// the answer names the first pair found.
std::string Conflict(const CLI::App& app) {
  const std::initializer_list<const char*> all = {"--version", "--about", "--dump", "--features",
                                                  "--replay",  "--json",  "--no-clock"};
  for (const char* alone : {"--version", "--about", "--dump"}) {
    if (app.count(alone) == 0) continue;
    for (const char* other : all) {
      if (std::strcmp(other, alone) != 0 && app.count(other) > 0) {
        return std::string(alone) + " cannot be combined with " + other;
      }
    }
  }
  return "";
}

// Output that never reached its file is a failure, not a quiet success:
// a full disk, a closed descriptor, a broken device.
int FinishOutput(int status) {
  errno = 0;
  std::cout.flush();  // flushes stdout as well
  bool failed = std::fflush(stdout) != 0 || !std::cout.good() || std::ferror(stdout) != 0;
  int error = errno;
  // Closing stdout that was never open is fine once nothing is left to write.
  if (std::fclose(stdout) != 0 && errno != EBADF) {
    failed = true;
    error = errno;
  }
  if (!failed) return status;
  std::cerr << "vornix: cannot write the output" << (error != 0 ? std::string(": ") + std::strerror(error) : "")
            << "\n";
  return 1;
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) { return FinishOutput(Run(argc, argv)); }

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"vornix: which x86 processor this is, from CPUID, the time-stamp counter, a guarded SSE trial "
               "and, on Cyrix parts, the DIR0 register.\n"
               "Without options it prints a readable report; measuring the clock takes a little over two "
               "seconds.",
               "vornix"};
  app.formatter(std::make_shared<vornix::HelpFormatter>());
  bool json = false, noClock = false, about = false, featuresOnly = false, dump = false, version = false;
  std::string replay;
  app.add_flag("--json", json, "print one JSON object instead of the report");
  app.add_flag("--no-clock", noClock, "skip the two-second clock measurement");
  app.add_flag("--features", featuresOnly, "print only the legacy feature word and the flags by name, at once");
  auto* replayOption = app.add_option("--replay", replay,
                                      "identify the processor recorded in FILE (- for standard input) instead\n"
                                      "of this one (no clock); reads \"CPUID 00000000: EAX-EBX-ECX-EDX\" lines,\n"
                                      "cpuid -r output and libcpuid raw files, plus an optional \"Cyrix DIR0: xx\" line")
                           ->type_name("FILE");
  app.add_flag("--dump", dump, "print every logical processor's CPUID leaves in the format --replay reads");
  app.add_flag("--about", about, "show the library's About message");
  app.add_flag("--version", version, "print the version");
  app.footer("--dump, --about and --version take no other option.\n\n"
             "Exit status: 0 on success, 1 when a dump cannot be read or the output cannot be written,\n"
             "2 for a command line it does not accept.");
  app.allow_extras();

  // An unset shell variable must not quietly turn into this machine, nor
  // into the next option taken as a file name (CLI11 reads "--replay= --json"
  // as --replay --json).
  const char* const kEmptyReplay = "--replay needs a file name, or - for standard input";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--replay=") == 0) return UsageError(kEmptyReplay);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  if (const auto extras = app.remaining(); !extras.empty()) {
    const std::string& first = extras.front();
    return UsageError((first.size() > 1 && first[0] == '-' ? "unknown option '" : "unexpected argument '") + first +
                      "'");
  }
  if (replayOption->count() > 0 && replay.empty()) return UsageError(kEmptyReplay);
  if (const std::string conflict = Conflict(app); !conflict.empty()) return UsageError(conflict);

  if (version) {
    vornix::WriteOut("vornix " VORNIX_VERSION_STRING "\n");
    return 0;
  }
  if (about) {
    AboutThis();
    return 0;
  }
  if (dump) {
    vornix::WriteOut(vornix::FormatDump(vornix::RecordEveryProcessor(nullptr), vornix::RecordDir0(vornix::RealProcessor())));
    return 0;
  }
  if (featuresOnly && replay.empty()) {
    Report r;
    r.featureWord = GetProcessorFeatures(&r.features);
    r.decoded = vornix::Decode(vornix::RealProcessor());
    vornix::WriteOut(json ? vornix::FeaturesToJson(r) : vornix::FeaturesToText(r));
    return 0;
  }

  Report report;
  if (!replay.empty()) {
    const vornix::DumpResult read = vornix::ReadDump(replay);
    if (!read.dump) {
      std::cerr << "vornix: " << vornix::ForTerminal(read.error) << "\n";
      return 1;
    }
    report = IdentifyRecorded(*read.dump);
  } else {
    report = IdentifyThisProcessor(!noClock);
  }
  if (featuresOnly) {
    vornix::WriteOut(json ? vornix::FeaturesToJson(report) : vornix::FeaturesToText(report));
  } else {
    vornix::WriteOut(json ? vornix::ToJson(report) : vornix::ToText(report));
  }
  return 0;
}

}  // namespace
