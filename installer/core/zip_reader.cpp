/*
 * Walks a ZIP archive that may sit behind program bytes: ProcessZipView finds the end record,
 * derives the prefix from where the central directory really lies, and for each central record
 * ReadEntry cross-checks the local header. Entries that pass are either unpacked through the
 * walk's sink by an EntryWriter or only counted, and the totals gather names, raw sizes and
 * cluster-rounded sizes. Every failure sets one error code and stops the walk; for each file the
 * sink sees Begin, Write calls, then Commit or Abort.
 */
#include "zip_reader.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "error_codes.h"
#include "name_checks.h"
#include "path_join.h"
#include "zip_end_record.h"

namespace packlaunch {
namespace {

constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
// Limit on the central name length and on the local name plus extra; 780 or more is refused.
constexpr uint32_t kMaxNameAndExtra = 780;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// One entry as read from its local header, after ReadEntry has matched it against the central
// record.
struct Entry {
  uint32_t index = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0, dos_date = 0;
  uint32_t crc = 0, compressed = 0, size = 0;
  uint64_t data = 0;  // position of the entry's data in the view
  CheckedEntryName name;
};

// Sets the code and returns false, so callers can write return Fail(error, code).
bool Fail(uint32_t* error, uint32_t code) {
  *error = code;
  return false;
}

// Reads the local header of a central-directory entry and checks it against that entry: the two names
// must be equal byte for byte, and that one name is the name used.
bool ReadEntry(const uint8_t* view, uint64_t data_end, const uint8_t* central, uint64_t prefix, Entry* e,
               uint32_t* error) {
  uint16_t central_name_len = ReadLe16(central + 28);
  // Local offsets count from the ZIP's own start, so the prefix of bytes in front is added.
  uint64_t local = prefix + ReadLe32(central + 42);
  // data_end is the central directory's start: local headers and data must lie before it.
  if (local > data_end || data_end - local < kLocalHeaderSize) return Fail(error, kErrorInvalidData);
  const uint8_t* h = view + local;
  if (ReadLe32(h) != kLocalSignature) return Fail(error, kErrorInvalidData);
  uint16_t flags = ReadLe16(h + 6);
  e->method = ReadLe16(h + 8);
  e->dos_time = ReadLe16(h + 10);
  e->dos_date = ReadLe16(h + 12);
  e->crc = ReadLe32(h + 14);
  e->compressed = ReadLe32(h + 18);
  e->size = ReadLe32(h + 22);
  uint32_t name_len = ReadLe16(h + 26), extra_len = ReadLe16(h + 28);
  if (name_len + extra_len >= kMaxNameAndExtra) return Fail(error, kErrorInvalidData);
  // Written as a difference from data_end so the sum cannot overflow.
  if (data_end - local - kLocalHeaderSize < name_len + extra_len) return Fail(error, kErrorInvalidData);
  if (name_len != central_name_len || std::memcmp(h + kLocalHeaderSize, central + kCentralHeaderSize, name_len) != 0)
    return Fail(error, kErrorInvalidName);
  // With a data descriptor the sizes would follow the data, so such entries are refused.
  if (flags & (kFlagEncrypted | kFlagDataDescriptor)) return Fail(error, kErrorNotSupported);
  if (e->method != kMethodStored && e->method != kMethodDeflated) return Fail(error, kErrorNotSupported);
  // The space check counts the central directory's sizes: the local header may not promise other ones.
  if (ReadLe32(central + 16) != e->crc || ReadLe32(central + 20) != e->compressed ||
      ReadLe32(central + 24) != e->size)
    return Fail(error, kErrorInvalidData);
  // Stored data must be as long packed as unpacked.
  if (e->method == kMethodStored && e->compressed != e->size) return Fail(error, kErrorInvalidData);
  e->data = local + kLocalHeaderSize + name_len + extra_len;
  if (data_end - e->data < e->compressed) return Fail(error, kErrorInvalidData);
  std::string_view raw(reinterpret_cast<const char*>(h + kLocalHeaderSize), name_len);
  // An embedded NUL is refused before the component checks run.
  if (raw.find('\0') != std::string_view::npos || !CheckEntryName(raw, &e->name)) return Fail(error, kErrorInvalidName);
  // A folder entry may carry no data.
  if (e->name.folder && e->size != 0) return Fail(error, kErrorInvalidData);
  return true;
}

class EntryWriter {
 public:
  EntryWriter(const ZipWalk& walk, const Entry& e, uint64_t before) : walk_(walk), e_(e), before_(before) {}

  // A folder entry only makes its folder; a file entry makes its parent folder first, reports
  // progress, then streams its data to the sink.
  bool Run(const uint8_t* view, uint32_t* error) {
    ZipEntryTarget target;
    target.name = e_.name.relative;
    target.folder = e_.name.folder;
    target.size = e_.size;
    target.dos_date = e_.dos_date;
    target.dos_time = e_.dos_time;
    // The joined path must fit kMaxPathChars, else the entry fails instead of writing to a cut
    // path.
    if (!JoinPathBounded(&target.path, kMaxPathChars, walk_.target_folder, target.name))
      return Fail(error, kErrorFilenameTooLong);
    ZipEntrySink* sink = walk_.sink;
    if (target.folder) return sink->MakeFolder(target.path, error);
    if (!sink->MakeFolder(std::string(FolderPart(target.path)), error)) return false;
    if (!sink->Progress(before_, 0, e_.size, e_.index, target.name))
      return Fail(error, kErrorCancelled);
    if (!sink->Begin(target, error)) return false;
    bool ok = e_.method == kMethodStored ? CopyStored(view + e_.data, error) : Inflate(view + e_.data, error);
    // Length and CRC are checked only after all data went through the sink.
    if (ok && written_ != e_.size) ok = Fail(error, kErrorInvalidData);
    if (ok && crc_ != e_.crc) ok = Fail(error, kErrorCrc);
    if (ok) ok = sink->Commit(error);
    // Any failure after Begin, a failed Commit included, ends with Abort.
    if (!ok) sink->Abort();
    return ok;
  }

 private:
  bool Emit(const uint8_t* data, size_t n, uint32_t* error) {
    // Never more than the headers promise: a bomb stops at its declared size.
    if (n > e_.size - written_) return Fail(error, kErrorInvalidData);
    if (n == 0) return true;
    crc_ = uint32_t(crc32(crc_, data, uInt(n)));
    written_ += uint32_t(n);
    return walk_.sink->Write(data, n, error);
  }

  // Progress is absolute over all archives: before_ plus this entry's bytes so far.
  bool Piece(uint32_t* error) {
    if (!walk_.sink->Progress(before_ + written_, written_, e_.size, e_.index, e_.name.relative))
      return Fail(error, kErrorCancelled);
    return true;
  }

  bool CopyStored(const uint8_t* data, uint32_t* error) {
    for (uint32_t done = 0; done < e_.compressed;) {
      // Stored data passes through in pieces of kZipPieceSize, with a progress call after each.
      uint32_t n = std::min(kZipPieceSize, e_.compressed - done);
      if (!Emit(data + done, n, error) || !Piece(error)) return false;
      done += n;
    }
    return true;
  }

  bool Inflate(const uint8_t* data, uint32_t* error) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Fail(error, kErrorInvalidData);
    std::unique_ptr<uint8_t[]> out(new uint8_t[kZipPieceSize]);
    bool ended = false, ok = true;
    // Feeds the compressed input one piece at a time; stops when the stream ends, an error occurs
    // or the input is used up.
    for (uint32_t done = 0; ok && !ended && done < e_.compressed;) {
      uint32_t n = std::min(kZipPieceSize, e_.compressed - done);
      z.next_in = const_cast<Bytef*>(data + done);
      z.avail_in = n;
      do {
        z.next_out = out.get();
        z.avail_out = kZipPieceSize;
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ok = Fail(error, kErrorInvalidData);
        if (ok) ok = Emit(out.get(), kZipPieceSize - z.avail_out, error);
        if (rc == Z_STREAM_END) ended = true;
        if (rc == Z_BUF_ERROR) break;  // no progress possible with this piece
      } while (ok && !ended && (z.avail_in > 0 || z.avail_out == 0));
      done += n;
      if (ok) ok = Piece(error);
    }
    inflateEnd(&z);
    if (ok && !ended) ok = Fail(error, kErrorInvalidData);  // the deflate stream is cut short
    return ok;
  }

  const ZipWalk& walk_;
  const Entry& e_;
  uint64_t before_;  // bytes of the archives and entries unpacked before this entry
  uint32_t written_ = 0;
  uint32_t crc_ = 0;
};

// Matched ASCII case-insensitively; such file entries are neither written nor counted.
bool IsKeptName(const ZipWalk& walk, const std::string& name) {
  if (!walk.kept_names) return false;
  for (const std::string& kept : *walk.kept_names)
    if (EqualNoCase(kept, name)) return true;
  return false;
}

}  // namespace

bool ProcessZipView(const uint8_t* view, uint64_t size, const ZipWalk& walk, ZipTotals* totals, uint32_t* error) {
  *totals = ZipTotals{};
  *error = 0;
  std::optional<uint64_t> end = FindZipEndRecord(view, size);
  if (!end) return Fail(error, kErrorInvalidParameter);
  const uint8_t* rec = view + *end;
  uint32_t count = ReadLe16(rec + 8);
  uint64_t cd_size = ReadLe32(rec + 12), cd_offset = ReadLe32(rec + 16);
  // The central directory is taken to end right where the end record begins.
  if (cd_size > *end) return Fail(error, kErrorInvalidParameter);
  uint64_t cd_start = *end - cd_size;
  if (cd_start < cd_offset) return Fail(error, kErrorInvalidParameter);
  // A central directory found at 5000 whose record says offset 3000 means 2000 bytes precede the
  // archive.
  uint64_t prefix = cd_start - cd_offset;  // bytes in front of the ZIP (the installer's program code)
  totals->entries = count;
  if (count > 0 && (cd_size < 4 || ReadLe32(view + cd_start) != kCentralSignature))
    return Fail(error, kErrorInvalidParameter);
  uint64_t pos = cd_start;
  // A cluster size of 0 counts as 1, as in RoundUpToCluster.
  uint64_t cluster = walk.cluster_size ? walk.cluster_size : 1;
  for (uint32_t i = 0; i < count; ++i) {
    // Each central record must lie between pos and the end record.
    if (*end - pos < kCentralHeaderSize) return Fail(error, kErrorInvalidParameter);
    const uint8_t* c = view + pos;
    if (ReadLe32(c) != kCentralSignature) return Fail(error, kErrorInvalidParameter);
    uint64_t name_len = ReadLe16(c + 28), extra_len = ReadLe16(c + 30), comment_len = ReadLe16(c + 32);
    uint64_t record = kCentralHeaderSize + name_len + extra_len + comment_len;
    if (*end - pos < record || name_len >= kMaxNameAndExtra) return Fail(error, kErrorInvalidParameter);
    Entry e;
    e.index = i;
    // Local headers are looked for only before cd_start.
    if (!ReadEntry(view, cd_start, c, prefix, &e, error)) return false;
    pos += record;
    // Skipped program files, like kept names, are left out of the totals.
    if (walk.skip_programs && !e.name.folder && IsProgramFileName(e.name.relative)) continue;
    if (!e.name.folder && IsKeptName(walk, e.name.relative)) continue;
    if (walk.unpack) {
      // The progress base is the bytes before this archive plus this archive's earlier counted
      // entries.
      EntryWriter writer(walk, e, walk.archive_bytes_before + totals->raw);
      if (!writer.Run(view, error)) return false;
    }
    // Folder entries add no name, and their size is 0 by ReadEntry's check, so raw and rounded
    // stay unchanged.
    if (!e.name.folder) totals->names.push_back(e.name.relative);
    totals->raw += e.size;
    // 5000 bytes with 4096-byte clusters count as 8192.
    totals->rounded += (uint64_t(e.size) + cluster - 1) / cluster * cluster;
  }
  return true;
}

}  // namespace packlaunch
