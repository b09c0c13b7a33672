// The little of an application framework the library stands on: one
// application object with start-up and shut-down hooks, its title, and its
// message box.
#pragma once

namespace vornix {

class Platform;

class Application {
 public:
  constexpr Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one application object of this module (src/api/exports.cpp).
  static Application& Current();

  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }

  // The module's file name without folder and extension.
  const char* Title();

  // OK button, warning icon, no owner window, the title as caption.
  void MessageBox(const char* text, Platform& platform);

  // The module's entry point drives these.
  bool Startup();
  void Shutdown();
  void ThreadDetach() {}  // no per-thread temporaries are kept

 protected:
  // Lives as long as the module; nothing destroys it through this base.
  ~Application() = default;

 private:
  char title_[260] = {};  // MAX_PATH
};

}  // namespace vornix
