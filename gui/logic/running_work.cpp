#include "running_work.h"

namespace kesgui {

void RunningWork::Begin(bool canStop) {
  running_ = true;
  canStop_ = canStop;
  stopAsked_ = false;
  closeAfter_ = false;
}

bool RunningWork::End() {
  const bool close = running_ && closeAfter_;
  running_ = false;
  canStop_ = false;
  closeAfter_ = false;
  return close;
}

CloseRequest RunningWork::OnClose() const {
  if (!running_) return CloseRequest::CloseNow;
  return closeAfter_ ? CloseRequest::AlreadyAnswered : CloseRequest::Ask;
}

void RunningWork::Take(CloseAnswer answer) {
  if (!running_) return;
  switch (answer) {
    case CloseAnswer::StopNow:
      // Work that cannot stop halfway goes on to its end; the window closes then.
      if (canStop_) stopAsked_ = true;
      closeAfter_ = true;
      break;
    case CloseAnswer::CloseWhenDone: closeAfter_ = true; break;
    case CloseAnswer::GoOn: break;
  }
}

}  // namespace kesgui
