// The few Linux system calls the bare i386 program makes, through int 0x80:
// the oldest entry, present on every kernel and every processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix::bare {

enum SyscallNumber : long {
  kSysWrite = 4,
  kSysGetpid = 20,
  kSysKill = 37,
  kSysIoperm = 101,
  kSysRtSigaction = 174,
  kSysExitGroup = 252,
};

inline long Syscall3(long number, long a, long b, long c) {
  long result;
  __asm__ __volatile__("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

inline long Syscall4(long number, long a, long b, long c, long d) {
  long result;
  __asm__ __volatile__("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return result;
}

// The kernel's own struct sigaction for rt_sigaction, not the C library's.
struct KernelSigaction {
  void (*handler)(int, void*, void*);
  unsigned long flags;
  void (*restorer)();
  std::uint32_t mask[2];
};

inline constexpr unsigned long kSaSiginfo = 0x4;
inline constexpr unsigned long kSaNodefer = 0x40000000;
inline constexpr unsigned long kSaRestorer = 0x04000000;
inline constexpr int kSigIll = 4, kSigBus = 7, kSigFpe = 8, kSigSegv = 11;

[[noreturn]] inline void ExitGroup(int status) {
  for (;;) Syscall3(kSysExitGroup, status, 0, 0);
}

}  // namespace vornix::bare
