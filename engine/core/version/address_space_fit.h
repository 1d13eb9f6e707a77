// Whether the files a rebuild holds whole fit this program's address space. A patch is applied to, and
// written against, its reference mapped as one view: a 32-bit program has no room for the view of a file
// of gigabytes. Decided from the recorded sizes alone, before anything is rebuilt.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"

namespace ksw {

// A view of `size` bytes in an address space of `addressSpace` bytes: at most half of it (the program,
// its heap, the archive's buffers and the other views take the rest, and what is free is never one piece).
bool ViewFitsAddressSpace(uint64_t size, uint64_t addressSpace);

// The files of versions first + 1 to target stored as patches, each against its file of the version
// before: 0 when every such reference fits `addressSpace`; else -3, and the error block names the first
// file whose reference does not fit (its name in the version) with the sizes.
int CheckPatchReferencesFit(DirectoryInfo* const* infos, uint32_t first, uint32_t target, uint64_t addressSpace,
                            ErrorInfoBlock** err);

// One file to be patched against a reference of `referenceSize` bytes (a new version's file): 0 when it
// fits, else -3 with the error block naming `name`.
int CheckReferenceFits(const char16_t* name, uint64_t referenceSize, uint64_t addressSpace, ErrorInfoBlock** err);

}  // namespace ksw
