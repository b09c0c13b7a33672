#include "api/framework.h"

#include "platform/platform.h"

namespace vornix {

const char* Application::Title() {
  if (title_[0] == '\0') ModuleTitle(title_, sizeof title_);
  return title_;
}

void Application::MessageBox(const char* text, Platform& platform) { platform.ShowMessage(Title(), text); }

bool Application::Startup() {
  Title();
  return InitInstance();
}

void Application::Shutdown() { ExitInstance(); }

}  // namespace vornix
