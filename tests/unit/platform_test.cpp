#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include "platform/fault_guard.h"
#include "platform/port_io.h"

namespace vornix {
namespace {

struct Progress {
  int steps = 0;
};

void Completes(void* p) { ++static_cast<Progress*>(p)->steps; }
void InvalidOpcode(void* p) {
  ++static_cast<Progress*>(p)->steps;
  __asm__ __volatile__("ud2" ::: "memory");
  ++static_cast<Progress*>(p)->steps;
}
void MemoryFault(void* p) {
  ++static_cast<Progress*>(p)->steps;
  __asm__ __volatile__("movl $1, (%0)" : : "r"(static_cast<int*>(nullptr)) : "memory");
  ++static_cast<Progress*>(p)->steps;
}
void DivideByZero(void* p) {
  ++static_cast<Progress*>(p)->steps;
  unsigned a = 1, d = 0, zero = 0;
  __asm__ __volatile__("divl %2" : "+a"(a), "+d"(d) : "r"(zero) : "memory");
  ++static_cast<Progress*>(p)->steps;
}
void PrivilegedInstruction(void* p) {
  ++static_cast<Progress*>(p)->steps;
  __asm__ __volatile__("hlt" ::: "memory");
  ++static_cast<Progress*>(p)->steps;
}

TEST(FaultGuard, AnyExceptionCountsAsAbsenceAndWhatWasDoneSurvives) {
  for (auto fn : {InvalidOpcode, MemoryFault, DivideByZero, PrivilegedInstruction}) {
    Progress p;
    EXPECT_FALSE(RunGuarded(fn, &p));
    EXPECT_EQ(p.steps, 1);
  }
  Progress p;
  EXPECT_TRUE(RunGuarded(Completes, &p));
  EXPECT_EQ(p.steps, 1);
}

TEST(FaultGuard, EachThreadTakesOnlyItsOwnFaults) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 500; ++i) {
        Progress p;
        const bool faults = (i + t) % 2 == 0;
        const bool completed = RunGuarded(faults ? InvalidOpcode : Completes, &p);
        if (completed == faults || p.steps != 1) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

#if defined(_WIN32)
std::atomic<int> g_hostSaw{0};

LONG CALLBACK HostHandler(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
  ++g_hostSaw;
  e->ContextRecord->Eip += 2;  // past the ud2
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(FaultGuard, TheHostsOwnHandlerStillSeesItsOwnFaults) {
  void* handler = AddVectoredExceptionHandler(0, HostHandler);
  Progress p;
  EXPECT_FALSE(RunGuarded(InvalidOpcode, &p));
  EXPECT_EQ(g_hostSaw.load(), 0) << "the guard's fault is not the host's";
  __asm__ __volatile__("ud2");
  EXPECT_EQ(g_hostSaw.load(), 1);
  RemoveVectoredExceptionHandler(handler);
}
#else
sigjmp_buf g_hostRecovery;
int g_hostSaw = 0;

void HostHandler(int) {
  ++g_hostSaw;
  siglongjmp(g_hostRecovery, 1);
}

// A host program that set up its own SIGILL handling before its first call
// into the library. Exits 0 when all went as it should.
[[noreturn]] void HostProgram() {
  struct sigaction host {};
  host.sa_handler = HostHandler;
  sigemptyset(&host.sa_mask);
  sigaction(SIGILL, &host, nullptr);

  Progress p;
  const bool guardTookItsOwn = !RunGuarded(InvalidOpcode, &p) && g_hostSaw == 0;
  if (sigsetjmp(g_hostRecovery, 1) == 0) __asm__ __volatile__("ud2");
  const bool hostSawItsOwn = g_hostSaw == 1;
  const bool guardStillWorks = !RunGuarded(InvalidOpcode, &p) && g_hostSaw == 1;
  std::fprintf(stderr, "guard %d, host %d, guard again %d\n", guardTookItsOwn, hostSawItsOwn, guardStillWorks);
  std::_Exit(guardTookItsOwn && hostSawItsOwn && guardStillWorks ? 0 : 1);
}

// In a process of its own: the guard installs its handlers once per process.
TEST(FaultGuardDeathTest, TheHostsOwnHandlerStillSeesItsOwnFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HostProgram(), testing::ExitedWithCode(0), "guard 1, host 1, guard again 1");
}
#endif

TEST(PortIo, ARefusedAccessIsEmptyAndNotFatal) {
#if !defined(_WIN32)
  // As root the ports would really be granted, and this is no Cyrix part.
  if (geteuid() == 0) GTEST_SKIP() << "root may use the ports; not touching this machine's";
#endif
  // User-mode Windows NT (and Wine) refuse the instruction itself; Linux
  // refuses ioperm to an unprivileged process.
  EXPECT_FALSE(ReadCyrixConfigRegister(0xFE).has_value());
}

}  // namespace
}  // namespace vornix
