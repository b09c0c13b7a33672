#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/futex.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/lock.h"

namespace vornix {
namespace {

// The lock is a word holding its holder's thread id (and kWaiters), not a
// mutex: a child made by fork, by a raw fork system call or by glibc's
// _Fork has only the thread that forked, and a hold by any other thread is
// recognised there as a holder that does not exist and taken over. What it
// guards is rebuilt by every GetProcessor.
constexpr std::uint32_t kWaiters = 0x80000000u;
std::atomic<std::uint32_t> g_lock{0};
__thread bool t_holding __attribute__((tls_model("initial-exec"))) = false;
// The caller's cancelability, put back on the way out. The call sleeps (a
// cancellation point) with the lock held and the thread raised, and a
// cancel that unwound from there would end the process: the call
// completes, and the thread is cancelled at its next cancellation point.
__thread int t_cancelState __attribute__((tls_model("initial-exec")));

std::uint32_t ThreadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

// Whether `tid` is a thread of this process. A sandbox that refuses the
// question gets "yes": the holder is then waited for as before.
bool ThreadOfOurs(std::uint32_t tid) {
  const int saved = errno;
  const bool gone = syscall(SYS_tgkill, getpid(), static_cast<pid_t>(tid), 0) != 0 && errno == ESRCH;
  errno = saved;
  return !gone;
}

// The forking thread's own hold goes on in the child under its new id.
void ForkChild() { g_lock.store(t_holding ? ThreadId() : 0, std::memory_order_relaxed); }

[[gnu::constructor]] void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, ForkChild); }

}  // namespace

void LockIdentification() {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &t_cancelState);
  const std::uint32_t self = ThreadId();
  const int saved = errno;
  for (std::uint32_t seen = 0;;) {
    const std::uint32_t holder = seen & ~kWaiters;
    // Free, or held by a thread this process does not have: ours.
    if ((seen == 0 || !ThreadOfOurs(holder)) &&
        g_lock.compare_exchange_strong(seen, self | (seen & kWaiters), std::memory_order_acquire)) {
      break;
    }
    if (seen == 0) continue;
    if ((seen & kWaiters) == 0 &&
        !g_lock.compare_exchange_strong(seen, seen | kWaiters, std::memory_order_relaxed)) {
      continue;
    }
    // Looked at again now and then: a holder lost to a raw fork wakes nobody.
    const long again[2] = {0, 100 * 1000 * 1000};  // the kernel's timespec on either ABI
    syscall(SYS_futex, &g_lock, FUTEX_WAIT_PRIVATE, seen | kWaiters, again, nullptr, 0);
    seen = g_lock.load(std::memory_order_relaxed);
  }
  errno = saved;
  t_holding = true;
}

void UnlockIdentification() {
  t_holding = false;
  if (g_lock.exchange(0, std::memory_order_release) & kWaiters) {
    const int saved = errno;
    syscall(SYS_futex, &g_lock, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    errno = saved;
  }
  pthread_setcancelstate(t_cancelState, nullptr);
}

}  // namespace vornix
