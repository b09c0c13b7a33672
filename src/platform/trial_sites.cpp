// The library's trial sites. Each is a leaf function: a fault leaves the
// stack exactly as it stood at the faulting instruction, so resuming at the
// site's own exit needs nothing restored but the program counter.
#include "platform/trial.h"
#include "platform/trial_sites.h"

VORNIX_DECLARE_TRIAL(vornix_trial_cpuid0);
VORNIX_DECLARE_TRIAL(vornix_trial_orps);
VORNIX_DECLARE_TRIAL(vornix_trial_port);

#if defined(_WIN64)
#define VORNIX_BX "%rbx"
#define VORNIX_ARG "movl %ecx, %eax\n"  // Microsoft's convention: the first argument in RCX
#elif defined(__x86_64__)
#define VORNIX_BX "%rbx"
#define VORNIX_ARG "movl %edi, %eax\n"
#else
#define VORNIX_BX "%ebx"
#define VORNIX_ARG "movl 4(%esp), %eax\n"
#endif

// A build for fault tests may put UD2 where ORPS stands.
#if defined(VORNIX_ORPS_FAULTS)
#define VORNIX_ORPS_BYTES ".byte 0x0f, 0x0b, 0x90\n"
#else
#define VORNIX_ORPS_BYTES ".byte 0x0f, 0x56, 0xc0\n"  // ORPS XMM0, XMM0: no SSE needed to assemble
#endif

__asm__(
    ".text\n"
    VORNIX_ASM_FUNCTION(vornix_trial_cpuid0)
    "push " VORNIX_BX "\n"
    "xorl %eax, %eax\n xorl %ebx, %ebx\n xorl %ecx, %ecx\n xorl %edx, %edx\n"
    VORNIX_ASM_LABEL(vornix_trial_cpuid0_begin)
    "cpuid\n"
    VORNIX_ASM_LABEL(vornix_trial_cpuid0_end)
    "movl $1, %eax\n pop " VORNIX_BX "\n ret\n"
    VORNIX_ASM_LABEL(vornix_trial_cpuid0_resume)
    "movl $-1, %eax\n pop " VORNIX_BX "\n ret\n"

    VORNIX_ASM_FUNCTION(vornix_trial_orps)
    VORNIX_ASM_LABEL(vornix_trial_orps_begin)
    VORNIX_ORPS_BYTES
    VORNIX_ASM_LABEL(vornix_trial_orps_end)
    "movl $1, %eax\n ret\n"
    VORNIX_ASM_LABEL(vornix_trial_orps_resume)
    "movl $-1, %eax\n ret\n"

    // Both port instructions need the same right; either may be the one refused.
    VORNIX_ASM_FUNCTION(vornix_trial_port)
    VORNIX_ARG
    VORNIX_ASM_LABEL(vornix_trial_port_begin)
    "outb %al, $0x22\n inb $0x23, %al\n"
    VORNIX_ASM_LABEL(vornix_trial_port_end)
    "movzbl %al, %eax\n ret\n"
    VORNIX_ASM_LABEL(vornix_trial_port_resume)
    "movl $-1, %eax\n ret\n");

namespace vornix {
namespace {

const TrialSite kSites[] = {
    VORNIX_TRIAL_SITE(vornix_trial_cpuid0),
    VORNIX_TRIAL_SITE(vornix_trial_orps),
    VORNIX_TRIAL_SITE(vornix_trial_port),
};

}  // namespace

const TrialSite& SiteOf(Trial trial) { return kSites[static_cast<unsigned>(trial)]; }

}  // namespace vornix
