// kesgui's calls into the engine that it contains: the two start prefixes that run engine commands
// without a window, the engine settings, the archive check of the window, the engine's error blocks read
// as text, and the ANSI/UTF-16 conversions of the texts passed between the window and the engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef struct ErrorInfoBlock ErrorInfoBlock;

namespace kesgui {

// "RunCommandLine " rest: the command-line processor on "kescon " + rest; 0 success, 1 failure.
int RunCommandLineText(const char* rest);
// "DoRemix " rest: the rebuild command m on rest; 1 success, 0 failure.
int RunRemixText(const char* rest);
// What the window shows of an open archive: each version's name, type and files.
struct ArchiveFileRow {
  std::string name;  // stored name, "/" between folders
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  std::uint32_t crc = 0;
  bool hasDate = false;
  bool hasStatus = false;     // tag 8 present
  std::uint32_t status = 0;   // 1 reference, 2 identical, 3 modified, 4 and 5 new
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
struct ArchiveVersionRow {
  std::string name;  // empty when the version has none
  std::uint32_t type = 0;
  std::vector<ArchiveFileRow> files;
};
// Opens an archive for reading and writing and reads every version's directory; *handle stays open until
// EngineCloseArchive. Where writing is refused (a read-only file, mount, share or disc) the archive is opened
// for reading only and *readOnly is set. false with the engine's file name and message in *errorFile and *error.
bool EngineOpenArchive(const char* path, void** handle, std::vector<ArchiveVersionRow>* versions,
                       std::string* errorFile, std::string* error, bool* readOnly = nullptr);
void EngineCloseArchive(void* handle);
void FreeEngineVirtualFiles();
void PushEngineSettings(const char* tempPath, bool useTempPath, bool limitMemory, unsigned memoryKb);
// ANSI text (the system code page) to UTF-16 and back; a null text converts as an empty one.
std::u16string AnsiToWide(const char* text);
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const char16_t* text);
std::string WideToAnsi(const std::u16string& text);
std::string WideToAnsi(const wchar_t* text);
// The file name and message of an engine error block (ANSI, empty when absent) into the outputs that are
// given; the block is freed and cleared. Nothing happens without a block.
void TakeEngineError(ErrorInfoBlock*& block, std::string* file, std::string* message);
// Gives the open archive the settings' feature words (current-format flag, MD5, SHA-1, SHA-256) for the
// versions it will write, adapted to what its recorded versions already use.
void EngineApplyFeatures(void* handle, const unsigned words[4]);

}  // namespace kesgui
