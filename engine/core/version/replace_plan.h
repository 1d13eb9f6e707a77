// Replacing files in recorded versions: turns a request (new files from disk, the versions that
// receive them) into an InsertingPlan, a complete remix plan that keeps every version, drops the
// files replaced, inserts the new ones with the right predecessors and cuts the broken patch chains.
// The caller remixes the archive with it (DoReMixZtkEx) into a new file.
#pragma once

#include <cstdint>

#include "core/container/directory_info.h"
#include "core/platform/export.h"
#include "core/version/remix_plan.h"

typedef struct ReplaceRequestFile {
  const char16_t* diskPath;  // the new file
  const char16_t* name;      // the name it gets in the versions
} ReplaceRequestFile;

enum : uint32_t {
  kReplaceModeAsk = 1,      // ask through the callback
  kReplaceModeReplace = 2,  // replace without asking
  kReplaceModeKeep = 3,     // keep without asking
};

typedef struct ReplaceRequest {
  ReplaceRequestFile* files;
  uint32_t fileCount;
  uint32_t versionCount;
  int32_t* receives;  // one per version: non-zero for the versions that receive the new files
  uint32_t mode;      // kReplaceMode*; answers 5 and 6 change it for the rest of the request
} ReplaceRequest;

// The question put for a new file whose name already exists in a receiving version.
typedef struct ReplaceQuery {
  uint32_t size;  // sizeof(ReplaceQuery)
  ReplaceRequest* request;
  uint32_t version;
  uint32_t existingIndex;  // the same-named file in that version
  uint32_t newIndex;       // the new file in the request
  const char16_t* name;    // the existing file's name in the version
  const char16_t* diskPath;  // the new file
  DirectoryInfo* const* infos;
} ReplaceQuery;

// Answers.
enum : int {
  kReplaceAnswerReplace = 1,
  kReplaceAnswerKeep = 2,
  kReplaceAnswerReplaceAll = 5,
  kReplaceAnswerKeepAll = 6,
  kReplaceAnswerCancel = 8,  // also any answer not listed here
};

typedef int (*ReplaceQueryCallback)(ReplaceQuery* query, void* user);

// One RemixVersionEntry per version, in version order (inserted records of RemixInsertedFile point to
// the request's strings). Freed by the caller: each entry's links and inserted arrays, then the plan,
// through ZtkRealloc with size 0 (ksw::FreeInsertingPlan does all of it).
typedef RemixVersionEntry InsertingPlan;

// The plan for `request` over versions 0 .. versionCount - 1 (request->versionCount must be the same),
// or null when cancelled (answer 8 or an unknown answer), on a bad argument or when memory runs out.
// reserved1 and reserved2 are not read. A request file whose name (without regard to case) repeats an
// earlier one is left out.
KSW_API InsertingPlan* CreateInsertingForReplaceCurrentZtk(uint32_t versionCount, DirectoryInfo* const* infos,
                                                           ReplaceRequest* request, uint32_t reserved1,
                                                           uintptr_t reserved2, ReplaceQueryCallback callback,
                                                           void* user);

namespace ksw {
// Frees the entries' arrays and the plan; null is ignored.
void FreeInsertingPlan(InsertingPlan* plan, uint32_t entryCount);
}  // namespace ksw
