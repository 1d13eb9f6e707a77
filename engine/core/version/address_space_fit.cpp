/*
 * Checks, from recorded sizes alone, whether every reference a patch needs whole fits in half the
 * address space. CheckPatchReferencesFit walks versions first + 1 to target and finds the files
 * tagged as patches. For each one it reads the index of its reference in the version before and
 * passes that file's size to CheckReferenceFits. CheckReferenceFits builds the message and hands
 * it to ReportError.
 */
#include "core/version/address_space_fit.h"

#include <cstring>
#include <string>

#include "core/container/tag_list.h"

namespace ksw {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

std::u16string Number(uint64_t n) {
  std::u16string text;
  // std::to_string gives only ASCII digits, so widening each char keeps the same text in UTF-16.
  for (const char c : std::to_string(n)) text.push_back(char16_t(c));
  return text;
}

}  // namespace

// Halving the space instead of doubling the size cannot overflow: with 2 GiB, 1 GiB fits and 1 GiB
// plus one byte does not.
bool ViewFitsAddressSpace(uint64_t size, uint64_t addressSpace) { return size <= addressSpace / 2; }

int CheckReferenceFits(const char16_t* name, uint64_t referenceSize, uint64_t addressSpace, ErrorInfoBlock** err) {
  if (ViewFitsAddressSpace(referenceSize, addressSpace)) return 0;
  // Sizes in MiB, rounded up, so that a reference never looks as if it fitted.
  const std::u16string message = u"the file is patched against a previous file of " +
                                 Number((referenceSize + kMiB - 1) / kMiB) +
                                 u" MiB, which must be held whole, and this program's address space of " +
                                 Number(addressSpace / kMiB) +
                                 u" MiB (a 32-bit program has at most 4 GiB) cannot hold it: use the 64-bit program";
  return ReportError(err, kKswNoMemory, name, message.c_str());
}

int CheckPatchReferencesFit(DirectoryInfo* const* infos, uint32_t first, uint32_t target, uint64_t addressSpace,
                            ErrorInfoBlock** err) {
  if (!infos) return 0;
  // Starting at first + 1 keeps infos[v - 1] from reaching below first.
  for (uint32_t v = first + 1; v <= target; ++v) {
    const DirectoryInfo* info = infos[v];
    const DirectoryInfo* before = infos[v - 1];
    if (!info || !before || !info->fileTagLists) continue;
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      uint32_t kind = 0;
      if (!GetTagU32(info->fileTagLists[i], kTagStorageKind, &kind) || kind != kStoragePatch) continue;
      const void* data = nullptr;
      uint32_t length = 0;
      uint32_t previous[2] = {0, 0};
      // The tag holds two 32-bit values, and only the second, the index in the version before, is
      // used. It is copied out, not cast, so the tag data need not be aligned.
      if (!GetTag(info->fileTagLists[i], kTagPreviousIndex, &data, &length) || length != sizeof previous) continue;
      std::memcpy(previous, data, sizeof previous);
      // An index past the earlier version's files is skipped, not reported.
      if (previous[1] >= before->fileCount) continue;
      const int r = CheckReferenceFits(info->files[i].name, before->files[previous[1]].size, addressSpace, err);
      // The first reference that does not fit ends the walk, so only that file is named.
      if (r != 0) return r;
    }
  }
  return 0;
}

}  // namespace ksw
