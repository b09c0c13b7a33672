// The little of an application framework the library stands on: one
// application object with start-up and shut-down hooks, its title, and its
// message box.
#pragma once

#include <string>

namespace vornix {

class Platform;

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one application object of this module.
  static Application& Current();

  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }

  // The module's file name without folder and extension.
  const std::string& Title();

  // OK button, warning icon, no owner window, the title as caption.
  void MessageBox(const std::string& text, Platform& platform);

  // The module's entry point drives these.
  bool Startup();
  void Shutdown();
  void ThreadDetach() {}  // no per-thread temporaries are kept

 private:
  std::string title_;
};

}  // namespace vornix
