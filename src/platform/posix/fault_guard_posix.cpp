// POSIX: the processor's exception arrives as a signal in the faulting
// thread. The library keeps no handler installed. A trial runs inside a
// window during which our handler stands in for the four fault signals and
// they are unblocked on the thread; the window then puts back exactly what it
// found. Inside the window the handler takes a fault only when the thread is
// running a trial and the program counter stands on that trial's
// instructions: it moves the saved program counter to the trial's exit and
// returns, so the kernel restores the signal mask itself. Everything else is
// passed on as the kernel would have delivered it to the host.
//
// CPUID leaf 0 and ORPS answer the same for the life of a process: once one
// of them has completed, later runs need no window and cost no system call.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdint>

#include "platform/trial.h"

namespace vornix {
namespace {

constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

// initial-exec: the handler must not allocate TLS on a thread that never
// ran a trial.
__thread const TrialSite* t_site __attribute__((tls_model("initial-exec"))) = nullptr;
// Its address names the thread.
__thread char t_self __attribute__((tls_model("initial-exec")));

// One window at a time in the process, so that what is put back is the
// host's and never another window's handler. The thread that holds it may
// open more, from a signal handler of the host's that calls into the
// library during a trial: taking it is one instruction, so such a handler
// sees it either held by its own thread or not.
std::atomic<const void*> g_windowOwner{nullptr};
// The host's dispositions, read when the window opened.
struct sigaction g_host[NSIG];

std::atomic<bool> g_completed[2];

int StableSlot(const TrialSite& site) {
  if (site.begin == SiteOf(Trial::CpuidLeaf0).begin) return 0;
  if (site.begin == SiteOf(Trial::Orps).begin) return 1;
  return -1;  // port rights come and go
}

greg_t& ProgramCounter(void* ucontext) {
#if defined(__x86_64__)
  return static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP];
#else
  return static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_EIP];
#endif
}

void Handler(int sig, siginfo_t* info, void* ucontext);

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == Handler;
}

// What the kernel does with a signal the host did not catch: for all four the
// default ends the process, and a processor fault ignored is still fatal.
void DefaultAction(int sig, bool fault) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  // A fault comes back when the instruction runs again; a sent one is sent again.
  if (!fault) raise(sig);
}

void PassOn(int sig, siginfo_t* info, void* ucontext) {
  struct sigaction& host = g_host[sig];
  const bool fault = info != nullptr && info->si_code > 0;
  if (host.sa_handler == SIG_IGN && !fault) return;
  if (host.sa_handler == SIG_DFL || host.sa_handler == SIG_IGN) return DefaultAction(sig, fault);
  // The mask and the stack are already the host's: the window installed us
  // with its sa_mask, SA_NODEFER and SA_ONSTACK.
  const struct sigaction call = host;
  if (host.sa_flags & SA_RESETHAND) {
    host.sa_handler = SIG_DFL;
    host.sa_flags = 0;
    sigemptyset(&host.sa_mask);
  }
  if (call.sa_flags & SA_SIGINFO) {
    call.sa_sigaction(sig, info, ucontext);
  } else {
    call.sa_handler(sig);
  }
}

void Handler(int sig, siginfo_t* info, void* ucontext) {
  if (const TrialSite* site = t_site; site != nullptr && info != nullptr && info->si_code > 0) {
    greg_t& pc = ProgramCounter(ucontext);
    const auto at = static_cast<std::uintptr_t>(pc);
    if (site->Raised(at)) {
      pc = static_cast<greg_t>(site->Resume());
      return;
    }
  }
  PassOn(sig, info, ucontext);
}

class Window {
 public:
  Window() : outermost_(g_windowOwner.load(std::memory_order_relaxed) != &t_self) {
    if (outermost_) {
      const void* none = nullptr;
      while (!g_windowOwner.compare_exchange_weak(none, &t_self, std::memory_order_acquire)) {
        none = nullptr;
        sched_yield();
      }
    }
    // A fault in a blocked signal kills the process whatever its handler;
    // one already pending stays blocked so that it is not delivered early.
    sigset_t none, mask;
    sigemptyset(&none);
    sigemptyset(&unblocked_);
    pthread_sigmask(SIG_BLOCK, &none, &mask);
    bool blocked = false;
    for (int sig : kSignals) blocked = blocked || sigismember(&mask, sig) == 1;
    if (blocked) {
      sigset_t pending;
      sigpending(&pending);
      for (int sig : kSignals) {
        if (sigismember(&mask, sig) == 1 && sigismember(&pending, sig) != 1) sigaddset(&unblocked_, sig);
      }
      pthread_sigmask(SIG_UNBLOCK, &unblocked_, nullptr);
    }
    for (unsigned i = 0; i < kCount; ++i) {
      const int sig = kSignals[i];
      struct sigaction found {};
      sigaction(sig, nullptr, &found);
      if (IsOurs(found)) continue;  // an outer window on this thread holds it
      g_host[sig] = found;          // before ours goes in: fork looks at both
      struct sigaction ours {};
      ours.sa_sigaction = Handler;
      ours.sa_mask = found.sa_mask;
      ours.sa_flags = SA_SIGINFO | (found.sa_flags & (SA_ONSTACK | SA_NODEFER | SA_RESTART));
      sigaction(sig, &ours, nullptr);
      installed_[i] = true;
    }
  }

  ~Window() {
    for (unsigned i = 0; i < kCount; ++i) {
      if (!installed_[i]) continue;
      const int sig = kSignals[i];
      struct sigaction now {};
      sigaction(sig, &g_host[sig], &now);
      // Another thread of the host set its own handler meanwhile: it stays.
      if (!IsOurs(now)) sigaction(sig, &now, nullptr);
    }
    pthread_sigmask(SIG_BLOCK, &unblocked_, nullptr);
    if (outermost_) g_windowOwner.store(nullptr, std::memory_order_release);
  }

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

 private:
  static constexpr unsigned kCount = sizeof kSignals / sizeof kSignals[0];
  const bool outermost_;
  bool installed_[kCount] = {};
  sigset_t unblocked_;
};

int Run(const TrialSite& site, unsigned argument) {
  return RunAsCurrent(t_site, site, argument);
}

// The child of a fork has only the thread that forked. A window another
// thread had open is closed there: its handlers come out, its hold goes.
void ForkChild() {
  const void* owner = g_windowOwner.load(std::memory_order_relaxed);
  if (owner == nullptr || owner == &t_self) return;  // none, or the forking thread's own
  for (int sig : kSignals) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if (IsOurs(now)) sigaction(sig, &g_host[sig], nullptr);
  }
  g_windowOwner.store(nullptr, std::memory_order_relaxed);
}

[[gnu::constructor]] void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, ForkChild); }

}  // namespace

int RunTrial(const TrialSite& site, unsigned argument) {
  const int slot = StableSlot(site);
  if (slot >= 0 && g_completed[slot].load(std::memory_order_relaxed)) return Run(site, argument);
  Window window;
  const int result = Run(site, argument);
  if (slot >= 0 && result != kTrialFaulted) g_completed[slot].store(true, std::memory_order_relaxed);
  return result;
}

}  // namespace vornix
