// Trials: one instruction the processor or the operating system may refuse,
// run so that a fault there means "not supported". The guard takes a fault
// only when it is raised by the trial's own instructions on the thread that
// runs the trial; every other fault goes where it would have gone without
// the library.
#pragma once

#include <cstdint>

namespace vornix {

// A trial written in assembly: `run` executes [begin, end); a fault there
// continues at `resume`, after which `run` returns kTrialFaulted.
struct TrialSite {
  int (*run)(unsigned argument);
  const char* begin;
  const char* end;
  const char* resume;
};

inline constexpr int kTrialFaulted = -1;

enum class Trial : unsigned {
  CpuidLeaf0,     // CPUID with EAX, EBX, ECX and EDX cleared; gives 1
  Orps,           // ORPS XMM0, XMM0, which leaves XMM0 as it was; gives 1
  CyrixRegister,  // argument to port 0x22, then a byte from 0x23; gives the byte
};

const TrialSite& SiteOf(Trial trial);

// The platform's guard around site.run(argument): its result, or
// kTrialFaulted when one of the site's instructions raised anything.
int RunTrial(const TrialSite& site, unsigned argument);

inline int RunTrial(Trial trial, unsigned argument = 0) { return RunTrial(SiteOf(trial), argument); }

}  // namespace vornix
