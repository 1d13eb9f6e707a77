/*
 * Builds and lays out the main window's children: the version tree on the left, the owner-data
 * file list on the right, the status bar at the bottom and the toolbar in a rebar band at the top.
 * All of their handles are kept in the shared MainView. LayoutPanes sizes them from the client
 * rectangle, using GetSplitterRect for the toolbar, pane and status heights that painting and
 * dragging also use. A splitter drag draws an inverted bar on a DC held in view.dragDc:
 * BeginSplitterDrag takes the capture and the DC, TrackSplitterDrag moves the bar, and
 * EndSplitterDrag or CancelSplitterDrag erase it and release both. EndSplitterDrag then lays the
 * panes out again at the dropped position.
 */
#include "panes.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "lang/resource_ids.h"
#include "logic/window_geometry.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
// Kept at file scope so that a second CreateToolbar call can delete the earlier bitmap and
// FreePaneResources can delete the last one.
HBITMAP g_toolbarBitmap = nullptr;

// Returns 0 for a null window or a failed query, so a missing toolbar or status bar takes no
// height in the layout.
int WindowHeight(HWND window) {
  RECT r;
  if (!window || !GetWindowRect(window, &r)) return 0;
  return r.bottom - r.top;
}

// Asks the shell for the system small-icon image list. SHGFI_USEFILEATTRIBUTES makes it use the
// directory attribute given here instead of looking at the disk.
HIMAGELIST SystemSmallImageList() {
  SHFILEINFOA info{};
  return reinterpret_cast<HIMAGELIST>(SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                                                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
}

// Returns -1 when there is no DC or the measurement fails, and that -1 is passed on to
// ComputeStatusPartEdges.
int TextWidth(HDC dc, const char* text) {
  SIZE size;
  if (!dc || !GetTextExtentPoint32A(dc, text, lstrlenA(text), &size)) return -1;
  return size.cx;
}

// An empty or inverted rectangle is skipped before any brush is made. The brush is deleted right
// after the fill so that no GDI object is left over from each paint.
void FillStrip(HDC dc, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  RECT r{left, top, right, bottom};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// DSTINVERT flips pixels, so inverting the same bar twice at the same x restores the screen. Each
// drag function pairs its calls this way: one call draws the bar and a later call at the same x
// erases it.
void InvertBar(MainView& view, int x) {
  PatBlt(view.dragDc, x, view.drag.top + 1, view.splitterWidth, view.drag.bottom - view.drag.top, DSTINVERT);
}
}  // namespace

// Starts at half the client width, and LayoutPanes sets the real width later. view.tree is
// assigned even when creation fails, so other code tests it for null.
HWND CreateVersionTreePane(MainView& view) {
  RECT client;
  GetClientRect(view.mainWindow, &client);
  HWND tree = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                              WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                              0, 0, client.right / 2, client.bottom, view.mainWindow,
                              reinterpret_cast<HMENU>(INT_PTR(IDW_TREE)), GetProgramInstance(), nullptr);
  if (tree) {
    if (HIMAGELIST images = SystemSmallImageList()) TreeView_SetImageList(tree, images, TVSIL_NORMAL);
  }
  view.tree = tree;
  return tree;
}

// LVS_OWNERDATA makes this a virtual list whose rows come from the owner rather than stored items.
// LVS_SHAREIMAGELISTS keeps the list from destroying image lists that are set on it.
HWND CreateFileListPane(MainView& view) {
  RECT client;
  GetClientRect(view.mainWindow, &client);
  view.list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS |
                                  LVS_AUTOARRANGE | LVS_EDITLABELS | LVS_OWNERDATA,
                              0, 0, client.right, client.bottom, view.mainWindow,
                              reinterpret_cast<HMENU>(INT_PTR(IDW_FILE_LIST)), GetProgramInstance(), nullptr);
  return view.list;
}

HWND CreateStatusBar(MainView& view) {
  char text[256];
  LoadBuiltInString(IDS_CLASS_NAME, text, sizeof text);
  view.statusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, text, view.mainWindow, IDW_STATUS_BAR);
  // Parts can only be set once the bar exists, because SizeStatusBarParts needs its handle.
  if (view.statusBar) SizeStatusBarParts(view);
  return view.statusBar;
}

// Measures the label and a sample coordinate in the main window's DC, and lets
// ComputeStatusPartEdges derive three right edges from the client width. It runs at creation and
// on every layout, so the parts follow the window width.
void SizeStatusBarParts(MainView& view) {
  if (!view.statusBar) return;
  RECT client;
  GetClientRect(view.mainWindow, &client);
  HDC dc = GetDC(view.mainWindow);
  const StatusPartEdges edges = ComputeStatusPartEdges(client.right, TextWidth(dc, "Cursor Pos:"), TextWidth(dc, "123,123"));
  // When GetDC failed, both widths were -1 and there is no DC to release.
  if (dc) ReleaseDC(view.mainWindow, dc);
  int parts[3] = {edges.part0, edges.part1, edges.part2};
  SendMessageA(view.statusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
}

// Creates a rebar and then a toolbar as its single band, with 24x24 images from IDB_TOOLBAR whose
// black pixels are masked out. On any failure the rebar is destroyed and null is returned, and
// view.toolbar is set only on success.
HWND CreateToolbar(MainView& view) {
  HINSTANCE instance = GetProgramInstance();
  HWND rebar = CreateWindowExA(WS_EX_TOOLWINDOW, REBARCLASSNAMEA, "",
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT | CCS_NODIVIDER,
                               0, 0, 0, 0, view.mainWindow, nullptr, instance, nullptr);
  if (!rebar) return nullptr;
  REBARINFO info{};
  info.cbSize = sizeof info;
  // The rebar must accept an empty REBARINFO before any band is added; if it does not, there is no
  // usable rebar.
  if (!SendMessageA(rebar, RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info))) {
    DestroyWindow(rebar);
    return nullptr;
  }
  HIMAGELIST images = ImageList_Create(24, 24, ILC_COLOR24 | ILC_MASK, 12, 0);
  // A repeated call replaces the earlier bitmap instead of keeping both.
  if (g_toolbarBitmap) DeleteObject(g_toolbarBitmap);
  g_toolbarBitmap = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(IDB_TOOLBAR), IMAGE_BITMAP, 0, 0, 0));
  if (images && g_toolbarBitmap) ImageList_AddMasked(images, g_toolbarBitmap, RGB(0, 0, 0));
  // The first member of each entry is an image index into the strip. Separators come in pairs to
  // widen the gaps, and the 12 entries match the count passed to CreateToolbarEx.
  const TBBUTTON buttons[12] = {
      {0, IDM_NEW, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {1, IDM_OPEN, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {13, IDM_EXTRACT, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {14, IDM_ADD_VERSION, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
      {4, IDM_VIEW_LARGE_ICONS, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {5, IDM_VIEW_SMALL_ICONS, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {6, IDM_VIEW_LIST, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {7, IDM_VIEW_DETAILS, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
  };
  HWND toolbar = CreateToolbarEx(view.mainWindow, WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NODIVIDER,
                                 IDW_TOOLBAR, 0, nullptr, 0, buttons, 12, 0, 0, 24, 24, sizeof(TBBUTTON));
  if (!toolbar) {
    DestroyWindow(rebar);
    return nullptr;
  }
  SendMessageA(toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  // TB_GETBUTTONSIZE packs the width in the low word and the height in the high word. The band's
  // minimum child size comes from them, so the band is never smaller than one button.
  const DWORD buttonSize = DWORD(SendMessageA(toolbar, TB_GETBUTTONSIZE, 0, 0));
  REBARBANDINFOA band{};
  band.cbSize = sizeof band;
  band.fMask = RBBIM_STYLE | RBBIM_TEXT | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
  band.fStyle = RBBS_CHILDEDGE;
  char bandText[] = "ToolBar";
  band.lpText = bandText;
  band.hwndChild = toolbar;
  band.cxMinChild = LOWORD(buttonSize);
  band.cyMinChild = HIWORD(buttonSize);
  band.cx = 1400;
  SendMessageA(rebar, RB_INSERTBANDA, WPARAM(-1), reinterpret_cast<LPARAM>(&band));
  view.toolbar = toolbar;
  return toolbar;
}

// Returns only heights. pane is the band between the toolbar and the status bar as
// ComputePaneHeights derives it from the client height, and a null toolbar or status bar counts as
// 0.
SplitterHeights GetSplitterRect(const MainView& view) {
  RECT client;
  GetClientRect(view.mainWindow, &client);
  const int toolbar = WindowHeight(view.toolbar);
  const PaneHeights heights = ComputePaneHeights(client.bottom, toolbar, WindowHeight(view.statusBar));
  return {heights.pane, heights.status, toolbar};
}

// With useGivenWidth false, the tree keeps its current right edge, read back from its window
// rectangle; otherwise treeWidth is used. Either value goes through ClampTreeWidth, and the list
// starts one splitter width to the right of the tree. Always returns 1.
int LayoutPanes(MainView& view, bool useGivenWidth, int treeWidth) {
  RECT client;
  GetClientRect(view.mainWindow, &client);
  const int width = client.right;
  const SplitterHeights heights = GetSplitterRect(view);
  if (view.toolbar) {
    // Once the band is inserted, the toolbar's parent is the rebar, so the rebar is sized. If the
    // toolbar is still a direct child of the main window, it is sized itself.
    HWND container = GetParent(view.toolbar) == view.mainWindow ? view.toolbar : GetParent(view.toolbar);
    // The cached size avoids needless SetWindowPos calls. For example, a resize that changes only
    // the main window's height keeps both the width and the toolbar height, so the container is
    // not touched.
    if (view.toolbarContainerSize.cx != width || view.toolbarContainerSize.cy != heights.toolbar) {
      view.toolbarContainerSize = {width, heights.toolbar};
      SetWindowPos(container, nullptr, 0, 0, width, heights.toolbar, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (view.statusBar) {
    MoveWindow(view.statusBar, 0, client.bottom - heights.status, width, heights.status, TRUE);
    // While a progress bar exists, the status bar also gets a WM_SIZE with the new client size.
    if (view.progressBar) SendMessageA(view.statusBar, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, client.bottom));
    SizeStatusBarParts(view);
  }
  int tree = treeWidth;
  if (!useGivenWidth && view.tree) {
    RECT r;
    GetWindowRect(view.tree, &r);
    POINT right{r.right, r.top};
    ScreenToClient(view.mainWindow, &right);
    tree = right.x;
  }
  tree = ClampTreeWidth(tree, width);
  if (view.tree) MoveWindow(view.tree, 0, heights.toolbar, tree, heights.pane, TRUE);
  if (view.list) {
    // Example: client width 800, tree 300 and splitter width 4 give a list at x 304 that is 496
    // wide. std::max keeps the width at 0 when the tree and splitter already fill the client.
    const int x = tree + view.splitterWidth;
    MoveWindow(view.list, x, heights.toolbar, std::max(width - x, 0), heights.pane, TRUE);
  }
  return 1;
}

// Captures the mouse so that moves and the release still arrive outside the client area. The drag
// rectangle is limited to the pane band; drag.left holds the bar's current x and drag.right the
// client width that SplitterBarX clamps against.
LRESULT BeginSplitterDrag(MainView& view, int mouseX) {
  SetCapture(view.mainWindow);
  GetClientRect(view.mainWindow, &view.drag);
  const SplitterHeights heights = GetSplitterRect(view);
  view.drag.top = heights.toolbar;
  view.drag.bottom = view.drag.top + heights.pane;
  const int x = SplitterBarX(mouseX, view.splitterWidth, view.drag.right);
  // A DC still held from an unfinished drag is released before a new one is taken.
  if (view.dragDc) ReleaseDC(view.mainWindow, view.dragDc);
  view.dragDc = GetDC(view.mainWindow);
  view.drag.left = x;
  if (view.dragDc) InvertBar(view, x);
  return 0;
}

LRESULT TrackSplitterDrag(MainView& view, int mouseX) {
  // Without an active drag DC, mouse moves do nothing; otherwise the bar is erased at its old x
  // and drawn at the new one.
  if (!view.dragDc) return 0;
  InvertBar(view, view.drag.left);
  view.drag.left = SplitterBarX(mouseX, view.splitterWidth, view.drag.right);
  InvertBar(view, view.drag.left);
  return 0;
}

LRESULT EndSplitterDrag(MainView& view, int mouseX) {
  if (!view.dragDc) return 0;
  InvertBar(view, view.drag.left);
  const int x = SplitterBarX(mouseX, view.splitterWidth, view.drag.right);
  // dragDc is cleared before ReleaseCapture. If the capture change leads to CancelSplitterDrag,
  // that call then finds no drag and does not invert the bar a second time.
  HDC dc = view.dragDc;
  view.dragDc = nullptr;
  ReleaseCapture();
  ReleaseDC(view.mainWindow, dc);
  // TreeWidthFromSplitterBar turns the bar's x back into a tree width. The full invalidation
  // repaints the splitter strip at its new place.
  LayoutPanes(view, true, TreeWidthFromSplitterBar(x, view.splitterWidth));
  InvalidateRect(view.mainWindow, nullptr, TRUE);
  return 0;
}

// The capture went elsewhere without a button release: the bar is erased and the panes stay as they were.
void CancelSplitterDrag(MainView& view) {
  if (!view.dragDc) return;
  InvertBar(view, view.drag.left);
  HDC dc = view.dragDc;
  view.dragDc = nullptr;
  ReleaseDC(view.mainWindow, dc);
}

// Fills the splitter strip to the right of the tree over the pane height, plus the two pixel rows
// just above the toolbar height. Always returns 1.
int PaintSplitterBackground(MainView& view, HDC dc) {
  const SplitterHeights heights = GetSplitterRect(view);
  if (view.tree) {
    RECT r;
    GetWindowRect(view.tree, &r);
    POINT right{r.right, r.top};
    ScreenToClient(view.mainWindow, &right);
    FillStrip(dc, right.x, heights.toolbar + 1, right.x + view.splitterWidth, heights.toolbar + 1 + heights.pane);
  }
  if (view.toolbar) {
    RECT client;
    GetClientRect(view.mainWindow, &client);
    FillStrip(dc, 0, heights.toolbar - 2, client.right, heights.toolbar);
  }
  return 1;
}

LRESULT OnMainPaint(MainView& view) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(view.mainWindow, &paint);
  // EndPaint is still called when BeginPaint gives no DC, and the function returns 1 either way.
  if (dc) PaintSplitterBackground(view, dc);
  EndPaint(view.mainWindow, &paint);
  return 1;
}

void FreePaneResources() {
  // Clearing the handle makes a second call do nothing.
  if (g_toolbarBitmap) DeleteObject(g_toolbarBitmap);
  g_toolbarBitmap = nullptr;
}

}  // namespace kesgui
