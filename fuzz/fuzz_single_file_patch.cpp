// A damaged single-file patch in memory: its information is read, then it is applied from memory
// into memory and from memory into an in-memory folder, against an in-memory base file of the
// recorded name and size when it names one (the input's first byte chooses the mode). Nothing may
// crash, over-read or leak, and every file written must lie in the destination folder: afterwards
// no other in-memory file may exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/static_array.h"
#include "core/base/wide_string.h"
#include "core/io/virtual_files.h"
#include "fuzz_support.h"
#include "interfaces/patch_apply.h"
#include "interfaces/patch_info.h"

namespace {

constexpr uint64_t kMaxFileBytes = 4u << 20;
const char kSourceFolder[] = "*fzsrc";
const char kDestination[] = "*fzout/";

std::vector<std::u16string> VirtualNames() {
  std::vector<std::u16string> names;
  if (StaticArray* files = GetVirtualFileArray()) {
    for (uint32_t i = 0; i < GetNbElemSA(files); ++i) {
      auto** slot = static_cast<VirtualFile**>(GetElemPtrSA(files, i));
      if (slot && *slot && (*slot)->name) names.emplace_back((*slot)->name);
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  SetVirtualFileNameMaximumMemory(1, 64 * 1024);
  const uint8_t control = data[0];
  // A copy of exactly the patch's bytes, so that reads past its end are seen.
  auto* patch = static_cast<uint8_t*>(std::malloc(size - 1));
  std::memcpy(patch, data + 1, size - 1);
  const uint64_t patchSize = size - 1;

  uint32_t kind = 0, count = 0, mode = 0;
  char baseName[300], targetName[300];
  PatchFileInfo base, target;
  std::memset(&base, 0, sizeof base);
  std::memset(&target, 0, sizeof target);
  char text[512];
  GetKswMonoPatchInfoMemoryStruct(patch, patchSize, &kind, baseName, sizeof baseName, &base, targetName,
                                  sizeof targetName, &target, 0, 0, text, sizeof text, &count, &mode, nullptr, 0);

  // The base file the patch asks for, when it is a plain name, as zeros of the recorded size.
  const std::string sourcePath = std::string(kSourceFolder) + "\\" + baseName;
  char16_t sourceWide[400];
  const bool withBase = base.hasCRC && baseName[0] && !std::strpbrk(baseName, "/\\:*") && base.size <= kMaxFileBytes &&
                        ConvertAnsiToUnicode(sourcePath.c_str(), sourceWide, 400);
  if (withBase) {
    std::vector<uint8_t> zeros(size_t(base.size), 0);
    ksw::fuzz::PutFile(sourceWide, zeros.data(), zeros.size());
  }
  if (target.size <= kMaxFileBytes && count <= 16) {
    // The base is zeros: its checksums are not compared.
    const uint32_t applyMode = (control & 0x13) | 0x04;
    void* block = nullptr;
    uint64_t blockSize = 0;
    int moment = 0, number = 0;
    ApplyMonofilePatchMemoryToMemory(withBase ? sourcePath.c_str() : "", 1, patch, patchSize, targetName, &block,
                                     &blockSize, &moment, &number, text, sizeof text, applyMode, nullptr, nullptr, 0,
                                     0);
    ZtkFree(block);
    ApplyMultiFilePatchMemoryEx3(withBase ? sourcePath.c_str() : "", 1, patch, patchSize, kDestination,
                                 control & 0x20 ? 0 : 1, &moment, &number, text, sizeof text,
                                 (applyMode & ~0x13u) | (control & 0x40 ? 0x11 : 0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                 nullptr, nullptr, 0, 0);
  }
  // Only the base and what went into the destination folder may exist.
  const std::u16string destination = u"*fzout/";
  for (const std::u16string& name : VirtualNames()) {
    const bool inDestination = name.compare(0, destination.size(), destination) == 0;
    if (!inDestination && !(withBase && name == sourceWide)) std::abort();
    DeleteVirtualFile(name.c_str(), 0);
  }
  if (std::memcmp(patch, data + 1, size - 1) != 0) std::abort();  // the caller's block is only read
  std::free(patch);
  return 0;
}
