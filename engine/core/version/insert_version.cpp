#include "core/version/insert_version.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/codec/encoder_cache.h"
#include "core/codec/encoder_memory.h"
#include "core/container/file_records.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_writer.h"
#include "core/io/file_dates.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/patch/patch_stream.h"
#include "core/version/file_digest.h"
#include "core/version/file_handles.h"
#include "core/version/insert_encoder.h"
#include "core/version/insert_workers.h"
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
// Encoded bytes that may always wait for the archive, whatever the encoders take of the budget.
constexpr uint64_t kMinWaitingBytes = uint64_t(64) << 20;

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

// Where the encoded bytes of one file go, and who hears of each piece of its input: the archive and the
// progress callback when the inserting thread encodes the file, memory when a worker does.
class EncodedSink {
 public:
  virtual ~EncodedSink() = default;
  // Before each piece of input: 0, or the failure that ends the file.
  virtual int BeforePiece() = 0;
  // A piece of n plain bytes has been read.
  virtual void AfterRead(uint32_t n) = 0;
  // The next n encoded bytes: 0, or the failure that ends the file.
  virtual int Write(const uint8_t* data, uint32_t n) = 0;
};

// Reads, checksums and encodes the data of one file: the part of writing a file that a worker can do as
// well as the inserting thread. Failures go to the error slot given (none on a worker).
class FileEncoding {
 public:
  FileEncoding(uint8_t* buffer, ErrorInfoBlock** err) : buffer_(buffer), err_(err) {}

  // Measures and opens the source.
  int OpenSource(const char16_t* path) {
    path_ = path;
    dataBytes_ = GetFileSizeAndDate(path, &fileDate_, err_);
    if (dataBytes_ == kNoSize) return Fail(kKswIoError, u"cannot take the file's size");
    source_.reset(OpenLowLevel(path, kLowLevelRead, 0, 0, 0, err_));
    if (!source_) return Fail(kKswIoError, u"cannot open the file");
    return 0;
  }
  // Maps the previous version's file for a patch.
  int MapReference(const char16_t* referencePath, const char16_t* knownAs) {
    patchWork_ = true;
    return reference_.Map(referencePath, err_, knownAs);
  }
  // A codec stream for stored or compressed contents (see InsertEncoder::OpenCodec).
  int OpenCodec(bool plainCopy, bool stored, const CompressionParam* param) {
    const bool ratioGiven = param != nullptr;
    ratio_ = ratioGiven ? param->compressratio : 0;
    encoders_ = 1;
    if (encoder_.OpenCodec(plainCopy, stored, ratioGiven, ratio_) != 0)
      return FailEncoder(u"the compressor cannot start", true);
    return 0;
  }
  int StartDigest(uint32_t which) {
    digesting_ = true;
    return digest_.Start(which) ? 0 : Fail(kKswNoMemory);
  }
  int Encode(EncodedSink* sink, const CompressionParam* param);
  // Ends the checksums of the bytes read into *crc.
  int FinishDigest(ZtkCrcInfoParam* crc) {
    if (!digest_.Finish()) return Fail(kKswNoMemory);
    digest_.FillCrcInfo(crc);
    return 0;
  }
  // Releases the source and the encoder.
  void CloseSource() {
    encoder_.Close();
    source_.reset();
  }
  // Releases the reference; true when one was mapped.
  bool ReleaseReference() {
    if (!reference_.mapped()) return false;
    reference_.Release();
    return true;
  }

  uint64_t dataBytes() const { return dataBytes_; }
  const ZtkTm& fileDate() const { return fileDate_; }
  // Whether the patch proved the file equal to its reference, and what the patch is made of.
  uint32_t identical() const { return identical_; }
  const MakeDifStats& stats() const { return stats_; }
  // The file equals its reference to the last byte and no patch was written.
  bool equalToReference() const { return equalSoFar_; }

 private:
  int Fail(int code, const char16_t* message = nullptr) { return ksw::ReportError(err_, code, path_, message); }
  // An encoder that could not start or failed: the message says why, as far as the codec knows.
  int FailEncoder(const char16_t* what, bool starting) {
    const std::u16string message = what + ksw::codec::EncoderFailureDetail(ratio_, encoders_, starting);
    return Fail(kKswNoMemory, message.c_str());
  }
  int Feed(const uint8_t* data, uint64_t n, EncodedSink* sink);
  int Drain(EncodedSink* sink);

  uint8_t* buffer_;
  ErrorInfoBlock** err_;
  const char16_t* path_ = nullptr;
  uint64_t dataBytes_ = 0;
  ZtkTm fileDate_{};
  ksw::LowLevelPtr source_;
  ksw::MappedReference reference_;
  ksw::InsertEncoder encoder_;
  ksw::FileDigest digest_;
  ksw::OutputWindow window_{};
  int32_t ratio_ = 0;      // of the encoder opened last, for its messages
  unsigned encoders_ = 1;  // a patch runs two encoders, one for each channel
  bool patchWork_ = false;
  bool digesting_ = false;
  bool equalSoFar_ = false;
  uint32_t identical_ = 0;
  MakeDifStats stats_{};
};

// Writes the window's filled part and empties the window.
int FileEncoding::Drain(EncodedSink* sink) {
  uint8_t* const start = buffer_ + kInputPiece;
  const uint32_t n = uint32_t(window_.next - start);
  window_ = ksw::OutputWindow{start, kOutputWindow};
  return n == 0 ? 0 : sink->Write(start, n);
}

// Gives n bytes to the encoder, writing out every window it fills.
int FileEncoding::Feed(const uint8_t* data, uint64_t n, EncodedSink* sink) {
  while (n > 0) {
    const uint8_t* next = data;
    uint32_t avail = uint32_t(std::min<uint64_t>(n, kInputPiece));
    const uint32_t given = avail;
    while (avail > 0) {
      if (encoder_.Feed(&next, &avail, &window_) < 0) return FailEncoder(u"the encoder failed", false);
      if (window_.room == 0) {
        const int r = Drain(sink);
        if (r != 0) return r;
      }
    }
    data += given;
    n -= given;
  }
  return 0;
}

// Reads, checksums and encodes in one pass. Most files of a new version equal their reference: the
// patch writer starts only at the first piece that differs, and is then given the equal bytes before it
// from the mapped reference; a file equal to its reference to the end never needs it.
int FileEncoding::Encode(EncodedSink* sink, const CompressionParam* param) {
  uint8_t* const in = buffer_;
  window_ = ksw::OutputWindow{in + kInputPiece, kOutputWindow};
  const DifReference ref = reference_.reference();
  equalSoFar_ = patchWork_;
  uint64_t equalBytes = 0;
  const auto startPatch = [&]() {
    equalSoFar_ = false;
    ratio_ = param ? param->compressratio : 0;
    encoders_ = 2;
    if (encoder_.OpenPatch(ref, param) != 0) return FailEncoder(u"the patch writer cannot start", true);
    return Feed(ref.data, equalBytes, sink);
  };
  int r;
  for (uint64_t left = dataBytes_; left > 0;) {
    if ((r = sink->BeforePiece()) != 0) return r;
    const uint32_t want = uint32_t(std::min<uint64_t>(left, kInputPiece));
    const uint32_t got = LowLevelRead(source_.get(), in, want, err_);
    if (got != want) return Fail(kKswIoError, u"cannot read the whole file");
    if (digesting_ && !digest_.Update(in, got)) return Fail(kKswNoMemory);
    sink->AfterRead(got);
    left -= got;
    if (equalSoFar_) {
      if (ksw::RangeWithin(equalBytes, got, ref.size) && std::memcmp(in, ref.data + equalBytes, got) == 0) {
        equalBytes += got;
        continue;
      }
      if ((r = startPatch()) != 0) return r;
    }
    if (encoder_.open() && (r = Feed(in, got, sink)) != 0) return r;
  }
  // A file that is a proper beginning of its reference still needs the patch that cuts it short.
  if (equalSoFar_ && equalBytes != ref.size && (r = startPatch()) != 0) return r;
  if (encoder_.open()) {
    while ((r = encoder_.Finish(&window_)) != 1) {
      if (r < 0) return FailEncoder(u"the encoder cannot finish", false);
      if ((r = Drain(sink)) != 0) return r;
    }
  }
  if ((r = Drain(sink)) != 0) return r;
  encoder_.Close(&identical_, &stats_);
  if (equalSoFar_) identical_ = 1;
  return 0;
}

// A file encoded ahead by a worker: its encoded bytes, write by write, and the writes made before each
// piece of input, so that the inserting thread writes them with the same calls and the same progress
// events as when it encodes the file itself. The inserting thread may come to the file while the worker
// still encodes it: it then follows the worker, writing each write and sending each piece's event as
// soon as the worker has come so far, so that a large file is reported (and can be stopped) piece by
// piece. Every field the worker changes while it runs is guarded by the inserter's prepared-file lock.
struct PreparedFile {
  const char16_t* path = nullptr;  // the source it is read from (set before the worker opens it)
  std::unique_ptr<FileEncoding> encoding;
  bool opened = false;    // the source is measured and open, the encoder ready
  bool finished = false;  // the worker is done with the file, ready or not
  bool ready = false;     // the worker read and encoded the file to its end
  bool followed = false;  // the inserting thread writes the bytes as they come
  bool dropped = false;   // the inserting thread does the file itself: the worker gives it up
  std::vector<std::vector<uint8_t>> writes;  // the bytes of each write (emptied once written)
  std::vector<uint32_t> writesBefore;        // writes made before each piece of input
  uint64_t counted = 0;                      // bytes counted against the waiting bytes' ceiling
  ZtkCrcInfoParam crc{};                     // the checksums of the bytes read
  ErrorInfoBlock* error = nullptr;           // why the worker failed
};

// A worker's sink: encoded bytes into memory, while the bytes waiting in memory for all workers stay
// within their share of the budget; an insertion that ends makes it give up the file. The bytes of a
// file the inserting thread follows leave as they come and are not counted.
class MemorySink : public EncodedSink {
 public:
  MemorySink(PreparedFile* p, std::atomic<uint64_t>* waiting, uint64_t ceiling, const std::atomic<bool>* stop,
             std::mutex* lock, std::condition_variable* changed)
      : p_(p), waiting_(waiting), ceiling_(ceiling), stop_(stop), lock_(lock), changed_(changed) {}
  // Memory running out (a 32-bit process has far less address space than the budget may say) makes
  // the worker give up the file, as the ceiling does: the inserting thread then writes it itself.
  int BeforePiece() override {
    if (*stop_) return kKswStopped;
    {
      std::lock_guard<std::mutex> hold(*lock_);
      if (p_->dropped) return kKswStopped;
      try {
        p_->writesBefore.push_back(uint32_t(p_->writes.size()));
      } catch (const std::bad_alloc&) {
        return kKswNoMemory;
      }
    }
    changed_->notify_all();
    return 0;
  }
  void AfterRead(uint32_t) override {}
  int Write(const uint8_t* data, uint32_t n) override {
    std::vector<uint8_t> bytes;
    try {
      bytes.assign(data, data + n);
    } catch (const std::bad_alloc&) {
      return kKswNoMemory;
    }
    {
      std::lock_guard<std::mutex> hold(*lock_);
      const bool counted = !p_->followed;
      if (counted && waiting_->fetch_add(n) + n > ceiling_) {
        *waiting_ -= n;
        return kKswNoMemory;
      }
      try {
        p_->writes.push_back(std::move(bytes));
      } catch (const std::bad_alloc&) {
        if (counted) *waiting_ -= n;
        return kKswNoMemory;
      }
      if (counted) p_->counted += n;
    }
    changed_->notify_all();
    return 0;
  }

 private:
  PreparedFile* p_;
  std::atomic<uint64_t>* waiting_;
  uint64_t ceiling_;
  const std::atomic<bool>* stop_;
  std::mutex* lock_;
  std::condition_variable* changed_;
};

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
  friend class ArchiveSink;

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
  int WriteIdenticalPatch(uint64_t size);
  int WriteEncoded(const uint8_t* data, uint32_t n);
  int SetKindTag(uint32_t kind) {
    uint8_t value[4];
    ksw::StoreU32(value, kind);
    return ZtkSetFileTag(archive_, kTagStorageKind, value, sizeof value);
  }

  // The steps of writing one file.
  int AnnounceFile(uint32_t i, const FileToAdd& e, const char16_t** path);
  PreparedFile* TakePrepared(uint32_t i, const FileToAdd& e, const char16_t* path);
  int FileChecksums(FileToAdd& e, const PreparedFile* prepared, FileEncoding* enc, const ZtkInfoDate& date,
                    ZtkCrcInfoParam* crc);
  int ReleaseFile(FileEncoding* enc, bool referenceReleased, const char16_t* path);
  uint32_t WorkOf(const FileToAdd& e) const;
  int OpenEncoder(const FileToAdd& e, uint32_t work, FileEncoding* enc);
  int EncodeHere(FileEncoding* enc, const char16_t* path);
  int FollowPrepared(PreparedFile& p, const char16_t* path);
  void StoreBack(FileToAdd& e, const ZtkCrcInfoParam& crc, const ZtkInfoDate& date) const;
  int RecordStorage(const FileToAdd& e, uint32_t work, const FileEncoding& enc, uint64_t plainSize,
                    ZtkCrcInfoParam* crc, bool* withoutData);

  // Workers.
  bool Preparable(const FileToAdd& e) const;
  void StartWorkers();
  void Prepare(uint32_t i);
  // Drops what a worker prepared (once it is done with the file), giving its bytes back to the budget.
  void Forget(PreparedFile* p) {
    waiting_ -= p->counted;
    FreeErrorInfoBlock(p->error);
    *p = PreparedFile{};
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
  std::vector<PreparedFile> prepared_;
  std::vector<uint64_t> sizes_;           // each file's size as the sizing pass found it
  uint64_t waitingCeiling_ = 0;           // encoded bytes that may wait in memory
  std::atomic<uint64_t> waiting_{0};      // encoded bytes counted against it (given back when written)
  std::atomic<bool> stopWorkers_{false};  // set when the insertion ends: a worker gives up its file
  std::mutex preparedLock_;               // guards what workers change in prepared_ while they run
  std::condition_variable preparedChanged_;  // a worker has come further with its file
  std::unique_ptr<ksw::OrderedJobs> jobs_;
};

// The inserting thread's sink: progress events and counts, encoded bytes into the archive.
class ArchiveSink : public EncodedSink {
 public:
  ArchiveSink(Inserter* in, const char16_t* path) : in_(in), path_(path) {}
  int BeforePiece() override {
    return in_->Send(kProgressPiece) ? 0 : in_->Fail(kKswStopped, path_);
  }
  void AfterRead(uint32_t n) override {
    in_->record_.plainDone += n;
    in_->record_.filePlainDone += n;
  }
  int Write(const uint8_t* data, uint32_t n) override { return in_->WriteEncoded(data, n); }

 private:
  Inserter* in_;
  const char16_t* path_;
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
    if (sizes_.empty()) sizes_.assign(count_, 0);
    sizes_[i] = size;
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

// Writes encoded bytes of the current file; every full output window counts in the progress record.
int Inserter::WriteEncoded(const uint8_t* data, uint32_t n) {
  const int r = ZtkWriteFileEncoded(archive_, data, n, err_);
  if (r != 0) return r;
  if (n == kOutputWindow) {
    record_.encodedDone += kOutputWindow;
    record_.fileEncodedDone += kOutputWindow;
  }
  return 0;
}

// The kind of work: a caller's storage kind copies the bytes; a patch version's file with a reference
// becomes a patch; one without is compressed like a file of a type-3 version.
uint32_t Inserter::WorkOf(const FileToAdd& e) const {
  uint32_t work = e.explicitKind ? TYPEDIR_FILEINSERTING_STORE : type_;
  if (work == TYPEDIR_PATCHFROMPREVIOUS && !e.referencePath) work = TYPEDIR_FILEINSERTING_DEFLATE;
  return work;
}

// The encoder and the checksums by kind of work (the reference of a patch is mapped first).
int Inserter::OpenEncoder(const FileToAdd& e, uint32_t work, FileEncoding* enc) {
  int r = 0;
  if (work == TYPEDIR_PATCHFROMPREVIOUS)
    r = enc->MapReference(e.referencePath, e.sourcePath ? e.sourcePath : e.name);
  else if (work != TYPEDIR_FILECRCONLY)
    r = enc->OpenCodec(e.explicitKind != 0, work == TYPEDIR_FILEINSERTING_STORE, param_);
  if (r == 0 && !e.explicitKind) r = enc->StartDigest(FeatureDigests());
  return r;
}

int Inserter::EncodeHere(FileEncoding* enc, const char16_t* path) {
  ArchiveSink sink(this, path);
  return enc->Encode(&sink, param_);
}

// Writes a worker's encoded bytes with the calls, counts and progress events of encoding them here: the
// writes made before each piece of input, then the piece's event, as far as the worker has come, waiting
// for it while it still encodes the file. A stop asked at an event ends the file here; the worker gives
// the file up at its next piece. A worker that fails meanwhile fails the file with its own report.
int Inserter::FollowPrepared(PreparedFile& p, const char16_t* path) {
  ArchiveSink sink(this, path);
  uint64_t left = p.encoding->dataBytes();
  size_t piece = 0;   // pieces reported
  size_t written = 0;  // writes made
  std::vector<std::vector<uint8_t>> taken;
  std::unique_lock<std::mutex> lock(preparedLock_);
  for (;;) {
    const size_t end = piece < p.writesBefore.size() ? p.writesBefore[piece] : p.writes.size();
    if (written < end) {
      for (size_t w = written; w < end; ++w) taken.push_back(std::move(p.writes[w]));
      written = end;
      lock.unlock();
      for (const std::vector<uint8_t>& bytes : taken) {
        const int r = sink.Write(bytes.data(), uint32_t(bytes.size()));
        if (r != 0) return r;
      }
      taken.clear();
      lock.lock();
    } else if (piece < p.writesBefore.size()) {
      ++piece;
      lock.unlock();
      const int r = sink.BeforePiece();
      if (r != 0) return r;
      const uint32_t got = uint32_t(std::min<uint64_t>(left, kInputPiece));
      sink.AfterRead(got);
      left -= got;
      lock.lock();
    } else if (p.finished) {
      break;
    } else {
      preparedChanged_.wait(lock);
    }
  }
  if (!p.ready) {
    ErrorInfoBlock* cause = p.error;
    p.error = nullptr;
    lock.unlock();
    const int code = cause ? GetErrorNumber(cause) : kKswNoMemory;
    if (err_ && !*err_ && cause) {
      *err_ = cause;
      return code;
    }
    FreeErrorInfoBlock(cause);
    return Fail(code, path);
  }
  lock.unlock();
  // The worker read the file before its turn came: a file that changed since (at one of its own
  // progress events, say) fails as a file cut short while it is read does.
  // An in-memory file without a date of its own is dated at each look, so only its size tells.
  ZtkTm date{};
  const uint64_t size = GetFileSizeAndDate(path, &date, nullptr);
  const ZtkTm& read = p.encoding->fileDate();
  const bool dated = !IsVirtualFileName(path) || ksw::GetVirtualFileDate(path, &date);
  if (size != p.encoding->dataBytes() || (dated && std::memcmp(&date, &read, sizeof date) != 0))
    return Fail(kKswIoError, path, u"the file changed while it was read");
  return 0;
}

void Inserter::StoreBack(FileToAdd& e, const ZtkCrcInfoParam& crc, const ZtkInfoDate& date) const {
  e.size = crc.length;
  e.crc = crc.crc;
  e.hasMD5 = crc.hasMD5, std::memcpy(e.md5, crc.md5, 16);
  e.hasSHA1 = crc.hasSHA1, std::memcpy(e.sha1, crc.sha1, 20);
  e.hasSHA256 = crc.hasSHA256, std::memcpy(e.sha256, crc.sha256, 32);
  if (!e.dateGiven) e.date = date;
}

// The storage kind and its tags, and the checksum record the file ends with.
int Inserter::RecordStorage(const FileToAdd& e, uint32_t work, const FileEncoding& enc, uint64_t plainSize,
                            ZtkCrcInfoParam* crc, bool* withoutData) {
  const bool patchWork = work == TYPEDIR_PATCHFROMPREVIOUS;
  uint32_t kind;
  *withoutData = false;
  if (e.explicitKind) {
    kind = e.kind;
  } else if (patchWork && enc.identical()) {
    // Equal to its reference: recorded as identical, with the CRC-32 alone like every identical file.
    kind = kStorageIdentical;
    const ZtkCrcInfoParam full = *crc;
    *crc = ZtkCrcInfoParam{};
    crc->flags = kCrcFlagCrc32;
    crc->length = full.length;
    crc->crc = full.crc;
    *withoutData = feature_.currentFormat != 0;
    int r;
    if (!*withoutData && enc.equalToReference() && (r = WriteIdenticalPatch(plainSize)) != 0) return r;
  } else if (patchWork) {
    kind = kStoragePatch;
    if (SetPatchStatistics(enc.stats()) != 0) return Fail(kKswNoMemory);
  } else {
    kind = work == TYPEDIR_FILEINSERTING_DEFLATE ? kStorageCompressed
           : work == TYPEDIR_FILEINSERTING_STORE ? kStorageStored
                                                 : kStorageReferenceOnly;
  }
  return SetKindTag(kind) != 0 ? Fail(kKswNoMemory) : 0;
}

// Event 3 for a file read from a path: the path to read (the callback may change it), or kSkipped.
int Inserter::AnnounceFile(uint32_t i, const FileToAdd& e, const char16_t** path) {
  StartFileRecord(i, e);
  if (e.sourcePath) {
    if (!Send(kProgressFileStarting)) return Fail(kKswStopped, e.sourcePath);
    if (record_.skip) return kSkipped;
  }
  *path = record_.sourcePath;
  return 0;
}

// The worker's encoding of file i, to be followed to its end, when a worker has opened the same source;
// else null: a file no worker has started, or whose worker failed before its encoding began, is left to
// the inserting thread.
PreparedFile* Inserter::TakePrepared(uint32_t i, const FileToAdd& e, const char16_t* path) {
  if (!jobs_ || !Preparable(e) || !jobs_->Claim(i)) return nullptr;
  PreparedFile& p = prepared_[i];
  std::unique_lock<std::mutex> lock(preparedLock_);
  preparedChanged_.wait(lock, [&] { return p.opened || p.finished; });
  if (!p.opened || p.path != path || (p.finished && !p.ready)) {
    p.dropped = true;
    return nullptr;
  }
  p.followed = true;
  return &p;
}

// The file's checksum record: the entry's own for bytes encoded elsewhere, else those of the bytes read
// (written back into the entry when the caller asks).
int Inserter::FileChecksums(FileToAdd& e, const PreparedFile* prepared, FileEncoding* enc, const ZtkInfoDate& date,
                            ZtkCrcInfoParam* crc) {
  if (e.explicitKind) {
    *crc = EntryCrcInfo(e, true);
    return 0;
  }
  if (prepared)
    *crc = prepared->crc;
  else if (const int r = enc->FinishDigest(crc); r != 0)
    return r;
  if (storeBack_) StoreBack(e, *crc, date);
  return 0;
}

// Closes the source and releases the reference, with events 21 and 22.
int Inserter::ReleaseFile(FileEncoding* enc, bool referenceReleased, const char16_t* path) {
  enc->CloseSource();
  if (!Send(kProgressFileWritten)) return Fail(kKswStopped, path);
  if ((enc->ReleaseReference() || referenceReleased) && !Send(kProgressReferenceReleased))
    return Fail(kKswStopped, path);
  return 0;
}

int Inserter::WriteFile(uint32_t i, FileToAdd& e) {
  const char16_t* path = nullptr;
  int r = AnnounceFile(i, e, &path);
  if (r != 0) return r;
  if (!path && e.source) return WriteFromMemory(e);
  if (!path) return Fail(kKswIoError, e.name, u"no file to read");

  // A worker's encoding of the file serves when there is one; otherwise the file is encoded here.
  PreparedFile* prepared = TakePrepared(i, e, path);
  FileEncoding here(buffer_.get(), err_);
  FileEncoding& enc = prepared ? *prepared->encoding : here;

  // Measure and open the source. Bytes encoded elsewhere (explicitKind) are copied as they are; the
  // file's own size is then the entry's.
  if (!prepared && (r = enc.OpenSource(path)) != 0) return r;
  const uint64_t plainSize = e.explicitKind ? e.size : enc.dataBytes();
  record_.fileSize = plainSize;
  if ((r = ZtkBeginFile(archive_, type_, plainSize, err_)) != 0) return r;
  ZtkInfoDate date = e.date;
  if (!e.dateGiven) ConvertZtkTmToZtkInfoDate(&enc.fileDate(), &date);

  // The encoder (the reference of a patch mapped first), the tags, then the data.
  const uint32_t work = WorkOf(e);
  const bool patchWork = work == TYPEDIR_PATCHFROMPREVIOUS;
  if (patchWork && !Send(kProgressReferenceOpening)) return Fail(kKswStopped, path);
  if (!prepared && (r = OpenEncoder(e, work, &enc)) != 0) return r;
  if ((r = SetFileTags(e, date, patchWork || (e.explicitKind && e.kind == kStoragePatch))) != 0) return r;
  if ((r = prepared ? FollowPrepared(*prepared, path) : EncodeHere(&enc, path)) != 0) return r;

  // Checksums, storage kind, the end of the file's block.
  ZtkCrcInfoParam crc{};
  bool withoutData;
  if ((r = FileChecksums(e, prepared, &enc, date, &crc)) != 0) return r;
  if ((r = RecordStorage(e, work, enc, plainSize, &crc, &withoutData)) != 0) return r;
  if ((r = ZtkEndFile(archive_, plainSize, &crc, withoutData ? 1 : 0, err_)) != 0) return r;
  // A worker released the reference it mapped already; the event still comes at its place.
  return ReleaseFile(&enc, prepared && patchWork, path);
}

// Files a worker can encode ahead: read from a source path, neither described by the caller nor held
// in memory.
bool Inserter::Preparable(const FileToAdd& e) const {
  return !e.isFolder && !e.identical && !referenceVersion_ && e.sourcePath != nullptr;
}

// Starts workers when more than one may run and there are files for them: as many as the work keeps
// busy (InsertInputPerWorker) and the budget holds at the encoder's memory each (two encoders for a
// patch), the inserting thread counted as one of them: it writes the files in order and encodes itself
// each one no worker has started. The rest of the budget holds encoded files waiting for their turn.
// Workers take the largest files first, so that a large file late in the list does not end the
// insertion alone, and run ahead of the archive as far as that memory lets them (counted at the files'
// plain sizes, which their encoded bytes seldom pass).
void Inserter::StartWorkers() {
  std::vector<uint64_t> weights(count_, ksw::OrderedJobs::kNoJob);
  uint32_t preparable = 0;
  uint64_t work = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!Preparable(entries_[i])) continue;
    weights[i] = sizes_.empty() ? 0 : sizes_[i];
    work = ksw::SaturatingAdd(work, std::max(weights[i], ksw::kInsertFileWork));
    ++preparable;
  }
  if (preparable < 2 || ksw::InsertWorkerLimit() < 2) return;
  const int32_t ratio = param_ ? param_->compressratio : 0;
  uint64_t perWorker = ksw::codec::EncoderMemoryByRatio(ratio > ksw::kLargestZlibRatio ? ratio : 9) + kWorkBuffer;
  if (type_ == TYPEDIR_PATCHFROMPREVIOUS) perWorker *= 2;
  // A small insertion does not pay the start of workers it cannot keep busy.
  const uint64_t workersForWork = 1 + work / ksw::InsertInputPerWorker();
  const uint32_t workers = uint32_t(std::min<uint64_t>({ksw::InsertWorkersFor(perWorker), preparable, workersForWork}));
  if (workers < 2) return;
  const uint64_t budget = ksw::InsertWorkerMemoryBudget();
  waitingCeiling_ = std::max<uint64_t>(budget > workers * perWorker ? budget - workers * perWorker : 0, kMinWaitingBytes);
  prepared_.resize(count_);
  jobs_ = std::make_unique<ksw::OrderedJobs>(workers - 1, std::move(weights), waitingCeiling_ - waitingCeiling_ / 8,
                                             [this](uint32_t i) { Prepare(i); });
}

// A worker's part of writing file i: everything up to the archive, with no event and no error report;
// any failure leaves the file to the inserting thread, which meets it again and reports it.
// A worker's part of writing file i: everything up to the archive, with no event. A failure before the
// encoding begins leaves the file to the inserting thread, which meets it again and reports it; a
// failure after that is kept for the inserting thread, which may follow the file by then.
void Inserter::Prepare(uint32_t i) {
  const FileToAdd& e = entries_[i];
  PreparedFile& p = prepared_[i];
  bool ok = false;
  ksw::HeapPtr<uint8_t> buffer;
  if (Preparable(e)) buffer.reset(static_cast<uint8_t*>(ZtkMalloc(kWorkBuffer)));
  if (buffer) {
    p.path = e.sourcePath;
    p.encoding = std::make_unique<FileEncoding>(buffer.get(), &p.error);
    FileEncoding& enc = *p.encoding;
    MemorySink sink(&p, &waiting_, waitingCeiling_, &stopWorkers_, &preparedLock_, &preparedChanged_);
    ok = enc.OpenSource(e.sourcePath) == 0 && OpenEncoder(e, WorkOf(e), &enc) == 0;
    if (ok) {
      {
        std::lock_guard<std::mutex> hold(preparedLock_);
        p.opened = true;
      }
      preparedChanged_.notify_all();
      ok = enc.Encode(&sink, param_) == 0;
    }
    if (ok && !e.explicitKind) ok = enc.FinishDigest(&p.crc) == 0;
    enc.CloseSource();
    enc.ReleaseReference();
  }
  {
    std::lock_guard<std::mutex> hold(preparedLock_);
    p.ready = ok;
    p.finished = true;
    // Bytes of a file nobody follows are of no use once it failed: they go back to the budget now.
    if (!ok && !p.followed) {
      waiting_ -= p.counted;
      p.counted = 0;
      std::vector<std::vector<uint8_t>>().swap(p.writes);
    }
  }
  preparedChanged_.notify_all();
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
  uint8_t* const start = buffer_.get() + kInputPiece;
  ksw::OutputWindow window{start, kOutputWindow};
  const auto drain = [&]() {
    const uint32_t n = uint32_t(window.next - start);
    window = ksw::OutputWindow{start, kOutputWindow};
    return n == 0 ? 0 : WriteEncoded(start, n);
  };
  for (;;) {
    if (!Send(kProgressPiece)) return Fail(kKswStopped, e.name);
    if ((r = encoder.Finish(&window)) < 0) return Fail(kKswNoMemory, e.name, u"the patch writer failed");
    if (r == 1) break;
    if ((r = drain()) != 0) return r;
  }
  if ((r = drain()) != 0) return r;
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
  if (r == 0) StartWorkers();
  for (uint32_t i = 0; r == 0 && i < count_; ++i) {
    r = WriteEntry(i);
    // A file's worker may still run when the file was skipped; after a failure the workers are
    // stopped and joined below.
    if (jobs_ && r == 0) {
      if (Preparable(entries_[i])) jobs_->Take(i);
      jobs_->Release(i);
      Forget(&prepared_[i]);
    }
  }
  // The workers stop and are joined before the version is ended or given up.
  stopWorkers_ = true;
  jobs_.reset();
  for (PreparedFile& p : prepared_) Forget(&p);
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
