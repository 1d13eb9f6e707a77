// Dragging files out of the window: the start of a drag from the file list or the version list, the
// provider that extracts the chosen files into the drag's own temporary folder when the drop starts, and
// the wait until the drop target has let go of the data.
#pragma once
#include <windows.h>

namespace kesgui {

// Posted by the list's begin-drag notification: the drag runs from the message loop, outside the list
// view's own mouse handling.
constexpr UINT kStartFileDragMessage = 46400;
// Posted to the main window when the dragged data has been released.
constexpr UINT kDragDataReleasedMessage = 1541;

// Runs one drag of the files chosen in the main window; returns when the drop target has released the
// data. false when the main window was destroyed meanwhile (the caller must not touch it then).
bool StartFileDrag(HWND mainWindow);
// Whether the data of a drag lives (commands that change the archive wait until it is gone).
bool DragDataAlive();
// Frees the drag cursors (at the end of the program).
void FreeDragSupport();

}  // namespace kesgui
