// The DLL's entry point: the framework starts and stops the application
// object, and nothing else happens at load.
#include <windows.h>

#include "api/framework.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  using vornix::Application;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return Application::Current().Startup() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      Application::Current().Shutdown();
      break;
    case DLL_THREAD_DETACH:
      Application::Current().ThreadDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
