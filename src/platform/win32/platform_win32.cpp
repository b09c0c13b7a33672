#include <windows.h>

#include "platform/platform.h"

namespace vornix {
namespace {

class Win32Platform final : public Platform {
 public:
  constexpr Win32Platform() = default;
  PriorityValue GetProcessPriority() override { return GetPriorityClass(GetCurrentProcess()); }
  PriorityValue GetThreadPriority() override { return ::GetThreadPriority(GetCurrentThread()); }
  void SetProcessPriority(PriorityValue value) override {
    SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(value));
  }
  void SetThreadPriority(PriorityValue value) override {
    ::SetThreadPriority(GetCurrentThread(), static_cast<int>(value));
  }
  PriorityValue HighestProcessPriority() override { return REALTIME_PRIORITY_CLASS; }
  PriorityValue HighestThreadPriority() override { return THREAD_PRIORITY_TIME_CRITICAL; }
  void Sleep(unsigned ms) override { ::Sleep(ms); }
  // Windows 95 and NT 3.1 on have it; FALSE where the hardware offers none.
  std::uint64_t CounterFrequency() override {
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) ? static_cast<std::uint64_t>(frequency.QuadPart) : 0;
  }
  std::uint64_t CounterNow() override {
    LARGE_INTEGER now;
    return QueryPerformanceCounter(&now) ? static_cast<std::uint64_t>(now.QuadPart) : 0;
  }
  void ShowMessage(const char* caption, const char* text) override {
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
  }
};

constinit Win32Platform g_platform;

// Any address inside this module; VirtualQuery tells which module holds it
// on every Windows, where GetModuleHandleEx came only with XP.
HMODULE ThisModule() {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<const void*>(&ThisModule), &info, sizeof info) == 0) return nullptr;
  return static_cast<HMODULE>(info.AllocationBase);
}

}  // namespace

Platform& SystemPlatform() { return g_platform; }

void ModuleTitle(char* out, std::size_t capacity) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(ThisModule(), path, MAX_PATH);
  const char* name = "VORNIX";
  const char* end = nullptr;
  if (length > 0 && length < MAX_PATH) {
    name = path;
    for (const char* p = path; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/') name = p + 1;
    }
    for (const char* p = name; *p != '\0'; ++p) {
      if (*p == '.') end = p;  // the last dot: "my.lib.dll" is "my.lib"
    }
  }
  std::size_t n = 0;
  while (name[n] != '\0' && name + n != end && n + 1 < capacity) {
    out[n] = name[n];
    ++n;
  }
  out[n] = '\0';
}

}  // namespace vornix
