// POSIX: the processor's exception arrives as a signal in the faulting
// thread. One handler per signal, installed once, serves the whole process.
// It takes a fault only when the thread is running a trial and the program
// counter stands on that trial's instructions; it then moves the saved
// program counter to the trial's exit and returns, so the kernel restores
// the signal mask itself. Everything else goes to the handler that was
// installed before ours.
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "platform/trial.h"

namespace vornix {
namespace {

constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

// initial-exec: the handler must not allocate TLS on a thread that never
// ran a trial.
__thread const TrialSite* t_site __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous[NSIG];

greg_t& ProgramCounter(void* ucontext) {
#if defined(__x86_64__)
  return static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP];
#else
  return static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_EIP];
#endif
}

void Handler(int sig, siginfo_t* info, void* ucontext) {
  if (const TrialSite* site = t_site; site != nullptr && info != nullptr && info->si_code > 0) {
    greg_t& pc = ProgramCounter(ucontext);
    const auto at = static_cast<std::uintptr_t>(pc);
    if (at >= reinterpret_cast<std::uintptr_t>(site->begin) && at < reinterpret_cast<std::uintptr_t>(site->end)) {
      pc = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(site->resume));
      return;
    }
  }
  const struct sigaction& previous = g_previous[sig];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, ucontext);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler == SIG_DFL) {
    // Put the default back: a fault re-executes and ends the process as it
    // would have without us; a sent signal is raised again.
    sigaction(sig, &previous, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
    return;
  }
  previous.sa_handler(sig);
}

void Install() {
  for (int sig : kSignals) {
    struct sigaction ours {};
    ours.sa_sigaction = Handler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    sigaction(sig, &ours, &g_previous[sig]);
  }
}

pthread_once_t g_installed = PTHREAD_ONCE_INIT;

}  // namespace

int RunTrial(const TrialSite& site, unsigned argument) {
  pthread_once(&g_installed, Install);
  // A host's signal handler may itself call into the library mid-trial.
  const TrialSite* outer = t_site;
  t_site = &site;
  __asm__ __volatile__("" ::: "memory");
  const int result = site.run(argument);
  __asm__ __volatile__("" ::: "memory");
  t_site = outer;
  return result;
}

}  // namespace vornix
