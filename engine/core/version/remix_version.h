// Remixing: writes a new archive from chosen versions of an existing one -- files kept, dropped,
// re-linked or added from disk, other compression or checksum settings, the first version whole or as
// a reference -- copying stored bytes where it can and rebuilding only what the plan needs.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/base/file_set.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/patch/patch_writer.h"
#include "core/platform/export.h"
#include "core/version/multi_extract.h"
#include "core/version/remix_plan.h"

// Writes the archive `name` (created; never the source's own file) from `entryCount` plan entries.
//   out             optional: receives the new archive, left open (else it is closed at the end)
//   feature         checksum and format settings of the new archive (null: MD5, current format)
//   baseAvailable, baseVersion, baseFolder, knownBaseFiles: the caller's copy of version baseVersion
//   firstAsReference  the first output version records checksums only
//   keepPatches     stored patches are copied or re-encoded where their chain allows it
//   keepChunks      stored bytes are copied unchanged where possible
//   param           compression of everything written anew (may be null)
// The source is only read. 0, or -1 a bad plan (nothing is created), -2 the new archive cannot be
// created or a file cannot be read or written, -3 memory, -4 a rebuilt file that fails its checks,
// -16 stopped. On failure the new file is left for the caller to delete.
KSW_API int DoReMixZtkEx(ZtkFile* source, uint32_t versionCount, DirectoryInfo** infos, ZtkFile** out,
                         const char16_t* name, const ZtkFeatureParam* feature, uint32_t baseAvailable,
                         uint32_t baseVersion, const char16_t* baseFolder, const FileSet* knownBaseFiles,
                         uint32_t entryCount, RemixVersionEntry* plan, uint32_t firstAsReference, uint32_t keepPatches,
                         uint32_t keepChunks, const CompressionParam* param, PositionCallback position,
                         void* positionUser, uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err);

// DoReMixZtkEx with keepChunks = keepPatches.
KSW_API int DoReMixZtk(ZtkFile* source, uint32_t versionCount, DirectoryInfo** infos, ZtkFile** out,
                       const char16_t* name, const ZtkFeatureParam* feature, uint32_t baseAvailable,
                       uint32_t baseVersion, const char16_t* baseFolder, const FileSet* knownBaseFiles,
                       uint32_t entryCount, RemixVersionEntry* plan, uint32_t firstAsReference, uint32_t keepPatches,
                       const CompressionParam* param, PositionCallback position, void* positionUser,
                       uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err);

// A subset: every version whose `selected` flag is nonzero, kept whole. 1 success, 0 failure.
KSW_API int DoGenerateSubZtkEmulEx(ZtkFile* source, DirectoryInfo** infos, ZtkFile** out, const char16_t* name,
                                   const ZtkFeatureParam* feature, uint32_t baseAvailable, uint32_t baseVersion,
                                   const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t versionCount,
                                   const int32_t* selected, uint32_t firstAsReference, uint32_t keepPatches,
                                   uint32_t keepChunks, const CompressionParam* param, PositionCallback position,
                                   void* positionUser, uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err);

// DoGenerateSubZtkEmulEx with keepChunks = keepPatches.
KSW_API int DoGenerateSubZtkEmul(ZtkFile* source, DirectoryInfo** infos, ZtkFile** out, const char16_t* name,
                                 const ZtkFeatureParam* feature, uint32_t baseAvailable, uint32_t baseVersion,
                                 const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t versionCount,
                                 const int32_t* selected, uint32_t firstAsReference, uint32_t keepPatches,
                                 const CompressionParam* param, PositionCallback position, void* positionUser,
                                 uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err);
