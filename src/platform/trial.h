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

  // Whether a fault at `pc` is this trial's own.
  bool Raised(std::uintptr_t pc) const {
    return pc >= reinterpret_cast<std::uintptr_t>(begin) && pc < reinterpret_cast<std::uintptr_t>(end);
  }
  std::uintptr_t Resume() const { return reinterpret_cast<std::uintptr_t>(resume); }
};

// Any other answer lies in 0 to 255: on Linux it comes back as a child's
// exit status.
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

// What the guard had to do otherwise than it would (another address for the
// lock between copies of the library, or none, a wait cut short), as a
// sentence for the document's warnings; null where nothing.
const char* TrialGuardNote();

// For a guard's RunTrial: runs the site with `current` naming it meanwhile.
// A signal handler of the host's may call into the library mid-trial, so
// the outer trial is put back afterwards.
template <typename Slot>  // const TrialSite*, volatile or thread-local
int RunAsCurrent(Slot& current, const TrialSite& site, unsigned argument) {
  const TrialSite* outer = current;
  current = &site;
  __asm__ __volatile__("" ::: "memory");
  const int result = site.run(argument);
  __asm__ __volatile__("" ::: "memory");
  current = outer;
  return result;
}

}  // namespace vornix
