// The user's request to stop: Ctrl-C or a termination request (SIGINT and SIGTERM on POSIX, the
// console control events on Windows) sets a flag that long operations read at their safe points, where
// they stop and undo what they began. Nothing is stopped by the handler itself.
#pragma once

namespace ksw::plat {

// Installs the system's handler that sets the flag (once is enough; later calls do nothing). Only a
// program that checks the flag installs it: without it, Ctrl-C ends the process as usual.
void InstallStopHandler();
// True once a stop was requested (by the handler or by RequestStop).
bool StopRequested();
// Sets the flag as the handler does; safe in a signal handler.
void RequestStop();
// Clears the flag (tests).
void ClearStopRequest();

}  // namespace ksw::plat
