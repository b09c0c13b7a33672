#include "api/framework.h"

#include "platform/platform.h"

namespace vornix {
namespace {
Application* g_current = nullptr;
}

Application::Application() { g_current = this; }

Application::~Application() {
  if (g_current == this) g_current = nullptr;
}

Application& Application::Current() { return *g_current; }

const std::string& Application::Title() {
  if (title_.empty()) title_ = ModuleTitle();
  return title_;
}

void Application::MessageBox(const std::string& text, Platform& platform) {
  platform.ShowMessage(Title(), text);
}

bool Application::Startup() {
  Title();
  return InitInstance();
}

void Application::Shutdown() { ExitInstance(); }

}  // namespace vornix
