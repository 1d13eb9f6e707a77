// Copying, moving and deleting files, disk or virtual alike.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/platform/export.h"

// Deletes a file (a virtual one through the virtual name space). 1/0.
KSW_API int MyDeleteFile(const char16_t* name, uint32_t reserved);
KSW_API int DeleteTempFile(const char16_t* name, uint32_t reserved);
// Copies through the file layer, giving the target the source's date. 1/0.
KSW_API int ManualCopyFile(const char16_t* source, const char16_t* target, uint32_t reserved, uint32_t flush,
                           ErrorInfoBlock** error);
// As ManualCopyFile; with `limited`, at most `limit` bytes (a partial copy keeps no date). *targetOpenFailed
// is set when the target could not be opened (the caller may create its folder and try again). A copy
// that fails leaves no target behind.
KSW_EXTERN_C int CopyFileThroughLowLevel(const char16_t* source, const char16_t* target, uint32_t reserved,
                                         ErrorInfoBlock** error, uint32_t temporary, uint32_t limited,
                                         uint32_t flush, uint32_t* targetOpenFailed, uint64_t limit);
// Any pair of disk and virtual names; disk to disk uses the system's copy. 1/0.
KSW_EXTERN_C int CopyFileAnyKind(const char16_t* source, const char16_t* target, uint32_t reserved, uint32_t flush,
                                 ErrorInfoBlock** error);
// Moves a file, replacing the target; across devices and between disk and virtual names by copying.
// The source is deleted only after a complete copy. 1/0.
KSW_API int KswMoveFile(const char16_t* source, const char16_t* target);
// Replaces `target` by the complete file `complete` so that no crash, kill or full disk can leave a
// half-written target: `complete` is flushed to the device, renamed over the target in one step, and
// the folder entry is flushed. Across devices it is first copied beside the target (the target's name
// + ".kswnew"), flushed, and renamed from there. On success `complete` is gone; on failure the target
// is as it was and `complete` stays (a failed folder flush after the rename is also a failure: the
// target may then be old or new after a crash). Virtual names are moved: memory needs no flush. 1/0.
KSW_EXTERN_C int KswReplaceFileFlushed(const char16_t* complete, const char16_t* target, ErrorInfoBlock** error);

namespace ksw {
// The two names lead to one existing file: equal virtual names (compared with case), or disk names of
// the same file identity (hard links, other spellings). For "not onto its own source" guards.
bool IsSameFile(const char16_t* a, const char16_t* b);
}  // namespace ksw
