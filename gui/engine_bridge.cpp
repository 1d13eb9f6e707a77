#include "engine_bridge.h"

#include <windows.h>

#include <string>

#ifdef KESGUI_WITH_ENGINE
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "interfaces/cmdline/command_line.h"
#include "interfaces/cmdline/commands_remix.h"
#endif

namespace kesgui {
namespace {
// ANSI text (the system code page) to UTF-16.
std::u16string Widen(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(std::size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(wide.data()), n);
  wide.resize(std::size_t(n - 1));
  return wide;
}
}  // namespace

#ifdef KESGUI_WITH_ENGINE
int RunCommandLineText(const char* rest) {
  const std::u16string line = u"kescon " + Widen(rest);
  return PerformCommandLine(line.c_str());
}

int RunRemixText(const char* rest) {
  const std::u16string line = Widen(rest);
  return DoRemixCommand(nullptr, line.c_str()) == 1 ? 1 : 0;
}
#else
// A build without the engine: both prefixes fail.
int RunCommandLineText(const char*) { return 1; }
int RunRemixText(const char*) { return 0; }
#endif

bool EngineCanOpenArchive(const char* path, std::string* error) {
  (void)Widen;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = "The file cannot be opened.";
    return false;
  }
  *error = "This build cannot open archives in the window yet.";
  return false;
}

#ifdef KESGUI_WITH_ENGINE
void FreeEngineVirtualFiles() { FreeVirtualFileNameSpace(1); }

void PushEngineSettings(const char* tempPath, bool useTempPath, bool limitMemory, unsigned memoryKb) {
  if (useTempPath && tempPath && *tempPath) {
    std::u16string wide = Widen(tempPath);
    if (wide.size() > 260) wide.resize(260);
    SetTempDirectory(wide.c_str());
  } else {
    SetTempDirectory(nullptr);
  }
  SetVirtualFileNameMaximumMemory(limitMemory ? 1 : 0, memoryKb);
}
#else
void FreeEngineVirtualFiles() {}
void PushEngineSettings(const char*, bool, bool, unsigned) {}
#endif

}  // namespace kesgui
