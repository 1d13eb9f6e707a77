#include "test_probe.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "anchored_dialog.h"
#include "lang/resource_ids.h"
#include "language_modules.h"
#include "logic/anchor_layout.h"

namespace kesgui {
namespace {
UINT g_probeMessage = 0;
enum : WPARAM { kProbeShowDeleteFilesLayout = 46001, kProbeRunDeleteFilesLayout = 46002 };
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

LRESULT HandleTestProbe(MainWindow& main, HWND window, WPARAM wParam) {
  // wParam 1: an exception inside the window procedure, which must not reach Windows.
  if (wParam == 1) throw std::runtime_error("test probe: exception in the window procedure");
  // kProbeShowDeleteFilesLayout: dialog 176 shown for its layout alone, once the probe has answered.
  if (wParam == kProbeShowDeleteFilesLayout) return PostMessageA(window, g_probeMessage, kProbeRunDeleteFilesLayout, 0);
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
  std::fclose(out);
  return 1;
}

}  // namespace kesgui
