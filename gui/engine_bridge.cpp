/*
 * Connects the window to the archive engine when built with it, and gives stubs that fail or do
 * nothing without it. Text crosses between the two through the ANSI/UTF-16 conversions here, all
 * resting on Widen and the char16_t overload of WideToAnsi. Opening an archive resolves the full
 * path, tries read-write, falls back to read-only when write access was refused, and then reads
 * every version's rows. Failures turn the engine's error block into file and message text through
 * TakeError and TakeEngineError, which free the block. The handle returned is what
 * EngineCloseArchive and EngineApplyFeatures take.
 */
#include "engine_bridge.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "archive_rows.h"
#include "logic/archive_path.h"

#ifdef KESGUI_WITH_ENGINE
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "interfaces/cmdline/command_line.h"
#include "interfaces/cmdline/commands_remix.h"
#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#endif

namespace kesgui {
namespace {
// ANSI text (the system code page) to UTF-16.
std::u16string Widen(const char* text) {
  // The first call only measures: n counts the terminating zero, so "ab" gives 3.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(std::size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(wide.data()), n);
  // Drops the terminator the conversion wrote, so size() is the text length.
  wide.resize(std::size_t(n - 1));
  return wide;
}
}  // namespace

#ifdef KESGUI_WITH_ENGINE
int RunCommandLineText(const char* rest) {
  // The command-line processor takes a whole command line, so "kescon " stands in the program-name
  // place before the caller's arguments.
  const std::u16string line = u"kescon " + Widen(rest);
  return PerformCommandLine(line.c_str());
}

int RunRemixText(const char* rest) {
  const std::u16string line = Widen(rest);
  // Only a result of exactly 1 counts as success; any other value becomes 0.
  return DoRemixCommand(nullptr, line.c_str()) == 1 ? 1 : 0;
}
#else
// A build without the engine: both prefixes fail.
int RunCommandLineText(const char*) { return 1; }
int RunRemixText(const char*) { return 0; }
#endif

#ifdef KESGUI_WITH_ENGINE
namespace {
// Whether a failed open was refused write access (access denied, or a write-protected medium): the
// system code the file layer keeps in the block.
bool WriteAccessRefused(const ErrorInfoBlock* block) {
  const void* data = nullptr;
  std::uint32_t size = 0;
  // Only a 4-byte item is read as a system code; a missing or other-sized item counts as not
  // refused.
  if (!GetErrorInfoItemByTag(block, kErrorItemValue, &data, &size) || size != 4) return false;
  std::uint32_t code = 0;
  // memcpy reads the code without assuming the item's data is aligned.
  std::memcpy(&code, data, 4);
  return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
}

// Fills message always; a null block means the engine gave no detail, so a generic text is used.
void TakeError(ErrorInfoBlock* block, std::string* file, std::string* message) {
  if (!block) {
    *message = "The file is not a Kestrowan file or cannot be read.";
    return;
  }
  // The number is read before TakeEngineError frees the block; read afterwards it would come from
  // freed memory.
  const std::int32_t number = GetErrorNumber(block);
  TakeEngineError(block, file, message);
  // An engine message that converts to nothing is replaced by "Error N", e.g. "Error 5".
  if (message->empty()) *message = "Error " + std::to_string(number);
}
}  // namespace

void TakeEngineError(ErrorInfoBlock*& block, std::string* file, std::string* message) {
  if (!block) return;
  if (file) *file = WideToAnsi(ksw::ErrorFileName(block));
  if (message) *message = WideToAnsi(ksw::ErrorMessage(block));
  // Clearing the caller's pointer through the reference keeps a second call from freeing the block
  // again.
  FreeErrorInfoBlock(block);
  block = nullptr;
}

bool EngineOpenArchive(const char* path, void** handle, std::vector<ArchiveVersionRow>* versions,
                       std::string* errorFile, std::string* error, bool* readOnly) {
  // The engine gets the full path whole or not at all: a path cut to fit could name another file.
  char full[kFullPathBufferSize];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  const std::u16string name = FullPathComplete(length, sizeof full) ? Widen(full) : std::u16string();
  // An empty name (the full path did not fit) fails this check as well as a name that is too long.
  if (!ArchivePathFits(name.size())) {
    *errorFile = path;
    *error = "The name is too long.";
    return false;
  }
  ZtkFileParam param{16, kZtkModeReadWrite, name.c_str()};
  ZtkFile* archive = nullptr;
  ErrorInfoBlock* block = nullptr;
  if (readOnly) *readOnly = false;
  bool opened = ZtkFileOpen(&param, &archive, &block) == 0 && archive;
  if (!opened && WriteAccessRefused(block)) {
    // The file can still be read: it is shown, and nothing is written into it.
    ZtkFileParam reading{16, kZtkModeRead, name.c_str()};
    ZtkFile* readable = nullptr;
    // The retry passes no error block: if it also fails, the first attempt's block is what gets
    // reported.
    if (ZtkFileOpen(&reading, &readable, nullptr) == 0 && readable) {
      FreeErrorInfoBlock(block);
      block = nullptr;
      archive = readable;
      opened = true;
      if (readOnly) *readOnly = true;
    }
  }
  if (!opened) {
    TakeError(block, errorFile, error);
    // The engine may name no file; the path as the user gave it is shown instead.
    if (errorFile->empty()) *errorFile = path;
    return false;
  }
  if (ReadArchiveRows(archive, versions, [](const char16_t* text) { return WideToAnsi(text); }) != 0) {
    // Read before ZtkClose, since it asks the open archive which version's directory is damaged.
    const uint32_t damaged = ksw::ZtkDamagedDirectory(archive);
    ZtkClose(archive, nullptr);
    *errorFile = path;
    *error = "The versions of the file cannot be read.";
    // The console's m copies the versions before a damaged directory into a new archive.
    if (damaged != ksw::kNoDamagedDirectory) {
      *error = "The file is damaged: version " + std::to_string(damaged) + ": damaged directory.";
      if (damaged == 1) *error += " kescon m copies version 0 into a new archive.";
      // For damaged version 3 this reads "versions 0 to 2"; for damaged version 0 no copy hint is
      // added.
      if (damaged > 1)
        *error += " kescon m copies versions 0 to " + std::to_string(damaged - 1) + " into a new archive.";
    }
    return false;
  }
  *handle = archive;
  return true;
}

void EngineCloseArchive(void* handle) {
  if (handle) ZtkClose(static_cast<ZtkFile*>(handle), nullptr);
}
#else
bool EngineOpenArchive(const char* path, void**, std::vector<ArchiveVersionRow>*, std::string* errorFile,
                       std::string* error, bool*) {
  (void)Widen;
  *errorFile = path;
  *error = "This build of kesgui has no archive engine.";
  return false;
}
void EngineCloseArchive(void*) {}
#endif

#ifdef KESGUI_WITH_ENGINE
void FreeEngineVirtualFiles() { FreeVirtualFileNameSpace(1); }

void PushEngineSettings(const char* tempPath, bool useTempPath, bool limitMemory, unsigned memoryKb) {
  if (useTempPath && tempPath && *tempPath) {
    std::u16string wide = Widen(tempPath);
    // The converted path is cut to 260 UTF-16 units before it reaches the engine.
    if (wide.size() > 260) wide.resize(260);
    SetTempDirectory(wide.c_str());
  } else {
    SetTempDirectory(nullptr);
  }
  // The limit flag goes as 1 or 0; memoryKb is passed whether or not the limit is on.
  SetVirtualFileNameMaximumMemory(limitMemory ? 1 : 0, memoryKb);
}
#else
void FreeEngineVirtualFiles() {}
void PushEngineSettings(const char*, bool, bool, unsigned) {}
#endif

// A null pointer is treated as "" so Widen is never handed null.
std::u16string AnsiToWide(const char* text) { return Widen(text ? text : ""); }

std::string WideToAnsi(const char16_t* text) {
  if (!text) return {};
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), n, nullptr, nullptr);
  // Removes the terminator counted by the measuring call.
  out.resize(std::size_t(n - 1));
  return out;
}

std::u16string AnsiToWide(const std::string& text) { return Widen(text.c_str()); }
std::string WideToAnsi(const std::u16string& text) { return WideToAnsi(text.c_str()); }
std::string WideToAnsi(const wchar_t* text) { return WideToAnsi(reinterpret_cast<const char16_t*>(text)); }

#ifdef KESGUI_WITH_ENGINE
void EngineApplyFeatures(void* handle, const unsigned words[4]) {
  auto* archive = static_cast<ZtkFile*>(handle);
  if (!archive) return;
  const ZtkFeatureParam feature{words[0], words[1], words[2], words[3]};
  // The words are set first; the pass over the recorded versions below then adapts them.
  SetZtkFeatureParam(archive, &feature);
  uint32_t count = 0;
  int result = 0;
  // When the directories cannot be read, the words stay set as given and no adaptation happens.
  if (DirectoryInfo** infos = ReadAllDirInfo(archive, &count, 0xFFFFFFFFu, &result)) {
    AdaptZtkFileFeature(archive, infos, count);
    FreeAllDirInfo(infos, count);
  }
}
#else
void EngineApplyFeatures(void*, const unsigned[4]) {}
#endif

}  // namespace kesgui
