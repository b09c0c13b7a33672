// The walk runs on threads of its own with every signal blocked, so that
// neither the caller's affinity nor its signal handling is ever touched.
// Each processor is read by a thread pinned to it, all at once: with every
// core busy, each pin waits for its processor's scheduler, and those waits
// overlap rather than add up. Each thread is made on its processor (its
// set given at creation, so it never starts elsewhere to be moved) with a
// small stack: a visit needs little, and a thread is mostly its making.
// They are made one after another from the caller's thread: a tree of
// threads making threads waits for each level's start in turn, where
// these starts overlap.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <atomic>
#include <exception>
#include <vector>

#include "platform/posix/scheduling_posix.h"
#include "platform/processors.h"

namespace vornix {
namespace {

// Beyond this many processors, each thread reads every `kMostThreads`th
// one in turn, so a large machine costs no more threads than this.
constexpr unsigned kMostThreads = 64;

struct Walk {
  const std::function<void(unsigned, unsigned)>* visit;
  std::vector<unsigned> cpus;  // allowed, in the system's order
  unsigned stride = 1;
  std::atomic<unsigned> visited{0};
  std::atomic<unsigned> unpinned{0};  // allowed, but no thread could be put there
  PriorityValue slice = kLeaveAlone;  // the walkers' scheduling, the caller's as a thread inherits it
};

struct Reader {
  Walk* walk;
  unsigned first;
  bool pinnedAtCreation = false;  // on its first processor from the start
  std::exception_ptr failure;  // thrown by `visit`, for the caller's thread
  unsigned failedAt = 0;       // its index, so the first processor's wins
};

// A walker's stack: a visit needs a few kilobytes (a record's maps live on
// the heap), and the default (8 MiB for each of up to 64 walkers) can
// exhaust a tight address space (RLIMIT_AS) long before memory does.
constexpr std::size_t kWalkerStack = 256 * 1024;

// A visit takes a few hundred microseconds at most. Asked of the
// scheduler as a walker's slice, shorter than a busy processor's own, it
// lets the walker in as it arrives rather than at the end of the running
// program's slice. Only the walker's own thread is changed.
constexpr std::uint32_t kWalkerSliceNs = 500'000;

unsigned CallerCpu() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? 0 : static_cast<unsigned>(cpu);
}

void* ReadProcessors(void* arg) {
  Reader& reader = *static_cast<Reader*>(arg);
  Walk& walk = *reader.walk;
  WriteThreadScheduling(walk.slice);
  for (unsigned index = reader.first; index < walk.cpus.size(); index += walk.stride) {
    const unsigned cpu = walk.cpus[index];
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Setting its own affinity moves the thread before the call returns; a
    // processor taken offline meanwhile refuses it.
    const bool pinned = index == reader.first && reader.pinnedAtCreation;
    if ((!pinned && sched_setaffinity(0, sizeof one, &one) != 0) || sched_getcpu() != static_cast<int>(cpu)) {
      ++walk.unpinned;
      continue;
    }
    try {
      (*walk.visit)(cpu, index);
    } catch (...) {
      reader.failure = std::current_exception();
      reader.failedAt = index;
      break;
    }
    ++walk.visited;
  }
  return nullptr;
}

// What runs aside, on a thread of its own.
struct Aside {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* RunAside(void* arg) {
  Aside& aside = *static_cast<Aside*>(arg);
  try {
    (*aside.work)();
  } catch (...) {
    aside.failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

// All online but the one read on the caller's thread.
unsigned AllButOne(long online) { return online > 1 ? static_cast<unsigned>(online - 1) : 0; }

unsigned ForEachProcessor(const std::function<void(unsigned count)>& prepare,
                          const std::function<void(unsigned cpu, unsigned index)>& visit,
                          const std::function<void()>& meanwhile, WalkShortfall* shortfall,
                          const std::function<void()>& aside) {
  WalkShortfall unused;
  WalkShortfall& wanting = shortfall != nullptr ? *shortfall : unused;
  wanting = {};
  Walk walk;
  walk.visit = &visit;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    prepare(1);
    if (meanwhile) meanwhile();
    if (aside) aside();
    visit(CallerCpu(), 0);
    return AllButOne(online);
  }
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) walk.cpus.push_back(cpu);
  }
  const unsigned count = static_cast<unsigned>(walk.cpus.size());
  prepare(count);
  // Read once here rather than on each walker: a thread starts with its
  // maker's scheduling.
  walk.slice = ShortSliceScheduling(kWalkerSliceNs);
  const unsigned threads = count < kMostThreads ? count : kMostThreads;
  walk.stride = threads;
  std::vector<Reader> readers(threads, Reader{&walk, 0, false, nullptr, 0});
  std::vector<pthread_t> started;
  started.reserve(threads);

  // The walkers take none of the host's signals, but a real fault on one
  // still goes to the host's handler: a blocked fault signal kills outright.
  sigset_t all;
  sigfillset(&all);
  for (const int fault : {SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP, SIGSYS}) sigdelset(&all, fault);
  // `pinned` takes each thread's processor in turn; `anywhere` none.
  std::size_t stack = kWalkerStack;
  if (const long least = sysconf(_SC_THREAD_STACK_MIN); least > 0 && static_cast<std::size_t>(least) > stack) {
    stack = static_cast<std::size_t>(least);
  }
  int attrError = 0;
  pthread_attr_t pinned, anywhere;
  auto ready = [&all, &attrError, stack](pthread_attr_t& attr) {
    if ((attrError = pthread_attr_init(&attr)) != 0) return false;
    if ((attrError = pthread_attr_setsigmask_np(&attr, &all)) == 0 &&
        (attrError = pthread_attr_setstacksize(&attr, stack)) == 0) {
      return true;
    }
    pthread_attr_destroy(&attr);
    return false;
  };
  const bool pinnedReady = ready(pinned), anywhereReady = ready(anywhere);
  // A cancelled caller must not unwind while the walkers still write to
  // its stack.
  int cancelState;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  // Made first, so that it runs while the walkers are made.
  Aside besides{&aside, nullptr};
  pthread_t asideThread;
  const bool asideStarted = aside && anywhereReady && pthread_create(&asideThread, &anywhere, RunAside, &besides) == 0;
  unsigned unstarted = 0;  // processors of readers that could not be made
  for (unsigned r = 0; r < threads; ++r) {
    readers[r].first = r;
    pthread_t thread;
    // Made on its processor; where the system refuses that set (a
    // processor gone offline), made anywhere, to try for itself.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(walk.cpus[r], &one);
    // Set before each creation: the thread reads it as it starts.
    readers[r].pinnedAtCreation = pinnedReady && pthread_attr_setaffinity_np(&pinned, sizeof one, &one) == 0;
    if (readers[r].pinnedAtCreation && pthread_create(&thread, &pinned, ReadProcessors, &readers[r]) != 0) {
      readers[r].pinnedAtCreation = false;  // no thread was made to read it
    }
    const int error = readers[r].pinnedAtCreation ? 0
                      : anywhereReady             ? pthread_create(&thread, &anywhere, ReadProcessors, &readers[r])
                                                  : attrError;
    if (error == 0) {
      started.push_back(thread);
      continue;
    }
    unsigned missed = 0;
    for (unsigned index = r; index < count; index += walk.stride) ++missed;
    unstarted += missed;
    // A limit on threads (EAGAIN) or no room for a stack (ENOMEM); a
    // sandbox's refusal (EPERM) is the system's word on the machine.
    if (error == EAGAIN || error == ENOMEM) {
      wanting.processors += missed;
      wanting.error = error;
    }
  }
  if (pinnedReady) pthread_attr_destroy(&pinned);
  if (anywhereReady) pthread_attr_destroy(&anywhere);
  std::exception_ptr meanwhileFailure;
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      meanwhileFailure = std::current_exception();
    }
  }
  if (aside && !asideStarted) RunAside(&besides);
  if (asideStarted) pthread_join(asideThread, nullptr);
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
  pthread_setcancelstate(cancelState, nullptr);
  if (meanwhileFailure) std::rethrow_exception(meanwhileFailure);
  if (besides.failure) std::rethrow_exception(besides.failure);

  const Reader* failed = nullptr;
  for (const Reader& reader : readers) {
    if (reader.failure && (failed == nullptr || reader.failedAt < failed->failedAt)) failed = &reader;
  }
  if (failed != nullptr) std::rethrow_exception(failed->failure);
  // No thread to be had (a limit on processes, no room for its stack) or
  // none that could be pinned: the caller's own processor is read, and the
  // others are not there to be seen.
  if (walk.visited == 0) {
    visit(CallerCpu(), 0);
    return AllButOne(online);
  }
  const long refused = online > static_cast<long>(count) ? online - static_cast<long>(count) : 0;
  return static_cast<unsigned>(refused) + walk.unpinned + unstarted;
}

}  // namespace vornix
