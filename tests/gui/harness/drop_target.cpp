// A drop target for kesgui's window tests: a window that takes dropped files and logs, in UTF-8 lines,
// what the data object offers (its formats), the file list (CF_HDROP) with each file's size and bytes in
// hex, and the answers to the shell's "Shell IDList Array" (asked twice). It writes the log before it lets
// go of the data, then "released" once it has. The file list is read before the shell's format is asked
// for, as a target that takes CF_HDROP alone reads it.
//   drop_target LOG X Y W H
//   Commands (WM_COMMAND): 1 ends it; 2 holds the next drop's data until 3 lets it go.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The log path comes from argv[1]. Log reopens this file in append mode for every line and closes
// it again, so each line is on disk once Log returns.
std::wstring g_log;
// This is one extra reference that Drop takes when g_holdNext is set. Command 3 gives it back and
// logs "released".
IDataObject* g_held = nullptr;
bool g_holdNext = false;
HWND g_window = nullptr;

// The first call only measures the UTF-8 length and the second fills the buffer. If the conversion
// fails or the text is empty, the result is an empty string.
std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void Log(const std::string& line) {
  FILE* out = _wfopen(g_log.c_str(), L"ab");
  if (!out) return;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fclose(out);
}

// Formats an HRESULT as eight lower-case hex digits, so S_OK is logged as "00000000".
std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%08lx", value);
  return text;
}

// CF_HDROP is a predefined format and has no registered name, so it is named here. Any other
// format whose name lookup fails is logged as "#" followed by its number.
std::string FormatName(CLIPFORMAT format) {
  if (format == CF_HDROP) return "CF_HDROP";
  char name[256];
  if (GetClipboardFormatNameA(format, name, sizeof name) > 0) return name;
  std::snprintf(name, sizeof name, "#%u", unsigned(format));
  return name;
}

// A size of -1 means the file could not be opened. A size of 0 with empty hex is an empty file.
// Each byte becomes two digits, so byte 0x3A gives "3a".
std::string FileBytes(const std::wstring& path, long long* size) {
  *size = -1;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string hex;
  unsigned char buffer[4096];
  DWORD got = 0;
  *size = 0;
  static const char digits[] = "0123456789abcdef";
  // The loop stops on a read error or on a zero-byte read, which marks end of file. The size
  // counts only bytes actually read.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) {
    for (DWORD i = 0; i < got; ++i) {
      hex += digits[buffer[i] >> 4];
      hex += digits[buffer[i] & 15];
    }
    *size += got;
  }
  CloseHandle(file);
  return hex;
}

void LogDrop(IDataObject* data) {
  Log("drop");
  IEnumFORMATETC* formats = nullptr;
  if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &formats)) && formats) {
    FORMATETC format;
    while (formats->Next(1, &format, nullptr) == S_OK) {
      Log("format " + FormatName(format.cfFormat) + " tymed " + std::to_string(format.tymed));
      // The enumerator hands ownership of each target-device block to the caller, so it is freed
      // every time.
      CoTaskMemFree(format.ptd);
    }
    formats->Release();
  }
  FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  const HRESULT got = data->GetData(&hdrop, &medium);
  Log("hdrop " + Hex(got));
  if (SUCCEEDED(got)) {
    auto* header = static_cast<DROPFILES*>(GlobalLock(medium.hGlobal));
    Log(std::string("wide ") + (header && header->fWide ? "1" : "0"));
    GlobalUnlock(medium.hGlobal);
    auto* drop = static_cast<HDROP>(medium.hGlobal);
    // Index 0xFFFFFFFF makes DragQueryFileW return the number of files instead of copying a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    Log("count " + std::to_string(count));
    for (UINT i = 0; i < count; ++i) {
      wchar_t name[MAX_PATH + 1] = L"";
      DragQueryFileW(drop, i, name, MAX_PATH + 1);
      long long size = 0;
      const std::string bytes = FileBytes(name, &size);
      Log("file " + Utf8(name) + "\t" + std::to_string(size) + "\t" + bytes);
    }
    // Frees the HGLOBAL, or defers to the source if it set pUnkForRelease.
    ReleaseStgMedium(&medium);
  }
  {
    FORMATETC idList{CLIPFORMAT(RegisterClipboardFormatW(L"Shell IDList Array")), nullptr, DVASPECT_CONTENT, -1,
                     TYMED_HGLOBAL};
    // Each attempt is logged as "idlist N <hresult>", with " items <cidl>" added when the data
    // could be locked.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      STGMEDIUM ids{};
      const HRESULT answer = data->GetData(&idList, &ids);
      std::string line = "idlist " + std::to_string(attempt) + " " + Hex(answer);
      if (SUCCEEDED(answer)) {
        const auto* cida = static_cast<const CIDA*>(GlobalLock(ids.hGlobal));
        if (cida) line += " items " + std::to_string(cida->cidl);
        GlobalUnlock(ids.hGlobal);
        ReleaseStgMedium(&ids);
      }
      Log(line);
    }
  }
}

// Release only decrements the count. The single instance is a static in wmain, so nothing is ever
// deleted.
class Target final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDropTarget)) return E_NOINTERFACE;
    *result = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(InterlockedDecrement(&references_)); }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    Log("enter");
    return Choose(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return Choose(effect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    Log("leave");
    return S_OK;
  }
  // The log is written before the data is held or let go. Posting WM_APP means "released" is
  // logged only after Drop has returned and the message loop runs again.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    Choose(effect);
    LogDrop(data);
    if (g_holdNext) {
      g_holdNext = false;
      data->AddRef();
      g_held = data;
      Log("holding");
    } else {
      PostMessageW(g_window, WM_APP, 0, 0);  // "released" once OLE has let go after the drop
    }
    return S_OK;
  }

 private:
  // Prefers move, then copy, otherwise none. MOVE|COPY gives MOVE, COPY|LINK gives COPY, and LINK
  // alone gives 0.
  static HRESULT Choose(DWORD* effect) {
    if (effect) *effect = (*effect & DROPEFFECT_MOVE) ? DROPEFFECT_MOVE : (*effect & DROPEFFECT_COPY);
    return S_OK;
  }
  // The count starts at 1 to stand for the static owner.
  LONG references_ = 1;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    Log("released");
    return 0;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == 1) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == 2) {  // hold the next drop's data until command 3
    g_holdNext = true;
    return 0;
  }
  // Command 3 with nothing held is not handled here and falls through to DefWindowProcW.
  if (message == WM_COMMAND && LOWORD(wParam) == 3 && g_held) {
    g_held->Release();
    g_held = nullptr;
    Log("released");
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Needs the log path and four window numbers after the program name; otherwise it exits with
  // code 2.
  if (argc < 6) return 2;
  g_log = argv[1];
  // OleInitialize must succeed before RegisterDragDrop can be used. Any answer other than S_OK,
  // S_FALSE included, ends the run with exit code 1.
  if (OleInitialize(nullptr) != S_OK) return 1;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"KesguiDropTarget";
  RegisterClassW(&windowClass);
  // wcstol turns a non-numeric argument into 0.
  g_window = CreateWindowExW(0, L"KesguiDropTarget", L"Drop target", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             int(std::wcstol(argv[2], nullptr, 10)), int(std::wcstol(argv[3], nullptr, 10)),
                             int(std::wcstol(argv[4], nullptr, 10)), int(std::wcstol(argv[5], nullptr, 10)), nullptr,
                             nullptr, windowClass.hInstance, nullptr);
  if (!g_window) return 1;
  static Target target;
  if (RegisterDragDrop(g_window, &target) != S_OK) return 1;
  // "ready" is written only after registration, so a test can wait for this line before it starts
  // dragging.
  Log("ready");
  MSG message;
  // A result of -1 (error) or 0 (WM_QUIT) ends the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  RevokeDragDrop(g_window);
  OleUninitialize();
  return 0;
}
