/*
 * Small rules for checking files against a base folder: string ids for refusals and results, which
 * digests to compute, comparing recorded and computed checksums, joining local paths and sizing
 * hash buffers.
 */
#include "base_folder_rules.h"

#include <cstring>

#include "format_fill.h"
#include "lang/resource_ids.h"

namespace kesgui {

unsigned BaseFolderRefusal(const BaseFolderState& state, std::uint32_t version) {
  // Only a version whose first entry is a reference needs a known base folder, recorded at or
  // before this version.
  if (!state.firstIsReference) return 0;
  if (!state.known) return IDS_NEED_BASE_FOLDER;
  if (state.version > version) return IDS_NEED_PREVIOUS_BASE_FOLDER;
  return 0;
}

// Results without a reason string, kLocalFileEqual among them, give 0.
unsigned LocalFileReasonString(int result) {
  switch (result) {
    case kLocalFileMissing: return IDS_FILE_NOT_FOUND;
    case kLocalFileSizeDiffers: return IDS_FILE_SIZE_DIFFERS;
    case kLocalFileReadFailed: return IDS_FILE_READ_PROBLEM;
    case kLocalFileContentDiffers: return IDS_FILE_CONTENT_DIFFERS;
    default: return 0;
  }
}

DigestWants WantedDigests(const FileChecksums& record, bool anyMd5, bool anySha1) {
  DigestWants wants;
  wants.md5 = anyMd5 || record.hasMd5;
  wants.sha1 = anySha1 || record.hasSha1;
  wants.sha256 = anySha1 || record.hasSha256;
  // CRC is computed whenever MD5 or SHA-1 is, even if the record has no CRC.
  wants.crc = record.hasCrc || wants.md5 || wants.sha1;
  return wants;
}

int CompareChecksums(const FileChecksums& record, const FileChecksums& computed) {
  // A checksum is compared only when both sides have it; with none in common the files count as
  // equal.
  const bool same = (!record.hasCrc || !computed.hasCrc || record.crc == computed.crc) &&
                    (!record.hasMd5 || !computed.hasMd5 || std::memcmp(record.md5, computed.md5, 16) == 0) &&
                    (!record.hasSha1 || !computed.hasSha1 || std::memcmp(record.sha1, computed.sha1, 20) == 0) &&
                    (!record.hasSha256 || !computed.hasSha256 ||
                     std::memcmp(record.sha256, computed.sha256, 32) == 0);
  return same ? kLocalFileEqual : kLocalFileContentDiffers;
}

int CachedResult(const LocalCacheEntry& entry, const FileChecksums& record) {
  if (!entry.exists) return kLocalFileMissing;
  if (!entry.readable) return kLocalFileReadFailed;
  if (entry.computed.size != record.size) return kLocalFileContentDiffers;
  return CompareChecksums(record, entry.computed);
}

std::u16string JoinLocalPath(const std::u16string& folder, const std::u16string& recordedName) {
  std::u16string path = folder;
  // E.g. C:\base with sub/a.txt gives C:\base\sub\a.txt; an empty folder leaves just the name,
  // with each '/' turned into '\'.
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  for (char16_t c : recordedName) path += c == u'/' ? u'\\' : c;
  return path;
}

std::string FillCompareMessage(const char* format, const std::string& localPath, const std::string& recordedName,
                               const std::string& reason) {
  return FillFormat(format, {{"ws", {localPath, recordedName}}, {"s", {reason}}});
}

std::uint32_t HashBufferSize(std::uint64_t fileSize) {
  constexpr std::uint32_t kLarge = 65536, kStep = 16384;
  if (fileSize >= kLarge) return kLarge;
  // Below 64 KiB the size rounds down to a multiple of 16384, then adds 16384: 20000 gives 32768
  // and 0 gives 16384, always more than the file size.
  return std::uint32_t(fileSize / kStep * kStep + kStep);
}

}  // namespace kesgui
