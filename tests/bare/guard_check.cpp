// The bare guards' one rule, shown without the identification code: built
// with UD2 at the ORPS trial's place, the trial's fault comes back as
// kTrialFaulted, the CPUID trial runs, a trial of our own that raises #GP
// (which pushes an error code of its own, unlike #UD) comes back as
// kTrialFaulted too, and then a UD2 outside any trial must
// end the program as an unguarded fault does (SIGILL on Linux, the
// machine's stop message in ring 0). Built with VORNIX_SEND_SIGSEGV, the
// Linux check first sends itself SIGSEGV, which must end it as SIGSEGV.
#include "platform/bare/output.h"
#include "platform/trial.h"
#include "platform/trial_sites.h"

#if defined(VORNIX_SEND_SIGSEGV)
#include "platform/bare/linux_syscalls.h"
#endif

// A selector far beyond any descriptor table's limit: #GP with the
// selector as its error code (SIGSEGV under Linux).
VORNIX_DECLARE_TRIAL(vornix_check_gp);
__asm__(
    ".text\n"
    VORNIX_ASM_FUNCTION(vornix_check_gp)
    "movl $0xFFF8, %eax\n"
    VORNIX_ASM_LABEL(vornix_check_gp_begin)
    "movw %ax, %gs\n"
    VORNIX_ASM_LABEL(vornix_check_gp_end)
    "movl $1, %eax\n ret\n"
    VORNIX_ASM_LABEL(vornix_check_gp_resume)
    "movl $-1, %eax\n ret\n");

namespace vornix::bare {
namespace {

void Say(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  Write(text, n);
}

}  // namespace

int ReportMain() {
  Say(RunTrial(Trial::Orps) == kTrialFaulted ? "trial fault taken\n" : "trial did not fault\n");
  Say(RunTrial(Trial::CpuidLeaf0) == 1 ? "cpuid trial ran\n" : "cpuid trial faulted\n");
  Say(RunTrial(Trial::Orps) == kTrialFaulted ? "second trial fault taken\n" : "second trial did not fault\n");
  Say(RunTrial(VORNIX_TRIAL_SITE(vornix_check_gp), 0) == kTrialFaulted ? "#GP trial fault taken\n"
                                                                       : "#GP trial did not fault\n");
#if defined(VORNIX_SEND_SIGSEGV)
  Syscall3(kSysKill, Syscall3(kSysGetpid, 0, 0, 0), kSigSegv, 0);
#endif
  __asm__ __volatile__("ud2");
  Say("fault outside a trial was swallowed\n");
  return 0;
}

}  // namespace vornix::bare
