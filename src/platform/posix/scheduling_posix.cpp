#include "platform/posix/scheduling_posix.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vornix {
namespace {

// The kernel's struct sched_attr; the first 48 bytes are all we set.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime, deadline, period;
  std::uint32_t utilMin, utilMax;
};
constexpr std::uint32_t kAttrSizeVer0 = 48;
constexpr std::uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK
constexpr int kDeadline = 6;                  // SCHED_DEADLINE
constexpr std::uint64_t kLongestSlice = 100'000'000;

struct Scheduling {
  int policy;
  int priority;
  int nice;
  bool resetOnFork;
  // A fair thread's time slice in ns, which newer kernels report and let a
  // thread choose (at most 100 ms); setting 0 would put back the default.
  std::uint32_t slice;
};

// Bits 0-7 priority, 8-15 nice + 20, 16-23 policy, 24 reset-on-fork,
// 32-62 the slice.
PriorityValue Pack(const Scheduling& s) {
  const std::uint64_t v = (static_cast<std::uint64_t>(s.slice & 0x7FFFFFFF) << 32) |
                          (s.resetOnFork ? std::uint64_t{1} << 24 : 0) |
                          (static_cast<std::uint64_t>(s.policy) & 0xFF) << 16 |
                          (static_cast<std::uint64_t>(s.nice + 20) & 0xFF) << 8 |
                          (static_cast<std::uint64_t>(s.priority) & 0xFF);
  return static_cast<PriorityValue>(v);
}

Scheduling Unpack(PriorityValue packed) {
  const auto v = static_cast<std::uint64_t>(packed);
  return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF) - 20,
          ((v >> 24) & 1) != 0, static_cast<std::uint32_t>(v >> 32)};
}

bool Fair(int policy) { return policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE; }

// What this thread was last read as or set to: asking again for the same
// would cost a system call, and for an unprivileged thread one refused.
__thread PriorityValue t_known __attribute__((tls_model("initial-exec"))) = kLeaveAlone;

// Kernels before 3.14 and some emulators lack sched_getattr.
bool ReadFallback(Scheduling& s) {
  const int policy = sched_getscheduler(0);
  sched_param param{};
  if (policy < 0 || sched_getparam(0, &param) != 0) return false;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);  // the calling thread's, on Linux
  if (nice == -1 && errno != 0) return false;
  s = {policy & ~SCHED_RESET_ON_FORK, param.sched_priority, nice, (policy & SCHED_RESET_ON_FORK) != 0, 0};
  return true;
}

bool WriteFallback(const Scheduling& s) {
  sched_param param{};
  param.sched_priority = s.priority;
  const bool ok = sched_setscheduler(0, s.policy | (s.resetOnFork ? SCHED_RESET_ON_FORK : 0), &param) == 0;
  return setpriority(PRIO_PROCESS, 0, s.nice) == 0 && ok;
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

}  // namespace

PriorityValue ReadThreadScheduling() {
  SchedAttr attr{};
  Scheduling s{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0) {
    const bool fair = Fair(static_cast<int>(attr.policy));
    s = {static_cast<int>(attr.policy), static_cast<int>(attr.priority), attr.nice, (attr.flags & kResetOnFork) != 0,
         fair && attr.runtime <= kLongestSlice ? static_cast<std::uint32_t>(attr.runtime) : 0};
  } else if (errno != ENOSYS || !ReadFallback(s)) {
    return t_known = kLeaveAlone;
  }
  // Its runtime, deadline and period are a reservation that was admitted
  // once; taking them away to raise it could not be undone for certain.
  if (s.policy == kDeadline) return t_known = kLeaveAlone;
  return t_known = Pack(s);
}

PriorityValue RaisedThreadScheduling() {
  const PriorityValue now = ReadThreadScheduling();
  if (now == kLeaveAlone) return kLeaveAlone;
  Scheduling s = Unpack(now);
  const int highest = HighestFifoPriority();
  const bool realTime = s.policy == SCHED_FIFO || s.policy == SCHED_RR;
  if (highest == 0 || (realTime && s.priority >= highest)) return kLeaveAlone;
  s.policy = SCHED_FIFO;
  s.priority = highest;
  s.slice = 0;
  return Pack(s);  // nice and reset-on-fork as they are: neither changes on the way back
}

PriorityValue ShortSliceScheduling(std::uint32_t ns) {
  const PriorityValue now = ReadThreadScheduling();
  if (now == kLeaveAlone) return kLeaveAlone;
  Scheduling s = Unpack(now);
  if (!Fair(s.policy)) return kLeaveAlone;
  s.slice = ns;
  return Pack(s);
}

void WriteThreadScheduling(PriorityValue value) {
  if (value == kLeaveAlone || value == t_known) return;
  const Scheduling s = Unpack(value);
  SchedAttr attr{};
  attr.size = kAttrSizeVer0;
  attr.policy = static_cast<std::uint32_t>(s.policy);
  attr.flags = s.resetOnFork ? kResetOnFork : 0;
  attr.nice = s.nice;
  attr.priority = static_cast<std::uint32_t>(s.priority);
  attr.runtime = Fair(s.policy) ? s.slice : 0;
  bool ok = syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
  if (!ok && errno == ENOSYS) ok = WriteFallback(s);
  if (ok) t_known = value;
}

}  // namespace vornix
