// The main window's panes: version tree, file list, status bar, rebar with the toolbar, their layout and
// the splitter between tree and list.
#pragma once
#include <windows.h>

#include "main_state.h"

namespace kesgui {

HWND CreateVersionTreePane(MainView& view);
HWND CreateFileListPane(MainView& view);
HWND CreateStatusBar(MainView& view);
HWND CreateToolbar(MainView& view);
void SizeStatusBarParts(MainView& view);
struct SplitterHeights {
  int pane, status, toolbar;
};
SplitterHeights GetSplitterRect(const MainView& view);
int LayoutPanes(MainView& view, bool useGivenWidth, int treeWidth);
LRESULT BeginSplitterDrag(MainView& view, int mouseX);
LRESULT TrackSplitterDrag(MainView& view, int mouseX);
LRESULT EndSplitterDrag(MainView& view, int mouseX);
void CancelSplitterDrag(MainView& view);
int PaintSplitterBackground(MainView& view, HDC dc);
LRESULT OnMainPaint(MainView& view);
void FreePaneResources();

}  // namespace kesgui
