#include "core/version/extract_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/file_records.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_reader.h"
#include "core/base/checked.h"
#include "core/io/file_dates.h"
#include "core/io/file_operations.h"
#include "core/io/virtual_files.h"
#include "core/io/low_level_file.h"
#include "core/patch/patch_stream.h"
#include "core/version/extract_ahead.h"
#include "core/version/extract_stage.h"
#include "core/version/extract_target.h"
#include "core/version/file_digest.h"
#include "core/version/file_handles.h"
#include "core/version/mapped_reference.h"
#include "core/version/ramdif_expansion.h"

namespace ksw {

namespace {

// FromDecoded's answer when the worker's decoding failed: the file is done in its turn.
constexpr int kDoneInTurn = 1;
// The post-file record's plain size when the writer did not know it.
constexpr uint64_t kUnknownPlainSize = 0xFFFFFFFFu;
// Room for the identical-file patch of any size.
constexpr uint32_t kIdenticalPatchRoom = 64;

bool Empty(const char16_t* s) { return !s || !*s; }

// Size of a file on disk or in memory; UINT64_MAX when it cannot be had.
uint64_t SizeOf(const char16_t* path) {
  if (IsVirtualFileName(path)) {
    const VirtualFile* f = LookupVirtualFile(path);
    return f ? f->size : UINT64_MAX;
  }
  return GetFileSizeAndDate(path, nullptr, nullptr);
}

class FileWork {
 public:
  FileWork(ExtractCall& call, uint32_t index, FileToExtract& entry) : call_(call), index_(index), e_(entry) {}
  int Run();
  // The file as the user knows it: its target, or its name in the version for a temporary target.
  const char16_t* FileName() const {
    if (!Empty(e_.targetPath) && !e_.temporary) return e_.targetPath;
    const DirectoryInfoFile& f = call_.info->files[index_];
    return f.name ? f.name : u"";
  }

 private:
  enum class Work { kDecode, kStoredCopy, kApply, kToRamDif, kReencode };

  int Fail(int code, const char16_t* message) { return ReportError(call_.err, code, FileName(), message); }
  bool Send(uint32_t event) { return SendProgress(call_.progress, &call_.record, event); }
  int Stopped() { return Fail(kKswStopped, nullptr); }
  const ZtkTm* TargetDate();

  int ReadRecords();
  int Produce(const uint8_t* data, uint32_t n, bool write);
  int ReportPieces();
  int Drain(OutputWindow* w);
  int WithoutData();
  int ReadReference(bool write);
  int CopyReference();
  int FromData(const uint8_t* patch, uint32_t patchSize);
  int FromDecoded(const DecodedAhead& decoded);
  int OpenBlock();
  int Pull(uint32_t* got);
  int ReadAll();
  int ExpandFromReference(bool write);
  int ExpandMerged();
  int VerifyBeforeRewrite();
  int RewriteInPlaceAndMove();
  int MoveToTarget(bool stop);
  int CheckWritten();
  int Complete();

  ExtractCall& call_;
  uint32_t index_;
  FileToExtract& e_;
  const TagList* tags_ = nullptr;
  ztk::FileLocation location_{};
  ZtkCrcInfoParam checksums_{};
  uint32_t kind_ = 0;
  bool bounded_ = false;
  uint64_t expected_ = 0;
  FileDigest digest_;
  bool digesting_ = false;
  uint64_t produced_ = 0;
  uint64_t unreported_ = 0;  // bytes produced since the last progress event 4
  uint32_t piecesSent_ = 0;  // progress events 4 sent for this file
  uint32_t silentPieces_ = 0;  // events 4 sent already, while a worker's decoding was followed
  bool referenceAnnounced_ = false;  // event 2 sent already, likewise
  ExtractTarget target_;
  MappedReference reference_;
  ExtractStage stage_;
  Work work_ = Work::kDecode;
  ZtkTm date_{};
  bool hasDate_ = false;
  ZtkTm setDate_{};
  // The data: from the archive's file block, or a patch built in memory.
  bool fromArchive_ = false;
  const uint8_t* memory_ = nullptr;
  uint32_t memoryLeft_ = 0;
  uint64_t postPlain_ = kUnknownPlainSize;
};

const ZtkTm* FileWork::TargetDate() {
  if (e_.setDate) {
    ConvertZtkInfoDateToZtkTm(&e_.date, &setDate_);
    return &setDate_;
  }
  return hasDate_ ? &date_ : nullptr;
}

int FileWork::ReadRecords() {
  const void* data = nullptr;
  uint32_t length = 0;
  const bool located = GetTag(tags_, kTagFileLocation, &data, &length) && ztk::ParseFileLocation(data, length, &location_);
  const bool checked = GetTag(tags_, kTagFileChecksums, &data, &length) &&
                       ParseCrcInfo(static_cast<const uint8_t*>(data), length, &checksums_);
  if (!located || !checked) return Fail(kKswIoError, u"damaged archive: the file has no location or checksum record");
  if (GetTag(tags_, kTagFileDate, &data, &length) && length >= sizeof(ZtkInfoDate)) {
    ZtkInfoDate packed;
    std::memcpy(packed.bytes, data, sizeof packed.bytes);
    ConvertZtkInfoDateToZtkTm(&packed, &date_);
    hasDate_ = true;
  }
  return 0;
}

// Every rebuilt byte passes here: bounded by the expected size, checksummed, written when asked.
int FileWork::Produce(const uint8_t* data, uint32_t n, bool write) {
  if (bounded_ && n > expected_ - produced_) return Fail(kKswChecksumMismatch, u"the file is longer than recorded");
  if (digesting_ && !digest_.Update(data, n)) return Fail(kKswNoMemory, nullptr);
  if (write) {
    const int r = target_.Write(data, n, call_.err);
    if (r != 0) return r;
  }
  produced_ += n;
  call_.record.plainDone += n;
  call_.record.filePlainDone += n;
  unreported_ += n;
  return unreported_ >= kExtractPiece ? ReportPieces() : 0;
}

// Progress event 4 for the bytes produced since the last one.
int FileWork::ReportPieces() {
  if (unreported_ == 0) return 0;
  unreported_ = 0;
  if (silentPieces_ > 0) {
    --silentPieces_;
    return 0;
  }
  ++piecesSent_;
  return Send(kProgressPiece) ? 0 : Stopped();
}

int FileWork::Drain(OutputWindow* w) {
  const uint32_t n = static_cast<uint32_t>(w->next - call_.output);
  *w = OutputWindow{call_.output, kExtractPiece};
  const int r = n ? Produce(call_.output, n, true) : 0;
  return r != 0 ? r : ReportPieces();
}

int FileWork::Run() {
  tags_ = call_.info->fileTagLists ? call_.info->fileTagLists[index_] : nullptr;
  int r = ReadRecords();
  if (r != 0) return r;
  kind_ = e_.kind;
  if (kind_ < kExtractPlain || kind_ > kExtractInPlaceNoChecksum) return Fail(kKswBadParameter, u"unknown extraction kind");
  // A patch against a version held in memory goes through it.
  if (kind_ == kExtractPlain && e_.ramDif) kind_ = kExtractMerged;
  // Nothing to rewrite in place: the file is written new.
  if ((kind_ == kExtractInPlace || kind_ == kExtractInPlaceNoChecksum) && Empty(e_.referencePath) && !e_.ramDif)
    kind_ = kExtractPlain;
  bounded_ = ExpectedOutputSize(kind_, location_.plainSize, location_.encodedSize, &expected_);
  digesting_ = kind_ == kExtractPlain || kind_ == kExtractMerged || kind_ == kExtractInPlace;
  if (digesting_ && !digest_.Start(DigestsOfCrcInfo(checksums_))) return Fail(kKswNoMemory, nullptr);
  call_.record.fileSize = bounded_ ? expected_ : location_.plainSize;
  call_.record.fileEncodedSize = location_.encodedSize;

  const bool withoutData = call_.copyReferences || location_.blockPosition == 0 ||
                           location_.directoryType == TYPEDIR_FILECRCONLY;
  r = withoutData ? WithoutData() : FromData(nullptr, 0);
  if (r != 0) target_.Discard();
  return r;
}

// A file recorded without data (identical to its reference, or a reference-only file).
int FileWork::WithoutData() {
  uint8_t patch[kIdenticalPatchRoom];
  const uint32_t n = MakeDifStFileIdentical(patch, sizeof patch, location_.plainSize);
  if (n == 0) return Fail(kKswNoMemory, nullptr);
  // Identical to a version held in memory, or re-encoded: read as the patch that copies its
  // reference whole.
  if (kind_ == kExtractReencoded || (kind_ >= kExtractMerged && e_.ramDif)) return FromData(patch, n);
  if (!Send(kProgressReferenceOpening)) return Stopped();
  int r = 0;
  switch (kind_) {
    case kExtractEncoded:
      bounded_ = false;  // the short patch stands for data the archive does not hold
      if ((r = target_.Create(e_.targetPath, e_.temporary != 0, n, call_.err)) == 0) r = Produce(patch, n, true);
      break;
    case kExtractPlain:
    case kExtractMerged:
      r = CopyReference();
      break;
    case kExtractInPlace:
      // The reference is the file already: checked, then moved to the target.
      if ((r = ReadReference(false)) == 0 && (r = CheckWritten()) == 0) r = MoveToTarget(false);
      break;
    case kExtractInPlaceNoChecksum:
      if (SizeOf(e_.referencePath) != location_.plainSize)
        return Fail(kKswChecksumMismatch, u"the reference file has another size than recorded");
      r = MoveToTarget(false);
      break;
    default:
      break;
  }
  return r != 0 ? r : Complete();
}

// Reads the reference file through Produce, into the target when `write`.
int FileWork::ReadReference(bool write) {
  if (Empty(e_.referencePath)) return Fail(kKswIoError, u"the file is recorded without data and has no reference file");
  LowLevelPtr source(OpenLowLevel(e_.referencePath, kLowLevelRead, 0, 0, 0, call_.err));
  if (!source) return ReportError(call_.err, kKswIoError, e_.referencePath, u"cannot open the reference file");
  int r = write ? target_.Create(e_.targetPath, e_.temporary != 0, location_.plainSize, call_.err) : 0;
  while (r == 0) {
    const uint32_t n = LowLevelRead(source.get(), call_.input, kExtractPiece, call_.err);
    if (n == 0) break;
    r = Produce(call_.input, n, write);
  }
  return r != 0 ? r : ReportPieces();
}

int FileWork::CopyReference() {
  // A target that is its reference already holds the file: it is only checked.
  const bool write = !IsSameFile(e_.referencePath, e_.targetPath);
  int r = ReadReference(write);
  if (r == 0 && !write) r = CheckWritten();
  return r;
}

int FileWork::OpenBlock() {
  const char16_t* message = nullptr;
  const int r = OpenFileBlock(call_.archive, location_, &date_, &hasDate_, &message, call_.err);
  if (r != 0) return message ? Fail(r, message) : r;
  fromArchive_ = true;
  return 0;
}

int FileWork::Pull(uint32_t* got) {
  *got = 0;
  if (!fromArchive_) {
    *got = std::min(memoryLeft_, kExtractPiece);
    if (*got) std::memcpy(call_.input, memory_, *got);
    memory_ += *got;
    memoryLeft_ -= *got;
    return 0;
  }
  const int r = ZtkRReadFileEncoded(call_.archive, call_.input, kExtractPiece, got, call_.err);
  if (r != 0) return r;
  call_.record.encodedDone += *got;
  call_.record.fileEncodedDone += *got;
  return 0;
}

// Feeds the whole data through the stage, draining its window into the target.
int FileWork::ReadAll() {
  const bool bytes = stage_.producesBytes();
  OutputWindow w{call_.output, kExtractPiece};
  bool ended = false;
  int r = 0;
  while (!ended) {
    uint32_t got = 0;
    if ((r = Pull(&got)) != 0) return r;
    if (got == 0) break;
    const uint8_t* in = call_.input;
    uint32_t avail = got;
    while (avail > 0 && !ended) {
      r = stage_.Feed(&in, &avail, &w);
      if (r == kKswChecksumMismatch) return Fail(r, u"the rebuilt file is longer than recorded");
      if (r < 0) return Fail(kKswBadParameter, u"damaged data");
      ended = r == 1;
      if (bytes && (w.room == 0 || ended) && (r = Drain(&w)) != 0) return r;
    }
  }
  while (!ended) {
    r = stage_.Finish(&w);
    if (r < 0) return Fail(kKswBadParameter, u"damaged data: the stored data ends early");
    ended = r == 1;
    if (bytes && (r = Drain(&w)) != 0) return r;
  }
  if (fromArchive_) {
    uint32_t count = 0;
    ZtkCrcInfoParam* records = nullptr;
    r = ZtkRReadGetPostFile(call_.archive, &postPlain_, &count, &records, call_.err);
    ZtkFree(records);
    if (r != 0) return r;
  }
  return 0;
}

int FileWork::FromData(const uint8_t* patch, uint32_t patchSize) {
  memory_ = patch;
  memoryLeft_ = patchSize;
  bool patchData = patch != nullptr || location_.directoryType == TYPEDIR_PATCHFROMPREVIOUS;
  // Re-encoding reads the patch alone, and so does turning a stored patch into a version in memory:
  // its copies name places in the predecessor, which need not be at hand. Every other use of a patch
  // needs what it was made against.
  if (patchData && kind_ != kExtractReencoded && Empty(e_.referencePath) && !e_.ramDif) {
    // Without any predecessor the data of a patch version's file is the file compressed (a file new
    // in its version); a file without data has nothing to be copied from.
    if (patch) return Fail(kKswIoError, u"the file is recorded without data and has no reference file");
    uint32_t storage = 0;
    patchData = kind_ == kExtractInMemory && GetTagU32(tags_, kTagStorageKind, &storage) && storage == kStoragePatch;
  }
  if (kind_ == kExtractEncoded) {
    work_ = Work::kStoredCopy;
  } else if (!patchData) {
    if (kind_ == kExtractInMemory || kind_ == kExtractReencoded)
      return Fail(kKswBadParameter, u"a file stored whole is not a patch to keep in memory or re-encode");
    // The other kinds simply write the file.
    work_ = Work::kDecode;
    if (kind_ != kExtractInPlaceNoChecksum) kind_ = kExtractPlain;
  } else {
    work_ = kind_ == kExtractPlain ? Work::kApply : kind_ == kExtractReencoded ? Work::kReencode : Work::kToRamDif;
  }
  if ((work_ == Work::kDecode || work_ == Work::kApply) && !patch && call_.ahead) {
    const DecodedAhead* decoded = call_.ahead->Take(index_);
    if (decoded && decoded->patch == (work_ == Work::kApply)) {
      const int r = FromDecoded(*decoded);
      if (r != kDoneInTurn) return r;
    }
  }
  const bool inPlace = kind_ == kExtractInPlace || kind_ == kExtractInPlaceNoChecksum;
  if (work_ == Work::kApply || (work_ == Work::kToRamDif && inPlace)) {
    if (!referenceAnnounced_ && !Send(kProgressReferenceOpening)) return Stopped();
    int r = reference_.Map(e_.referencePath, call_.err);
    if (r != 0) return r;
  }
  int r = 0;
  switch (work_) {
    case Work::kDecode:
      r = stage_.OpenDecoder(false);
      break;
    case Work::kStoredCopy:
      r = stage_.OpenDecoder(true);
      break;
    case Work::kApply:
      r = stage_.OpenPatchReader(reference_.reference());
      break;
    case Work::kToRamDif: {
      const DifReference ref = reference_.reference();
      r = stage_.OpenRamDif(location_.plainSize, inPlace ? &ref : nullptr, e_.ramDif);
      break;
    }
    case Work::kReencode:
      r = stage_.OpenReencoder(location_.plainSize, e_.ramDif);
      break;
  }
  if (r != 0) return Fail(kKswNoMemory, u"the decoder cannot start");
  if (!patch && (r = OpenBlock()) != 0) return r;
  if (work_ != Work::kToRamDif &&
      (r = target_.Create(e_.targetPath, e_.temporary != 0, bounded_ ? expected_ : 0, call_.err)) != 0)
    return r;
  if ((r = ReadAll()) != 0) return r;
  if (work_ != Work::kToRamDif) {
    stage_.Close(nullptr);
    return Complete();
  }

  RamDif* made = nullptr;
  if (stage_.Close(&made) != 0) return Fail(kKswBadParameter, u"damaged data: the patch is incomplete");
  // The new version replaces the one it was built over.
  FreeRamDif(e_.ramDif);
  e_.ramDif = made;
  if (made->total != location_.plainSize) return Fail(kKswChecksumMismatch, u"the rebuilt file has another size than recorded");
  switch (kind_) {
    case kExtractMerged:
      r = ExpandMerged();
      break;
    case kExtractInPlace:
      r = VerifyBeforeRewrite();
      if (r == 0) r = RewriteInPlaceAndMove();
      break;
    case kExtractInPlaceNoChecksum:
      r = RewriteInPlaceAndMove();
      break;
    default:
      break;
  }
  return r != 0 ? r : Complete();
}

// A file a worker rebuilds ahead: its steps taken again as reads and drains, each as soon as the worker
// has made it, so that the target gets the same bytes and the caller the same progress events as from
// the decoding itself. A patch opens its reference first, as the file's own work does (the worker has a
// view of its own). The worker checks the bytes against the checksum record: they are not hashed again.
// A worker that fails leaves the file to be done in its turn (kDoneInTurn): what was written goes, the
// counts go back to the file's start, and the events sent so far are not sent again.
int FileWork::FromDecoded(const DecodedAhead& decoded) {
  if (decoded.patch && !Send(kProgressReferenceOpening)) return Stopped();
  referenceAnnounced_ = decoded.patch;
  const bool digesting = digesting_;
  digesting_ = false;
  if (decoded.hasDate) {
    date_ = decoded.date;
    hasDate_ = true;
  }
  fromArchive_ = true;
  int r = target_.Create(e_.targetPath, e_.temporary != 0, bounded_ ? expected_ : 0, call_.err);
  if (r != 0) return r;
  size_t at = 0;
  DecodedAhead::Step step{};
  const uint8_t* plain = nullptr;
  for (size_t k = 0;; ++k) {
    const ExtractAhead::Next next = call_.ahead->Follow(index_, k, &step, &plain);
    if (next == ExtractAhead::Next::kEnd) break;
    if (next == ExtractAhead::Next::kFailed) {
      target_.Discard();
      call_.record.plainDone -= produced_;
      call_.record.encodedDone -= call_.record.fileEncodedDone;
      call_.record.filePlainDone = call_.record.fileEncodedDone = 0;
      produced_ = unreported_ = 0;
      silentPieces_ = piecesSent_;
      piecesSent_ = 0;
      digesting_ = digesting;
      fromArchive_ = false;
      return kDoneInTurn;
    }
    if (step.encoded) {
      call_.record.encodedDone += step.encoded;
      call_.record.fileEncodedDone += step.encoded;
      continue;
    }
    if (step.plain && (r = Produce(plain + at, step.plain, true)) != 0) return r;
    at += step.plain;
    if ((r = ReportPieces()) != 0) return r;
  }
  postPlain_ = decoded.postPlain;
  return Complete();
}

// Expands the version held in memory against the mapped reference; every byte goes through Produce.
// Written bytes gather in the window; bytes only checked are taken where they lie.
int FileWork::ExpandFromReference(bool write) {
  const DifReference ref = reference_.reference();
  if (write) {
    RamDifOutput out;
    if (!out.OpenToBuffer(e_.ramDif, ref)) return Fail(kKswNoMemory, nullptr);
    for (int done = 0; !done;) {
      uint32_t n = 0;
      const int x = out.ExpandToBuffer(call_.output, kExtractPiece, &n);
      if (x < 0) return Fail(kKswBadParameter, u"the version in memory does not fit its reference file");
      const int r = Produce(call_.output, n, true);
      if (r != 0) return r;
      done = x;
    }
    return ReportPieces();
  }
  for (uint64_t at = 0; at < e_.ramDif->total;) {
    uint32_t literal = 0;
    uint64_t length = 0, source = 0;
    const uint8_t* bytes = nullptr;
    const int x = ReadRamDifRun(e_.ramDif, at, kExtractPiece, kExtractPiece, &literal, &length, &source, &bytes);
    if (x < 0 || length == 0 || (!literal && !RangeWithin(source, length, ref.size)))
      return Fail(kKswBadParameter, u"the version in memory does not fit its reference file");
    const int r = Produce(literal ? bytes : ref.data + source, static_cast<uint32_t>(length), false);
    if (r != 0) return r;
    at += length;
  }
  return ReportPieces();
}

// Kind 4: the version held in memory is expanded against the reference file into the target.
int FileWork::ExpandMerged() {
  if (!Send(kProgressReferenceOpening)) return Stopped();
  int r = reference_.Map(e_.referencePath, call_.err);
  if (r == 0) r = target_.Create(e_.targetPath, e_.temporary != 0, expected_, call_.err);
  if (r == 0) r = ExpandFromReference(true);
  if (r != 0) return r;
  FreeRamDif(e_.ramDif);
  e_.ramDif = nullptr;
  return 0;
}

// Kind 6: the new version is checked against the file's checksums before its reference is touched.
int FileWork::VerifyBeforeRewrite() {
  const int r = ExpandFromReference(false);
  return r != 0 ? r : CheckWritten();
}

// Kinds 6 and 7: the reference file becomes the target. Once the rewrite has begun it is completed
// even when the caller asks to stop: a half rewritten file would be neither version.
int FileWork::RewriteInPlaceAndMove() {
  reference_.Release();
  if (!Send(kProgressReferenceReleased) || !Send(kProgressReferenceOpening)) return Stopped();
  bool stop = false;
  const bool counted = kind_ == kExtractInPlaceNoChecksum;
  uint64_t reported = 0;
  auto piece = [&](uint64_t done) {
    if (counted) {
      call_.record.plainDone += done - reported;
      call_.record.filePlainDone += done - reported;
      produced_ += done - reported;
    }
    reported = done;
    if (!Send(kProgressPiece)) stop = true;
  };
  const int r = RewriteInPlace(e_.referencePath, e_.ramDif, call_.flush, piece, call_.err);
  FreeRamDif(e_.ramDif);
  e_.ramDif = nullptr;
  // The file is the user's: it is never deleted. A rewrite that could not start left it as it was.
  if (r != 0) return r;
  return MoveToTarget(stop);
}

// The reference file, now the target's contents, goes to the target path (its folders made when
// missing) and gets the target's date. A stop asked for meanwhile is reported now.
int FileWork::MoveToTarget(bool stop) {
  const char16_t* final = e_.referencePath;
  if (!Empty(e_.targetPath) && zkUnicodeStrcmp(e_.targetPath, e_.referencePath) != 0) {
    if (!KswMoveFile(e_.referencePath, e_.targetPath)) {
      CreateParentFolders(e_.targetPath);
      if (!KswMoveFile(e_.referencePath, e_.targetPath))
        return Fail(kKswIoError, u"cannot move the rewritten file to its target");
    }
    final = e_.targetPath;
  }
  if (const ZtkTm* date = TargetDate()) SetDateByName(final, *date);
  e_.done = 1;
  return stop ? Stopped() : 0;
}

// Size and checksums of what was produced.
int FileWork::CheckWritten() {
  if (bounded_ && produced_ != expected_) return Fail(kKswChecksumMismatch, u"the rebuilt file has another size than recorded");
  if (fromArchive_ && (work_ == Work::kDecode || work_ == Work::kApply) && postPlain_ != kUnknownPlainSize &&
      postPlain_ != produced_)
    return Fail(kKswChecksumMismatch, u"the rebuilt file has another size than recorded");
  if (digesting_) {
    if (!digest_.Finish()) return Fail(kKswNoMemory, nullptr);
    digesting_ = false;
    if (checksums_.offset == 0 && checksums_.length == location_.plainSize && !digest_.Matches(checksums_))
      return Fail(kKswChecksumMismatch, u"the rebuilt file does not match its checksum");
  }
  return 0;
}

int FileWork::Complete() {
  int r = ReportPieces();
  if (r != 0) return r;
  if (target_.open()) {
    if ((r = CheckWritten()) != 0) return r;
    if ((r = target_.Close(call_.flush, TargetDate(), call_.err)) != 0) return r;
    target_.Keep();
  }
  e_.done = 1;
  if (!Send(kProgressFileWritten)) return Stopped();
  if (reference_.mapped()) {
    reference_.Release();
  }
  return Send(kProgressReferenceReleased) ? 0 : Stopped();
}

// The caller's error block for a file that failed: the file named, with the cause's message and, when
// the cause concerns another file (a reference, the archive), that file's name as well.
void ReportFileError(ErrorInfoBlock** slot, int number, const char16_t* file, const ErrorInfoBlock* cause) {
  if (!slot || *slot) return;
  std::u16string message;
  if (const char16_t* m = ErrorMessage(cause)) message = m;
  const char16_t* other = ErrorFileName(cause);
  if (other && zkUnicodeStrcmp(other, file) != 0) message += (message.empty() ? u"" : u": ") + std::u16string(other);
  const uint32_t value = cause ? static_cast<uint32_t>(LoadU32(reinterpret_cast<const uint8_t*>(cause) + 8)) : 0;
  ReportError(slot, number, file, message.empty() ? nullptr : message.c_str(), value, value != 0);
}

}  // namespace

bool ExpectedOutputSize(uint32_t kind, uint64_t plainSize, uint64_t encodedSize, uint64_t* size) {
  switch (kind) {
    case kExtractEncoded:
      *size = encodedSize;
      return true;
    case kExtractPlain:
    case kExtractMerged:
    case kExtractInPlace:
    case kExtractInPlaceNoChecksum:
      *size = plainSize;
      return true;
    default:
      *size = 0;
      return false;
  }
}

int OpenFileBlock(ZtkFile* archive, const ztk::FileLocation& location, ZtkTm* date, bool* hasDate,
                  const char16_t** message, ErrorInfoBlock** err) {
  *message = nullptr;
  int r = ZtkSeekToBlock(archive, location.blockPosition, err);
  if (r != 0) {
    if (r == kKswBadParameter) *message = u"the archive is being written";
    return r;
  }
  uint32_t type = 0;
  if ((r = ZtkRGetNextBlockType(archive, &type, err)) != 0) return r;
  if (type != ztk::kBlockFile) {
    *message = u"damaged archive: no file block where the file lies";
    return kKswIoError;
  }
  uint32_t reserved = 0;
  uint64_t encoded = 0, plain = 0;
  TagList* blockTags = nullptr;
  if ((r = ZtkROpenNextFileAndTagBeforeFile(archive, &reserved, &encoded, &plain, &blockTags, err)) != 0) return r;
  TagListPtr own(blockTags);
  if (encoded != location.encodedSize) {
    *message = u"damaged archive: the file block has another size";
    return kKswIoError;
  }
  const void* data = nullptr;
  uint32_t length = 0;
  if (GetTag(blockTags, kTagFileDate, &data, &length) && length >= sizeof(ZtkInfoDate)) {
    ZtkInfoDate packed;
    std::memcpy(packed.bytes, data, sizeof packed.bytes);
    ConvertZtkInfoDateToZtkTm(&packed, date);
    *hasDate = true;
  }
  return 0;
}

int ReadStoredData(ZtkFile* archive, const ztk::FileLocation& location, uint8_t* into, std::vector<uint32_t>* reads,
                   uint64_t* postPlain, ZtkTm* date, bool* hasDate, ErrorInfoBlock** err) {
  reads->clear();
  const char16_t* message = nullptr;
  int r = OpenFileBlock(archive, location, date, hasDate, &message, err);
  if (r != 0) return r;
  uint64_t at = 0;
  for (;;) {
    uint32_t got = 0;
    const uint64_t room = location.encodedSize - at;
    if ((r = ZtkRReadFileEncoded(archive, into + at, static_cast<uint32_t>(std::min<uint64_t>(room, kExtractPiece)), &got,
                                 err)) != 0)
      return r;
    if (got == 0) break;
    reads->push_back(got);
    at += got;
    if (at == location.encodedSize) break;
  }
  uint32_t count = 0;
  ZtkCrcInfoParam* records = nullptr;
  *postPlain = kUnknownPlainSize;
  r = ZtkRReadGetPostFile(archive, postPlain, &count, &records, err);
  ZtkFree(records);
  return r;
}

int ExtractFile(ExtractCall& call, uint32_t index, FileToExtract& entry) {
  ExtractEventRecord event{entry.targetPath, entry.temporary, call.version, index, 0};
  if (call.events) call.events(kExtractEventFileBegins, &event, call.eventUser);
  // Failures below report into a slot of this file's own, so that the caller's block always names
  // the file, whichever layer failed.
  ErrorInfoBlock* cause = nullptr;
  ErrorInfoBlock** const slot = call.err;
  call.err = &cause;
  FileWork work(call, index, entry);
  int r = work.Run();
  call.err = slot;
  if (r == 0 && !entry.done) r = kKswIoError;
  if (r != 0) ReportFileError(slot, r, work.FileName(), cause);
  FreeErrorInfoBlock(cause);
  event.targetPath = entry.targetPath;
  event.result = entry.done ? 0 : (r != 0 ? r : kKswBadParameter);
  if (call.events) call.events(kExtractEventFileEnds, &event, call.eventUser);
  return r;
}

int RefuseFile(ExtractCall& call, uint32_t index, FileToExtract& entry, const char16_t* why) {
  ExtractEventRecord event{entry.targetPath, entry.temporary, call.version, index, 0};
  if (call.events) call.events(kExtractEventFileBegins, &event, call.eventUser);
  ReportError(call.err, kKswIoError, FileWork(call, index, entry).FileName(), why);
  event.result = kKswIoError;
  if (call.events) call.events(kExtractEventFileEnds, &event, call.eventUser);
  return kKswIoError;
}

}  // namespace ksw
