#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace vornix {
namespace {

class Win32Platform final : public Platform {
 public:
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
  void ShowMessage(const std::string& caption, const std::string& text) override {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
};

}  // namespace

Platform& SystemPlatform() {
  static Win32Platform platform;
  return platform;
}

std::string ModuleTitle() {
  HMODULE module = nullptr;
  char path[MAX_PATH] = {};
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ModuleTitle), &module) ||
      GetModuleFileNameA(module, path, MAX_PATH) == 0) {
    return "VORNIX";
  }
  std::string name = path;
  if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace vornix
