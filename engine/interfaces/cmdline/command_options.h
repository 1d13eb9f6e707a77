// The settings of one run of the command-line processor with their defaults, and the options
// behind the archive name that set them (values read from the following tokens).
#pragma once

#include <cstdint>
#include <string>

#include "core/base/file_set.h"
#include "core/base/static_array.h"
#include "core/patch/patch_writer.h"
#include "core/version/multi_extract.h"
#include "core/platform/export.h"
#include "interfaces/cmdline/name_list.h"

// One -rf pair; the rename list is sorted by the new name (fncCompareFileItem reads the second field).
typedef struct RenamePair {
  char16_t* oldName;  // owned
  char16_t* newName;  // owned
} RenamePair;

// Frees both names. 1.
KSW_EXTERN_C int DestroyRenamePair(void* pair);
// Default memory budget of the patch writer's index, in KB: a quarter of the physical memory, or
// all of it above 2 GiB when that is more.
KSW_EXTERN_C uint32_t GetDefaultTempMemoryBudgetKb(void);

namespace ksw::cli {

constexpr uint32_t kNotGiven = 0xFFFFFFFF;

// Everything one run of the processor gathers from its command line.
class CommandRun {
 public:
  CommandRun();
  ~CommandRun();
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

  bool ok() const { return names && renames; }

  // Settings.
  bool recursion = false;
  uint32_t extractMode = kExtractModeByStep;
  bool firstFormGiven = false;
  bool firstAsReference = false;
  std::u16string outputArchive;
  bool verbose = false;
  bool onlyLatest = false;
  bool onlyVersionGiven = false;
  uint32_t onlyVersion = kNotGiven;
  bool keepPatches = true;
  bool keepChunks = true;
  uint32_t feature[4] = {1, 1, 0, 0};  // current format, MD5, SHA-1, SHA-256
  CompressionParam compression;        // the patch writer's parameters; -1 = not set
  bool overwriteAll = false;
  std::u16string baseFolder;
  FileSet baseZipFiles{};  // base files taken from a ZIP file (-bz), temporary files; freed with them
  char16_t* versionName = nullptr;     // engine heap, or null
  char16_t* versionComment = nullptr;  // engine heap, or null
  uint32_t firstVersion = kNotGiven;
  uint32_t lastVersion = kNotGiven;
  uint32_t baseVersion = kNotGiven;

  // Names.
  StaticArray* names = nullptr;    // CommandFileEntry, sorted
  StaticArray* renames = nullptr;  // RenamePair, sorted by new name
  bool expand = false;             // names are expanded on disk into files
  std::u16string firstNameToken;   // the first name of the command line as given (xz: the ZIP file)
  WideBuffer archivePath{};        // canonical path of the archive (never added by an expansion)
  NameReport report;
  bool namesIncomplete = false;  // a list file could not be read

  // The base ZIP file set when it holds files, else null.
  const FileSet* KnownBaseFiles() const { return baseZipFiles.count ? &baseZipFiles : nullptr; }
  const char16_t* ExpansionArchivePath() const { return expand ? archivePath.text : nullptr; }
  // A name token: added to the list under the current rules. A name the user gave (not the "*" put in
  // when none was given) that matches no file is reported ("no file matches <name>") and counted.
  void AddNameToken(const std::u16string& token, bool given = true);
  // Prints "no file matches <name>" and counts it.
  void NoFileMatches(const char16_t* name);
  bool implicitNames = false;  // no name was given: the list holds the "*" put in for none
  // Names given that matched nothing or files refused by name: the command does the rest and fails.
  bool NamesMissing() const { return report.unmatchedLines != 0 || report.refused != 0; }

  void SetVersionName(char16_t* text);
  void SetVersionComment(char16_t* text);
};

enum class OptionOutcome {
  kNotOption,  // the token is a name
  kTaken,
  // The processor ends with failure before doing anything (already reported): a base ZIP file that
  // cannot be read, a version or compress ratio that is no valid value, an unknown option.
  kFatal,
};

// Compares token with the option keywords; an option takes its values from *position onward.
OptionOutcome ReadCommandOption(const std::u16string& token, const char16_t** position, CommandRun& run);

// -v values: "n" or "n-m" with n <= m, decimal digits only. false (nothing stored) for anything else:
// an empty value, letters, a sign, a range that runs backwards, a number past the largest version.
bool ParseVersionRange(const std::u16string& value, uint32_t* first, uint32_t* last);
// A -bv value (or one side of a range): decimal digits only, below kNotGiven.
bool ParseVersionNumber(const std::u16string& value, uint32_t* number);
// Why the codec layer refuses a compress ratio given as text ("deflate level outside -1..9" and the
// like), or nullptr when every codec the ratio selects can start.
const char* CompressRatioProblem(const std::u16string& value, int32_t* ratio);

}  // namespace ksw::cli
