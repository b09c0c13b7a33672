// Every processor group where the system has them (Windows 7 on), found at
// run time so that vornix.exe still starts where it has not; elsewhere the
// process's affinity mask alone. Each processor is read by a thread of the
// walk's own, moved there, all at once: with every core busy each move waits
// for its processor's scheduler, and those waits overlap rather than add up.
#include <windows.h>

#include <cerrno>

#include <atomic>
#include <exception>
#include <vector>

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

// Beyond this many processors, each thread reads every `kMostThreads`th
// one in turn.
constexpr unsigned kMostThreads = 64;

// One processor the walk may try: the system's number, its place, and
// where a thread is put to run on it.
struct Target {
  unsigned cpu;
  unsigned index;
  WORD group;
  KAFFINITY mask;
};

struct Walk {
  const std::function<void(unsigned, unsigned)>* visit;
  std::vector<Target> targets;
  SetGroupAffinityFn setGroupAffinity = nullptr;  // where there are several groups
  unsigned stride = 1;
  std::atomic<unsigned> visited{0};
  std::atomic<unsigned> unplaced{0};  // no thread could be put there
};

struct Reader {
  Walk* walk;
  unsigned first;
  std::exception_ptr failure;  // thrown by `visit`, for the caller's thread
  unsigned failedAt = 0;       // its index, so the first processor's wins
};

template <typename Fn>
Fn Kernel32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

constexpr unsigned kMaskBits = sizeof(KAFFINITY) * 8;

// A thread given a mask without the processor it runs on moves before the
// call returns.
DWORD WINAPI ReadProcessors(void* arg) {
  Reader& reader = *static_cast<Reader*>(arg);
  Walk& walk = *reader.walk;
  for (unsigned t = reader.first; t < walk.targets.size(); t += walk.stride) {
    const Target& target = walk.targets[t];
    bool placed;
    if (walk.setGroupAffinity != nullptr) {
      GroupAffinity affinity{};
      affinity.mask = target.mask;
      affinity.group = target.group;
      placed = walk.setGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
    } else {
      placed = SetThreadAffinityMask(GetCurrentThread(), target.mask) != 0;
    }
    if (!placed) {
      ++walk.unplaced;
      continue;
    }
    try {
      (*walk.visit)(target.cpu, target.index);
    } catch (...) {
      reader.failure = std::current_exception();
      reader.failedAt = target.index;
      break;
    }
    ++walk.visited;
  }
  return 0;
}

// The processors the walk may try, in the system's order; those of the
// system the process may not run on are counted in `refused`.
std::vector<Target> Targets(SetGroupAffinityFn& setGroupAffinity, unsigned& refused) {
  std::vector<Target> targets;
  refused = 0;
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return targets;
  const auto groupCount = Kernel32<GroupCountFn>("GetActiveProcessorGroupCount");
  const auto groupProcessors = Kernel32<GroupProcessorsFn>("GetActiveProcessorCount");
  const auto setGroup = Kernel32<SetGroupAffinityFn>("SetThreadGroupAffinity");
  const WORD groups = groupCount && groupProcessors && setGroup ? groupCount() : 0;
  if (groups <= 1) {
    setGroupAffinity = nullptr;
    unsigned index = 0;
    for (unsigned bit = 0; bit < kMaskBits; ++bit) {
      const DWORD_PTR one = DWORD_PTR{1} << bit;
      if ((systemMask & one) == 0) continue;
      if ((processMask & one) == 0) {
        ++refused;
      } else {
        targets.push_back({bit, index, 0, static_cast<KAFFINITY>(one)});
      }
      ++index;
    }
    return targets;
  }
  // A process starts in one group; the others it may use whole.
  setGroupAffinity = setGroup;
  unsigned first = 0;
  for (WORD group = 0; group < groups; ++group) {
    const DWORD count = groupProcessors(group);
    for (unsigned bit = 0; bit < count && bit < kMaskBits; ++bit) {
      targets.push_back({first + bit, first + bit, group, KAFFINITY{1} << bit});
    }
    first += count;
  }
  return targets;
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
                          const std::function<void()>& meanwhile, WalkShortfall* shortfall,
                          const std::function<void()>& aside) {
  WalkShortfall unused;
  WalkShortfall& wanting = shortfall != nullptr ? *shortfall : unused;
  wanting = {};
  Walk walk;
  walk.visit = &visit;
  const unsigned count = SystemProcessors();
  prepare(count > 0 ? count : 1);
  unsigned refused = 0;
  walk.targets = Targets(walk.setGroupAffinity, refused);
  const unsigned targets = static_cast<unsigned>(walk.targets.size());
  const unsigned threads = targets < kMostThreads ? targets : kMostThreads;
  walk.stride = threads;
  std::vector<Reader> readers(threads, Reader{&walk, 0, nullptr, 0});
  std::vector<HANDLE> started;
  started.reserve(threads);
  unsigned unstarted = 0;  // processors of readers that could not be made
  for (unsigned r = 0; r < threads; ++r) {
    readers[r].first = r;
    if (HANDLE thread = CreateThread(nullptr, 0, ReadProcessors, &readers[r], 0, nullptr)) {
      started.push_back(thread);
    } else {
      // No thread: the system's resources (its memory, its quota), never a policy.
      unsigned missed = 0;
      for (unsigned t = r; t < targets; t += walk.stride) ++missed;
      unstarted += missed;
      wanting.processors += missed;
      wanting.error = ENOMEM;
    }
  }
  std::exception_ptr meanwhileFailure, asideFailure;
  for (const std::function<void()>* work : {&meanwhile, &aside}) {
    if (!*work) continue;
    try {
      (*work)();
    } catch (...) {
      (work == &meanwhile ? meanwhileFailure : asideFailure) = std::current_exception();
    }
  }
  for (const HANDLE thread : started) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  if (meanwhileFailure) std::rethrow_exception(meanwhileFailure);
  if (asideFailure) std::rethrow_exception(asideFailure);
  const Reader* failed = nullptr;
  for (const Reader& reader : readers) {
    if (reader.failure && (failed == nullptr || reader.failedAt < failed->failedAt)) failed = &reader;
  }
  if (failed != nullptr) std::rethrow_exception(failed->failure);
  // No thread to be had, or none that could be placed: the caller's own
  // processor is read, and the others are not there to be seen.
  if (walk.visited == 0) {
    visit(0, 0);
    return AllButOne();
  }
  return refused + walk.unplaced + unstarted;
}

}  // namespace vornix
