#include "engine_progress.h"

#include <cstdio>
#include <cstdlib>

#include "engine_bridge.h"
#include "lang/resource_ids.h"
#include "logic/running_work.h"
#include "progress_bar.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
// For the window tests: with KESGUI_PROGRESS_TRACE naming a file, each showing, move and hiding of the bar
// is appended to it ("show RANGE", "at POSITION", "hide").
void Trace(const char* what, unsigned value) {
  static const char* const file = std::getenv("KESGUI_PROGRESS_TRACE");
  if (!file || !*file) return;
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s %u\n", what, value);
    std::fclose(out);
  }
}

RunningWork g_work;  // one main window per process
DWORD g_lastPump = 0;

// Input that would start another command or change the view while the engine works: clicks and keys in
// the panes, toolbar and menus. The caption, the frame and the close box stay usable; Alt+F4 too.
bool WaitsForTheWork(const MSG& message) {
  if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST)
    return !(message.message == WM_SYSKEYDOWN && message.wParam == VK_F4);
  if (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) return true;
  if (message.message >= WM_NCLBUTTONDOWN && message.message <= WM_NCXBUTTONDBLCLK)
    return message.wParam == HTMENU || message.wParam == HTSYSMENU;
  return false;
}

// The text of a string of kesgui's own, from the language module or else the built-in one.
std::string UiTextOrBuiltIn(UINT id) {
  char text[600];
  if (LoadUiString(id, text, sizeof text) <= 0 && LoadBuiltInString(id, text, sizeof text) <= 0) text[0] = 0;
  return text;
}
}  // namespace

ProgressBarRun::ProgressBarRun(MainView& view, unsigned range, bool canStop) : view_(view) {
  ShowProgressBar(view_, range);
  Trace("show", range);
  g_work.Begin(canStop);
}

ProgressBarRun::~ProgressBarRun() {
  HideProgressBar(view_);
  Trace("hide", 0);
  if (g_work.End() && view_.mainWindow && IsWindow(view_.mainWindow)) {
    Trace("close", 0);
    PostMessageA(view_.mainWindow, WM_CLOSE, 0, 0);
  }
}

bool WorkRunning() { return g_work.Running(); }
bool WorkMayGoOn() { return g_work.KeepGoing(); }
bool WorkStoppedByUser() { return g_work.StopWasAsked(); }

bool MayCloseNow(HWND window) {
  switch (g_work.OnClose()) {
    case CloseRequest::CloseNow: return true;
    case CloseRequest::AlreadyAnswered: return false;
    case CloseRequest::Ask: break;
  }
  Trace("asked", g_work.CanStop() ? 1 : 0);
  // A question of its own (without a caption the system would title it "Error").
  const std::string caption = UiTextOrBuiltIn(IDS_CLOSE_CAPTION);
  if (g_work.CanStop()) {
    const std::string text = UiTextOrBuiltIn(IDS_CLOSE_WHILE_WRITING);
    const int answer = ShowMessageBox(window, text.c_str(), caption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
    g_work.Take(answer == IDYES ? CloseAnswer::StopNow : answer == IDNO ? CloseAnswer::CloseWhenDone : CloseAnswer::GoOn);
  } else {
    const std::string text = UiTextOrBuiltIn(IDS_CLOSE_WHEN_DONE);
    const int answer = ShowMessageBox(window, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION);
    g_work.Take(answer == IDOK ? CloseAnswer::CloseWhenDone : CloseAnswer::GoOn);
  }
  return false;
}

void PumpDuringWork() {
  if (!g_work.Running()) return;
  const DWORD now = GetTickCount();
  if (now - g_lastPump < 50) return;
  g_lastPump = now;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(int(message.wParam));
      return;
    }
    if (WaitsForTheWork(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void MoveProgressTo(std::uint32_t position, std::uint32_t, void* view) {
  if (!view) return;
  SetProgressPosition(*static_cast<MainView*>(view), position);
  Trace("at", position);
  PumpDuringWork();
}

EngineBaseFolder BaseFolderForEngine(const BaseFolderState& state) {
  EngineBaseFolder record;
  if (!state.known) return record;
  record.known = 1;
  record.version = state.version;
  record.folder = AnsiToWide(state.folder.c_str());
  return record;
}

}  // namespace kesgui
