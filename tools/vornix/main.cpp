// vornix: the library's report on this processor, or on a recorded one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <iostream>
#include <string>
#include <thread>
#include <vector>
#include <CLI/CLI.hpp>

#include "api/pass.h"
#include "console.h"
#include "cpu/dump.h"
#include "decode/decode.h"
#include "help_format.h"
#include "prometheus.h"
#include "svg.h"
#include "vornix/vornix.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define VORNIX_ISATTY(f) _isatty(_fileno(f))
#else
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#define VORNIX_ISATTY(f) isatty(fileno(f))
#endif

namespace {

// `data` as the whole of the file at `path`: written to a temporary beside
// it, flushed to the disk, and renamed over it only when all of it is
// there, so that a full disk or a failed write leaves the old file as it
// was and no temporary behind. Empty, or the system's reason.
std::string WriteWhole(const std::string& named, const std::string& data) {
  std::string path = named;
#if !defined(_WIN32)
  // A device or a pipe is written into, never replaced (/dev/null stays
  // /dev/null), and a link's file is replaced, not the link.
  struct stat found;
  if (stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno == ENXIO ? EPIPE : errno);  // ENXIO: a FIFO nobody reads
    const int flags = fcntl(fd, F_GETFL);
    bool written = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    for (std::size_t done = 0; written && done < data.size();) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += static_cast<std::size_t>(n);
    }
    const int error = errno;
    if (close(fd) != 0 && written) return std::strerror(errno);
    return written ? "" : std::strerror(error);
  }
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
#endif
  const std::size_t slash = path.find_last_of(
#if defined(_WIN32)
      "/\\"
#else
      "/"
#endif
  );
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
#if defined(_WIN32)
  const std::string temporary = folder + "." + base + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wbx");
  if (out == nullptr) return std::strerror(errno);
  bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size() && std::fflush(out) == 0 &&
                 _commit(_fileno(out)) == 0;
  int error = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return "";
  }
  if (written) error = EACCES;
  std::remove(temporary.c_str());
  return std::strerror(error);
#else
  std::string temporary = folder + "." + base + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  // The mode a new file would get (mkstemp's is 0600), or the old file's.
  struct stat old;
  mode_t mode;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool written = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; written && done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return "";
  if (written) error = errno;
  unlink(temporary.c_str());
  return std::strerror(error);
#endif
}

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

// Two quiet seconds look like a hang: say what is going on, then clear it.
void NoticeTheTwoSeconds(bool beginning) {
  if (!VORNIX_ISATTY(stderr)) return;
  std::fputs(beginning ? "measuring the clock (2 s)..." : "\r                            \r", stderr);
}

// Every refusal of the command line is one line, exit status 2.
int UsageError(const std::string& what) {
  std::cerr << "vornix: " << vornix::ForTerminal(what) << "; try 'vornix --help'\n";
  return 2;
}

// A list of files named right that cannot be read: status 2 as for the
// command line, but no help would mend it.
int ListError(const std::string& why) {
  std::cerr << "vornix: cannot read the list of files " << vornix::ForTerminal(why) << "\n";
  return 2;
}

// The command line parted into options and the files between them, so that
// options may stand anywhere ("xargs vornix --replay --json" appends the
// names after the options). After "--" everything is a file name.
struct CommandLine {
  std::vector<std::string> options;
  std::vector<std::string> files;
};

// Options that take a value in the next argument.
constexpr const char* kValuedOptions[] = {"--files-from", "--svg"};

CommandLine SplitCommandLine(int argc, char** argv) {
  CommandLine line;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyFiles) {
      line.files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg.rfind("--replay=", 0) == 0) {
      line.options.emplace_back("--replay");
      line.files.push_back(arg.substr(9));
    } else if (std::find_if(std::begin(kValuedOptions), std::end(kValuedOptions),
                            [&arg](const char* o) { return arg == o; }) != std::end(kValuedOptions)) {
      line.options.push_back(arg);
      if (i + 1 < argc) line.options.emplace_back(argv[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      line.options.push_back(arg);
    } else {
      line.files.push_back(arg);
    }
  }
  return line;
}

// --files-from's names: one a line (a CR before the LF is the line end's),
// or NUL-separated; empty names are skipped. Empty, or why the list cannot
// be read. Read with bounds: no name is longer than a path can be, and the
// list no longer than kMaxListBytes.
constexpr std::size_t kMaxName = 4096;  // PATH_MAX on Linux, with its NUL
constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;
std::string ReadFileList(const std::string& path, bool nul, std::vector<std::string>& names) {
  const std::string source = path == "-" ? std::string("standard input") : path;
  std::FILE* file = stdin;
  if (path != "-") {
    int error = 0;
    std::string why;
    file = vornix::OpenToRead(path, error, why);
    if (file == nullptr) return why;
  }
  const char separator = nul ? '\0' : '\n';
  std::string name, why;
  std::size_t total = 0, entry = 0;
  auto finish = [&] {
    ++entry;
    if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    name.clear();
  };
  char buffer[65536];
  std::size_t n;
  while (why.empty() && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if ((total += n) > kMaxListBytes) {
      why = source + ": longer than " + std::to_string(kMaxListBytes >> 20) + " MiB, not a list of files";
      break;
    }
    for (std::size_t begin = 0; begin < n;) {
      const char* end = static_cast<const char*>(std::memchr(buffer + begin, separator, n - begin));
      const std::size_t stop = end != nullptr ? static_cast<std::size_t>(end - buffer) : n;
      name.append(buffer + begin, stop - begin);
      if (name.size() >= kMaxName + (nul ? 0 : 1)) {  // room for the CR of a CRLF
        why = source + ": name " + std::to_string(entry + 1) + " is longer than " + std::to_string(kMaxName - 1) +
              " bytes, more than a path can be";
        break;
      }
      if (end == nullptr) break;
      finish();
      begin = stop + 1;
    }
  }
  const bool failed = why.empty() && std::ferror(file) != 0;
  const int error = errno;
  if (file != stdin) std::fclose(file);
  if (failed && path == "-" && error == EBADF) return "standard input: it is closed";
  if (failed) return source + ": " + std::strerror(error);
  if (!why.empty()) {
    names.clear();
    return why;
  }
  if (!name.empty()) finish();
  return "";
}

// --version, --about and --dump do one thing each and take no other option;
// the answer names the first pair found.
std::string Conflict(const CLI::App& app) {
  const std::initializer_list<const char*> all = {"--version",  "--about",      "--dump",       "--features",
                                                  "--replay",   "--json",       "--no-clock",   "--legacy-clock", "--fine-clock",
                                                  "--json-lines", "--files-from", "--null",
                                                  "--processors", "--legacy", "--svg", "--prometheus"};
  for (const char* alone : {"--version", "--about", "--dump"}) {
    if (app.count(alone) == 0) continue;
    for (const char* other : all) {
      if (std::strcmp(other, alone) != 0 && app.count(other) > 0) {
        return std::string(alone) + " cannot be combined with " + other;
      }
    }
  }
  // The two-second measurement and the finer window are of this
  // processor's clock, in a report; each measures it its own way.
  for (const char* clock : {"--legacy-clock", "--fine-clock"}) {
    if (app.count(clock) == 0) continue;
    for (const char* other : {"--no-clock", "--replay", "--features", "--processors", "--legacy-clock"}) {
      if (std::strcmp(other, clock) != 0 && app.count(other) > 0) {
        return std::string(clock) + " cannot be combined with " + other;
      }
    }
  }
  if (app.count("--processors") > 0 && app.count("--features") > 0) {
    return "--processors cannot be combined with --features";
  }
  // A picture is of one machine, and is all the output.
  if (app.count("--svg") > 0) {
    for (const char* other : {"--json", "--json-lines", "--features", "--processors", "--legacy", "--legacy-clock",
                              "--files-from"}) {
      if (app.count(other) > 0) return std::string("--svg cannot be combined with ") + other;
    }
  }
  // The metrics are a file of their own, of one machine, whole.
  if (app.count("--prometheus") > 0) {
    for (const char* other : {"--json", "--json-lines", "--features", "--processors", "--legacy", "--legacy-clock",
                              "--files-from", "--svg"}) {
      if (app.count(other) > 0) return std::string("--prometheus cannot be combined with ") + other;
    }
  }
  // The legacy lines are the report's; the JSON has their keys always.
  if (app.count("--legacy") > 0) {
    for (const char* other : {"--json", "--json-lines", "--features", "--processors"}) {
      if (app.count(other) > 0) return std::string("--legacy cannot be combined with ") + other;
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
  if (error == 0) error = vornix::FirstWriteError();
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
#ifdef M_ARENA_MAX
  // One heap for all threads: each walker's few records would cost an arena
  // of its own, mapped and touched, in a program that ends in milliseconds.
  mallopt(M_ARENA_MAX, 1);
#endif
  try {
    return FinishOutput(Run(argc, argv));
  } catch (const vornix::WalkCutShort& e) {
    std::fprintf(stderr, "vornix: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fputs("vornix: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "vornix: %s\n", e.what());
  }
  return 1;
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"vornix: which x86 processor this is and how the machine around it is built, from CPUID,\n"
               "the time-stamp counter, a guarded SSE trial and, on Cyrix parts, the DIR0 register.\n"
               "Without options it prints a readable report; the clock's measurement takes a few\n"
               "milliseconds. vornix --replay FILE... identifies recorded dumps instead.",
               "vornix"};
  app.formatter(std::make_shared<vornix::HelpFormatter>());
  bool json = false, noClock = false, legacyClock = false, about = false, featuresOnly = false, dump = false,
       version = false, jsonLines = false, replay = false, nul = false, processorsOnly = false, legacy = false,
       prometheus = false, fineClock = false;
  std::string filesFrom, svgFile;
  app.add_flag("--json", json, "print one JSON object instead of the report");
  app.add_flag("--json-lines", jsonLines,
               "JSON Lines: each answer one object on one line, a replayed file's with \"file\"\n"
               "first, whatever the number of files; a file that cannot be read is\n"
               "{\"file\": NAME, \"error\": WHY}");
  app.add_flag("--no-clock", noClock, "skip the clock measurement");
  app.add_flag("--legacy", legacy,
               "end the report with the legacy record's lines, what VORNIX.dll answers\n"
               "(the JSON has its keys always)");
  app.add_flag("--legacy-clock", legacyClock, "measure the clock as GetProcessor does, across a two-second sleep");
  app.add_flag("--fine-clock", fineClock,
               "measure the clock to within 25 ppm (at least 4 ms) rather than to within\n"
               "0.5 MHz (about a millisecond); the report and the JSON give the bound");
  app.add_flag("--features", featuresOnly, "print only the legacy feature word and the flags by name, at once");
  app.add_flag("--replay", replay,
               "identify the processor recorded in each FILE (- for standard input)\n"
               "instead of this one (no clock); reads \"CPUID 00000000: EAX-EBX-ECX-EDX\"\n"
               "lines, cpuid -r output, libcpuid raw files and hwloc-gather-cpuid's folder\n"
               "or pu files, plus an optional \"Cyrix DIR0: xx\" line, plain or compressed\n"
               "with gzip or xz (gzip alone on Windows), up to 32 MiB. The files may\n"
               "stand anywhere on the command line (after -- even names starting with -).\n"
               "With several files each report follows a line \"File NAME\", and --json\n"
               "writes JSON Lines as --json-lines does")
      ->type_name("FILE...");
  app.add_option("--files-from", filesFrom,
                 "replay the files named in LIST (- for standard input), one a line,\n"
                 "after those on the command line")
      ->type_name("LIST");
  app.add_flag("--null", nul, "LIST's names end with NUL bytes (find -print0)");
  app.add_flag("--processors", processorsOnly,
               "print only the table of logical processors: number, online, NUMA node,\n"
               "package, core, thread, core type, APIC ID, each cache's index and the\n"
               "kernel's frequency limits, as far as known (with --json: \"processors\",\n"
               "\"numaNodes\" and \"frequencies\" alone)");
  app.add_option("--svg", svgFile,
                 "draw the machine into FILE (- for standard output) as SVG: packages,\n"
                 "caches spanning the cores that share them, cores by type with their\n"
                 "threads; of this machine, or of the one dump --replay names")
      ->type_name("FILE");
  app.add_flag("--prometheus", prometheus,
               "print the node exporter's textfile-collector metrics instead (no clock):\n"
               "vornix_processor_info with the processor's labels, the counts of logical\n"
               "processors, packages, cores and threads, and vornix_flag{flag=NAME} per\n"
               "flag; of this machine, or of the one dump --replay names");
  app.add_flag("--dump", dump, "print every logical processor's CPUID leaves in the format --replay reads");
  app.add_flag("--about", about, "show the library's About message");
  app.add_flag("--version", version, "print the version");
  app.footer("--dump, --about and --version take no other option.\n\n"
             "Exit status: 0 on success, 1 when a dump cannot be read (the other files are still\n"
             "identified) or the output cannot be written, 2 for a command line it does not accept\n"
             "or a list of files (--files-from) it cannot read.");
  app.allow_extras();

  CommandLine line = SplitCommandLine(argc, argv);
  try {
    std::vector<std::string> reversed(line.options.rbegin(), line.options.rend());
    app.parse(std::move(reversed));
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  if (const auto extras = app.remaining(); !extras.empty()) {
    return UsageError("unknown option '" + extras.front() + "'");
  }
  // An unset shell variable must not quietly turn into this machine, nor
  // into the next option taken as a file name.
  const char* const kEmptyReplay = "--replay needs a file name, or - for standard input";
  std::vector<std::string>& replays = line.files;
  if (!replay && app.count("--files-from") == 0 && !replays.empty()) {
    return UsageError("unexpected argument '" + replays.front() + "'");
  }
  for (const std::string& file : replays) {
    if (file.empty()) return UsageError(kEmptyReplay);
  }
  if (app.count("--files-from") > 0) {
    if (filesFrom.empty()) return UsageError("--files-from needs a file name, or - for standard input");
    // Standard input can be read once: as the list or as a dump, not both.
    if (filesFrom == "-" && std::find(replays.begin(), replays.end(), "-") != replays.end()) {
      return UsageError("--files-from - and --replay - both read standard input");
    }
    if (const std::string why = ReadFileList(filesFrom, nul, replays); !why.empty()) return ListError(why);
    replay = true;
  } else if (nul) {
    return UsageError("--null goes with --files-from");
  }
  if (replay && replays.empty() && app.count("--files-from") == 0) return UsageError(kEmptyReplay);
  if (const std::string conflict = Conflict(app); !conflict.empty()) return UsageError(conflict);
  json = json || jsonLines;
  // The one machine --svg draws and --prometheus describes: the dump --replay
  // names, else this one, with no clock (neither shows one); nothing, said
  // on stderr, where the dump cannot be read.
  auto oneMachine = [&]() -> std::optional<Report> {
    if (!replay) return vornix::IdentifyThisProcessor(ClockMode::None);
    const vornix::DumpResult read = vornix::ReadDump(replays.front());
    if (!read.dump) {
      std::cerr << "vornix: " << vornix::ForTerminal(read.error) << "\n";
      return std::nullopt;
    }
    return vornix::IdentifyRecorded(*read.dump);
  };
  if (app.count("--svg") > 0) {
    if (svgFile.empty()) return UsageError("--svg needs a file name, or - for standard output");
    if (replays.size() > 1) return UsageError("--svg draws one machine: give --replay one file");
    const std::optional<Report> r = oneMachine();
    if (!r) return 1;
    const std::string svg = vornix::MachineSvg(*r);
    if (svgFile == "-") {
      vornix::WriteOut(svg);
      return 0;
    }
    if (const std::string why = WriteWhole(svgFile, svg); !why.empty()) {
      std::cerr << "vornix: cannot write " << vornix::ForTerminal(svgFile) << ": " << why << "\n";
      return 1;
    }
    return 0;
  }

  if (prometheus) {
    if (replays.size() > 1) return UsageError("--prometheus describes one machine: give --replay one file");
    const std::optional<Report> r = oneMachine();
    if (!r) return 1;
    vornix::WriteOut(vornix::PrometheusText(*r));
    return 0;
  }
  if (version) {
    vornix::WriteOut("vornix " VORNIX_VERSION_STRING "\n");
    return 0;
  }
  if (about) {
    AboutThis();
    return 0;
  }
  if (dump) {
    vornix::WriteOut(vornix::DumpThisMachine());
    return 0;
  }
  if (featuresOnly && replays.empty()) {
    const Report r = vornix::IdentifyFeatures();
    vornix::WriteOut(json ? vornix::FeaturesToJson(r) : vornix::FeaturesToText(r));
    return 0;
  }
  // A reader whose character set is not UTF-8 gets the report in ASCII;
  // JSON is UTF-8 whatever the locale.
  const bool ascii = !json && !vornix::LocaleIsUtf8();
  auto output = [&](const Report& report) {
    if (json) {
      if (processorsOnly) return vornix::ProcessorsToJson(report);
      return featuresOnly ? vornix::FeaturesToJson(report) : vornix::ToJson(report);
    }
    const std::string text = processorsOnly ? vornix::ProcessorTable(report.detail)
                             : featuresOnly ? vornix::FeaturesToText(report)
                                            : vornix::ToText(report, legacy);
    return ascii ? vornix::PlainAscii(text) : text;
  };
  if (!replay) {
    const ClockMode mode = noClock || processorsOnly ? ClockMode::None
                           : legacyClock              ? ClockMode::TwoSeconds
                           : fineClock                ? ClockMode::FineWindow
                                                      : ClockMode::ShortWindow;
    const std::string text = output(vornix::IdentifyThisProcessor(mode, NoticeTheTwoSeconds));
    vornix::WriteOut(jsonLines ? vornix::JsonOnOneLine(text) : text);
    return 0;
  }
  // Each file in turn; one that cannot be read is one line on stderr (and,
  // in JSON Lines, a record of its own), and the others still get their
  // answers.
  int status = 0;
  bool first = true;
  const bool lines = jsonLines || (json && replays.size() > 1);
  ForEachAnswer(replays, output, [&](const std::string& file, const Answer& answer) {
    if (!answer.error.empty()) {
      if (lines) vornix::WriteOut(vornix::JsonErrorLine(file, answer.error));
      std::fflush(stdout);  // the message follows the answers before it
      std::cerr << "vornix: " << vornix::ForTerminal(answer.error) << "\n";
      status = 1;
      return;
    }
    if (lines) {
      vornix::WriteOut(vornix::ToJsonLine(answer.text, file));
    } else if (replays.size() == 1) {
      vornix::WriteOut(answer.text);
    } else {
      vornix::WriteOut(std::string(first ? "" : "\n") + vornix::ReportLine("File", file) + answer.text);
    }
    first = false;
  });
  return status;
}

}  // namespace
