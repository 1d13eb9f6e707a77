// Test driver for kesgui's window tests under Wine: finds windows, sends commands, keys and mouse input,
// reads texts, list-view cells and toolbar states from the other process. One action per run (or many:
// "driver serve" below); the result goes to standard output (UTF-8), failure gives exit code 1.
//   driver wait-window CLASS [TITLE|*] [MS]        window handle (hex) of a top-level window
//   driver wait-gone HWND [MS]                     waits until the window is destroyed
//   driver find-dialog OWNER-PID-OF-HWND [MS]      the first dialog (#32770) of the process of HWND
//   driver text HWND | rect HWND | client HWND     window text; window rectangle; client area on screen
//   driver child HWND ID                           child window with a control id (searched in depth)
//   driver children HWND                           class, id, rectangle and text of every child
//   driver command HWND ID | probe HWND [MODE]     posts WM_COMMAND; asks kesgui's test probe
//   driver size HWND W H | move-to HWND X Y        resizes or moves a window
//   driver key-post HWND VK                        posts WM_KEYDOWN/WM_KEYUP of a virtual key
//   driver key VK [ctrl|shift|alt]...              keyboard input (SendInput) to the foreground window
//   driver foreground HWND                         makes a window the foreground window
//   driver mouse X Y | click X Y | drag X1 Y1 X2 Y2 mouse input on the screen
//   driver lv-count HWND | lv-cell HWND ROW COL    list-view rows and cell texts
//   driver tree-texts HWND                         texts of the visible tree-view items
//   driver tb-count HWND | tb-state HWND ID        toolbar buttons and a button's state bits
//   driver tooltip                                 rectangle of the visible tooltip window
//   driver record FILE ARGS...                     appends its arguments to FILE (a recording web handler)
//   driver run FILE [MS] | start FILE              starts the exact command line held in FILE (UTF-8) with
//                                                  CreateProcess; run waits and prints the exit code and
//                                                  whether a window of the process was seen
//   driver tv-select HWND N                        selects the N-th visible tree-view item
//   driver lv-drag HWND X Y [ctrl|shift]... ROW... selects exactly these list-view rows, then drags the first
//                                                  one slowly to X Y, the keys held while the drag starts
//   driver wait-dialog HWND TITLE [MS]             a visible dialog of the process of HWND with that title
//   driver set-text HWND TEXT                      sets a window's text (an edit box of a dialog)
//   driver lv-select HWND [ROW]...                 selects exactly the given rows of a list view
//   driver lv-selected HWND                        the selected rows of a list view, one line
//   driver lb-texts HWND | lb-select HWND ROW      list-box rows; makes a row the current one
//   driver lock FILE MS                            holds a file open without sharing for MS milliseconds
//   driver find-dialog-titled HWND TITLE [MS]      a visible dialog of the process of HWND with that title
//   driver post HWND MSG [WPARAM [LPARAM]]         posts a message with plain numbers (BM_CLICK and the like)
//   driver tree-select HWND N                      selects the N-th visible tree item (0: the first)
//   driver handles HWND                            handle, GDI and USER object counts of the window's process
//   driver lv-edit HWND ROW                        starts editing a row's label; the edit field's handle
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

HWND ParseWindow(const wchar_t* text) { return reinterpret_cast<HWND>(std::wcstoull(text, nullptr, 16)); }
long Number(const wchar_t* text) { return std::wcstol(text, nullptr, 0); }

std::wstring WindowText(HWND window) {
  wchar_t text[4096] = L"";
  SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

int Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int PrintWindow(HWND window) {
  std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  return 0;
}

struct ChildSearch {
  int id;
  HWND found;
};

BOOL CALLBACK FindChild(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ChildSearch*>(data);
  if (GetDlgCtrlID(window) == search->id) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK ListChild(HWND window, LPARAM) {
  RECT r;
  GetWindowRect(window, &r);
  std::printf("%llx %s %d %ld %ld %ld %ld %s %s\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
              Utf8(ClassOf(window)).c_str(), GetDlgCtrlID(window), r.left, r.top, r.right, r.bottom,
              IsWindowVisible(window) ? "visible" : "hidden", Utf8(WindowText(window)).c_str());
  return TRUE;
}

struct DialogSearch {
  DWORD process;
  HWND found;
  const wchar_t* className = L"#32770";  // "#32768": a popup menu
};

BOOL CALLBACK FindDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DialogSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && ClassOf(window) == search->className && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

void SendKey(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

void MouseButton(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
}

void MouseTo(int x, int y) {
  SetCursorPos(x, y);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

// A list-view cell of another process: the item record and the text buffer live in that process.
int ListViewCell(HWND list, int row, int column) {
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  const SIZE_T textBytes = 1024 * sizeof(wchar_t);
  auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + textBytes, MEM_COMMIT, PAGE_READWRITE));
  if (!remote) return 1;
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
  item.cchTextMax = 1024;
  WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(remote));
  std::vector<wchar_t> text(1025, 0);
  ReadProcessMemory(process, remote + sizeof(LVITEMW), text.data(), textBytes, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return Print(Utf8(text.data()));
}

struct TitledDialogSearch {
  DWORD process;
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK FindTitledDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TitledDialogSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && ClassOf(window) == L"#32770" && IsWindowVisible(window) &&
      WindowText(window) == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Selects exactly the given rows of a list view of another process (the first one focused; none: clears).
int ListViewSelect(HWND list, const std::vector<int>& rows) {
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE));
  if (!remote) return 1;
  auto setState = [&](int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(remote));
  };
  setState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (std::size_t i = 0; i < rows.size(); ++i)
    setState(rows[i], i == 0 ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return 0;
}

// The screen rectangle of a list-view row (LVIR_BOUNDS) of another process.
int ListViewRowRect(HWND list, int row) {
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE));
  if (!remote) {
    CloseHandle(process);
    return 1;
  }
  RECT box{};
  box.left = LVIR_BOUNDS;
  WriteProcessMemory(process, remote, &box, sizeof box, nullptr);
  const bool found = SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(remote)) &&
                     ReadProcessMemory(process, remote, &box, sizeof box, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  if (!found) return 1;
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&box), 2);
  std::printf("%ld %ld %ld %ld\n", box.left, box.top, box.right, box.bottom);
  return 0;
}

BOOL CALLBACK FindTooltip(HWND window, LPARAM data) {
  if (ClassOf(window) == TOOLTIPS_CLASSW && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
  }
  return TRUE;
}

// Texts of every tree-view item, in display order, one per line (items of another process).
int TreeTexts(HWND tree) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  const SIZE_T textBytes = 1024 * sizeof(wchar_t);
  auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, sizeof(TVITEMW) + textBytes, MEM_COMMIT, PAGE_READWRITE));
  if (!remote) return 1;
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
       item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)))) {
    TVITEMW request{};
    request.mask = TVIF_TEXT;
    request.hItem = item;
    request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    request.cchTextMax = 1024;
    WriteProcessMemory(process, remote, &request, sizeof request, nullptr);
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote));
    std::vector<wchar_t> text(1025, 0);
    ReadProcessMemory(process, remote + sizeof(TVITEMW), text.data(), textBytes, nullptr);
    Print(Utf8(text.data()));
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return 0;
}

struct ProcessWindowSearch {
  DWORD process;
  bool seen;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ProcessWindowSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && IsWindowVisible(window)) {
    search->seen = true;
    return FALSE;
  }
  return TRUE;
}

int StartProcess(const wchar_t* file, bool wait, DWORD timeout) {
  FILE* in = _wfopen(file, L"rb");
  if (!in) return 1;
  std::string bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, n);
  std::fclose(in);
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), int(bytes.size()), nullptr, 0);
  std::vector<wchar_t> line(std::size_t(n) + 1, 0);
  MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), int(bytes.size()), line.data(), n);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::printf("cannot start: error %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(info.hThread);
  if (!wait) {
    std::printf("%lu\n", info.dwProcessId);
    CloseHandle(info.hProcess);
    return 0;
  }
  ProcessWindowSearch search{info.dwProcessId, false};
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(info.hProcess, 20) == WAIT_TIMEOUT) {
    if (!search.seen) EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (GetTickCount() - start > timeout) {
      std::printf("timeout %s\n", search.seen ? "window" : "no-window");
      TerminateProcess(info.hProcess, 99);
      CloseHandle(info.hProcess);
      return 1;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  std::printf("exit %lu %s\n", code, search.seen ? "window" : "no-window");
  return 0;
}

int Run(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring action = argv[1];
  auto arg = [&](int i) -> const wchar_t* { return i < argc ? argv[i] : L""; };
  if (action == L"wait-window") {
    const wchar_t* title = argc > 3 && std::wcscmp(argv[3], L"*") != 0 ? argv[3] : nullptr;
    const DWORD timeout = argc > 4 ? DWORD(Number(argv[4])) : 10000;
    const DWORD start = GetTickCount();
    do {
      if (HWND window = FindWindowW(arg(2), title)) return PrintWindow(window);
      Sleep(50);
    } while (GetTickCount() - start < timeout);
    return 1;
  }
  if (action == L"wait-gone") {
    HWND window = ParseWindow(arg(2));
    const DWORD timeout = argc > 3 ? DWORD(Number(argv[3])) : 10000;
    const DWORD start = GetTickCount();
    while (IsWindow(window)) {
      if (GetTickCount() - start > timeout) return 1;
      Sleep(50);
    }
    return 0;
  }
  if (action == L"find-dialog") {
    DialogSearch search{0, nullptr};
    GetWindowThreadProcessId(ParseWindow(arg(2)), &search.process);
    const DWORD timeout = argc > 3 ? DWORD(Number(argv[3])) : 10000;
    const DWORD start = GetTickCount();
    do {
      EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
      if (search.found) return PrintWindow(search.found);
      Sleep(50);
    } while (GetTickCount() - start < timeout);
    return 1;
  }
  // popup WINDOW [TIMEOUT]: the screen rectangle of a popup menu that WINDOW's process shows.
  if (action == L"popup") {
    DialogSearch search{0, nullptr, L"#32768"};
    GetWindowThreadProcessId(ParseWindow(arg(2)), &search.process);
    const DWORD timeout = argc > 3 ? DWORD(Number(argv[3])) : 5000;
    const DWORD start = GetTickCount();
    do {
      EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
      RECT r;
      if (search.found && GetWindowRect(search.found, &r)) {
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        return 0;
      }
      Sleep(50);
    } while (GetTickCount() - start < timeout);
    return 1;
  }
  if (action == L"text") return Print(Utf8(WindowText(ParseWindow(arg(2)))));
  if (action == L"rect" || action == L"client") {
    HWND window = ParseWindow(arg(2));
    RECT r;
    if (action == L"rect") {
      if (!GetWindowRect(window, &r)) return 1;
    } else {
      if (!GetClientRect(window, &r)) return 1;
      MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (action == L"child") {
    ChildSearch search{int(Number(arg(3))), nullptr};
    EnumChildWindows(ParseWindow(arg(2)), FindChild, reinterpret_cast<LPARAM>(&search));
    return search.found ? PrintWindow(search.found) : 1;
  }
  if (action == L"children") {
    EnumChildWindows(ParseWindow(arg(2)), ListChild, 0);
    return 0;
  }
  if (action == L"command") return PostMessageW(ParseWindow(arg(2)), WM_COMMAND, WPARAM(Number(arg(3))), 0) ? 0 : 1;
  if (action == L"probe") {
    const UINT message = RegisterWindowMessageW(L"KesguiTestProbe");
    DWORD_PTR result = 0;
    const WPARAM mode = argc > 3 ? WPARAM(Number(argv[3])) : 0;
    if (!SendMessageTimeoutW(ParseWindow(arg(2)), message, mode, 0, SMTO_ABORTIFHUNG, 10000, &result)) return 1;
    std::printf("%lu\n", static_cast<unsigned long>(result));
    return result == 1 ? 0 : 1;
  }
  if (action == L"size")
    return SetWindowPos(ParseWindow(arg(2)), nullptr, 0, 0, int(Number(arg(3))), int(Number(arg(4))),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  if (action == L"move-to")
    return SetWindowPos(ParseWindow(arg(2)), nullptr, int(Number(arg(3))), int(Number(arg(4))), 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  if (action == L"key-post") {
    HWND window = ParseWindow(arg(2));
    const WPARAM vk = WPARAM(Number(arg(3)));
    PostMessageW(window, WM_KEYDOWN, vk, 1);
    PostMessageW(window, WM_KEYUP, vk, 0xC0000001);
    return 0;
  }
  if (action == L"key") {
    std::vector<WORD> mods;
    for (int i = 3; i < argc; ++i) {
      const std::wstring m = argv[i];
      mods.push_back(m == L"ctrl" ? VK_CONTROL : m == L"shift" ? VK_SHIFT : VK_MENU);
    }
    for (WORD m : mods) SendKey(m, false);
    SendKey(WORD(Number(arg(2))), false);
    SendKey(WORD(Number(arg(2))), true);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) SendKey(*it, true);
    return 0;
  }
  if (action == L"foreground") return SetForegroundWindow(ParseWindow(arg(2))) ? 0 : 1;
  if (action == L"mouse") {
    MouseTo(int(Number(arg(2))), int(Number(arg(3))));
    return 0;
  }
  if (action == L"click") {
    MouseTo(int(Number(arg(2))), int(Number(arg(3))));
    Sleep(50);
    MouseButton(true);
    Sleep(50);
    MouseButton(false);
    return 0;
  }
  if (action == L"dblclick") {
    MouseTo(int(Number(arg(2))), int(Number(arg(3))));
    Sleep(50);
    for (int i = 0; i < 2; ++i) {
      MouseButton(true);
      Sleep(30);
      MouseButton(false);
      Sleep(30);
    }
    return 0;
  }
  if (action == L"lv-rect") return ListViewRowRect(ParseWindow(arg(2)), int(Number(arg(3))));
  // tv-selected TREE: the place of the selected item among the visible items (0: the first), -1 for none.
  if (action == L"tv-selected") {
    HWND tree = ParseWindow(arg(2));
    const auto selected = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    long place = 0;
    auto item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    for (; item && item != selected; ++place) item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, item);
    std::printf("%ld\n", selected && item ? place : -1L);
    return 0;
  }
  if (action == L"drag") {
    const int x1 = int(Number(arg(2))), y1 = int(Number(arg(3))), x2 = int(Number(arg(4))), y2 = int(Number(arg(5)));
    MouseTo(x1, y1);
    Sleep(100);
    MouseButton(true);
    Sleep(100);
    for (int step = 1; step <= 8; ++step) {
      MouseTo(x1 + (x2 - x1) * step / 8, y1 + (y2 - y1) * step / 8);
      Sleep(30);
    }
    Sleep(100);
    MouseButton(false);
    return 0;
  }
  if (action == L"lv-count") {
    std::printf("%ld\n", long(SendMessageW(ParseWindow(arg(2)), LVM_GETITEMCOUNT, 0, 0)));
    return 0;
  }
  if (action == L"lv-cell") return ListViewCell(ParseWindow(arg(2)), int(Number(arg(3))), int(Number(arg(4))));
  if (action == L"tree-texts") return TreeTexts(ParseWindow(arg(2)));
  if (action == L"tb-count") {
    std::printf("%ld\n", long(SendMessageW(ParseWindow(arg(2)), TB_BUTTONCOUNT, 0, 0)));
    return 0;
  }
  if (action == L"tb-state") {
    std::printf("%ld\n", long(SendMessageW(ParseWindow(arg(2)), TB_GETSTATE, WPARAM(Number(arg(3))), 0)));
    return 0;
  }
  if (action == L"tooltip") {
    HWND tip = nullptr;
    EnumWindows(FindTooltip, reinterpret_cast<LPARAM>(&tip));
    if (!tip) return 1;
    RECT r;
    GetWindowRect(tip, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (action == L"run" || action == L"start") return StartProcess(arg(2), action == L"run", argc > 3 ? DWORD(Number(argv[3])) : 30000);
  if (action == L"record") {
    FILE* out = _wfopen(arg(2), L"ab");
    if (!out) return 1;
    std::wstring line;
    for (int i = 3; i < argc; ++i) line += (i > 3 ? L" " : L"") + std::wstring(argv[i]);
    const std::string text = Utf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
  }
  if (action == L"tv-select" || action == L"tree-select") {
    HWND tree = ParseWindow(arg(2));
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (long n = Number(arg(3)); item && n > 0; --n)
      item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)));
    return item && SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) ? 0 : 1;
  }
  if (action == L"lv-drag") {
    // Selects exactly the rows (the first one focused), then drags the first row to X Y, the keys held
    // while the drag starts.
    HWND list = ParseWindow(arg(2));
    std::vector<WORD> keys;
    std::vector<int> rows;
    for (int i = 5; i < argc; ++i) {
      const std::wstring word = argv[i];
      if (word == L"ctrl" || word == L"shift") keys.push_back(word == L"ctrl" ? VK_CONTROL : VK_SHIFT);
      else rows.push_back(int(Number(argv[i])));
    }
    if (rows.empty()) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE));
    if (!remote) return 1;
    auto setState = [&](int row, UINT state) {
      LVITEMW item{};
      item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      item.state = state;
      WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
      SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(remote));
    };
    setState(-1, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) setState(rows[i], LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0));
    RECT box{};
    box.left = LVIR_BOUNDS;
    WriteProcessMemory(process, remote, &box, sizeof box, nullptr);
    const bool found = SendMessageW(list, LVM_GETITEMRECT, WPARAM(rows[0]), reinterpret_cast<LPARAM>(remote)) &&
                       ReadProcessMemory(process, remote, &box, sizeof box, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (!found) return 1;
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&box), 2);
    const int x1 = box.left + 30, y1 = (box.top + box.bottom) / 2;
    const int x2 = int(Number(arg(3))), y2 = int(Number(arg(4)));
    MouseTo(x1, y1);
    Sleep(100);
    for (WORD key : keys) SendKey(key, false);
    Sleep(50);
    MouseButton(true);
    Sleep(150);
    for (int step = 1; step <= 12; ++step) {
      MouseTo(x1 + (x2 - x1) * step / 12, y1 + (y2 - y1) * step / 12);
      Sleep(50);
      if (step == 3)
        for (WORD key : keys) SendKey(key, true);
    }
    Sleep(300);
    MouseButton(false);
    return 0;
  }
  if (action == L"wait-dialog") {
    TitledDialogSearch search{0, arg(3), nullptr};
    GetWindowThreadProcessId(ParseWindow(arg(2)), &search.process);
    const DWORD timeout = argc > 4 ? DWORD(Number(argv[4])) : 10000;
    const DWORD start = GetTickCount();
    do {
      EnumWindows(FindTitledDialog, reinterpret_cast<LPARAM>(&search));
      if (search.found) return PrintWindow(search.found);
      Sleep(50);
    } while (GetTickCount() - start < timeout);
    return 1;
  }
  if (action == L"set-text")
    return SendMessageTimeoutW(ParseWindow(arg(2)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(arg(3)), SMTO_ABORTIFHUNG,
                               5000, nullptr) ? 0 : 1;
  if (action == L"lb-texts") {
    HWND list = ParseWindow(arg(2));
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
      wchar_t text[1024] = L"";
      if (SendMessageW(list, LB_GETTEXTLEN, WPARAM(row), 0) < 1024) SendMessageW(list, LB_GETTEXT, WPARAM(row), reinterpret_cast<LPARAM>(text));
      Print(Utf8(text));
    }
    return 0;
  }
  if (action == L"lb-select") return SendMessageW(ParseWindow(arg(2)), LB_SETCURSEL, WPARAM(Number(arg(3))), 0) >= 0 ? 0 : 1;
  if (action == L"lock") {
    HANDLE file = CreateFileW(arg(2), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    Sleep(DWORD(Number(arg(3))));
    CloseHandle(file);
    return 0;
  }
  if (action == L"find-dialog-titled") {
    DWORD process = 0;
    GetWindowThreadProcessId(ParseWindow(arg(2)), &process);
    const DWORD timeout = argc > 4 ? DWORD(Number(argv[4])) : 10000;
    const DWORD start = GetTickCount();
    do {
      for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", arg(3)); window;
           window = FindWindowExW(nullptr, window, L"#32770", arg(3))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process && IsWindowVisible(window)) return PrintWindow(window);
      }
      Sleep(50);
    } while (GetTickCount() - start < timeout);
    return 1;
  }
  if (action == L"lv-select") {
    std::vector<int> rows;
    for (int i = 3; i < argc; ++i) rows.push_back(int(Number(argv[i])));
    return ListViewSelect(ParseWindow(arg(2)), rows);
  }
  if (action == L"lv-selected") {
    HWND list = ParseWindow(arg(2));
    std::string rows;
    for (int row = -1; (row = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(row), LVNI_SELECTED))) >= 0;)
      rows += (rows.empty() ? "" : " ") + std::to_string(row);
    return Print(rows);
  }
  if (action == L"post")
    return PostMessageW(ParseWindow(arg(2)), UINT(Number(arg(3))), WPARAM(Number(arg(4))), LPARAM(Number(arg(5)))) ? 0 : 1;
  // send WINDOW MESSAGE [WPARAM [LPARAM]]: SendMessage with plain numbers (no pointers), prints the result.
  if (action == L"send") {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(ParseWindow(arg(2)), UINT(Number(arg(3))), WPARAM(Number(arg(4))), LPARAM(Number(arg(5))),
                             SMTO_ABORTIFHUNG, 10000, &result))
      return 1;
    std::printf("%lld\n", static_cast<long long>(static_cast<LONG_PTR>(result)));
    return 0;
  }
  // enabled WINDOW: 1 when the window takes input, else 0.
  if (action == L"enabled") return Print(IsWindowEnabled(ParseWindow(arg(2))) ? "1" : "0");
  // settext WINDOW TEXT: sets a window's (an edit control's) text.
  if (action == L"settext") return SetWindowTextW(ParseWindow(arg(2)), arg(3)) ? 0 : 1;
  // dlg-send / dlg-text / dlg-enabled / dlg-settext DIALOG ID ...: the same on the dialog's control ID.
  if (action == L"dlg-send" || action == L"dlg-text" || action == L"dlg-enabled" || action == L"dlg-settext") {
    HWND control = GetDlgItem(ParseWindow(arg(2)), int(Number(arg(3))));
    if (!control) return 1;
    wchar_t handle[32];
    std::swprintf(handle, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(control)));
    std::vector<wchar_t*> rest = {argv[0], const_cast<wchar_t*>(action.c_str() + 4), handle};
    for (int i = 4; i < argc; ++i) rest.push_back(argv[i]);
    return Run(int(rest.size()), rest.data());
  }
  // batch VERB ARGS [; VERB ARGS ...]: several verbs in one run, each printing its own lines; stops at the
  // first that fails and returns its code.
  if (action == L"batch") {
    for (int i = 2; i < argc;) {
      int end = i;
      while (end < argc && std::wcscmp(argv[end], L";") != 0) ++end;
      std::vector<wchar_t*> one = {argv[0]};
      for (int j = i; j < end; ++j) one.push_back(argv[j]);
      if (one.size() > 1) {
        const int code = Run(int(one.size()), one.data());
        std::fflush(stdout);
        if (code != 0) return code;
      }
      i = end + 1;
    }
    return 0;
  }
  if (action == L"handles") {
    DWORD pid = 0;
    GetWindowThreadProcessId(ParseWindow(arg(2)), &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) return 1;
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    std::printf("%lu %lu %lu\n", handles, GetGuiResources(process, GR_GDIOBJECTS), GetGuiResources(process, GR_USEROBJECTS));
    CloseHandle(process);
    return 0;
  }
  if (action == L"lv-edit") {
    auto edit = reinterpret_cast<HWND>(SendMessageW(ParseWindow(arg(2)), LVM_EDITLABELW, WPARAM(Number(arg(3))), 0));
    return edit ? PrintWindow(edit) : 1;
  }
  return 2;
}

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n);
  return out;
}

// "driver serve": the actions come from standard input, one a line, arguments separated by tabs (UTF-8);
// each is answered by its output, then a line of the byte 1E and its exit code. A test run keeps one
// driver for all its actions: starting a program under Wine costs about half a second.
int Serve() {
  std::string line;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    if (c != '\n') {
      line.push_back(char(c));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::wstring> words{L"driver"};
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      words.push_back(Wide(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::vector<wchar_t*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int result = Run(int(words.size()), argv.data());
    std::printf("\x1e%d\n", result);
    std::fflush(stdout);
    line.clear();
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"serve") == 0) return Serve();
  const int result = Run(argc, argv);
  std::fflush(stdout);
  return result;
}
