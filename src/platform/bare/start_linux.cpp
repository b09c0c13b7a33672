// The bare program's entry: no C library runs before main, so the stack the
// kernel built is all there is. argc, argv and the environment go unread.
#include "platform/bare/linux_syscalls.h"
#include "platform/bare/output.h"

extern "C" [[noreturn, gnu::used]] void vornix_bare_linux_main() {
  vornix::bare::ExitGroup(vornix::bare::ReportMain());
}

// The System V ABI wants a 16-byte aligned stack at each call; the kernel
// leaves it so, but say it rather than rely on it.
__asm__(
    ".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "xorl %ebp, %ebp\n"
    "andl $-16, %esp\n"
    "call vornix_bare_linux_main\n"
    "hlt\n");

namespace vornix::bare {

void Write(const char* bytes, std::size_t n) {
  while (n > 0) {
    const long written = Syscall3(kSysWrite, 1, reinterpret_cast<long>(bytes), static_cast<long>(n));
    if (written <= 0) {
      if (written == -4) continue;  // EINTR
      return;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

}  // namespace vornix::bare
