// Win32: a frame-based handler, registered on the thread's own exception
// chain (fs:[0]) around the trial alone. Every 32-bit Windows since 95
// dispatches through this chain; nothing is registered process-wide, so
// nothing is left behind when the DLL is unloaded. The handler takes only
// an exception raised at the trial's own instructions and continues at the
// trial's exit; all else goes on down the chain.
#include <windows.h>

#include <cstdint>

#include "platform/trial.h"

namespace vornix {

#if defined(_WIN64)
// 64-bit Windows has no frame chain: a vectored handler stands for the
// trial's few instructions, and takes only a fault of the trial this thread
// runs.
namespace {

thread_local const TrialSite* t_current = nullptr;

LONG CALLBACK TrialHandler(EXCEPTION_POINTERS* info) {
  const TrialSite* site = t_current;
  if (site == nullptr || !site->Raised(reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress))) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  info->ContextRecord->Rip = static_cast<DWORD64>(site->Resume());
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

int RunTrial(const TrialSite& site, unsigned argument) {
  void* handler = AddVectoredExceptionHandler(1, TrialHandler);
  const int result = RunAsCurrent(t_current, site, argument);
  if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
  return result;
}

#else
namespace {

struct Registration {
  Registration* next;
  void* handler;
  const TrialSite* site;  // ours alone: the system reads only the first two
};

constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

extern "C" EXCEPTION_DISPOSITION __cdecl TrialHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                      void*) {
  if ((record->ExceptionFlags & kUnwinding) != 0) return ExceptionContinueSearch;
  const TrialSite* site = static_cast<Registration*>(frame)->site;
  const auto at = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
  if (!site->Raised(at)) return ExceptionContinueSearch;
  context->Eip = static_cast<DWORD>(site->Resume());
  return ExceptionContinueExecution;
}

}  // namespace

int RunTrial(const TrialSite& site, unsigned argument) {
  Registration registration{nullptr, reinterpret_cast<void*>(&TrialHandler), &site};
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(registration.next) : : "memory");
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&registration) : "memory");
  const int result = site.run(argument);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(registration.next) : "memory");
  return result;
}

#endif

// Nothing is shared between copies here: each guard is its own thread's.
const char* TrialGuardNote() { return nullptr; }

}  // namespace vornix
