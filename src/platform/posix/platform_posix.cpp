// Linux schedules threads, not processes, and has no process-wide class: the
// "process" setting is nothing here, and the thread's own is its scheduling
// policy, raised to real-time FIFO at the highest priority the process may
// take; where the process may take none, nothing is asked for. pthread
// keeps the policy cached, so reading it back costs no system call; a nice
// value would cost three more and mean nothing to a FIFO thread.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace vornix {
namespace {

PriorityValue Pack(int policy, int priority) {
  return (static_cast<PriorityValue>(policy) << 32) | static_cast<std::uint32_t>(priority);
}

// The highest real-time priority this process may take, or 0.
int HighestFifoPriority() {
  int highest = sched_get_priority_max(SCHED_FIFO);
  if (geteuid() != 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(highest) > limit.rlim_cur) {
      highest = static_cast<int>(limit.rlim_cur);
    }
  }
  return highest > 0 ? highest : 0;
}

class PosixPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override { return 0; }
  void SetProcessPriority(PriorityValue) override {}
  PriorityValue HighestProcessPriority() override { return 0; }

  PriorityValue GetThreadPriority() override {
    sched_param param{};
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return Pack(SCHED_OTHER, 0);
    return Pack(policy, param.sched_priority);
  }

  // Asking for what the thread already has would cost a system call (and
  // for an unprivileged caller, one that is refused anyway).
  void SetThreadPriority(PriorityValue value) override {
    if (value == GetThreadPriority()) return;
    sched_param param{};
    param.sched_priority = static_cast<int>(static_cast<std::uint32_t>(value));
    pthread_setschedparam(pthread_self(), static_cast<int>(value >> 32), &param);
  }

  PriorityValue HighestThreadPriority() override {
    static const int highest = HighestFifoPriority();
    return highest > 0 ? Pack(SCHED_FIFO, highest) : GetThreadPriority();
  }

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
  void ShowMessage(const char* caption, const char* text) override {
    std::fprintf(stderr, "%s\n\n%s\n\n[ OK ]\n", caption, text);
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
      int c;
      while ((c = std::getchar()) != EOF && c != '\n') {
      }
    }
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
