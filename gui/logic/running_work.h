// What the window does with a close asked while the engine works on a command (the window keeps
// answering then): ask the user once, then stop the work at its next safe point or close when it ends.
#pragma once

namespace kesgui {

// The user's answer to "close while working".
enum class CloseAnswer { StopNow, CloseWhenDone, GoOn };
// What a close request leads to now.
enum class CloseRequest { CloseNow, Ask, AlreadyAnswered };

class RunningWork {
 public:
  // A command begins or ends its engine work; `canStop`: the work can stop at a safe point and leave the
  // archive as it was.
  void Begin(bool canStop);
  // The end of the work: true when the window must close now (the user asked for it meanwhile).
  bool End();
  bool Running() const { return running_; }
  bool CanStop() const { return canStop_; }

  CloseRequest OnClose() const;
  void Take(CloseAnswer answer);
  // The engine's callbacks ask whether to go on.
  bool KeepGoing() const { return !stopAsked_; }
  // A failure of the work is reported unless it is the stop the user asked for.
  bool StopWasAsked() const { return stopAsked_; }

 private:
  bool running_ = false;
  bool canStop_ = false;
  bool stopAsked_ = false;
  bool closeAfter_ = false;
};

}  // namespace kesgui
