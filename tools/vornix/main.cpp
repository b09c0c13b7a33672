// vornix: the library's report on this processor, or on a recorded one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <iostream>
#include <string>
#include <thread>
#include <vector>
#include <CLI/CLI.hpp>

#include "api/pass.h"
#include "clock/short_window.h"
#include "console.h"
#include "cpu/dump.h"
#include "cpu/processor.h"
#include "cpu/recorded_processor.h"
#include "cpu/snapshot.h"
#include "decode/decode.h"
#include "features/features.h"
#include "fit.h"
#include "help_format.h"
#include "platform/platform.h"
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

using vornix::ClockMode;
using vornix::Report;

// One replayed file's output, or why it has none.
struct Answer {
  std::string text;
  std::string error;
};

// Identifies the files on a few threads of their own, a window of them at a
// time, and hands the answers over in the files' order: a fleet's thousands
// of dumps need not wait for one another, and memory stays bounded.
template <typename Output, typename Emit>
void ForEachAnswer(const std::vector<std::string>& files, const Output& output, const Emit& emit) {
  auto identify = [&output](const std::string& file) {
    Answer a;
    const vornix::DumpResult read = vornix::ReadDump(file);
    if (read.dump) {
      a.text = output(vornix::IdentifyRecorded(*read.dump));
    } else {
      a.error = read.error;
    }
    return a;
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({cores, 8, files.size()});
  // Standard input is read once, by whichever file names it.
  const bool stdinTwice = std::count(files.begin(), files.end(), "-") > 1;
  if (workers <= 1 || stdinTwice) {
    for (const std::string& file : files) emit(file, identify(file));
    return;
  }
  const std::size_t window = 32 * workers;
  std::vector<Answer> answers;
  for (std::size_t begin = 0; begin < files.size(); begin += window) {
    const std::size_t end = std::min(files.size(), begin + window);
    answers.assign(end - begin, Answer{});
    std::atomic<std::size_t> next{begin};
    // What a worker throws (out of memory) ends the window and is thrown
    // again here, once every thread is joined.
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
      try {
        for (std::size_t i; (i = next.fetch_add(1)) < end;) answers[i - begin] = identify(files[i]);
      } catch (...) {
        next.store(end);
        const std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
      }
    };
    std::vector<std::thread> pool;
    // Threads the system will not give (a limit on processes) are left to
    // this one, which works alongside them.
    try {
      for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {  // no room for another thread's state
    }
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    for (std::size_t i = begin; i < end; ++i) emit(files[i], answers[i - begin]);
  }
}

// Every refusal of the command line is one line, exit status 2.
int UsageError(const std::string& what) {
  std::cerr << "vornix: " << vornix::ForTerminal(what) << "; try 'vornix --help'\n";
  return 2;
}

// --version, --about and --dump do one thing each and take no other option;
// the answer names the first pair found.
std::string Conflict(const CLI::App& app) {
  const std::initializer_list<const char*> all = {"--version", "--about", "--dump",     "--features",
                                                  "--replay",  "--json",  "--no-clock", "--legacy-clock"};
  for (const char* alone : {"--version", "--about", "--dump"}) {
    if (app.count(alone) == 0) continue;
    for (const char* other : all) {
      if (std::strcmp(other, alone) != 0 && app.count(other) > 0) {
        return std::string(alone) + " cannot be combined with " + other;
      }
    }
  }
  // The two-second measurement is of this processor's clock, in a report.
  if (app.count("--legacy-clock") > 0) {
    for (const char* other : {"--no-clock", "--replay", "--features"}) {
      if (app.count(other) > 0) return std::string("--legacy-clock cannot be combined with ") + other;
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

// Out of memory where nothing can catch it (a destructor that allocates, as
// the JSON library's do, on any thread): the same one line.
static std::atomic<bool> g_terminating{false};
[[noreturn]] static void OutOfMemoryOrAbort() {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      if (g_terminating.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the first says it and ends us
      }
      std::fputs("vornix: out of memory\n", stderr);
      std::fflush(stderr);
      std::_Exit(1);
    } catch (...) {
    }
  }
  std::abort();
}

// Out of memory anywhere (a tight RLIMIT_AS), on this thread or thrown again
// from one of the library's: one line, not an abort.
int main(int argc, char** argv) {
  std::set_terminate(OutOfMemoryOrAbort);
  try {
    return FinishOutput(Run(argc, argv));
  } catch (const std::bad_alloc&) {
    std::fputs("vornix: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "vornix: %s\n", e.what());
  }
  return 1;
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"vornix: which x86 processor this is, from CPUID, the time-stamp counter, a guarded SSE trial "
               "and, on Cyrix parts, the DIR0 register.\n"
               "Without options it prints a readable report; the clock's measurement takes a few\n"
               "milliseconds.",
               "vornix"};
  app.formatter(std::make_shared<vornix::HelpFormatter>());
  bool json = false, noClock = false, legacyClock = false, about = false, featuresOnly = false, dump = false,
       version = false;
  std::vector<std::string> replays;
  app.add_flag("--json", json, "print one JSON object instead of the report");
  app.add_flag("--no-clock", noClock, "skip the clock measurement");
  app.add_flag("--legacy-clock", legacyClock, "measure the clock as GetProcessor does, across a two-second sleep");
  app.add_flag("--features", featuresOnly, "print only the legacy feature word and the flags by name, at once");
  auto* replayOption = app.add_option("--replay", replays,
                                      "identify the processor recorded in each FILE (- for standard input)\n"
                                      "instead of this one (no clock); reads \"CPUID 00000000: EAX-EBX-ECX-EDX\"\n"
                                      "lines, cpuid -r output and libcpuid raw files, plus an optional\n"
                                      "\"Cyrix DIR0: xx\" line. With several files each report follows a line\n"
                                      "\"File NAME\", and --json writes JSON Lines: one object a line, with \"file\"")
                           ->type_name("FILE");
  app.add_flag("--dump", dump, "print every logical processor's CPUID leaves in the format --replay reads");
  app.add_flag("--about", about, "show the library's About message");
  app.add_flag("--version", version, "print the version");
  app.footer("--dump, --about and --version take no other option.\n\n"
             "Exit status: 0 on success, 1 when a dump cannot be read (the other files are still\n"
             "identified) or the output cannot be written, 2 for a command line it does not accept.");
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
  for (const std::string& file : replays) {
    if (file.empty()) return UsageError(kEmptyReplay);
  }
  if (replayOption->count() > 0 && replays.empty()) return UsageError(kEmptyReplay);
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
    vornix::WriteOut(
        vornix::FormatDump(vornix::RecordEveryProcessor(nullptr), vornix::RecordDir0(vornix::RealProcessor())));
    return 0;
  }
  if (featuresOnly && replays.empty()) {
    Report r;
    r.featureWord = GetProcessorFeatures(&r.features);
    r.decoded = vornix::Decode(vornix::SystemProcessor());
    vornix::WriteOut(json ? vornix::FeaturesToJson(r) : vornix::FeaturesToText(r));
    return 0;
  }
  auto output = [&](const Report& report) {
    if (featuresOnly) return json ? vornix::FeaturesToJson(report) : vornix::FeaturesToText(report);
    return json ? vornix::ToJson(report) : vornix::ToText(report);
  };
  if (replays.empty()) {
    vornix::WriteOut(output(vornix::IdentifyThisProcessor(noClock       ? ClockMode::None
                                                  : legacyClock ? ClockMode::TwoSeconds
                                                                : ClockMode::ShortWindow)));
    return 0;
  }
  // Each file in turn; one that cannot be read is one line on stderr, and
  // the others still get their answers.
  int status = 0;
  bool first = true;
  ForEachAnswer(replays, output, [&](const std::string& file, const Answer& answer) {
    if (!answer.error.empty()) {
      std::fflush(stdout);  // the message follows the answers before it
      std::cerr << "vornix: " << vornix::ForTerminal(answer.error) << "\n";
      status = 1;
      return;
    }
    if (replays.size() == 1) {
      vornix::WriteOut(answer.text);
    } else if (json) {
      vornix::WriteOut(vornix::ToJsonLine(answer.text, file));
    } else {
      vornix::WriteOut(std::string(first ? "" : "\n") + vornix::ReportLine("File", file) + answer.text);
    }
    first = false;
  });
  return status;
}

}  // namespace
