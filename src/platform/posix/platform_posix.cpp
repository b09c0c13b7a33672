// Linux schedules threads, not processes, and has no process-wide class: the
// "process" setting is nothing here, and the thread's own is its scheduling
// (scheduling_posix.h): raised to real-time FIFO at the highest priority the
// process may take, where it may, and handed back exactly as it was.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/scheduling_posix.h"

namespace vornix {
namespace {

class PosixPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override { return 0; }
  void SetProcessPriority(PriorityValue) override {}
  PriorityValue HighestProcessPriority() override { return 0; }

  PriorityValue GetThreadPriority() override { return ReadThreadScheduling(); }
  void SetThreadPriority(PriorityValue value) override { WriteThreadScheduling(value); }
  PriorityValue HighestThreadPriority() override { return RaisedThreadScheduling(); }

  void Sleep(unsigned ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  std::uint64_t CounterFrequency() override { return 1'000'000'000; }
  std::uint64_t CounterNow() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
  }

  // No message box here: the same words on stderr, and at a terminal the
  // box's modality too.
  // Writing and reading may be cancellation points: the box is shown whole.
  void ShowMessage(const char* caption, const char* text) override {
    int cancelState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    std::fprintf(stderr, "%s\n\n%s\n\n[ OK ]\n", caption, text);
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
      int c;
      while ((c = std::getchar()) != EOF && c != '\n') {
      }
    }
    pthread_setcancelstate(cancelState, nullptr);
  }
};

}  // namespace

Platform& SystemPlatform() {
  static constinit PosixPlatform platform;
  return platform;
}

void ModuleTitle(char* out, std::size_t capacity) {
  Dl_info info{};
  const char* name = "vornix";
  if (dladdr(reinterpret_cast<void*>(&ModuleTitle), &info) != 0 && info.dli_fname != nullptr) {
    name = info.dli_fname;
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  }
  // "libvornix.so.1" is "libvornix", as "VORNIX.DLL" is "VORNIX".
  std::size_t n = 0;
  while (name[n] != '\0' && name[n] != '.' && n + 1 < capacity) ++n;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

}  // namespace vornix
