// Linux schedules threads, not processes: the "process" setting here is the
// calling thread's scheduling policy (real-time FIFO at its highest), the
// "thread" setting its nice value. Unprivileged callers are refused, which
// the clock ignores.
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace vornix {
namespace {

PriorityValue Pack(int policy, int priority) {
  return (static_cast<PriorityValue>(policy) << 32) | static_cast<std::uint32_t>(priority);
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

class PosixPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override {
    sched_param param{};
    const int policy = sched_getscheduler(0);
    sched_getparam(0, &param);
    return Pack(policy < 0 ? SCHED_OTHER : policy, param.sched_priority);
  }

  PriorityValue GetThreadPriority() override {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ThisThread()));
    return errno == 0 ? nice : 0;
  }

  void SetProcessPriority(PriorityValue value) override {
    sched_param param{};
    param.sched_priority = static_cast<int>(static_cast<std::uint32_t>(value));
    sched_setscheduler(0, static_cast<int>(value >> 32), &param);
  }

  void SetThreadPriority(PriorityValue value) override {
    setpriority(PRIO_PROCESS, static_cast<id_t>(ThisThread()), static_cast<int>(value));
  }

  PriorityValue HighestProcessPriority() override {
    // The highest real-time priority this process may take.
    int highest = sched_get_priority_max(SCHED_FIFO);
    if (geteuid() != 0) {
      rlimit limit{};
      if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
          static_cast<rlim_t>(highest) > limit.rlim_cur) {
        highest = static_cast<int>(limit.rlim_cur);
      }
    }
    return highest > 0 ? Pack(SCHED_FIFO, highest) : GetProcessPriority();
  }

  PriorityValue HighestThreadPriority() override { return -20; }

  void Sleep(unsigned ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  // No message box here: the same words on stderr, and at a terminal the
  // box's modality too.
  void ShowMessage(const std::string& caption, const std::string& text) override {
    std::fprintf(stderr, "%s\n\n%s\n\n[ OK ]\n", caption.c_str(), text.c_str());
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
  static PosixPlatform platform;
  return platform;
}

std::string ModuleTitle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleTitle), &info) == 0 || info.dli_fname == nullptr) {
    return "vornix";
  }
  std::string name = info.dli_fname;
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // "libvornix.so.1" is "libvornix", as "VORNIX.DLL" is "VORNIX".
  if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace vornix
