#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <ucontext.h>
#include <unistd.h>
#endif

#include "platform/port_io.h"
#include "platform/trial.h"
#include "platform/trial_sites.h"

namespace vornix {
namespace {

// Sites of the kind the library's own trials are, around instructions that
// fault on every processor. `early` faults before its trial instructions
// begin, so its fault is not the guard's.
#define SIMPLE_SITE(name, before, body)                                  \
  VORNIX_ASM_FUNCTION(name) before VORNIX_ASM_LABEL(name##_begin) body  \
  VORNIX_ASM_LABEL(name##_end) "movl $1, %eax\n ret\n"                  \
  VORNIX_ASM_LABEL(name##_resume) "movl $-1, %eax\n ret\n"

VORNIX_DECLARE_TRIAL(test_site_completes);
VORNIX_DECLARE_TRIAL(test_site_ud2);
VORNIX_DECLARE_TRIAL(test_site_null_store);
VORNIX_DECLARE_TRIAL(test_site_divide);
VORNIX_DECLARE_TRIAL(test_site_hlt);
VORNIX_DECLARE_TRIAL(test_site_early);

__asm__(".text\n"
    SIMPLE_SITE(test_site_completes, "", "nop\n")
    SIMPLE_SITE(test_site_ud2, "", "ud2\n")
    SIMPLE_SITE(test_site_null_store, "", "movl $1, 0\n")
    SIMPLE_SITE(test_site_divide, "xorl %ecx, %ecx\n xorl %edx, %edx\n", "divl %ecx\n")
    SIMPLE_SITE(test_site_hlt, "", "hlt\n")
    SIMPLE_SITE(test_site_early, "ud2\n", "nop\n"));

const TrialSite kCompletes = VORNIX_TRIAL_SITE(test_site_completes);
const TrialSite kUd2 = VORNIX_TRIAL_SITE(test_site_ud2);
const TrialSite kEarly = VORNIX_TRIAL_SITE(test_site_early);

TEST(FaultGuard, AnyExceptionAtTheTrialCountsAsAbsence) {
  const TrialSite faulting[] = {kUd2, VORNIX_TRIAL_SITE(test_site_null_store), VORNIX_TRIAL_SITE(test_site_divide),
                                VORNIX_TRIAL_SITE(test_site_hlt)};
  int builtSoFar = 0;
  for (const TrialSite& site : faulting) {
    ++builtSoFar;
    EXPECT_EQ(RunTrial(site, 0), kTrialFaulted);
  }
  EXPECT_EQ(builtSoFar, 4);
  EXPECT_EQ(RunTrial(kCompletes, 0), 1);
}

TEST(FaultGuard, TheLibrarysTrialsAnswer) {
  EXPECT_EQ(RunTrial(Trial::CpuidLeaf0), 1);  // every machine that runs these tests has CPUID
  const int orps = RunTrial(Trial::Orps);
  EXPECT_TRUE(orps == 1 || orps == kTrialFaulted);
}

TEST(FaultGuard, EachThreadTakesOnlyItsOwnFaults) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 500; ++i) {
        const bool faults = (i + t) % 2 == 0;
        const int result = RunTrial(faults ? kUd2 : kCompletes, 0);
        if (result != (faults ? kTrialFaulted : 1)) ++wrong;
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

TEST(FaultGuard, TheHostsOwnHandlerSeesEveryFaultButTheTrials) {
  void* handler = AddVectoredExceptionHandler(0, HostHandler);
  // A vectored handler runs before any frame handler: the host sees the
  // trial's fault first, and declining it leaves it to the guard.
  g_hostSaw = 0;
  EXPECT_EQ(RunTrial(kEarly, 0), 1) << "a fault outside the trial's instructions is the host's";
  EXPECT_EQ(g_hostSaw.load(), 1);
  __asm__ __volatile__("ud2");
  EXPECT_EQ(g_hostSaw.load(), 2);
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(RunTrial(kUd2, 0), kTrialFaulted);
}
#else
int g_hostSaw = 0;

void HostHandler(int, siginfo_t*, void* ucontext) {
  ++g_hostSaw;
#if defined(__x86_64__)
  static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP] += 2;  // past the ud2
#else
  static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_EIP] += 2;
#endif
}

// A host program that set up its own SIGILL handling before its first call
// into the library. Exits 0 when all went as it should.
[[noreturn]] void HostProgram() {
  struct sigaction host {};
  host.sa_sigaction = HostHandler;
  host.sa_flags = SA_SIGINFO;
  sigemptyset(&host.sa_mask);
  sigaction(SIGILL, &host, nullptr);

  const bool guardTookItsOwn = RunTrial(kUd2, 0) == kTrialFaulted && g_hostSaw == 0;
  __asm__ __volatile__("ud2");
  const bool hostSawItsOwn = g_hostSaw == 1;
  const bool earlyWentToHost = RunTrial(kEarly, 0) == 1 && g_hostSaw == 2;
  std::fprintf(stderr, "guard %d, host %d, early %d\n", guardTookItsOwn, hostSawItsOwn, earlyWentToHost);
  std::_Exit(guardTookItsOwn && hostSawItsOwn && earlyWentToHost ? 0 : 1);
}

// In a process of its own: the guard installs its handlers once per process.
TEST(FaultGuardDeathTest, TheHostsOwnHandlerSeesEveryFaultButTheTrials) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HostProgram(), testing::ExitedWithCode(0), "guard 1, host 1, early 1");
}
#endif

TEST(PortIo, ARefusedAccessIsEmptyAndNotFatal) {
#if !defined(_WIN32)
  // As root the ports would really be granted, and this is no Cyrix part.
  if (geteuid() == 0) GTEST_SKIP() << "root may use the ports; not touching this machine's";
#endif
  // User-mode Windows NT (and Wine) refuse the instruction itself; Linux
  // refuses ioperm to an unprivileged process.
  EXPECT_EQ(ReadCyrixConfigRegister(0xFE), -1);
}

}  // namespace
}  // namespace vornix
