#include "platform/xstate.h"

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vornix {

std::uint64_t PermittedXstateComponents() {
#if defined(__linux__) && defined(SYS_arch_prctl)
  // ARCH_GET_XCOMP_PERM (Linux 5.16 on): what ARCH_REQ_XCOMP_PERM has
  // granted. Older kernels refuse it and enable no state on request.
  constexpr int kArchGetXcompPerm = 0x1022;
  std::uint64_t permitted = 0;
  if (syscall(SYS_arch_prctl, kArchGetXcompPerm, &permitted) == 0) return permitted;
#endif
  return ~std::uint64_t{0};
}

}  // namespace vornix
