#include "test_probe.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "anchored_dialog.h"
#include "archive_state.h"
#include "base_folder_check.h"
#include "lang/resource_ids.h"
#include "language_modules.h"
#include "logic/anchor_layout.h"
#include "progress_bar.h"

namespace kesgui {
namespace {
UINT g_probeMessage = 0;
enum : WPARAM { kProbeShowDeleteFilesLayout = 46001, kProbeRunDeleteFilesLayout = 46002, kProbeOpenCloseCycles = 46003,
               kProbeRunOpenCloseCycles = 46004, kProbeCyclesFirst = 46010, kProbeCyclesLast = 46060 };

// The process's kernel handles (every value the system accepts as a handle, since Wine answers 0 to the
// count functions), GDI and USER object counts.
void CountHandles(DWORD counts[3]) {
  counts[0] = 0;
  for (UINT_PTR value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++counts[0];
  }
  counts[1] = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  counts[2] = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
}
char g_probeFile[MAX_PATH] = "";

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? std::size_t(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.empty() ? 0 : out.size() - 1);
  return out;
}

void DumpMenu(std::FILE* out, HMENU menu, int depth) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = L"";
    GetMenuStringW(menu, UINT(i), text, 512, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
    const UINT id = GetMenuItemID(menu, i);
    HMENU sub = GetSubMenu(menu, i);
    std::fprintf(out, "menu %d %d %s%s%s%s\t%s\n", depth, sub ? -1 : int(id), sub ? "popup" : "item",
                 (state & MF_GRAYED) ? " grey" : "", (state & MF_CHECKED) ? " checked" : "",
                 (state & MF_SEPARATOR) && !sub ? " separator" : "", Utf8(text).c_str());
    if (sub) DumpMenu(out, sub, depth + 1);
  }
}

// A drop where the test cannot drag: the files named in the probe file + ".drop" (UTF-8, one a line) are
// posted to the window as WM_DROPFILES, as the shell posts them.
LRESULT PostTestDrop(HWND window) {
  std::FILE* in = std::fopen((std::string(g_probeFile) + ".drop").c_str(), "rb");
  if (!in) return 0;
  std::string bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, n);
  std::fclose(in);
  std::wstring names;  // each name followed by its NUL, the list by one more
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    const int n = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(std::size_t(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), n);
    names += wide.c_str();
    names += L'\0';
  }
  names += L'\0';
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  if (!block) return 0;
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(block);
  if (!PostMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
    GlobalFree(block);
    return 0;
  }
  return 1;
}
}  // namespace

void InstallTestProbe(HWND) {
  const DWORD n = GetEnvironmentVariableA("KESGUI_TEST_PROBE", g_probeFile, sizeof g_probeFile);
  if (n == 0 || n >= sizeof g_probeFile) {
    g_probeFile[0] = '\0';
    return;
  }
  g_probeMessage = RegisterWindowMessageA("KesguiTestProbe");
}

bool IsTestProbeMessage(UINT message) { return g_probeMessage && message == g_probeMessage; }

LRESULT HandleTestProbe(MainWindow& main, HWND window, WPARAM wParam, LPARAM lParam) {
  // wParam 1: an exception inside the window procedure, which must not reach Windows.
  if (wParam == 1) throw std::runtime_error("test probe: exception in the window procedure");
  if (wParam == KESGUI_PROBE_DROP) return PostTestDrop(window);
  // wParam 2: the base-folder test that extraction and adding make, run from the message loop (its error
  // box is modal), with the current version (0 when the list shows the versions).
  if (wParam == 2) return PostMessageA(window, g_probeMessage, 3, 0) ? 1 : 0;
  if (wParam == 3) {
    RequireBaseFolder(main, window, main.currentVersion < 0 ? 0 : std::uint32_t(main.currentVersion));
    return 1;
  }
  // kProbeShowDeleteFilesLayout: dialog 176 shown for its layout alone, once the probe has answered.
  if (wParam == kProbeShowDeleteFilesLayout) return PostMessageA(window, g_probeMessage, kProbeRunDeleteFilesLayout, 0);
  // kProbeOpenCloseCycles: the open archive closed and opened again 50 times (after one round that fills
  // the caches), once the probe has answered; the counts before and after go to the probe file.
  // 46010 + n: the same with n rounds.
  if (wParam == kProbeOpenCloseCycles) return PostMessageA(window, g_probeMessage, kProbeRunOpenCloseCycles, 50);
  if (wParam >= kProbeCyclesFirst && wParam <= kProbeCyclesLast)
    return PostMessageA(window, g_probeMessage, kProbeRunOpenCloseCycles, LPARAM(wParam - kProbeCyclesFirst));
  if (wParam == kProbeRunOpenCloseCycles) {
    const std::string path = main.archivePath;
    if (path.empty()) return 0;
    CloseArchive(main);
    if (!OpenArchive(main, path.c_str())) return 0;
    DWORD before[3], after[3];
    CountHandles(before);
    for (LPARAM i = 0; i < lParam; ++i) {
      CloseArchive(main);
      if (!OpenArchive(main, path.c_str())) return 0;
    }
    CountHandles(after);
    std::FILE* out = std::fopen(g_probeFile, "wb");
    if (!out) return 0;
    std::fprintf(out, "handles %lu %lu %lu %lu %lu %lu\n", before[0], before[1], before[2], after[0], after[1], after[2]);
    std::fclose(out);
    return 1;
  }
  if (wParam == kProbeRunDeleteFilesLayout) {
    ShowAnchoredDialog(window, IDD_DELETE_FILES, DeleteFilesAnchors());
    return 1;
  }
  std::FILE* out = std::fopen(g_probeFile, "wb");
  if (!out) return 0;
  std::fprintf(out, "language %d %s\n", GetCurrentLanguageIndex(), GetLanguageCodes(GetCurrentLanguageIndex()).c_str());
  std::fprintf(out, "languages %d\n", GetLanguageCount());
  for (int i = 0; i < GetLanguageCount(); ++i) std::fprintf(out, "language-entry %d %s\n", i, GetLanguageCodes(i).c_str());
  std::fprintf(out, "recent %u\n", main.recent.Count());
  for (unsigned i = 0; i < main.recent.Count(); ++i) std::fprintf(out, "recent-entry %u %s\n", i, main.recent.Entry(i));
  if (HMENU menu = GetMenu(window)) DumpMenu(out, menu, 0);
  std::fprintf(out, "compression %d %d\n", main.view.compression[1], main.view.compression[2]);
  std::fprintf(out, "base-folder %d %d %u %s\n", main.baseFolder.firstIsReference ? 1 : 0, main.baseFolder.known ? 1 : 0,
               main.baseFolder.version, main.baseFolder.folder.c_str());
  std::fprintf(out, "progress-bars %u\n", ProgressBarsShown());
  std::fclose(out);
  return 1;
}

}  // namespace kesgui
