// Single-file patches, applying: rebuilds the newest file of a patch archive from the caller's old
// file (checked by size and checksums) into a folder, from a patch held in memory, or from memory
// into memory; plus the optional process-wide lock that serialises applications.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/platform/export.h"
#include "core/version/multi_extract.h"
#include "interfaces/errors/error_texts.h"

// Mode word of the applying functions.
enum : uint32_t {
  kApplyModeMask = 0x13,           // mode & mask: 2 in place, 3 in place without checksum, 0x11 merging
  kApplyModeInPlace = 2,
  kApplyModeInPlaceNoChecksum = 3,
  kApplyModeMerging = 0x11,
  kApplyModeNoSourceChecksum = 0x04,  // source files checked by existence and size only
  kApplyModeFlush = 0x08,             // written files are flushed to disk
};

// Every function: 1 success, 0 failure; *moment (PatchErrorMoment) and *errorNumber may be null;
// errorText/capacity optional, written only when the engine produced an error block.
KSW_API int ApplyMonofilePatch(const char* source, uint32_t sourceIsFile, const char* patch,
                               const char* destination, int* moment, int* errorNumber, char* errorText,
                               int capacity);
KSW_API int ApplyMonofilePatchEx(const char* source, uint32_t sourceIsFile, const char* patch,
                                 const char* destination, int* moment, int* errorNumber, char* errorText,
                                 int capacity, uint32_t mode);
KSW_API int ApplyMonofilePatchEx2(const char* source, uint32_t sourceIsFile, const char* patch,
                                  const char* destination, int* moment, int* errorNumber, char* errorText,
                                  int capacity, uint32_t mode, PositionCallback callback, void* user,
                                  uint32_t rangeStart, uint32_t rangeEnd);
// startVersion / targetVersion: 0xFFFFFFFF for version 0 / the last version.
KSW_API int ApplyMultiFilePatchEx3(const char* source, uint32_t sourceIsFile, const char* patch,
                                   const char* destination, uint32_t oneFile, int* moment, int* errorNumber,
                                   char* errorText, int capacity, uint32_t mode, uint32_t startVersion,
                                   uint32_t targetVersion, PositionCallback callback, void* user,
                                   uint32_t rangeStart, uint32_t rangeEnd);

// The patch is a caller's memory block, registered as the virtual file named by MakeMemoryPatchName
// for the call and removed afterwards; the block is never changed or freed.
KSW_API int ApplyMonofilePatchMemory(const char* source, uint32_t sourceIsFile, const void* patch,
                                     uint64_t patchSize, const char* destination, int* moment,
                                     int* errorNumber, char* errorText, int capacity);
KSW_API int ApplyMonofilePatchMemoryEx(const char* source, uint32_t sourceIsFile, const void* patch,
                                       uint64_t patchSize, const char* destination, int* moment,
                                       int* errorNumber, char* errorText, int capacity, uint32_t mode);
KSW_API int ApplyMonofilePatchMemoryEx2(const char* source, uint32_t sourceIsFile, const void* patch,
                                        uint64_t patchSize, const char* destination, int* moment,
                                        int* errorNumber, char* errorText, int capacity, uint32_t mode,
                                        PositionCallback callback, void* user, uint32_t rangeStart,
                                        uint32_t rangeEnd);
KSW_API int ApplyMultiFilePatchMemoryEx3(const char* source, uint32_t sourceIsFile, const void* patch,
                                         uint64_t patchSize, const char* destination, uint32_t oneFile,
                                         int* moment, int* errorNumber, char* errorText, int capacity,
                                         uint32_t mode, uint32_t startVersion, uint32_t targetVersion,
                                         PositionCallback callback, void* user, uint32_t rangeStart,
                                         uint32_t rangeEnd);

// Memory to memory: the rebuilt file recorded as `outputName` comes back in *result (engine heap,
// free with ZtkFree) and its size in *resultSize. Nothing is left on disk or among virtual files.
KSW_API int ApplyMonofilePatchMemoryToMemory(const char* source, uint32_t sourceIsFile, const void* patch,
                                             uint64_t patchSize, const char* outputName, void** result,
                                             uint64_t* resultSize, int* moment, int* errorNumber,
                                             char* errorText, int capacity, uint32_t mode,
                                             PositionCallback callback, void* user, uint32_t rangeStart,
                                             uint32_t rangeEnd);
KSW_API int ApplyMonofilePatchMemoryToMemoryEx(const char* source, uint32_t sourceIsFile, const void* patch,
                                               uint64_t patchSize, const char* outputName, void** result,
                                               uint64_t* resultSize, int* moment, int* errorNumber,
                                               char* errorText, int capacity, uint32_t mode,
                                               uint32_t startVersion, uint32_t targetVersion,
                                               PositionCallback callback, void* user, uint32_t rangeStart,
                                               uint32_t rangeEnd);

// InitExtractKswHelperEx(1) creates the apply lock (every application then runs alone) and makes sure
// the virtual-file name space is locked; (0) deletes the apply lock. 1 / 0.
KSW_API int InitExtractKswHelper(void);
KSW_API int InitExtractKswHelperEx(uint32_t withApplyLock);
// Deletes the apply lock and the name-space lock when this family installed it. 1.
KSW_API int UninitExtractKswHelper(void);

// The virtual name of an in-memory patch: "*memPatch_%08lx%08lx_%08lx" of the block's address (high,
// low 32 bits) and the low 32 bits of its size, in ANSI and UTF-16 (each with room for
// kMemoryPatchNameChars). Either may be null.
enum : uint32_t { kMemoryPatchNameChars = 36 };
KSW_EXTERN_C void MakeMemoryPatchName(const void* block, uint64_t size, char* ansi, char16_t* wide);

// For the other memory forms of the family (patch information): registers the caller's block as
// the virtual file `name` over its own memory, refusing a name that is already registered. 1 / 0,
// with the reason in the slot.
KSW_EXTERN_C int RegisterMemoryPatch(const void* block, uint64_t size, const char16_t* name, ErrorInfoBlock** err);
// The apply lock, null until InitExtractKswHelperEx(1).
KSW_EXTERN_C KswCriticalSection* GetApplyLock(void);
