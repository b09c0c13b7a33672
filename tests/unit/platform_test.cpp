#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <sys/wait.h>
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
VORNIX_DECLARE_TRIAL(test_site_trap_then_ud2);

__asm__(".text\n"
    SIMPLE_SITE(test_site_completes, "", "nop\n")
    SIMPLE_SITE(test_site_ud2, "", "ud2\n")
    SIMPLE_SITE(test_site_null_store, "", "movl $1, 0\n")
    SIMPLE_SITE(test_site_divide, "xorl %ecx, %ecx\n xorl %edx, %edx\n", "divl %ecx\n")
    SIMPLE_SITE(test_site_hlt, "", "hlt\n")
    SIMPLE_SITE(test_site_early, "ud2\n", "nop\n")
    SIMPLE_SITE(test_site_trap_then_ud2, "", "int3\n ud2\n"));

// Answers its argument: the whole range a trial's answer may take.
VORNIX_DECLARE_TRIAL(test_site_echo);
__asm__(".text\n"
    VORNIX_ASM_FUNCTION(test_site_echo) VORNIX_ASM_LABEL(test_site_echo_begin) "nop\n"
    VORNIX_ASM_LABEL(test_site_echo_end)
#if defined(_WIN64)
    "movl %ecx, %eax\n ret\n"
#elif defined(__x86_64__)
    "movl %edi, %eax\n ret\n"
#else
    "movl 4(%esp), %eax\n ret\n"
#endif
    VORNIX_ASM_LABEL(test_site_echo_resume) "movl $-1, %eax\n ret\n");

const TrialSite kCompletes = VORNIX_TRIAL_SITE(test_site_completes);
const TrialSite kEcho = VORNIX_TRIAL_SITE(test_site_echo);
const TrialSite kUd2 = VORNIX_TRIAL_SITE(test_site_ud2);
const TrialSite kEarly = VORNIX_TRIAL_SITE(test_site_early);

#if defined(_WIN32)
// A read of a guard page: it faults once, and the system then lifts the
// guard, so that the read run again at the fault succeeds.
extern "C" {
volatile int* test_guard_page = nullptr;
}
VORNIX_DECLARE_TRIAL(test_site_guard_page);
__asm__(".text\n"
#if defined(_WIN64)
    SIMPLE_SITE(test_site_guard_page, "movq " VORNIX_ASM_NAME(test_guard_page) "(%rip), %rax\n", "movl (%rax), %eax\n")
#else
    SIMPLE_SITE(test_site_guard_page, "movl " VORNIX_ASM_NAME(test_guard_page) ", %eax\n", "movl (%eax), %eax\n")
#endif
);

// Before every case: the guard goes on at the trial's exit, not at the
// faulting instruction, where every later trial's fault would recur for
// ever. A failure here is the global set-up's: no case runs, and the run
// fails at once.
class GuardGoesOnAtTheExit : public testing::Environment {
 public:
  void SetUp() override {
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE | PAGE_GUARD);
    ASSERT_NE(page, nullptr);
    test_guard_page = static_cast<volatile int*>(page);
    const int result = RunTrial(VORNIX_TRIAL_SITE(test_site_guard_page), 0);
    VirtualFree(page, 0, MEM_RELEASE);
    ASSERT_EQ(result, kTrialFaulted) << "the guard went on at the faulting instruction";
  }
};
testing::Environment* const kGuardGoesOnAtTheExit = testing::AddGlobalTestEnvironment(new GuardGoesOnAtTheExit);
#endif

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

TEST(FaultGuard, AnAnswerKeepsAllItsEightBits) {
  for (const unsigned answer : {0u, 1u, 2u, 64u, 127u, 128u, 129u, 191u, 254u, 255u}) {
    EXPECT_EQ(RunTrial(kEcho, answer), static_cast<int>(answer));
  }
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
#if defined(_WIN64)
  e->ContextRecord->Rip += 2;  // past the ud2
#else
  e->ContextRecord->Eip += 2;
#endif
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

#if defined(_WIN64)
// 64-bit Windows has no frame chain: the guard's handler is a vectored
// one, put before those the host added, taking the trial's fault and going
// on at the trial's exit; the host's sees every other fault.
TEST(FaultGuard, TheTrialsVectoredHandlerComesFirst) {
  for (const ULONG first : {1u, 0u}) {
    SCOPED_TRACE(first != 0 ? "the host's handler first" : "the host's handler last");
    void* host = AddVectoredExceptionHandler(first, HostHandler);
    g_hostSaw = 0;
    EXPECT_EQ(RunTrial(kUd2, 0), kTrialFaulted);
    EXPECT_EQ(g_hostSaw.load(), 0) << "the trial's fault is the trial's";
    EXPECT_EQ(RunTrial(kEarly, 0), 1);
    EXPECT_EQ(g_hostSaw.load(), 1) << "a fault before the trial's instructions is the host's";
    RemoveVectoredExceptionHandler(host);
  }
}
#endif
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

// glibc adds SA_RESTORER (its own return path) to whatever it installs, so a
// default that was put back carries it where the untouched one did not.
constexpr int kRestorer = 0x04000000;

bool SameDisposition(const struct sigaction& a, const struct sigaction& b) {
  if ((a.sa_flags & ~kRestorer) != (b.sa_flags & ~kRestorer) ||
      reinterpret_cast<void*>(a.sa_handler) != reinterpret_cast<void*>(b.sa_handler)) {
    return false;
  }
  // A default or ignored disposition has no mask that matters (and under
  // ThreadSanitizer a round trip through sigaction fills it).
  if (a.sa_handler == SIG_DFL || a.sa_handler == SIG_IGN) return true;
  for (int s = 1; s < 32; ++s) {
    if (sigismember(&a.sa_mask, s) != sigismember(&b.sa_mask, s)) return false;
  }
  return true;
}

// What a host has set for the four fault signals and its mask, before and
// after trials that fault and that complete, with the signals blocked or not.
TEST(FaultGuard, LeavesDispositionsAndMaskAsItFoundThem) {
  const int signals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};
  struct sigaction caught {};  // one of the host's own, with flags and a mask
  caught.sa_sigaction = HostHandler;
  caught.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&caught.sa_mask);
  sigaddset(&caught.sa_mask, SIGUSR2);
  struct sigaction untouched {};
  sigaction(SIGFPE, &caught, &untouched);
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "signals blocked" : "signals unblocked");
    sigset_t block, before, after;
    sigemptyset(&block);
    for (int sig : signals) sigaddset(&block, sig);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &block, nullptr);
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    struct sigaction found[4];
    for (int i = 0; i < 4; ++i) sigaction(signals[i], nullptr, &found[i]);

    EXPECT_EQ(RunTrial(kUd2, 0), kTrialFaulted);
    EXPECT_EQ(RunTrial(VORNIX_TRIAL_SITE(test_site_null_store), 0), kTrialFaulted);
    EXPECT_EQ(RunTrial(kCompletes, 0), 1);
    EXPECT_EQ(RunTrial(Trial::CpuidLeaf0), 1);

    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int s = 1; s < 64; ++s) EXPECT_EQ(sigismember(&before, s), sigismember(&after, s)) << "signal " << s;
    for (int i = 0; i < 4; ++i) {
      struct sigaction now {};
      sigaction(signals[i], nullptr, &now);
      EXPECT_TRUE(SameDisposition(now, found[i])) << "signal " << signals[i] << ": flags " << std::hex << now.sa_flags
                                                  << " for " << found[i].sa_flags << ", handler "
                                                  << reinterpret_cast<void*>(now.sa_handler) << " for "
                                                  << reinterpret_cast<void*>(found[i].sa_handler);
    }
    pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  }
  sigaction(SIGFPE, &untouched, nullptr);
}

std::atomic<int> g_parked{0};

// The host's SIGILL handler, which waits (inside the trial's window) until
// it is let go, then steps over the UD2.
void ParkedHandler(int sig, siginfo_t* info, void* ucontext) {
  g_parked = 1;
  while (g_parked == 1) sched_yield();
  HostHandler(sig, info, ucontext);
}

// A fork while another thread has a trial's window open: the child has the
// host's handlers back and may run trials of its own.
TEST(FaultGuard, AForkedChildIsFreeOfAnotherThreadsWindow) {
  struct sigaction host {}, before {};
  host.sa_sigaction = ParkedHandler;
  host.sa_flags = SA_SIGINFO;
  sigemptyset(&host.sa_mask);
  sigaction(SIGILL, &host, &before);
  g_parked = 0;
  std::thread parked([] { EXPECT_EQ(RunTrial(kEarly, 0), 1); });
  while (g_parked == 0) sched_yield();

  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a window still held would hold the child's trial for ever
    struct sigaction now {};
    sigaction(SIGILL, nullptr, &now);
    const bool hostsBack = now.sa_sigaction == ParkedHandler;
    const bool trialRuns = RunTrial(kUd2, 0) == kTrialFaulted;
    std::_Exit(hostsBack && trialRuns ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  g_parked = 2;
  parked.join();
  sigaction(SIGILL, &before, nullptr);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

int g_nested = 0;

// The host's SIGTRAP handler, which runs a trial of its own.
void NestedTrial(int, siginfo_t*, void*) { g_nested = RunTrial(kUd2, 0); }

// A host handler that runs a trial while another is under way, between
// the outer trial's first instruction and the one that faults: the outer
// trial's fault is still the guard's.
[[noreturn]] void NestedTrialProgram(bool inWindows) {
  if (inWindows) {
    // As a sandbox that refuses the guard its child: clone with CLONE_VFORK.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof code / sizeof code[0], code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      std::_Exit(3);
    }
  }
  struct sigaction trap {}, ill {};
  trap.sa_sigaction = NestedTrial;
  trap.sa_flags = SA_SIGINFO;
  sigemptyset(&trap.sa_mask);
  sigaction(SIGTRAP, &trap, nullptr);
  ill.sa_sigaction = HostHandler;
  ill.sa_flags = SA_SIGINFO;
  sigemptyset(&ill.sa_mask);
  sigaction(SIGILL, &ill, nullptr);
  const int outer = RunTrial(VORNIX_TRIAL_SITE(test_site_trap_then_ud2), 0);
  std::fprintf(stderr, "outer %d, nested %d, host %d\n", outer, g_nested, g_hostSaw);
  std::_Exit(0);
}

// A host thread that reaps every child, the library's too (waitpid with
// __WALL): a child taken from under the library is no answer, and the trial
// runs again in a window. Whether the host or the library reaps a given
// child is the scheduler's choice, so many trials.
TEST(FaultGuard, AChildTheHostReapsIsNoAnswer) {
  std::atomic<bool> stop{false};
  std::atomic<int> reaped{0};
  std::thread reaper([&] {
    while (!stop.load()) {
      int status;
      if (waitpid(-1, &status, __WALL) > 0) {
        ++reaped;
      } else {
        sched_yield();
      }
    }
  });
  int wrong = 0;
  for (int i = 0; i < 2000; ++i) {
    wrong += RunTrial(kUd2, 0) != kTrialFaulted;
    wrong += RunTrial(kEcho, 200) != 200;
  }
  stop = true;
  reaper.join();
  EXPECT_EQ(wrong, 0);
  std::printf("the host reaped %d of the library's children\n", reaped.load());
}

// A trial's own fault is the child's answer, never a reason to run the trial
// again in a window: a thread that watches the SIGILL disposition while
// faulting trials run never sees anything but the host's.
void HostsIllHandler(int) {}

TEST(FaultGuard, ATrialsOwnFaultOpensNoWindow) {
  struct sigaction host {}, saved {};
  host.sa_handler = HostsIllHandler;
  sigemptyset(&host.sa_mask);
  sigaction(SIGILL, &host, &saved);
  std::atomic<bool> stop{false};
  std::atomic<long> looks{0}, others{0};
  std::thread watcher([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      struct sigaction now {};
      sigaction(SIGILL, nullptr, &now);
      if (now.sa_handler != HostsIllHandler) ++others;
      ++looks;
    }
  });
  while (looks.load() == 0) std::this_thread::yield();
  int wrong = 0;
  for (int i = 0; i < 1000; ++i) wrong += RunTrial(kUd2, 0) != kTrialFaulted;
  stop = true;
  watcher.join();
  sigaction(SIGILL, &saved, nullptr);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(others.load(), 0) << "a window stood in for the host's handler, " << looks.load() << " looks";
}

// Signals sent to the process group reach the trial's child too: held while
// it lives, none runs a host's handler there (on the suspended thread's
// stack, as another process). The group is a child process's own, and a
// sibling sends.
volatile pid_t g_self;
std::atomic<int> g_inOtherProcess{0}, g_handled{0};
void NoteWhere(int) {
  ++g_handled;
  if (static_cast<pid_t>(syscall(SYS_getpid)) != g_self) ++g_inOtherProcess;
}

TEST(FaultGuard, NoHostHandlerRunsInTheTrialsChild) {
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    setpgid(0, 0);
    g_self = getpid();
    struct sigaction note {};
    note.sa_handler = NoteWhere;
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    sigaction(SIGUSR1, &note, nullptr);
    const pid_t sender = fork();
    if (sender == 0) {
      signal(SIGUSR1, SIG_IGN);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) {
        kill(-g_self, SIGUSR1);
        usleep(10);  // a pace the host can keep up with
      }
    }
    int wrong = 0;
    for (int i = 0; i < 5000 || g_handled.load() < 100; ++i) wrong += RunTrial(kEcho, 7) != 7;
    kill(sender, SIGKILL);
    waitpid(sender, nullptr, 0);
    std::printf("%d handled, %d in the child\n", g_handled.load(), g_inOtherProcess.load());
    std::fflush(stdout);
    _exit(wrong != 0 ? 1 : g_inOtherProcess.load() != 0 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 1) << "a trial answered wrong";
  EXPECT_NE(WEXITSTATUS(status), 2) << "a host's handler ran in the trial's child";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FaultGuardDeathTest, AHandlerThatRunsATrialMidTrialLeavesTheOuterOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(NestedTrialProgram(false), testing::ExitedWithCode(0), "outer -1, nested -1, host 0");
  EXPECT_EXIT(NestedTrialProgram(true), testing::ExitedWithCode(0), "outer -1, nested -1, host 0") << "in windows";
}

// In a process of its own: the host's handler stays installed afterwards.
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
