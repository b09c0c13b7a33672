// Every processor group where the system has them (Windows 7 on), found at
// run time so that vornix.exe still starts where it has not; elsewhere the
// process's affinity mask alone. The walk runs on a thread of its own, one
// processor after another.
#include <windows.h>

#include <exception>

#include "platform/processors.h"

namespace vornix {
namespace {

using GroupCountFn = WORD(WINAPI*)();
using GroupProcessorsFn = DWORD(WINAPI*)(WORD);
// GROUP_AFFINITY as Windows 7 defines it; older headers may lack it.
struct GroupAffinity {
  KAFFINITY mask;
  WORD group;
  WORD reserved[3];
};
using SetGroupAffinityFn = BOOL(WINAPI*)(HANDLE, const GroupAffinity*, GroupAffinity*);

struct Walk {
  const std::function<void(unsigned, unsigned)>* visit;
  unsigned visited = 0;
  unsigned skipped = 0;
  std::exception_ptr failure;  // thrown by `visit`, for the caller's thread

  bool Visit(unsigned cpu, unsigned index) {
    try {
      (*visit)(cpu, index);
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
    ++visited;
    return true;
  }
};

template <typename Fn>
Fn Kernel32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

constexpr unsigned kMaskBits = sizeof(KAFFINITY) * 8;

DWORD WINAPI WalkProcessors(void* arg) {
  Walk& walk = *static_cast<Walk*>(arg);
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  const auto groupCount = Kernel32<GroupCountFn>("GetActiveProcessorGroupCount");
  const auto groupProcessors = Kernel32<GroupProcessorsFn>("GetActiveProcessorCount");
  const auto setGroupAffinity = Kernel32<SetGroupAffinityFn>("SetThreadGroupAffinity");
  const WORD groups = groupCount && groupProcessors && setGroupAffinity ? groupCount() : 0;
  // A thread given a mask without the processor it runs on moves before the
  // call returns.
  if (groups <= 1) {
    unsigned index = 0;
    for (unsigned bit = 0; bit < kMaskBits; ++bit) {
      const DWORD_PTR one = DWORD_PTR{1} << bit;
      if ((systemMask & one) == 0) continue;
      if ((processMask & one) == 0 || SetThreadAffinityMask(GetCurrentThread(), one) == 0) {
        ++walk.skipped;
        ++index;
        continue;
      }
      if (!walk.Visit(bit, index++)) return 0;
    }
    return 0;
  }
  // A process starts in one group; the others it may use whole.
  unsigned first = 0;
  for (WORD group = 0; group < groups; ++group) {
    const DWORD count = groupProcessors(group);
    for (unsigned bit = 0; bit < count && bit < kMaskBits; ++bit) {
      GroupAffinity affinity{};
      affinity.mask = KAFFINITY{1} << bit;
      affinity.group = group;
      if (!setGroupAffinity(GetCurrentThread(), &affinity, nullptr)) {
        ++walk.skipped;
        continue;
      }
      if (!walk.Visit(first + bit, first + bit)) return 0;
    }
    first += count;
  }
  return 0;
}

// The system's processors, each group's where there are several.
unsigned SystemProcessors() {
  const auto groupCount = Kernel32<GroupCountFn>("GetActiveProcessorGroupCount");
  const auto groupProcessors = Kernel32<GroupProcessorsFn>("GetActiveProcessorCount");
  const auto setGroupAffinity = Kernel32<SetGroupAffinityFn>("SetThreadGroupAffinity");
  const WORD groups = groupCount && groupProcessors && setGroupAffinity ? groupCount() : 0;
  unsigned count = 0;
  if (groups > 1) {
    for (WORD group = 0; group < groups; ++group) {
      const DWORD inGroup = groupProcessors(group);
      count += inGroup < kMaskBits ? inGroup : kMaskBits;
    }
    return count;
  }
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  for (; systemMask != 0; systemMask &= systemMask - 1) ++count;
  return count;
}

// The system's processors but the one read on the caller's thread.
unsigned AllButOne() {
  const unsigned count = SystemProcessors();
  return count > 1 ? count - 1 : 0;
}

}  // namespace

unsigned ForEachProcessor(const std::function<void(unsigned count)>& prepare,
                          const std::function<void(unsigned cpu, unsigned index)>& visit,
                          const std::function<void()>& meanwhile) {
  Walk walk;
  walk.visit = &visit;
  const unsigned count = SystemProcessors();
  prepare(count > 0 ? count : 1);
  HANDLE thread = CreateThread(nullptr, 0, WalkProcessors, &walk, 0, nullptr);
  if (thread == nullptr) {
    if (meanwhile) meanwhile();
    visit(0, 0);
    return AllButOne();
  }
  std::exception_ptr meanwhileFailure;
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      meanwhileFailure = std::current_exception();
    }
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (meanwhileFailure) std::rethrow_exception(meanwhileFailure);
  if (walk.failure) std::rethrow_exception(walk.failure);
  if (walk.visited == 0) {
    visit(0, 0);
    return walk.skipped > 0 ? walk.skipped - 1 : AllButOne();
  }
  return walk.skipped;
}

}  // namespace vornix
