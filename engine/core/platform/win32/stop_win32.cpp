// Win32 platform layer: Ctrl-C and Ctrl-Break in the console (SetConsoleCtrlHandler) set the stop flag
// and the program goes on to its next safe point. Closing the console, logging off and shutting down
// also set it, but the system ends the process soon after the handler returns: the archive's side file
// then rolls the change back at the next open.
#include <windows.h>

#include <atomic>

#include "core/platform/stop_request.h"

namespace ksw::plat {

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  RequestStop();
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

void InstallStopHandler() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // A process started in a new process group inherits Ctrl-C turned off: it is what stops us here.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace ksw::plat
