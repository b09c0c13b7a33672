// Win32: a vectored handler sees every exception first. It takes one only
// when the faulting thread is inside a guard, and then does not unwind from
// the handler: it points the thread at a recovery stub that jumps back into
// RunGuarded from ordinary thread context.
#include <windows.h>

#include <mutex>

#include "platform/fault_guard.h"

namespace vornix {
namespace {

struct Recovery {
  void* jump[5];  // __builtin_setjmp's buffer
  bool active;
};

thread_local Recovery t_recovery;

__attribute__((noinline, noreturn)) void __stdcall RecoverStub() {
  __builtin_longjmp(t_recovery.jump, 1);
}

LONG CALLBACK Handler(EXCEPTION_POINTERS* pointers) {
  Recovery& recovery = t_recovery;
  if (!recovery.active) return EXCEPTION_CONTINUE_SEARCH;
  recovery.active = false;
  pointers->ContextRecord->Eip = reinterpret_cast<DWORD>(&RecoverStub);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Kept apart so the setjmp frame holds nothing that a jump could clobber.
__attribute__((noinline)) bool Run(void (*fn)(void*), void* context, Recovery& recovery) {
  if (__builtin_setjmp(recovery.jump) != 0) return false;
  recovery.active = true;
  fn(context);
  recovery.active = false;
  return true;
}

}  // namespace

bool RunGuarded(void (*fn)(void*), void* context) {
  static std::once_flag installed;
  std::call_once(installed, [] { AddVectoredExceptionHandler(1, Handler); });
  return Run(fn, context, t_recovery);
}

}  // namespace vornix
