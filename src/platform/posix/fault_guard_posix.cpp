// POSIX: the processor's exception arrives as a signal in the faulting
// thread. One handler per signal, installed once, serves the whole process;
// a thread that is inside a guard finds its own jump buffer in thread-local
// storage, every other fault goes on to the handler that was installed
// before ours. After the first guard no guard makes a system call.
#include <csetjmp>
#include <csignal>
#include <mutex>

#include "platform/fault_guard.h"

namespace vornix {
namespace {

constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

// initial-exec: the handler must not allocate TLS on a thread that never
// entered a guard.
__thread sigjmp_buf* t_recovery __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous[NSIG];

void Handler(int sig, siginfo_t* info, void* ucontext) {
  // Only a fault the processor raised in this thread is the guard's; a
  // signal somebody sent (si_code 0 or below) is not.
  const bool raisedByTheProcessor = info != nullptr && info->si_code > 0;
  if (sigjmp_buf* recovery = t_recovery; recovery != nullptr && raisedByTheProcessor) {
    t_recovery = nullptr;
    siglongjmp(*recovery, 1);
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
    if (!raisedByTheProcessor) raise(sig);
    return;
  }
  previous.sa_handler(sig);
}

// Keeps whatever stood there before, to chain to. SA_NODEFER leaves the
// signal mask as it was, so the jump back needs no mask restored.
void Install() {
  for (int sig : kSignals) {
    struct sigaction ours {};
    ours.sa_sigaction = Handler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    sigaction(sig, &ours, &g_previous[sig]);
  }
}

}  // namespace

bool RunGuarded(void (*fn)(void*), void* context) {
  static std::once_flag installed;
  std::call_once(installed, Install);
  sigjmp_buf recovery;
  if (sigsetjmp(recovery, 0) != 0) return false;
  t_recovery = &recovery;
  fn(context);
  t_recovery = nullptr;
  return true;
}

}  // namespace vornix
