// The walk over this machine's logical processors, and on Linux what it
// finds against the kernel's own view in /sys/devices/system/cpu.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "decode/decode.h"
#include "platform/kernel_flags.h"
#include "platform/processors.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#endif

namespace vornix {
namespace {

// One visit's slot: what it saw, where.
struct Visit {
  bool visited = false;
  unsigned cpu = 0;
  std::thread::id thread;
};

// The visits, each written to its own slot as the walk runs them at once.
std::vector<Visit> Walked(unsigned* skipped) {
  std::vector<Visit> slots;
  const unsigned count = ForEachProcessor([&slots](unsigned n) { slots.resize(n); },
                                          [&slots](unsigned cpu, unsigned index) {
                                            slots.at(index) = Visit{true, cpu, std::this_thread::get_id()};
                                          });
  if (skipped != nullptr) *skipped = count;
  return slots;
}

TEST(ForEachProcessor, VisitsEachProcessorOnceInItsOwnSlotOffTheCallersThread) {
  unsigned skipped = 0;
  const std::vector<Visit> slots = Walked(&skipped);
  std::vector<unsigned> seen;
  for (const Visit& v : slots) {
    if (!v.visited) continue;
    seen.push_back(v.cpu);
    EXPECT_NE(v.thread, std::this_thread::get_id()) << "cpu " << v.cpu;
  }
  ASSERT_FALSE(seen.empty());
  // In the system's order, each once.
  EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end(), std::greater_equal<unsigned>()) == seen.end());
  EXPECT_LT(skipped, 4096u);
}

TEST(ForEachProcessor, WhatTheVisitThrowsReachesTheCaller) {
  // Every visit throws, or the last processor's alone while the others
  // finish: the caller gets the first processor's, after the walk.
  for (const bool everyOne : {true, false}) {
    SCOPED_TRACE(everyOne ? "every visit throws" : "the last one throws");
    unsigned count = 0;
    std::atomic<unsigned> visits{0};
    std::string caught;
    try {
      ForEachProcessor([&count](unsigned n) { count = n; },
                       [&](unsigned, unsigned index) {
                         ++visits;
                         if (everyOne || index + 1 == count) throw std::runtime_error(std::to_string(index));
                       });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    ASSERT_GE(visits.load(), 1u);
    if (everyOne) {
      EXPECT_EQ(caught, "0");
    } else if (visits.load() == count) {
      EXPECT_EQ(caught, std::to_string(count - 1));
    }
  }
}

// What runs aside runs once, beside the visits and the caller's own work,
// and what it throws reaches the caller after the walk, meanwhile's first.
TEST(ForEachProcessor, WhatRunsAsideRunsOnceAndItsFailureReachesTheCaller) {
  const struct {
    const char* what;
    bool meanwhileThrows, asideThrows;
    const char* caught;
  } cases[] = {
      {"neither throws", false, false, ""},
      {"aside throws", false, true, "aside"},
      {"both throw", true, true, "meanwhile"},
  };
  for (const auto& c : cases) {
    std::atomic<unsigned> asides{0}, visits{0}, visitsAtTheEnd{0};
    unsigned count = 0;
    bool meanwhileRan = false;
    std::string caught;
    try {
      ForEachProcessor([&count](unsigned n) { count = n; }, [&visits](unsigned, unsigned) { ++visits; },
                       [&] {
                         meanwhileRan = true;
                         if (c.meanwhileThrows) throw std::runtime_error("meanwhile");
                       },
                       nullptr,
                       [&] {
                         ++asides;
                         if (c.asideThrows) throw std::runtime_error("aside");
                       });
      visitsAtTheEnd = visits.load();
    } catch (const std::runtime_error& e) {
      caught = e.what();
      visitsAtTheEnd = visits.load();
    }
    EXPECT_EQ(asides.load(), 1u) << c.what;
    EXPECT_TRUE(meanwhileRan) << c.what;
    EXPECT_EQ(caught, c.caught) << c.what;
    // Thrown once the walk had ended: no visit after.
    EXPECT_GE(visitsAtTheEnd.load(), 1u) << c.what;
    EXPECT_EQ(visits.load(), visitsAtTheEnd.load()) << c.what;
  }
}

#if defined(_WIN32)

// The system's processors as the walk numbers them, and those the process may run on.
struct Masks {
  DWORD_PTR process = 0, system = 0;
  std::vector<unsigned> cpus;  // the system's, in order: the walk's index is the place here
};

Masks ProcessMasks() {
  Masks m;
  EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &m.process, &m.system));
  for (unsigned bit = 0; bit < sizeof(DWORD_PTR) * 8; ++bit) {
    if ((m.system >> bit) & 1) m.cpus.push_back(bit);
  }
  return m;
}

// Each visit as (cpu, index), in the order of the indexes, and the count prepared.
struct Walk {
  std::vector<std::pair<unsigned, unsigned>> visits;
  unsigned prepared = 0, skipped = 0;
  WalkShortfall shortfall;
};

Walk WalkAll() {
  Walk w;
  std::mutex lock;
  w.skipped = ForEachProcessor([&w](unsigned n) { w.prepared = n; },
                               [&](unsigned cpu, unsigned index) {
                                 const std::lock_guard<std::mutex> hold(lock);
                                 w.visits.emplace_back(cpu, index);
                               },
                               {}, &w.shortfall);
  std::sort(w.visits.begin(), w.visits.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return w;
}

TEST(ForEachProcessor, SkipsAndCountsWhatTheProcessMayNotRunOn) {
  const Masks m = ProcessMasks();
  const unsigned count = static_cast<unsigned>(m.cpus.size());
  if (count < 2) GTEST_SKIP() << "one processor only";
  unsigned highest = 0, at = 0;
  for (unsigned i = 0; i < count; ++i) {
    if ((m.process >> m.cpus[i]) & 1) highest = m.cpus[i], at = i;
  }
  // The process narrowed to its last processor, as `start /affinity` does:
  // that one keeps its place among the system's, the refused ones theirs.
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << highest));
  const Walk w = WalkAll();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), m.process));
  EXPECT_EQ(w.prepared, count);
  EXPECT_EQ(w.visits, (std::vector<std::pair<unsigned, unsigned>>{{highest, at}}));
  EXPECT_EQ(w.skipped, count - 1);
  EXPECT_EQ(w.shortfall.processors, 0u) << "a policy, not a want of resources";
}

// Points this program's import of a KERNEL32 function elsewhere while it
// lives: the walk, linked in, calls through that import.
class ImportDouble {
 public:
  ImportDouble(const char* name, void* with) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
        slot_ = &slots->u1.Function;
        was_ = Swap(reinterpret_cast<ULONG_PTR>(with));
        return;
      }
    }
  }
  ~ImportDouble() {
    if (slot_ != nullptr) Swap(was_);
  }
  bool Placed() const { return slot_ != nullptr; }

 private:
  ULONG_PTR Swap(ULONG_PTR to) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    const ULONG_PTR before = *slot_;
    *slot_ = to;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
    return before;
  }
  decltype(IMAGE_THUNK_DATA{}.u1.Function)* slot_ = nullptr;
  ULONG_PTR was_ = 0;
};

// The doubles' rules: the mask a thread may not be put on, and how many
// threads may be made.
DWORD_PTR g_refusedMask = 0;
std::atomic<int> g_threadsLeft{0};

// KERNEL32's own, past this program's import.
template <typename Fn>
Fn Kernel32(Fn, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

DWORD_PTR WINAPI RefusingSetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
  if ((mask & g_refusedMask) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Kernel32(&SetThreadAffinityMask, "SetThreadAffinityMask")(thread, mask);
}

HANDLE WINAPI LimitedCreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                  void* argument, DWORD flags, DWORD* id) {
  if (g_threadsLeft.fetch_sub(1) <= 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return Kernel32(&CreateThread, "CreateThread")(attributes, stack, start, argument, flags, id);
}

// Processors no walker could be put on, or made for: each counted as not
// visited, those no thread was made for as a want of resources; where no
// walker runs at all, the caller's own processor is read in their stead
// and every other one is not visited.
TEST(ForEachProcessor, ProcessorsNoWalkerReachesAreCountedAsSkipped) {
  const Masks m = ProcessMasks();
  const unsigned count = static_cast<unsigned>(m.cpus.size());
  if (count < 2 || m.process != m.system) GTEST_SKIP() << "one processor only, or a narrowed process";
  struct Case {
    const char* what;
    DWORD_PTR refused;
    int threads;
    unsigned visits, skipped, wanting;  // ~0u: some
  } cases[] = {
      {"the last processor refuses its walker", DWORD_PTR{1} << m.cpus.back(), 1 << 30, count - 1, 1, 0},
      {"every processor refuses its walker", m.system, 1 << 30, 1, count - 1, 0},
      {"one walker made, the others not", 0, 1, 1, count - 1, count - 1},
      {"no walker made", 0, 0, 1, count - 1, ~0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_refusedMask = c.refused;
    g_threadsLeft = c.threads;
    Walk w;
    {
      const ImportDouble placing("SetThreadAffinityMask", reinterpret_cast<void*>(&RefusingSetThreadAffinityMask));
      const ImportDouble making("CreateThread", reinterpret_cast<void*>(&LimitedCreateThread));
      ASSERT_TRUE(placing.Placed() && making.Placed());
      w = WalkAll();
    }
    EXPECT_EQ(w.prepared, count);
    EXPECT_EQ(w.visits.size(), c.visits);
    EXPECT_EQ(w.skipped, c.skipped);
    if (c.wanting == ~0u) {
      EXPECT_GT(w.shortfall.processors, 0u);
    } else {
      EXPECT_EQ(w.shortfall.processors, c.wanting);
    }
    EXPECT_EQ(w.shortfall.error, c.wanting != 0 ? ENOMEM : 0);
    std::set<unsigned> seen;
    for (const auto& [cpu, index] : w.visits) {
      seen.insert(cpu);
      if (c.visits == 1) continue;  // the caller's own, or the one walker's
      EXPECT_EQ(m.cpus.at(index), cpu);
      EXPECT_EQ((c.refused >> cpu) & 1, 0u) << cpu;
    }
    EXPECT_EQ(seen.size(), w.visits.size()) << "each once";
  }
}

#else

std::set<unsigned> Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::set<unsigned> cpus;
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.insert(cpu);
  }
  return cpus;
}

TEST(ForEachProcessor, RunsOnEachAllowedProcessorAndLeavesTheCallerAsItWas) {
  const std::set<unsigned> allowed = Allowed();
  sigset_t before, after;
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &before);  // a mask of the caller's own to keep
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  int policyBefore, policyAfter;
  sched_param paramBefore{}, paramAfter{};
  pthread_getschedparam(pthread_self(), &policyBefore, &paramBefore);

  std::vector<std::pair<int, int>> ranOn;  // the processor named, and where the visit ran; -1 where none
  const unsigned skipped = ForEachProcessor([&ranOn](unsigned count) { ranOn.assign(count, {-1, -1}); },
                                            [&ranOn](unsigned cpu, unsigned index) {
                                              ranOn.at(index) = {static_cast<int>(cpu), sched_getcpu()};
                                            });

  std::set<unsigned> visited;
  for (const auto& [cpu, where] : ranOn) {
    if (cpu < 0) continue;
    visited.insert(static_cast<unsigned>(cpu));
    EXPECT_EQ(where, cpu);
  }
  EXPECT_EQ(visited, allowed);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(skipped, static_cast<unsigned>(online - static_cast<long>(allowed.size())));
  EXPECT_EQ(Allowed(), allowed);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&after, SIGUSR2), sigismember(&before, SIGUSR2));
  pthread_getschedparam(pthread_self(), &policyAfter, &paramAfter);
  EXPECT_EQ(policyAfter, policyBefore);
  EXPECT_EQ(paramAfter.sched_priority, paramBefore.sched_priority);
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
}

TEST(ForEachProcessor, SkipsAndCountsWhatTheCallerMayNotRunOn) {
  const std::set<unsigned> allowed = Allowed();
  if (allowed.size() < 2) GTEST_SKIP() << "one processor only";
  const unsigned only = *allowed.rbegin();
  std::vector<unsigned> seen;
  unsigned skipped = 0;
  // On a thread of the test's own, so the test process keeps its mask.
  std::thread restricted([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(only, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    skipped = ForEachProcessor([&seen](unsigned cpu) { seen.push_back(cpu); });
  });
  restricted.join();
  EXPECT_EQ(seen, std::vector<unsigned>{only});
  EXPECT_EQ(skipped, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN) - 1));
}

// The walkers may ask the scheduler for a shorter slice, never for more: a
// host that runs at a lower class or a higher nice gets walkers that do too.
TEST(ForEachProcessor, TheWalkersKeepTheCallersSchedulingClassAndNice) {
  struct Case {
    const char* name;
    int policy;
    int nice;
  };
  for (const Case& c : {Case{"other", SCHED_OTHER, 4}, Case{"batch", SCHED_BATCH, 6}}) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::set<std::pair<int, int>> seen;  // each walker's policy and nice
    // On a thread of the test's own: lowering the nice again may be refused.
    std::thread host([&] {
      sched_param none{};
      ASSERT_EQ(pthread_setschedparam(pthread_self(), c.policy, &none), 0);
      errno = 0;
      ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), c.nice), 0);
      ForEachProcessor([&](unsigned) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        std::lock_guard<std::mutex> lock(m);
        seen.insert({sched_getscheduler(0), errno == 0 ? nice : -100});
      });
    });
    host.join();
    EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{c.policy, c.nice}}));
  }
}

TEST(ForEachProcessor, TheWalkersTakeNoneOfTheHostsSignalsButFaults) {
  struct Masked {
    bool visited = false, sent = false, faults = false;
  };
  std::vector<Masked> slots;
  ForEachProcessor([&slots](unsigned count) { slots.resize(count); },
                   [&slots](unsigned, unsigned index) {
                     sigset_t mask;
                     pthread_sigmask(SIG_SETMASK, nullptr, &mask);
                     Masked& m = slots.at(index);
                     m.visited = true;
                     m.sent = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                              sigismember(&mask, SIGUSR1) == 1 && sigismember(&mask, SIGALRM) == 1 &&
                              sigismember(&mask, SIGCHLD) == 1;
                     m.faults = true;
                     for (const int fault : {SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP, SIGSYS}) {
                       m.faults = m.faults && sigismember(&mask, fault) == 0;
                     }
                   });
  for (std::size_t index = 0; index < slots.size(); ++index) {
    if (!slots[index].visited) continue;
    EXPECT_TRUE(slots[index].sent) << index << ": a signal for the host could run its handler on a walker";
    EXPECT_TRUE(slots[index].faults) << index << ": a fault on a walker would end the process whatever the host's handler";
  }
}

#endif

#if defined(__linux__)

// Where the walker cannot be made (a limit on processes, as RLIMIT_NPROC
// sets for an unprivileged user) or cannot be pinned (a sandbox), what the
// caller's thread reads is one processor, and every other online one is
// counted as skipped: never a one-processor machine. Each case in a child
// of its own, under a seccomp filter that refuses the one system call.
struct Refusal {
  const char* what;
  long syscall;
  std::uint32_t onlyWithFlag;  // 0: every call; else only those whose first argument has it
  int error;
};

// What a walk in a child of its own saw: its visits and its skipped count,
// written to a pipe, and how the child ended (2: no seccomp filters here).
struct ChildWalk {
  int status = 0;
  bool read = false;
  unsigned visits = 0, skipped = 0;
};

ChildWalk WalkInAChild(const std::function<int(int)>& body) {
  ChildWalk walk;
  int fds[2];
  if (pipe(fds) != 0) return walk;
  const pid_t child = fork();
  if (child < 0) return walk;
  if (child == 0) _exit(body(fds[1]));
  close(fds[1]);
  unsigned both[2] = {0, 0};
  walk.read = ::read(fds[0], both, sizeof both) == sizeof both;
  close(fds[0]);
  if (waitpid(child, &walk.status, 0) != child) walk.status = -1;
  walk.visits = both[0];
  walk.skipped = both[1];
  return walk;
}

int VisitsAndSkippedUnder(const Refusal& r, int pipeOut) {
  std::vector<sock_filter> code = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  // clone3 answers ENOSYS, so that the C library falls back to clone.
  code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 435 /* clone3 */, 0, 1));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  if (r.onlyWithFlag != 0) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.syscall), 0, 3));
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.onlyWithFlag, 0, 1));
  } else {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.syscall), 0, 1));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(r.error)));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return 2;
  std::atomic<unsigned> visits{0};
  const unsigned skipped = ForEachProcessor([&visits](unsigned) { ++visits; });
  const unsigned both[2] = {visits.load(), skipped};
  return write(pipeOut, both, sizeof both) == sizeof both ? 0 : 3;
}

TEST(ForEachProcessor, WhatCannotBeWalkedIsCountedAsSkipped) {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (Allowed().size() < 2 || online < 2) GTEST_SKIP() << "one processor only";
  const Refusal refusals[] = {
      {"no thread (RLIMIT_NPROC)", SYS_clone, CLONE_THREAD, EAGAIN},
      {"no thread (no memory)", SYS_clone, CLONE_THREAD, ENOMEM},
      {"no pinning", SYS_sched_setaffinity, 0, EPERM},
  };
  for (const Refusal& r : refusals) {
    const ChildWalk walk = WalkInAChild([&r](int pipeOut) { return VisitsAndSkippedUnder(r, pipeOut); });
    const int status = walk.status;
    ASSERT_TRUE(WIFEXITED(status)) << r.what << ": status " << status;
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filters here (an emulator, an old kernel)";
    ASSERT_TRUE(WEXITSTATUS(status) == 0 && walk.read) << r.what << ": status " << status;
    EXPECT_EQ(walk.visits, 1u) << r.what;
    EXPECT_EQ(walk.skipped, static_cast<unsigned>(online - 1)) << r.what;
  }
}

// One processor refuses the walker (taken offline meanwhile, say). A thread
// is set on its processor as it is made, with every signal blocked, where
// no handler can judge the set: the filter refuses each of those, so that
// each thread is made anywhere and pins itself. That it traps (a set of
// cpu_set_t's size for the calling thread), and the handler refuses the one
// processor and pins the thread to any other itself, with a set twice that
// size (which the filter lets through).
unsigned g_refusedCpu;

void RefuseOneProcessor(int, siginfo_t* info, void* context) {
  if (info->si_code != 1 /* SYS_SECCOMP */) return;
  auto& regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
#if defined(__x86_64__)
  const auto size = static_cast<std::size_t>(regs[REG_RSI]);
  const auto* set = reinterpret_cast<const cpu_set_t*>(regs[REG_RDX]);
  greg_t& result = regs[REG_RAX];
#else
  const auto size = static_cast<std::size_t>(regs[REG_ECX]);
  const auto* set = reinterpret_cast<const cpu_set_t*>(regs[REG_EDX]);
  greg_t& result = regs[REG_EAX];
#endif
  if (CPU_ISSET_S(g_refusedCpu, size, set)) {
    result = -EINVAL;
    return;
  }
  cpu_set_t wider[2] = {};
  std::memcpy(wider, set, size);
  const long done = syscall(SYS_sched_setaffinity, syscall(SYS_gettid), sizeof wider, wider);
  result = done == 0 ? 0 : -errno;
}

int VisitsAndSkippedWithOneRefused(int pipeOut) {
  struct sigaction trap {};
  trap.sa_sigaction = RefuseOneProcessor;
  trap.sa_flags = SA_SIGINFO;
  sigemptyset(&trap.sa_mask);
  sigaction(SIGSYS, &trap, nullptr);
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sched_setaffinity, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sizeof(cpu_set_t), 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{sizeof code / sizeof code[0], code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return 2;
  std::vector<unsigned> seen;
  std::mutex seenLock;
  const unsigned skipped = ForEachProcessor([&](unsigned cpu) {
    const std::lock_guard<std::mutex> hold(seenLock);
    seen.push_back(cpu);
  });
  const unsigned both[2] = {static_cast<unsigned>(seen.size()), skipped};
  if (std::find(seen.begin(), seen.end(), g_refusedCpu) != seen.end()) return 4;
  return write(pipeOut, both, sizeof both) == sizeof both ? 0 : 3;
}

TEST(ForEachProcessor, AProcessorThatRefusesTheWalkerIsCountedAsSkipped) {
  const std::set<unsigned> allowed = Allowed();
  if (allowed.size() < 2) GTEST_SKIP() << "one processor only";
  g_refusedCpu = *std::next(allowed.begin());
  const ChildWalk walk = WalkInAChild(VisitsAndSkippedWithOneRefused);
  const int status = walk.status;
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filters here (an emulator, an old kernel)";
  ASSERT_TRUE(WEXITSTATUS(status) == 0 && walk.read) << "status " << status;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(walk.visits, allowed.size() - 1);
  EXPECT_EQ(walk.skipped, static_cast<unsigned>(online - static_cast<long>(allowed.size())) + 1);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// "0-3,8,10-11"
std::set<unsigned> CpuList(const std::string& text) {
  std::set<unsigned> cpus;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (part.empty()) continue;
    const auto dash = part.find('-');
    const unsigned first = static_cast<unsigned>(std::stoul(part.substr(0, dash)));
    const unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(part.substr(dash + 1)));
    for (unsigned cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
  }
  return cpus;
}

std::set<unsigned> Among(const std::set<unsigned>& cpus, const std::set<unsigned>& allowed) {
  std::set<unsigned> both;
  std::set_intersection(cpus.begin(), cpus.end(), allowed.begin(), allowed.end(), std::inserter(both, both.end()));
  return both;
}

// /proc/cpuinfo's fields of the first processor.
std::map<std::string, std::string> CpuInfo() {
  std::ifstream in("/proc/cpuinfo");
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line) && !line.empty();) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    fields[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
  }
  return fields;
}

TEST(ThisMachine, TopologyCachesAndAddressSizesAgreeWithTheKernel) {
  const std::string sys = "/sys/devices/system/cpu/";
  const std::set<unsigned> allowed = Allowed();
  if (ReadText(sys + "cpu" + std::to_string(*allowed.begin()) + "/topology/core_id").empty()) {
    GTEST_SKIP() << "no topology in /sys";
  }
  unsigned skipped = 0;
  const DecodedProcessor d = Decode(RecordEveryProcessor(&skipped), skipped);
  // Under an emulator the processor seen is not the kernel's.
  auto info = CpuInfo();
  if (!d.signature || info["vendor_id"] != d.vendorId || std::to_string(d.signature->family) != info["cpu family"] ||
      std::to_string(d.signature->model) != info["model"]) {
    GTEST_SKIP() << "CPUID is not the kernel's processor here";
  }

  std::set<std::string> packages, cores;
  for (const unsigned cpu : allowed) {
    const std::string topology = sys + "cpu" + std::to_string(cpu) + "/topology/";
    packages.insert(ReadText(topology + "physical_package_id"));
    cores.insert(ReadText(topology + "thread_siblings_list"));
  }
  EXPECT_EQ(d.logicalProcessors, allowed.size());
  EXPECT_EQ(d.topology.threads, allowed.size());
  EXPECT_EQ(d.topology.cores, cores.size());
  EXPECT_EQ(d.topology.packages, packages.size());

  // Each cache of the first processor: its size, those sharing it, and how
  // many of it the processors read have.
  const std::string first = sys + "cpu" + std::to_string(*allowed.begin()) + "/cache/";
  unsigned compared = 0;
  for (unsigned index = 0; !ReadText(first + "index" + std::to_string(index) + "/level").empty(); ++index) {
    const std::string folder = "/cache/index" + std::to_string(index) + "/";
    const unsigned level = static_cast<unsigned>(std::stoul(ReadText(first + "index" + std::to_string(index) + "/level")));
    const std::string type = ReadText(first + "index" + std::to_string(index) + "/type");
    const std::string size = ReadText(first + "index" + std::to_string(index) + "/size");  // "32K"
    const CacheType want = type == "Data" ? CacheType::Data : type == "Instruction" ? CacheType::Instruction
                                                                                     : CacheType::Unified;
    const auto it = std::find_if(d.caches.begin(), d.caches.end(),
                                 [&](const CacheInfo& c) { return c.level == level && c.type == want; });
    ASSERT_NE(it, d.caches.end()) << "L" << level << " " << type;
    EXPECT_EQ(std::to_string(*it->sizeKb) + "K", size) << "L" << level << " " << type;
    std::set<std::set<unsigned>> instances;
    for (const unsigned cpu : allowed) {
      instances.insert(Among(CpuList(ReadText(sys + "cpu" + std::to_string(cpu) + folder + "shared_cpu_list")), allowed));
    }
    const auto sharing = Among(CpuList(ReadText(first + "index" + std::to_string(index) + "/shared_cpu_list")), allowed);
    if (allowed.size() > 1) EXPECT_EQ(it->sharedBy, sharing.size()) << "L" << level << " " << type;
    EXPECT_EQ(it->instances, instances.size()) << "L" << level << " " << type;
    ++compared;
  }
  EXPECT_GT(compared, 0u);

  // "address sizes : 48 bits physical, 48 bits virtual"
  if (info.count("address sizes") != 0) {
    ASSERT_TRUE(d.addressSizes.has_value());
    EXPECT_EQ(info["address sizes"], std::to_string(d.addressSizes->physicalBits) + " bits physical, " +
                                         std::to_string(d.addressSizes->virtualBits) + " bits virtual");
  }
}

// The three readers of the kernel's lines on files of /proc/cpuinfo's form:
// what each reads of a line gone, an empty one, blanks and tabs.
TEST(KernelFlags, EachReaderReadsTheSameOfAFileOfCpuinfosForm) {
  struct FileCase {
    const char* label;
    const char* text;
    std::map<unsigned, std::string> lines;
    std::optional<std::string> first;
  };
  const FileCase cases[] = {
      {"two blocks", "processor\t: 0\nflags\t\t: fpu sse2 avx2\n\nprocessor\t: 1\nflags\t\t: fpu sse2\n",
       {{0, "fpu sse2 avx2"}, {1, "fpu sse2"}}, "fpu sse2 avx2"},
      {"no flags line", "processor\t: 0\nvendor_id\t: AuthenticAMD\n", {}, std::nullopt},
      {"an empty line", "processor\t: 0\nflags\t\t:\n", {{0, ""}}, ""},
      {"no line end at the end", "processor\t: 3\nflags : fpu lm", {{3, "fpu lm"}}, "fpu lm"},
  };
  const std::string path = ::testing::TempDir() + "vornix-cpuinfo";
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    EXPECT_EQ(KernelFlagLines(path.c_str()), c.lines);
    EXPECT_EQ(FirstKernelFlagLine(path.c_str()), c.first);
    std::string names;
    const bool told = EachFirstKernelFlag(
        [](const char* name, std::size_t length, void* text) {
          std::string& line = *static_cast<std::string*>(text);
          if (!line.empty()) line += ' ';
          line.append(name, length);
        },
        &names, path.c_str());
    if (c.first) {
      EXPECT_TRUE(told);
      EXPECT_EQ(names, *c.first);
    }
  }
  std::remove(path.c_str());
  EXPECT_TRUE(KernelFlagLines(path.c_str()).empty());
  EXPECT_FALSE(FirstKernelFlagLine(path.c_str()));
  EXPECT_FALSE(EachFirstKernelFlag([](const char*, std::size_t, void*) {}, nullptr, path.c_str()));
}

// Each record carries its own processor's kernel line: the walk goes over
// the allowed processors in order, and /proc/cpuinfo names each block.
TEST(ThisMachine, EachRecordHasItsOwnProcessorsKernelLine) {
  const std::map<unsigned, std::string> lines = KernelFlagLines();
  if (lines.empty()) GTEST_SKIP() << "no flags lines in /proc/cpuinfo";
  const std::set<unsigned> allowed = Allowed();
  const std::vector<CpuidRecord> records = RecordEveryProcessor(nullptr);
  ASSERT_EQ(records.size(), allowed.size());
  auto cpu = allowed.begin();
  for (const CpuidRecord& record : records) {
    SCOPED_TRACE(*cpu);
    ASSERT_TRUE(lines.count(*cpu));
    EXPECT_EQ(record.kernelFlags, lines.at(*cpu));
    ++cpu;
  }
  // The first block's line, read no further, is the first of them all.
  EXPECT_EQ(FirstKernelFlagLine(), lines.begin()->second);
  // And name by name, as vornix_feature reads it where it may not allocate.
  std::string names;
  ASSERT_TRUE(EachFirstKernelFlag(
      [](const char* name, std::size_t length, void* text) {
        std::string& line = *static_cast<std::string*>(text);
        if (!line.empty()) line += ' ';
        line.append(name, length);
      },
      &names));
  EXPECT_EQ(names, lines.begin()->second);
}

#endif

}  // namespace
}  // namespace vornix
