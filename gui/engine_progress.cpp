#include "engine_progress.h"

#include <cstdio>
#include <cstdlib>

#include "engine_bridge.h"
#include "progress_bar.h"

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
}  // namespace

ProgressBarRun::ProgressBarRun(MainView& view, unsigned range) : view_(view) {
  ShowProgressBar(view_, range);
  Trace("show", range);
}

ProgressBarRun::~ProgressBarRun() {
  HideProgressBar(view_);
  Trace("hide", 0);
}

void MoveProgressTo(std::uint32_t position, std::uint32_t, void* view) {
  if (!view) return;
  SetProgressPosition(*static_cast<MainView*>(view), position);
  Trace("at", position);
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
