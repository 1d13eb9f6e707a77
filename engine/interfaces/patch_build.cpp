#include "interfaces/patch_build.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/base/memory.h"
#include "core/base/numbers.h"
#include "core/container/container_format.h"
#include "core/container/directory_info.h"
#include "core/container/tail_journal.h"
#include "core/container/ztk_file.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/staged_file.h"
#include "core/version/append_versions.h"
#include "core/version/insert_version.h"
#include "core/version/position_conversion_map.h"
#include "core/version/remix_plan.h"
#include "core/version/remix_version.h"
#include "interfaces/errors/error_texts.h"
#include "interfaces/patch_names.h"

namespace {

using ksw::kPatchPathChars;

constexpr char kSourceFileError[] = "source file error";
constexpr char kNoCompatibleVersion[] = "no compatible version found";
constexpr char16_t kNoTempBeside[] = u"no temporary file can be made beside it";
constexpr uint32_t kTwoGibInKb = 2097152;

ZtkFeatureParam FeatureFromFlags(uint32_t flags) {
  return ZtkFeatureParam{1, (flags & kPatchFlagNoMd5) ? 0u : 1u, (flags & kPatchFlagNoSha1) ? 0u : 1u,
                         (flags & kPatchFlagNoSha256) ? 0u : 1u};
}

int32_t ClampKb(uint64_t kb) { return int32_t(std::min<uint64_t>(kb, INT32_MAX)); }

// The defaults, then the memory budget and the caller's values (-1: left at the default).
CompressionParam FillCompressionParam(int32_t memoryKb, int compressratio, int nbhashbits, int blocksize) {
  CompressionParam param;
  InitDefaultCompressionParam(&param);
  param.hashmemorykb = memoryKb;
  if (compressratio != -1) param.compressratio = compressratio;
  if (nbhashbits != -1) param.nbhashbits = nbhashbits;
  if (blocksize != -1) param.blocksize = blocksize;
  return param;
}

// An ANSI path and its UTF-16 form in the family's buffer.
struct WidePath {
  char16_t text[kPatchPathChars];
  bool Set(const char* ansi) { return ksw::AnsiPathToWide(ansi, text, kPatchPathChars); }
};

// The name a file gets inside the archive: its path's last component.
bool ArchiveNameOf(const char16_t* path, char16_t* name) {
  char16_t slashed[kPatchPathChars];
  char16_t folder[kPatchPathChars];
  return ConvertFileNameAndPath(path, slashed, kPatchPathChars, 0) &&
         SplitPathAtLastSlash(slashed, folder, kPatchPathChars, name, kPatchPathChars);
}

// An archive written beside its final name (see StagedFile). One that failed goes with the side file of
// a change that could not be rolled back.
class StagedArchive : public ksw::StagedFile {
 public:
  using StagedFile::StagedFile;
  ~StagedArchive() {
    if (ready()) ksw::DiscardArchiveTail(name());
  }
};

int GoOn(ProgressRecord*) { return 1; }

// Writes the block's text (when a buffer is given) and frees it.
void TakeErrorBlock(ErrorInfoBlock** block, char* errorText, uint32_t capacity) {
  if (!*block) return;
  if (errorText && capacity) FormatErrorInfoBlockText(*block, errorText, int32_t(std::min<uint32_t>(capacity, INT32_MAX)));
  FreeErrorInfoBlock(*block);
  *block = nullptr;
}

}  // namespace

int BuildPatchFromTwoFile(const char* archive, const char* oldFile, const char* newFile) {
  return BuildPatchFromTwoFileEx3(archive, oldFile, newFile, nullptr, 0, -1, -1, -1, 0);
}

int BuildPatchFromTwoFileEx(const char* archive, const char* oldFile, const char* newFile, char* errorText,
                            uint32_t capacity) {
  return BuildPatchFromTwoFileEx3(archive, oldFile, newFile, errorText, capacity, -1, -1, -1, 0);
}

int BuildPatchFromTwoFileEx2(const char* archive, const char* oldFile, const char* newFile, char* errorText,
                             uint32_t capacity, int compressratio, int nbhashbits, int blocksize) {
  return BuildPatchFromTwoFileEx3(archive, oldFile, newFile, errorText, capacity, compressratio, nbhashbits,
                                  blocksize, 0);
}

int BuildPatchFromTwoFileEx3(const char* archive, const char* oldFile, const char* newFile, char* errorText,
                             uint32_t capacity, int compressratio, int nbhashbits, int blocksize, uint32_t flags) {
  if (compressratio == -1 && nbhashbits == -1 && blocksize == -1)
    return BuildPatchFromTwoFileExCprParam(archive, oldFile, newFile, errorText, capacity, nullptr, flags);
  const uint64_t physical = GetPhysicalMemoryKb();
  const uint64_t budget = std::max<uint64_t>(physical / 4, physical > kTwoGibInKb ? physical - kTwoGibInKb : 0);
  const CompressionParam param = FillCompressionParam(ClampKb(budget), compressratio, nbhashbits, blocksize);
  return BuildPatchFromTwoFileExCprParam(archive, oldFile, newFile, errorText, capacity, &param, flags);
}

int BuildPatchFromTwoFileExCprParam(const char* archive, const char* oldFile, const char* newFile, char* errorText,
                                    uint32_t capacity, const CompressionParam* param, uint32_t flags) {
  if (errorText && capacity) errorText[0] = 0;
  const ZtkFeatureParam feature = FeatureFromFlags(flags);
  const bool hasOld = oldFile && oldFile[0];
  WidePath archivePath, oldPath, newPath;
  if (!archivePath.Set(archive) || !newPath.Set(newFile) || (hasOld && !oldPath.Set(oldFile))) return -1;
  const char16_t* firstPath = hasOld ? oldPath.text : newPath.text;
  char16_t firstName[kPatchPathChars], secondName[kPatchPathChars];
  if (!ArchiveNameOf(firstPath, firstName) || (hasOld && !ArchiveNameOf(newPath.text, secondName))) return -1;

  ErrorInfoBlock* block = nullptr;
  // Creating the archive empties it: never when it is one of the files it is made from.
  if (ksw::SameFileOnDisk(archivePath.text, newPath.text) || (hasOld && ksw::SameFileOnDisk(archivePath.text, oldPath.text))) {
    ksw::ReportError(&block, -1, archivePath.text, u"the patch archive is the old or the new file");
    TakeErrorBlock(&block, errorText, capacity);
    return -1;
  }

  // The archive is written beside its final name and takes it only when complete: a failure leaves a
  // file the user had under that name as it was.
  StagedArchive staged(archivePath.text);
  if (!staged.ready()) ksw::ReportError(&block, -2, archivePath.text, kNoTempBeside);
  const ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeCreate, staged.name()};
  ZtkFile* handle = nullptr;
  bool failed = !staged.ready() || ZtkFileOpen(&open, &handle, &block) != 0 || !handle;
  if (!failed) {
    ConvertOldDirectoryCommentStorage(handle, &block);
    SetZtkFeatureParam(handle, &feature);
    FileToAdd first;
    std::memset(&first, 0, sizeof first);
    first.name = firstName;
    first.sourcePath = firstPath;
    failed = InsertDirectoryinZtkFile(handle, hasOld ? TYPEDIR_FILECRCONLY : TYPEDIR_FILEINSERTING_DEFLATE, 1,
                                      &first, 0, firstName, nullptr, param, GoOn, 0, &block) != 0;
    if (!failed && hasOld) {
      FileToAdd second;
      std::memset(&second, 0, sizeof second);
      second.name = secondName;
      second.sourcePath = newPath.text;
      second.referencePath = oldPath.text;
      failed = InsertDirectoryinZtkFile(handle, TYPEDIR_PATCHFROMPREVIOUS, 1, &second, 0, secondName, nullptr,
                                        param, GoOn, 0, &block) != 0;
    }
    if (ZtkClose(handle, &block) != 0) failed = true;
    if (!failed && !block && !staged.Commit(&block)) failed = true;
  }
  failed = failed || block;
  TakeErrorBlock(&block, errorText, capacity);
  return failed ? -1 : 0;
}

int AppendPatch(const char* target, const char* source, char* errorText, int capacity) {
  if (errorText && capacity > 0) errorText[0] = 0;
  WidePath targetPath, sourcePath;
  if (!targetPath.Set(target)) {
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  if (!sourcePath.Set(source)) return -3;
  // Appending an archive to itself would read versions while writing them.
  if (ksw::SameFileOnDisk(targetPath.text, sourcePath.text)) {
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  // The versions are appended to a copy beside the target, which takes the target's name only when the
  // whole append succeeded: a failure leaves the target byte for byte as it was.
  StagedArchive staged(targetPath.text);
  const ZtkFileParam targetOpen{sizeof(ZtkFileParam), kZtkModeReadWrite, staged.name()};
  ZtkFile* targetHandle = nullptr;
  if (!staged.ready() || !CopyFileAnyKind(targetPath.text, staged.name(), 0, 0, nullptr) ||
      ZtkFileOpen(&targetOpen, &targetHandle, nullptr) != 0 || !targetHandle) {
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  ConvertOldDirectoryCommentStorage(targetHandle, nullptr);
  const ZtkFileParam sourceOpen{sizeof(ZtkFileParam), kZtkModeRead, sourcePath.text};
  ZtkFile* sourceHandle = nullptr;
  if (ZtkFileOpen(&sourceOpen, &sourceHandle, nullptr) != 0 || !sourceHandle) {
    ZtkClose(targetHandle, nullptr);
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  ConvertOldDirectoryCommentStorage(sourceHandle, nullptr);
  int result;
  {
    ksw::AllVersionInfos targetInfos(targetHandle);
    ksw::AllVersionInfos sourceInfos(sourceHandle);
    if (targetInfos.infos) AdaptZtkFileFeature(targetHandle, targetInfos.infos, targetInfos.count);
    if (!targetInfos.infos || !sourceInfos.infos || !targetInfos.count || !sourceInfos.count) {
      CopyErrorText(kSourceFileError, errorText, capacity);
      result = -2;
    } else {
      result = -4;
      bool found = false;
      const DirectoryInfo* latest = targetInfos.infos[targetInfos.count - 1];
      for (uint32_t i = 1; i < sourceInfos.count && !found; ++i) {
        uint32_t mapCount = 0;
        int32_t* map = GetPositionConversionMapList(sourceInfos.infos[i - 1], latest, &mapCount);
        if (!map) continue;
        found = true;
        const int done = DoAppendZtk(targetHandle, targetInfos.count, sourceHandle, sourceInfos.infos, i,
                                     sourceInfos.count - i, map, mapCount, nullptr, nullptr, 0, 0, nullptr);
        ZtkRealloc(map, 0);
        result = done == 0 ? 0 : -4;
      }
      if (!found) CopyErrorText(kNoCompatibleVersion, errorText, capacity);
    }
  }
  ZtkClose(sourceHandle, nullptr);
  // The appended versions count only once the copy is closed whole and has taken the target's name.
  if (ZtkClose(targetHandle, nullptr) != 0 && result == 0) result = -2;
  if (result == 0 && !staged.Commit(nullptr)) result = -2;
  return result;
}

int RecompressPatch(const char* source, const char* newArchive, char* errorText, int capacity, int compressratio,
                    int nbhashbits, int blocksize, uint32_t flags) {
  if (errorText && capacity > 0) errorText[0] = 0;
  const CompressionParam param =
      FillCompressionParam(ClampKb(uint64_t(GetPhysicalMemoryKb()) / 4), compressratio, nbhashbits, blocksize);
  const ZtkFeatureParam feature = FeatureFromFlags(flags);
  WidePath sourcePath, newPath;
  if (!sourcePath.Set(source)) {
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  if (!newPath.Set(newArchive)) return -3;
  // Creating the new archive would empty the source before it is read.
  if (ksw::SameFileOnDisk(sourcePath.text, newPath.text)) {
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  const ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeRead, sourcePath.text};
  ZtkFile* handle = nullptr;
  if (ZtkFileOpen(&open, &handle, nullptr) != 0 || !handle) {
    CopyErrorText(kSourceFileError, errorText, capacity);
    return -2;
  }
  ConvertOldDirectoryCommentStorage(handle, nullptr);
  ErrorInfoBlock* block = nullptr;
  int done = -4;
  ZtkFile* written = nullptr;
  // The new archive is written beside its final name and takes it only when complete: a failure leaves a
  // file the user had under that name as it was.
  StagedArchive staged(newPath.text);
  if (!staged.ready()) {
    done = ksw::ReportError(&block, -2, newPath.text, kNoTempBeside);
  } else {
    ksw::AllVersionInfos all(handle);
    if (all.infos && all.count) {
      AdaptZtkFileFeature(handle, all.infos, all.count);
      // Version 0 and the last one, every file kept with the predecessor the source records.
      std::vector<uint32_t> kept{0};
      if (all.count > 1) kept.push_back(all.count - 1);
      std::vector<std::vector<RemixFileLink>> links;
      std::vector<RemixVersionEntry> plan;
      for (uint32_t v : kept) {
        links.emplace_back(uint64_t(all.infos[v]->fileCount) + 1, RemixFileLink{kRemixLinkKeep, 0});
        plan.push_back(RemixVersionEntry{v, all.infos[v]->fileCount, links.back().data(), 0, nullptr});
      }
      for (size_t k = 0; k < plan.size(); ++k) plan[k].links = links[k].data();
      const uint32_t firstAsReference = all.infos[0]->directoryType == TYPEDIR_FILECRCONLY ? 1 : 0;
      done = DoReMixZtkEx(handle, all.count, all.infos, &written, staged.name(), &feature, 0, 0, nullptr, nullptr,
                          uint32_t(plan.size()), plan.data(), firstAsReference, 1, 0, &param, nullptr, nullptr, 0,
                          100, &block);
    }
  }
  ZtkClose(handle, nullptr);
  // The rewritten archive counts only once it is closed whole and has taken its name.
  if (written && ZtkClose(written, &block) != 0 && done == 0) done = -2;
  if (done == 0 && !staged.Commit(&block)) done = -2;
  int result = 0;
  if (done != 0) {
    result = -4;
    if (block) {
      FormatErrorInfoBlockText(block, errorText, capacity);
      if (GetErrorNumber(block) != 0) result = GetErrorNumber(block);
    }
    if (done == -2 && (!block || GetErrorNumber(block) == 0)) result = -2;
  }
  if (block) FreeErrorInfoBlock(block);
  return result;
}
