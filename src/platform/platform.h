// What the library needs of the operating system, behind one interface so
// the clock and the About box can be driven without a real one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix {

// A saved scheduling setting, handed back to the same Set call unexamined.
using PriorityValue = std::int64_t;

class Platform {
 public:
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

  // The system's high-resolution monotonic counter: ticks per second, 0
  // where there is none, and its present count.
  virtual std::uint64_t CounterFrequency() { return 0; }
  virtual std::uint64_t CounterNow() { return 0; }

  // A modal message with an OK button and a warning icon, owned by no window.
  virtual void ShowMessage(const char* caption, const char* text) = 0;

 protected:
  // Never destroyed through this interface; the system's lives for ever.
  ~Platform() = default;
};

// The operating system this code runs on.
Platform& SystemPlatform();

// The file name, without folder and extension, of the module that holds this
// code (the DLL or shared library, or the program it is linked into), cut to
// fit `capacity` bytes with its terminator.
void ModuleTitle(char* out, std::size_t capacity);

}  // namespace vornix
