#include "core/version/insert_version.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/codec/encoder_cache.h"
#include "core/container/file_records.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_writer.h"
#include "core/io/file_dates.h"
#include "core/io/low_level_file.h"
#include "core/patch/patch_stream.h"
#include "core/version/file_digest.h"
#include "core/version/file_handles.h"
#include "core/version/insert_encoder.h"
#include "core/version/mapped_reference.h"

namespace {

// One work buffer per call: input is read in pieces of at most 512 KiB, encoded bytes leave in
// windows of 128 KiB.
constexpr uint32_t kInputPiece = 512 * 1024;
constexpr uint32_t kOutputWindow = 128 * 1024;
constexpr uint32_t kWorkBuffer = kInputPiece + kOutputWindow;
constexpr uint32_t kIdenticalPatchRoom = 512;
constexpr uint64_t kNoSize = UINT64_MAX;
constexpr uint32_t kNoPrevious = 0xFFFFFFFFu;

// Bytes of a UTF-16 text with its terminator; false when that does not fit 32 bits.
bool TextBytes(const char16_t* text, uint32_t* bytes) {
  uint64_t chars = 0;
  while (text[chars]) ++chars;
  return ksw::CheckedCast((chars + 1) * 2, bytes);
}

// The new version's list in the archive's tag-list set. The list that was there is held aside while
// the version is written, so that a version left out leaves no name or comment behind, and a stale
// list (of a version written and lost before) never mixes into the new one.
class VersionTags {
 public:
  VersionTags(TagBlockFloat* set, uint32_t version) : set_(set), version_(version) {}
  ~VersionTags() {
    if (active_) Restore();
  }
  // Starts the version with a list holding only the name and the comment given. False on memory.
  bool Begin(const char16_t* name, const char16_t* comment) {
    if (!set_) return true;
    TagBlockFloatEntry* e = FindTagBlockFloatEntry(set_, version_, kTagSetDirectorySubid, 1);
    if (!e) return false;
    held_ = e->list;
    e->list = nullptr;
    active_ = true;
    return SetText(kTagVersionName, name) && SetText(kTagVersionComment, comment);
  }
  // The version was written: the old list goes.
  void Keep() {
    if (!active_) return;
    CloseTagList(held_);
    held_ = nullptr;
    active_ = false;
  }
  // The version was left out: the old list comes back.
  void Restore() {
    if (!active_) return;
    TagBlockFloatEntry* e = FindTagBlockFloatEntry(set_, version_, kTagSetDirectorySubid, 0);
    if (e) {
      CloseTagList(e->list);
      e->list = held_;
    } else {
      CloseTagList(held_);
    }
    held_ = nullptr;
    active_ = false;
  }

 private:
  bool SetText(uint32_t tag, const char16_t* text) {
    uint32_t bytes;
    if (!text) return true;
    return TextBytes(text, &bytes) && SetDirectoryTag(set_, version_, tag, text, bytes);
  }

  TagBlockFloat* set_;
  uint32_t version_;
  TagList* held_ = nullptr;
  bool active_ = false;
};

// The checksum record a caller gave with the entry: its size, CRC-32 and the hashes it has.
ZtkCrcInfoParam EntryCrcInfo(const FileToAdd& e, bool withHashes) {
  ZtkCrcInfoParam p{};
  p.flags = kCrcFlagCrc32;
  p.length = e.size;
  p.crc = e.crc;
  if (!withHashes) return p;
  if (e.hasMD5) p.flags |= kCrcFlagMd5, p.hasMD5 = 1, std::memcpy(p.md5, e.md5, 16);
  if (e.hasSHA1) p.flags |= kCrcFlagSha1, p.hasSHA1 = 1, std::memcpy(p.sha1, e.sha1, 20);
  if (e.hasSHA256) p.flags |= kCrcFlagSha256, p.hasSHA256 = 1, std::memcpy(p.sha256, e.sha256, 32);
  return p;
}

// Completes the archive on disk after an insertion, whatever its outcome: the tag-list set, the
// directory table with its trailer and the end record. An abandoned version's blocks lie beyond the
// table written here and are cut off. Every insertion commits (or drops) its version through this one
// step.
int FinaliseContainer(ZtkFile* archive, ErrorInfoBlock** err) { return ZtkFlushDirectoryTable(archive, err); }

class Inserter {
 public:
  Inserter(ZtkFile* archive, uint32_t type, uint32_t count, FileToAdd* entries, bool storeBack,
           const CompressionParam* param, ProgressCallback callback, uintptr_t user, ErrorInfoBlock** err)
      : archive_(archive), type_(type), count_(count), entries_(entries), storeBack_(storeBack), param_(param),
        callback_(callback), err_(err) {
    record_.archive = archive;
    record_.user = user;
    record_.directoryType = type;
  }

  int Run(const char16_t* name, const char16_t* comment);

 private:
  enum : int { kSkipped = 1 };

  int Fail(int code, const char16_t* file = nullptr, const char16_t* message = nullptr) {
    return ksw::ReportError(err_, code, file, message);
  }
  bool Send(uint32_t event) { return ksw::SendProgress(callback_, &record_, event); }
  void StartFileRecord(uint32_t i, const FileToAdd& e);
  uint32_t FeatureDigests() const;

  int SizingPass();
  int WriteEntry(uint32_t i);
  int WriteOwnValues(const FileToAdd& e);
  int WriteFile(uint32_t i, FileToAdd& e);
  int WriteFromMemory(const FileToAdd& e);
  int SetPatchStatistics(const MakeDifStats& stats);
  int SetFileTags(const FileToAdd& e, const ZtkInfoDate& date, bool previousIndex);
  int Drain(ksw::OutputWindow* w);
  int WriteIdenticalPatch(uint64_t size);
  int FeedEncoder(ksw::InsertEncoder* encoder, const uint8_t* data, uint64_t n, ksw::OutputWindow* window,
                  const char16_t* path);
  int SetKindTag(uint32_t kind) {
    uint8_t value[4];
    ksw::StoreU32(value, kind);
    return ZtkSetFileTag(archive_, kTagStorageKind, value, sizeof value);
  }

  ZtkFile* archive_;
  uint32_t type_;
  uint32_t count_;
  FileToAdd* entries_;
  bool storeBack_;
  const CompressionParam* param_;
  ProgressCallback callback_;
  ErrorInfoBlock** err_;
  ProgressRecord record_{};
  ZtkFeatureParam feature_{};
  bool referenceVersion_ = false;
  ksw::HeapPtr<uint8_t> buffer_;
};

void Inserter::StartFileRecord(uint32_t i, const FileToAdd& e) {
  record_.skip = 0;
  record_.targetTemporary = 0;
  record_.sourcePath = e.sourcePath;
  record_.referencePath = nullptr;
  record_.name = e.name;
  record_.fileIndex = i;
  record_.filePlainDone = record_.fileEncodedDone = 0;
  record_.fileSize = record_.fileEncodedSize = 0;
}

uint32_t Inserter::FeatureDigests() const {
  return (feature_.storeMD5 ? ksw::kDigestMd5 : 0u) | (feature_.storeSHA1 ? ksw::kDigestSha1 : 0u) |
         (feature_.storeSHA256 ? ksw::kDigestSha256 : 0u);
}

int Inserter::SizingPass() {
  uint32_t counted = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const FileToAdd& e = entries_[i];
    if (e.isFolder) continue;
    if (e.identical || referenceVersion_) {
      ++counted;
      continue;
    }
    StartFileRecord(i, e);
    if (!Send(kProgressSizing)) return Fail(kKswStopped, e.sourcePath);
    if (record_.skip) continue;
    ++counted;
    if (!record_.sourcePath) continue;
    const uint64_t size = GetFileSizeAndDate(record_.sourcePath, nullptr, err_);
    if (size == kNoSize) return Fail(kKswIoError, record_.sourcePath, u"cannot take the file's size");
    record_.plainTotal = ksw::SaturatingAdd(record_.plainTotal, size);
  }
  return counted ? 0 : Fail(kKswBadParameter, nullptr, u"no file to add");
}

int Inserter::SetFileTags(const FileToAdd& e, const ZtkInfoDate& date, bool previousIndex) {
  // The caller's extra tags first, in ascending tag order; the engine's own tags replace any of theirs.
  const uint32_t extra = ksw::TagCount(e.extraTags);
  for (uint32_t k = 0; k < extra; ++k) {
    const uint32_t tag = GetTagAtIndex(e.extraTags, k);
    const void* data;
    uint32_t length;
    if (GetTag(e.extraTags, tag, &data, &length) && ZtkSetFileTag(archive_, tag, data, length) != 0)
      return Fail(kKswNoMemory);
  }
  uint32_t nameBytes;
  if (!TextBytes(e.name, &nameBytes)) return Fail(kKswBadParameter, e.name, u"name too long");
  if (ZtkSetFileTag(archive_, kTagFileName, e.name, nameBytes) != 0 ||
      ZtkSetFileTag(archive_, kTagFileDate, date.bytes, sizeof date.bytes) != 0)
    return Fail(kKswNoMemory);
  if (previousIndex) {
    uint8_t link[8];
    ksw::StoreU32(link, 1);
    ksw::StoreU32(link + 4, e.previousIndex);
    if (ZtkSetFileTag(archive_, kTagPreviousIndex, link, sizeof link) != 0) return Fail(kKswNoMemory);
  }
  return 0;
}

// An identical file, or a file of a reference version the caller describes: the entry's own values.
int Inserter::WriteOwnValues(const FileToAdd& e) {
  int r = ZtkBeginFile(archive_, type_, e.size, err_);
  if (r != 0) return r;
  // A file of a reference version names its predecessor only when there is one to name.
  const bool link = !referenceVersion_ || (archive_->directoryCount > 0 && e.previousIndex != kNoPrevious);
  if ((r = SetFileTags(e, e.date, link)) != 0) return r;
  const bool withoutData = feature_.currentFormat || referenceVersion_;
  if (!withoutData && (r = WriteIdenticalPatch(e.size)) != 0) return r;
  const uint32_t kind = referenceVersion_ ? kStorageReferenceOnly : kStorageIdentical;
  if (SetKindTag(kind) != 0) return Fail(kKswNoMemory);
  const ZtkCrcInfoParam crc = EntryCrcInfo(e, referenceVersion_);
  return ZtkEndFile(archive_, e.size, &crc, withoutData ? 1 : 0, err_);
}

// The first program generation reads an identical file through a short patch that copies it whole.
int Inserter::WriteIdenticalPatch(uint64_t size) {
  uint8_t patch[kIdenticalPatchRoom];
  const uint32_t n = MakeDifStFileIdentical(patch, sizeof patch, size);
  if (n == 0) return Fail(kKswNoMemory);
  return ZtkWriteFileEncoded(archive_, patch, n, err_);
}

// Gives n bytes to the encoder, writing out every window it fills.
int Inserter::FeedEncoder(ksw::InsertEncoder* encoder, const uint8_t* data, uint64_t n, ksw::OutputWindow* window,
                          const char16_t* path) {
  while (n > 0) {
    const uint8_t* next = data;
    uint32_t avail = uint32_t(std::min<uint64_t>(n, kInputPiece));
    const uint32_t given = avail;
    while (avail > 0) {
      if (encoder->Feed(&next, &avail, window) < 0) return Fail(kKswNoMemory, path, u"the encoder failed");
      if (window->room == 0) {
        const int r = Drain(window);
        if (r != 0) return r;
      }
    }
    data += given;
    n -= given;
  }
  return 0;
}

// Writes the window's filled part as encoded bytes of the current file and empties the window.
int Inserter::Drain(ksw::OutputWindow* w) {
  uint8_t* const start = buffer_.get() + kInputPiece;
  const uint32_t n = uint32_t(w->next - start);
  if (n == 0) return 0;
  const int r = ZtkWriteFileEncoded(archive_, start, n, err_);
  if (r != 0) return r;
  if (n == kOutputWindow) {
    record_.encodedDone += kOutputWindow;
    record_.fileEncodedDone += kOutputWindow;
  }
  *w = ksw::OutputWindow{start, kOutputWindow};
  return 0;
}

int Inserter::WriteFile(uint32_t i, FileToAdd& e) {
  const bool explicitKind = e.explicitKind != 0;
  StartFileRecord(i, e);
  if (e.sourcePath) {
    if (!Send(kProgressFileStarting)) return Fail(kKswStopped, e.sourcePath);
    if (record_.skip) return kSkipped;
  }
  const char16_t* path = record_.sourcePath;
  if (!path && e.source) return WriteFromMemory(e);
  if (!path) return Fail(kKswIoError, e.name, u"no file to read");

  // Measure and open the source. Bytes encoded elsewhere (explicitKind) are copied as they are; the
  // file's own size is then the entry's.
  ZtkTm fileDate{};
  const uint64_t dataBytes = GetFileSizeAndDate(path, &fileDate, err_);
  if (dataBytes == kNoSize) return Fail(kKswIoError, path, u"cannot take the file's size");
  ksw::LowLevelPtr source(OpenLowLevel(path, kLowLevelRead, 0, 0, 0, err_));
  if (!source) return Fail(kKswIoError, path, u"cannot open the file");
  const uint64_t plainSize = explicitKind ? e.size : dataBytes;
  record_.fileSize = plainSize;

  int r = ZtkBeginFile(archive_, type_, plainSize, err_);
  if (r != 0) return r;
  ZtkInfoDate date = e.date;
  if (!e.dateGiven) ConvertZtkTmToZtkInfoDate(&fileDate, &date);

  // The kind of work: a caller's storage kind copies the bytes; a patch version's file with a
  // reference becomes a patch; one without is compressed like a file of a type-3 version.
  uint32_t work = explicitKind ? TYPEDIR_FILEINSERTING_STORE : type_;
  if (work == TYPEDIR_PATCHFROMPREVIOUS && !e.referencePath) work = TYPEDIR_FILEINSERTING_DEFLATE;
  ksw::InsertEncoder encoder;
  ksw::MappedReference reference;
  const bool patchWork = work == TYPEDIR_PATCHFROMPREVIOUS;
  if (patchWork) {
    if (!Send(kProgressReferenceOpening)) return Fail(kKswStopped, path);
    if ((r = reference.Map(e.referencePath, err_)) != 0) return r;
  } else if (work != TYPEDIR_FILECRCONLY) {
    const bool ratioGiven = param_ != nullptr;
    if (encoder.OpenCodec(explicitKind, work == TYPEDIR_FILEINSERTING_STORE, ratioGiven,
                          ratioGiven ? param_->compressratio : 0) != 0)
      return Fail(kKswNoMemory, path, u"the compressor cannot start");
  }
  ksw::FileDigest digest;
  if (!explicitKind && !digest.Start(FeatureDigests())) return Fail(kKswNoMemory);
  if ((r = SetFileTags(e, date, patchWork || (explicitKind && e.kind == kStoragePatch))) != 0) return r;

  // Read, checksum and encode in one pass. Most files of a new version equal their reference: the
  // patch writer starts only at the first piece that differs, and is then given the equal bytes
  // before it from the mapped reference; a file equal to its reference to the end never needs it.
  uint8_t* const in = buffer_.get();
  ksw::OutputWindow window{in + kInputPiece, kOutputWindow};
  const DifReference ref = reference.reference();
  bool equalSoFar = patchWork;
  uint64_t equalBytes = 0;
  const auto startPatch = [&]() {
    equalSoFar = false;
    if (encoder.OpenPatch(ref, param_) != 0) return Fail(kKswNoMemory, path, u"the patch writer cannot start");
    return FeedEncoder(&encoder, ref.data, equalBytes, &window, path);
  };
  for (uint64_t left = dataBytes; left > 0;) {
    if (!Send(kProgressPiece)) return Fail(kKswStopped, path);
    const uint32_t want = uint32_t(std::min<uint64_t>(left, kInputPiece));
    const uint32_t got = LowLevelRead(source.get(), in, want, err_);
    if (got != want) return Fail(kKswIoError, path, u"cannot read the whole file");
    if (!explicitKind && !digest.Update(in, got)) return Fail(kKswNoMemory);
    record_.plainDone += got;
    record_.filePlainDone += got;
    left -= got;
    if (equalSoFar) {
      if (ksw::RangeWithin(equalBytes, got, ref.size) && std::memcmp(in, ref.data + equalBytes, got) == 0) {
        equalBytes += got;
        continue;
      }
      if ((r = startPatch()) != 0) return r;
    }
    if (encoder.open() && (r = FeedEncoder(&encoder, in, got, &window, path)) != 0) return r;
  }
  // A file that is a proper beginning of its reference still needs the patch that cuts it short.
  if (equalSoFar && equalBytes != ref.size && (r = startPatch()) != 0) return r;
  if (encoder.open()) {
    while ((r = encoder.Finish(&window)) != 1) {
      if (r < 0) return Fail(kKswNoMemory, path, u"the encoder cannot finish");
      if ((r = Drain(&window)) != 0) return r;
    }
  }
  if ((r = Drain(&window)) != 0) return r;

  uint32_t identical = 0;
  MakeDifStats stats{};
  encoder.Close(&identical, &stats);
  if (equalSoFar) identical = 1;
  ZtkCrcInfoParam crc{};
  if (explicitKind) {
    crc = EntryCrcInfo(e, true);
  } else {
    if (!digest.Finish()) return Fail(kKswNoMemory);
    digest.FillCrcInfo(&crc);
    if (storeBack_) {
      e.size = digest.length();
      e.crc = digest.crc();
      e.hasMD5 = crc.hasMD5, std::memcpy(e.md5, crc.md5, 16);
      e.hasSHA1 = crc.hasSHA1, std::memcpy(e.sha1, crc.sha1, 20);
      e.hasSHA256 = crc.hasSHA256, std::memcpy(e.sha256, crc.sha256, 32);
      if (!e.dateGiven) e.date = date;
    }
  }

  uint32_t kind;
  bool withoutData = false;
  if (explicitKind) {
    kind = e.kind;
  } else if (patchWork && identical) {
    // Equal to its reference: recorded as identical, with the CRC-32 alone like every identical file.
    kind = kStorageIdentical;
    const ZtkCrcInfoParam full = crc;
    crc = ZtkCrcInfoParam{};
    crc.flags = kCrcFlagCrc32;
    crc.length = full.length;
    crc.crc = full.crc;
    withoutData = feature_.currentFormat != 0;
    if (!withoutData && equalSoFar && (r = WriteIdenticalPatch(plainSize)) != 0) return r;
  } else if (patchWork) {
    kind = kStoragePatch;
    if (SetPatchStatistics(stats) != 0) return Fail(kKswNoMemory);
  } else {
    kind = work == TYPEDIR_FILEINSERTING_DEFLATE ? kStorageCompressed
           : work == TYPEDIR_FILEINSERTING_STORE ? kStorageStored
                                                 : kStorageReferenceOnly;
  }
  if (SetKindTag(kind) != 0) return Fail(kKswNoMemory);
  if ((r = ZtkEndFile(archive_, plainSize, &crc, withoutData ? 1 : 0, err_)) != 0) return r;

  source.reset();
  if (!Send(kProgressFileWritten)) return Fail(kKswStopped, path);
  if (reference.mapped()) {
    reference.Release();
    if (!Send(kProgressReferenceReleased)) return Fail(kKswStopped, path);
  }
  return 0;
}

int Inserter::SetPatchStatistics(const MakeDifStats& stats) {
  uint8_t composition[16];
  ksw::StoreU64(composition, stats.same_position_bytes);
  ksw::StoreU64(composition + 8, stats.other_position_bytes);
  return ZtkSetFileTag(archive_, kTagPatchStatistics, composition, sizeof composition);
}

// A file held in memory as a RamDif against the previous version's file: written as a patch by the
// RamDif patch writer, with the size, checksums and date of the entry.
int Inserter::WriteFromMemory(const FileToAdd& e) {
  if (type_ != TYPEDIR_PATCHFROMPREVIOUS)
    return Fail(kKswBadParameter, e.name, u"a file held in memory can only be written as a patch");
  record_.fileSize = e.size;
  int r = ZtkBeginFile(archive_, type_, e.size, err_);
  if (r != 0) return r;
  const int32_t ratio = param_ && param_->compressratio != 0 ? param_->compressratio : 1;
  const int32_t streamKb = param_ ? param_->sizestreamkb : 16;
  ksw::InsertEncoder encoder;
  if (encoder.OpenRamDif(e.size, e.source, ratio, streamKb) != 0)
    return Fail(kKswBadParameter, e.name, u"the patch writer cannot start");
  if ((r = SetFileTags(e, e.date, true)) != 0) return r;
  ksw::OutputWindow window{buffer_.get() + kInputPiece, kOutputWindow};
  for (;;) {
    if (!Send(kProgressPiece)) return Fail(kKswStopped, e.name);
    if ((r = encoder.Finish(&window)) < 0) return Fail(kKswNoMemory, e.name, u"the patch writer failed");
    if (r == 1) break;
    if ((r = Drain(&window)) != 0) return r;
  }
  if ((r = Drain(&window)) != 0) return r;
  MakeDifStats stats{};
  encoder.Close(nullptr, &stats);
  if (SetPatchStatistics(stats) != 0 || SetKindTag(kStoragePatch) != 0) return Fail(kKswNoMemory);
  const ZtkCrcInfoParam crc = EntryCrcInfo(e, true);
  if ((r = ZtkEndFile(archive_, e.size, &crc, 0, err_)) != 0) return r;
  if (!Send(kProgressFileWritten)) return Fail(kKswStopped, e.name);
  return 0;
}

int Inserter::WriteEntry(uint32_t i) {
  FileToAdd& e = entries_[i];
  if (e.isFolder) return 0;
  if (e.identical || referenceVersion_) return WriteOwnValues(e);
  const int r = WriteFile(i, e);
  return r == kSkipped ? 0 : r;
}

int Inserter::Run(const char16_t* name, const char16_t* comment) {
  feature_ = archive_->feature;
  referenceVersion_ = entries_[0].explicitKind && entries_[0].kind == kStorageReferenceOnly;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!entries_[i].isFolder && !entries_[i].name) return Fail(kKswBadParameter, nullptr, u"a file without a name");
  }
  buffer_.reset(static_cast<uint8_t*>(ZtkMalloc(kWorkBuffer)));
  if (!buffer_) return Fail(kKswNoMemory);

  VersionTags tags(GetZtkTagBlockFloat(archive_), archive_->directoryCount);
  int r = SizingPass();
  if (r == 0 && !tags.Begin(name, comment)) r = Fail(kKswNoMemory);
  record_.sourcePath = record_.name = nullptr;
  if (r == 0 && !Send(kProgressAllSizesKnown)) r = Fail(kKswStopped);
  if (r == 0) r = ZtkBeginDirectory(archive_, type_, err_);
  if (r == 0 && !Send(kProgressVersionStarted)) r = Fail(kKswStopped);
  for (uint32_t i = 0; r == 0 && i < count_; ++i) r = WriteEntry(i);
  // Every file is written; a stop now still leaves the version out.
  if (r == 0 && !Send(kProgressVersionComplete)) r = Fail(kKswStopped);
  if (r == 0) r = ZtkEndDirectory(archive_, err_);
  if (r == 0)
    tags.Keep();
  else
    tags.Restore();
  buffer_.reset();
  const int finalised = FinaliseContainer(archive_, err_);
  return r != 0 ? r : finalised;
}

}  // namespace

int InsertDirectoryinZtkFile(ZtkFile* archive, uint32_t directoryType, uint32_t count, FileToAdd* entries,
                             uint32_t storeBack, const char16_t* name, const char16_t* comment,
                             const CompressionParam* compressionParam, ProgressCallback progressCallback,
                             uintptr_t user, ErrorInfoBlock** err) {
  if (!archive || !entries || count == 0 || directoryType < TYPEDIR_FILECRCONLY ||
      directoryType > TYPEDIR_PATCHFROMPREVIOUS)
    return ksw::ReportError(err, kKswBadParameter);
  // A version of the caller's still open (or a file of it) cannot share the writer with a new one.
  if (!ksw::ZtkWritable(archive) ||
      (archive->state >= kZtkStateDirectoryBegun && archive->state <= kZtkStateFileData))
    return ksw::ReportError(err, kKswBadParameter, nullptr, u"the archive is not open for adding a version");
  // The files of one insertion share their encoder contexts.
  ksw::codec::EncoderCacheScope encoderCache;
  Inserter inserter(archive, directoryType, count, entries, storeBack != 0, compressionParam, progressCallback, user,
                    err);
  return inserter.Run(name, comment);
}
