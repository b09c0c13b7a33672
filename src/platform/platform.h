// What the library needs of the operating system, behind one interface so
// the clock and the About box can be driven without a real one.
#pragma once

#include <cstdint>
#include <string>

namespace vornix {

// A saved scheduling setting, handed back to the same Set call unexamined.
using PriorityValue = std::int64_t;

class Platform {
 public:
  virtual ~Platform() = default;

  // The process-wide setting (the priority class on Windows) and the calling
  // thread's own one. A refused Set is ignored.
  virtual PriorityValue GetProcessPriority() = 0;
  virtual PriorityValue GetThreadPriority() = 0;
  virtual void SetProcessPriority(PriorityValue value) = 0;
  virtual void SetThreadPriority(PriorityValue value) = 0;
  // REALTIME_PRIORITY_CLASS and THREAD_PRIORITY_TIME_CRITICAL, or their kin.
  virtual PriorityValue HighestProcessPriority() = 0;
  virtual PriorityValue HighestThreadPriority() = 0;

  // Suspends the calling thread for at least `ms` milliseconds.
  virtual void Sleep(unsigned ms) = 0;

  // A modal message with an OK button and a warning icon, owned by no window.
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// The operating system this code runs on.
Platform& SystemPlatform();

// The file name, without folder and extension, of the module that holds this
// code: the DLL or shared library, or the program it is linked into.
std::string ModuleTitle();

}  // namespace vornix
