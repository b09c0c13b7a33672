// The walk runs on a thread of its own with every signal blocked, so that
// neither the caller's affinity nor its signal handling is ever touched.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <exception>

#include "platform/processors.h"

namespace vornix {
namespace {

struct Walk {
  const std::function<void(unsigned)>* visit;
  cpu_set_t allowed;
  unsigned visited = 0;
  unsigned unpinned = 0;  // allowed, but the thread could not be put there
  std::exception_ptr failure;  // thrown by `visit`, for the caller's thread
};

unsigned CallerCpu() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? 0 : static_cast<unsigned>(cpu);
}

void* WalkProcessors(void* arg) {
  Walk& walk = *static_cast<Walk*>(arg);
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &walk.allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Setting its own affinity moves the thread before the call returns; a
    // processor taken offline meanwhile refuses it.
    if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_getcpu() != static_cast<int>(cpu)) {
      ++walk.unpinned;
      continue;
    }
    try {
      (*walk.visit)(cpu);
    } catch (...) {
      walk.failure = std::current_exception();
      break;
    }
    ++walk.visited;
  }
  return nullptr;
}

}  // namespace

// All online but the one read on the caller's thread.
unsigned AllButOne(long online) { return online > 1 ? static_cast<unsigned>(online - 1) : 0; }

unsigned ForEachProcessor(const std::function<void(unsigned cpu)>& visit) {
  Walk walk;
  walk.visit = &visit;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (sched_getaffinity(0, sizeof walk.allowed, &walk.allowed) != 0) {
    visit(CallerCpu());
    return AllButOne(online);
  }
  pthread_attr_t attr;
  // The walker takes none of the host's signals, but a real fault on it
  // still goes to the host's handler: a blocked fault signal kills outright.
  sigset_t all;
  sigfillset(&all);
  for (const int fault : {SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP, SIGSYS}) sigdelset(&all, fault);
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setsigmask_np(&attr, &all) == 0 &&
              pthread_create(&thread, &attr, WalkProcessors, &walk) == 0;
    pthread_attr_destroy(&attr);
  }
  // No thread to be had (a limit on processes, no room for its stack): the
  // caller's own processor is read, and the others are not there to be seen.
  if (!started) {
    visit(CallerCpu());
    return AllButOne(online);
  }
  // A cancelled caller must not unwind while the walker still writes to
  // its stack.
  int cancelState;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  pthread_join(thread, nullptr);
  pthread_setcancelstate(cancelState, nullptr);
  if (walk.failure) std::rethrow_exception(walk.failure);
  const long allowed = CPU_COUNT(&walk.allowed);
  const long refused = online > allowed ? online - allowed : 0;
  if (walk.visited == 0) {
    visit(CallerCpu());  // one of those it could not pin to
    return AllButOne(online);
  }
  return static_cast<unsigned>(refused) + walk.unpinned;
}

}  // namespace vornix
