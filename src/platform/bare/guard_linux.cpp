// The bare program's fault guard: one signal handler per fault signal,
// installed at the first trial. The program has a single thread, so the
// trial under way is a plain global. A fault on the trial's instructions
// moves the saved program counter to the trial's exit; any other fault puts
// the default action back and returns, so the instruction faults again and
// ends the process as it would have without the guard. A signal sent by
// another process is sent again, to meet the default action.
#include <cstdint>

#include "platform/bare/linux_syscalls.h"
#include "platform/trial.h"

extern "C" void vornix_bare_sigreturn();

// rt_sigaction needs a restorer of its own without a C library to lend one.
__asm__(
    ".text\n"
    ".globl vornix_bare_sigreturn\n"
    ".hidden vornix_bare_sigreturn\n"
    ".type vornix_bare_sigreturn, @function\n"
    "vornix_bare_sigreturn:\n"
    "movl $173, %eax\n"  // rt_sigreturn
    "int $0x80\n");

namespace vornix {
namespace {

using namespace bare;

constexpr int kSignals[] = {kSigIll, kSigSegv, kSigBus, kSigFpe};

// i386 ucontext: uc_flags, uc_link, a 12-byte stack_t, then the sigcontext
// whose fifteenth word is EIP. siginfo: signo, errno, code.
constexpr std::size_t kEipOffset = 20 + 14 * 4;
constexpr std::size_t kCodeOffset = 8;

const TrialSite* volatile g_site = nullptr;
bool g_installed = false;

void SetAction(int sig, void (*handler)(int, void*, void*), unsigned long flags) {
  KernelSigaction action{};
  action.handler = handler;
  action.flags = flags | kSaRestorer;
  action.restorer = vornix_bare_sigreturn;
  Syscall4(kSysRtSigaction, sig, reinterpret_cast<long>(&action), 0, sizeof action.mask);
}

void Handler(int sig, void* info, void* ucontext) {
  const TrialSite* site = g_site;
  // Only what the processor raised: a signal sent by kill has code <= 0.
  const int code = *reinterpret_cast<const int*>(static_cast<const char*>(info) + kCodeOffset);
  auto& eip = *reinterpret_cast<std::uint32_t*>(static_cast<char*>(ucontext) + kEipOffset);
  if (site != nullptr && code > 0 && site->Raised(eip)) {
    eip = static_cast<std::uint32_t>(site->Resume());
    return;
  }
  SetAction(sig, nullptr, 0);  // SIG_DFL
  if (code <= 0) Syscall3(kSysKill, Syscall3(kSysGetpid, 0, 0, 0), sig, 0);
}

}  // namespace

int RunTrial(const TrialSite& site, unsigned argument) {
  if (!g_installed) {
    for (int sig : kSignals) SetAction(sig, Handler, kSaSiginfo | kSaNodefer);
    g_installed = true;
  }
  return RunAsCurrent(g_site, site, argument);
}

}  // namespace vornix
