// What the commands that rebuild or write versions hand the engine from the window: the progress bar in the
// status bar's place (shown for the run, hidden again however it ends), the callbacks that move it, and the
// base folder of an archive whose first version holds only checksums.
#pragma once
#include <cstdint>
#include <string>

#include "main_state.h"

namespace kesgui {

// The progress bar for the life of the object: shown with the range, hidden (and the status bar back) when
// the object goes, after success, failure or cancel alike. Meanwhile the engine's work is running: the
// window keeps painting and answers a close (`canStop`: the work can stop at a safe point and leave the
// archive as it was); a close the user confirmed happens when the object goes.
class ProgressBarRun {
 public:
  ProgressBarRun(MainView& view, unsigned range, bool canStop = false);
  ~ProgressBarRun();
  ProgressBarRun(const ProgressBarRun&) = delete;
  ProgressBarRun& operator=(const ProgressBarRun&) = delete;
  MainView& View() { return view_; }

 private:
  MainView& view_;
};

// While a ProgressBarRun lives: true. Commands and dropped files wait for its end.
bool WorkRunning();
// The window's close during the work: false when the window stays (the user was asked, or had answered);
// true when no work runs.
bool MayCloseNow(HWND window);
// Whether the running work goes on (false once the user chose to stop it), and whether it was stopped so.
bool WorkMayGoOn();
bool WorkStoppedByUser();
// Lets the window paint and take a close while the engine works; input to its panes waits.
void PumpDuringWork();

// The engine's position callback (positions of an extraction, a rewrite, a subset, an append): user is
// the MainView.
void MoveProgressTo(std::uint32_t position, std::uint32_t reserved, void* view);

// The base-folder record the engine's rebuilding calls take: whether a folder is known, the version it
// was proved for, and the folder.
struct EngineBaseFolder {
  std::uint32_t known = 0;
  std::uint32_t version = 0;
  std::u16string folder;
  // The folder for the engine: null when none is known.
  const char16_t* Folder() const { return known ? folder.c_str() : nullptr; }
};
EngineBaseFolder BaseFolderForEngine(const BaseFolderState& state);

}  // namespace kesgui
