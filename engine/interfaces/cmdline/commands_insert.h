// t, i (and the ZIP form iz): the versions of an archive rebuilt one after the other as temporary
// files, from the base files or the first stored version up to a target; i then inserts a new
// version patched against the rebuilt latest one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/file_set.h"
#include "core/base/static_array.h"
#include "core/platform/export.h"
#include "core/version/insert_version.h"
#include "interfaces/cmdline/command_context.h"

typedef struct ZtkFile ZtkFile;

// Adapts the archive's feature record to the checksums its versions carry. 1/0 (1 without versions).
KSW_EXTERN_C int AdaptFeatureFromAllVersions(ZtkFile* archive);

namespace ksw::cli {

// The previous version's files by name: {disk path of the rebuilt file, name, index in the set}.
class PreviousFiles {
 public:
  explicit PreviousFiles(const FileSet& rebuilt);
  ~PreviousFiles();
  PreviousFiles(const PreviousFiles&) = delete;
  PreviousFiles& operator=(const PreviousFiles&) = delete;
  bool ok() const { return ok_; }
  // The file of that name; else, when a rename pair (-rf) has this new name, the file of its old
  // name; else null. Case is ignored.
  const CommandFileEntry* Find(const char16_t* name, const StaticArray* renames) const;

 private:
  StaticArray* entries_ = nullptr;
  bool ok_ = false;
};

// The files of the run's name list to insert, in its order: names and disk paths (owned by the list).
std::vector<FileToAdd> FilesToAdd(const CommandRun& run);

// True, after saying so, when the run's name list is empty (an empty folder, patterns that match no
// file): a version without files is never written, and the archive stays as it was.
bool NothingToAdd(const CommandContext& context);

// The last step of i and iz: inserts the new version against the rebuilt latest one. 1/0.
using InsertStep = int (*)(CommandContext& context, const FileSet& latest);

// Rebuilds up to the target (t: -v or the latest; i, iz: the latest), reading -bv, -br, the base ZIP
// files, -oel and -oev, then runs `insert` (null for t). Reports every failure; 1/0.
int RebuildThenInsert(CommandContext& context, InsertStep insert);

}  // namespace ksw::cli
