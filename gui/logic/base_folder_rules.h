// The base folder of an archive whose first version holds only names, sizes and checksums: what the window
// knows of it, whether extraction and adding may go on, and the plain steps of comparing a local file with
// the file's record (wanted digests, cached and fresh comparisons, the reason texts, the hash buffer size).
#pragma once
#include <cstdint>
#include <string>

namespace kesgui {

struct BaseFolderState {
  bool firstIsReference = false;  // version 0 is of the checksum-only type
  bool known = false;             // a folder was proved to hold the files of `version`
  std::uint32_t version = 0;
  std::string folder;             // ANSI
  void Forget() {
    known = false;
    version = 0;
    folder.clear();
  }
};

// 0 when the files of `version` may be extracted (or a version added after it); otherwise the string to
// show: 40041 when no base folder is known, 40043 when it is known only for a later version.
unsigned BaseFolderRefusal(const BaseFolderState& state, std::uint32_t version);

// Results of comparing one local file with its record.
enum LocalFileResult : int {
  kLocalFileEqual = 0,
  kLocalFileMissing = 1,       // does not exist or cannot be opened
  kLocalFileSizeDiffers = 2,
  kLocalFileReadFailed = 3,
  kLocalFileContentDiffers = 4,
};
// The reason string of a result (40037-40040); 0 for equal or an unknown result.
unsigned LocalFileReasonString(int result);

// A file's size and the checksums either recorded for it or computed from it.
struct FileChecksums {
  std::uint64_t size = 0;
  bool hasCrc = false, hasMd5 = false, hasSha1 = false, hasSha256 = false;
  std::uint32_t crc = 0;
  std::uint8_t md5[16] = {};
  std::uint8_t sha1[20] = {};
  std::uint8_t sha256[32] = {};
};
struct DigestWants {
  bool crc = false, md5 = false, sha1 = false, sha256 = false;
  bool Any() const { return crc || md5 || sha1 || sha256; }
};
// What to compute for a recorded file: MD5 when any file of the archive has one or the record has one;
// SHA-1 likewise; SHA-256 when any file has a SHA-1 or the record has one; CRC-32 when the record has one
// or MD5 or SHA-1 is wanted.
DigestWants WantedDigests(const FileChecksums& record, bool anyMd5, bool anySha1);
// 0 when every checksum that both sides have is equal, else 4.
int CompareChecksums(const FileChecksums& record, const FileChecksums& computed);

// A file hashed once during a check; later records of the same path are judged from it.
struct LocalCacheEntry {
  bool exists = false;
  bool readable = false;
  FileChecksums computed;  // its size is the size the file was found to have
};
// The result for a record from a cached entry: not existing 1, unreadable 3, another size or checksum 4.
int CachedResult(const LocalCacheEntry& entry, const FileChecksums& record);

// The local path of a recorded name: the folder, a "\" unless the folder is empty or ends with one, the
// name with its "/" turned into "\".
std::u16string JoinLocalPath(const std::u16string& folder, const std::u16string& recordedName);

// The comparison message: the format's first "%ws" takes the local path, the second the recorded name, its
// "%s" the reason; "%%" is a percent sign. The values are put in as they are, never read as formats.
std::string FillCompareMessage(const char* format, const std::string& localPath, const std::string& recordedName,
                               const std::string& reason);

// The size of each of the two read buffers when hashing a file: 65536 bytes, or for a smaller file the
// largest multiple of 16384 not above its size, plus 16384.
std::uint32_t HashBufferSize(std::uint64_t fileSize);

}  // namespace kesgui
