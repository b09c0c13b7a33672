// Helpers for writing trial sites in top-level assembly, shared by the
// library's own sites and any other module that needs one.
#pragma once

#define VORNIX_STRINGIFY_(x) #x
#define VORNIX_STRINGIFY(x) VORNIX_STRINGIFY_(x)
// The assembler's name for a C symbol: a leading underscore on 32-bit Windows.
#define VORNIX_ASM_NAME(name) VORNIX_STRINGIFY(__USER_LABEL_PREFIX__) #name

#if defined(__ELF__)
#define VORNIX_ASM_FUNCTION(name) \
  ".globl " VORNIX_ASM_NAME(name) "\n .hidden " VORNIX_ASM_NAME(name) "\n .type " VORNIX_ASM_NAME(name) ", @function\n" VORNIX_ASM_NAME(name) ":\n"
#define VORNIX_ASM_LABEL(name) ".globl " VORNIX_ASM_NAME(name) "\n .hidden " VORNIX_ASM_NAME(name) "\n" VORNIX_ASM_NAME(name) ":\n"
#else
#define VORNIX_ASM_FUNCTION(name) ".globl " VORNIX_ASM_NAME(name) "\n .def " VORNIX_ASM_NAME(name) "; .scl 2; .type 32; .endef\n" VORNIX_ASM_NAME(name) ":\n"
#define VORNIX_ASM_LABEL(name) ".globl " VORNIX_ASM_NAME(name) "\n" VORNIX_ASM_NAME(name) ":\n"
#endif

// Declares the entry and the three labels of a site named `name`, and a
// TrialSite for them: VORNIX_TRIAL_SITE(vornix_trial_orps).
#define VORNIX_DECLARE_TRIAL(name)                                          \
  extern "C" int name(unsigned);                                            \
  extern "C" const char name##_begin[], name##_end[], name##_resume[]
#define VORNIX_TRIAL_SITE(name) ::vornix::TrialSite{name, name##_begin, name##_end, name##_resume}
