// The commands that change recorded versions (a, d, dv, rs), append another archive's versions (av)
// and rebuild an archive (m). An archive of patches is never edited in place: each command remixes
// it into a temporary "KSW*.tmp" file beside it, and that file replaces the archive only after
// success (or the result goes to the file -out names).
#pragma once

#include <cstdint>

#include "core/base/file_set.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/patch/patch_writer.h"
#include "core/platform/export.h"
#include "core/version/remix_plan.h"
#include "core/version/replace_plan.h"

// A new empty file "KSW<hex>.tmp" in the folder of `file` (ksw::MakeTempNameBeside; a virtual name for a
// virtual file); its name into out (288 characters). 1/0.
KSW_EXTERN_C int MakeTempKswNameNearFile(const char16_t* file, char16_t* out);

// Moves a finished temporary file over `target` (both in one folder). 1/0; on failure the target
// is as it was and the temporary file is still there.
KSW_EXTERN_C int ReplaceFileWithTemp(const char16_t* temp, const char16_t* target);

// Remixes *archive (named archiveName) with the plan into a temporary file beside it, then replaces
// the archive with it; with an output name, into that file instead (through a temporary file beside
// it too), the archive unchanged. On success *archive is closed and null. 1 success, 0 failure: on
// failure nothing the user had is changed and no temporary file is left.
KSW_EXTERN_C int RemixIntoTempThenReplace(uint32_t entryCount, RemixVersionEntry* plan, ZtkFile** archive,
                                          const char16_t* archiveName, const char16_t* outputName,
                                          const char16_t* baseFolder, const FileSet* baseZipFiles,
                                          uint32_t versionCount, DirectoryInfo** infos, uint32_t baseVersion,
                                          uint32_t keepPatches, uint32_t keepChunks, const CompressionParam* param,
                                          const ZtkFeatureParam* feature, uint32_t firstFormGiven,
                                          uint32_t firstAsReference);

// The replace question of a: "Replacing file <name> in version number <v> ? : " and the keys r
// (replace), R (always), n (keep), N (never), C (cancel); the end of input cancels.
KSW_EXTERN_C int ConsoleReplaceQuery(ReplaceQuery* query, void* user);

// The rebuild command: source name (or null: the first token of the line), then the target and
// options. 1 success, 0 failure.
KSW_EXTERN_C int DoRemixCommand(const char16_t* sourceName, const char16_t* line);
