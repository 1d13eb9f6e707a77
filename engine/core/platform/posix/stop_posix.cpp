// POSIX platform layer: SIGINT and SIGTERM set the stop flag. Interrupted system calls restart, so a
// stop never turns into a failed read or write: the work notices it at its next safe point.
#include <signal.h>

#include <atomic>

#include "core/platform/stop_request.h"

namespace ksw::plat {

namespace {

void OnStopSignal(int) { RequestStop(); }

}  // namespace

void InstallStopHandler() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace ksw::plat
