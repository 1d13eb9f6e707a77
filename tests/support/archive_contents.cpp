/*
 * Reads an archive back through the engine's reader and rebuilds every file's contents, so tests
 * can compare them with what was inserted. For each version it reads the optional name and comment
 * from the tag set and copies every file's directory tags. It then parses each location and
 * checksum record and reads the file block when there is one. Contents are rebuilt by decoding, by
 * patching against the same-index file of the previous version, or by taking them from the
 * supplied references. Rebuilt contents are finally checked against the recorded checksums.
 * Versions are processed in order, because patches depend on the version before.
 */
#include "support/archive_contents.h"

#include <zlib.h>

#include <cstring>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/codec/codec_stream.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_reader.h"
#include "core/patch/patch_reader.h"
#include "support/test_support.h"

namespace ksw::test {

namespace {

std::string Utf8(const std::u16string& s) {
  std::string out;
  // Characters outside ASCII become '?'; the result is used only in messages.
  for (char16_t c : s) out += c < 128 ? char(c) : '?';
  return out;
}

// Pairs are read low byte first; reading stops at a zero unit, and an odd trailing byte is
// ignored.
std::u16string TextOf(const Bytes& b) {
  std::u16string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    const char16_t c = char16_t(b[i] | (b[i + 1] << 8));
    if (!c) break;
    s += c;
  }
  return s;
}

bool Decode(const Bytes& encoded, uint64_t size, Bytes* out) {
  CodecStream s{};
  if (CodecStreamInitAutoDecode(&s) != 0) return false;
  // One spare byte lets overlong output show up: total_out then exceeds size and the call fails.
  out->assign(size + 1, 0);
  s.next_in = encoded.data();
  s.avail_in = uint32_t(encoded.size());
  s.next_out = out->data();
  s.avail_out = uint32_t(out->size());
  int r = 0;
  for (int guard = 0; guard < 1000000 && r == 0; ++guard) {
    r = CodecStreamDecode(&s, kCodecFinish);
    // A buffer error with input left is retried; with no input left it becomes -99 and ends the
    // loop. Only 1 counts as finished, and the guard bounds the number of calls.
    if (r == kCodecBufError) r = s.avail_in == 0 ? -99 : 0;
  }
  CodecStreamDecodeEnd(&s);
  if (r != 1 || s.total_out != size) return false;
  out->resize(size);
  return true;
}

bool ApplyPatch(const Bytes& patch, const Bytes& reference, uint64_t size, Bytes* out) {
  ApplyDifContext ctx{};
  if (ApplyDifInitEx(&ctx, 1) != 0) return false;
  const DifReference ref{reference.data(), reference.size()};
  ctx.reference_count = 1;
  ctx.references = &ref;
  // As in Decode, one spare byte catches output longer than the recorded size.
  out->assign(size + 1, 0);
  ctx.next_in = patch.data();
  ctx.avail_in = uint32_t(patch.size());
  ctx.next_out = out->data();
  ctx.avail_out = uint32_t(out->size());
  int r = 0;
  for (int guard = 0; guard < 1000000 && r == 0; ++guard) r = DoApplyDifWork(&ctx);
  const uint64_t produced = ctx.total_out;
  CloseApplyDif(&ctx, nullptr);
  if (r != 1 || produced != size) return false;
  out->resize(size);
  return true;
}

bool Digest(plat::DigestKind kind, const Bytes& b, uint8_t* out) {
  const Bytes d = DigestOf(kind, b);
  std::memcpy(out, d.data(), d.size());
  // False when the digest comes back empty; out must hold 32 bytes, as for SHA-256.
  return !d.empty();
}

// The checksums of the rebuilt bytes against the recorded ones.
bool ChecksumsMatch(const StoredFile& f, std::string* why) {
  const ZtkCrcInfoParam& p = f.checksums;
  // The checks run in this order, and only the first mismatch is reported.
  if (p.length != f.content.size()) return *why = "recorded length differs", false;
  if (uint32_t(crc32_z(0, f.content.data(), f.content.size())) != p.crc) return *why = "CRC-32 differs", false;
  uint8_t d[32];
  if (p.hasMD5 && (!Digest(plat::DigestKind::kMd5, f.content, d) || std::memcmp(d, p.md5, 16))) return *why = "MD5 differs", false;
  if (p.hasSHA1 && (!Digest(plat::DigestKind::kSha1, f.content, d) || std::memcmp(d, p.sha1, 20))) return *why = "SHA-1 differs", false;
  if (p.hasSHA256 && (!Digest(plat::DigestKind::kSha256, f.content, d) || std::memcmp(d, p.sha256, 32)))
    return *why = "SHA-256 differs", false;
  return true;
}

bool ReadBlock(ZtkFile* h, StoredFile* f, std::string* error) {
  if (ZtkSeekToBlock(h, f->location.blockPosition, nullptr) != 0) return *error = "cannot seek a file block", false;
  uint32_t type = 0, reserved = 0;
  uint64_t encodedSize = 0, plainSize = 0;
  // A file block must have block type 1.
  if (ZtkRGetNextBlockType(h, &type, nullptr) != 0 || type != 1) return *error = "no file block there", false;
  if (ZtkROpenNextFileAndTagBeforeFile(h, &reserved, &encodedSize, &plainSize, nullptr, nullptr) != 0)
    return *error = "cannot open the file block", false;
  // The block head must agree with the location record before any bytes are read.
  if (encodedSize != f->location.encodedSize || plainSize != f->location.plainSize)
    return *error = "file head and location record differ", false;
  f->encoded.resize(encodedSize);
  uint64_t at = 0;
  while (at < encodedSize) {
    uint32_t got = 0;
    // Reads at most 1 MiB per call; a call returning no bytes fails, so the loop cannot spin
    // forever.
    const uint32_t want = uint32_t(std::min<uint64_t>(encodedSize - at, 1 << 20));
    if (ZtkRReadFileEncoded(h, f->encoded.data() + at, want, &got, nullptr) != 0 || got == 0)
      return *error = "cannot read encoded bytes", false;
    at += got;
  }
  uint32_t count = 0;
  ZtkCrcInfoParam* records = nullptr;
  // Reading the post-file record finishes the block; the records it returns are freed unused.
  if (ZtkRReadGetPostFile(h, &plainSize, &count, &records, nullptr) != 0) return *error = "bad post-file record", false;
  ZtkFree(records);
  return true;
}

}  // namespace

bool ReadArchiveContents(const std::filesystem::path& archive, std::vector<StoredVersion>* versions,
                         std::string* error, const std::map<std::u16string, Bytes>& references) {
  versions->clear();
  const std::u16string name = U16(archive);
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, name.c_str()};
  ZtkFile* h = nullptr;
  if (ZtkFileOpen(&param, &h, nullptr) != 0) return *error = "cannot open the archive", false;
  // Closes the handle on every return after a successful open.
  struct Closer {
    ZtkFile* h;
    ~Closer() { ZtkClose(h, nullptr); }
  } closer{h};
  uint32_t count = 0;
  ZtkGetNbDir(h, &count, nullptr);
  for (uint32_t v = 0; v < count; ++v) {
    StoredVersion version;
    const void* data;
    uint32_t length;
    // Name and comment are optional; when missing they stay empty.
    if (GetTagBlockFloat(GetZtkTagBlockFloat(h), v, kTagSetDirectorySubid, kTagVersionName, &data, &length))
      version.name = TextOf(Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length));
    if (GetTagBlockFloat(GetZtkTagBlockFloat(h), v, kTagSetDirectorySubid, kTagVersionComment, &data, &length))
      version.comment = TextOf(Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length));
    uint32_t type = 0, files = 0;
    TagList** lists = nullptr;
    if (ZtkSeekDirectory(h, v, nullptr) != 0 || ZtkRGetNextBlockType(h, &type, nullptr) != 0 || type != 3 ||
        ZtkRGetNextDir(h, &version.type, nullptr, &files, &lists, nullptr) != 0)
      return *error = "cannot read version " + std::to_string(v), false;
    for (uint32_t i = 0; i < files; ++i) {
      StoredFile f;
      // Each tag's bytes are copied, because the data points into lists, which are freed after the
      // loop.
      for (uint32_t k = 0; k < ksw::TagCount(lists[i]); ++k) {
        const uint32_t tag = GetTagAtIndex(lists[i], k);
        if (GetTag(lists[i], tag, &data, &length))
          f.tags[tag] = Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
      }
      version.files.push_back(std::move(f));
    }
    ZtkRFreeAllDirTag(nullptr, lists, nullptr);

    for (uint32_t i = 0; i < files; ++i) {
      StoredFile& f = version.files[i];
      const std::string where = "version " + std::to_string(v) + " file " + std::to_string(i) + ": ";
      f.name = TextOf(f.tags[kTagFileName]);
      // The kind is taken only from a 4-byte tag; otherwise it keeps its default.
      if (f.tags[kTagStorageKind].size() == 4) f.kind = LoadU32(f.tags[kTagStorageKind].data());
      const Bytes& loc = f.tags[kTagFileLocation];
      const Bytes& sums = f.tags[kTagFileChecksums];
      if (!ksw::ztk::ParseFileLocation(loc.data(), uint32_t(loc.size()), &f.location) ||
          !ksw::ParseCrcInfo(sums.data(), sums.size(), &f.checksums))
        return *error = where + "bad location or checksum record", false;
      // A block length of 0 means no block, so encoded stays empty.
      f.hasBlock = f.location.blockLength != 0;
      if (f.hasBlock && !ReadBlock(h, &f, error)) return *error = where + *error, false;
      const uint64_t size = f.location.plainSize;
      const StoredFile* previous = nullptr;
      // The previous index is the second word of the tag (bytes 4 to 7) and is used only from
      // version 1 on; an index out of range leaves no previous file.
      if (f.tags.count(kTagPreviousIndex) && f.tags[kTagPreviousIndex].size() >= 8 && v > 0) {
        const uint32_t index = LoadU32(f.tags[kTagPreviousIndex].data() + 4);
        const auto& before = (*versions)[v - 1].files;
        if (index < before.size()) previous = &before[index];
      }
      switch (f.kind) {
        case kStorageReferenceOnly: {
          // A file is rebuilt only when its name is among the references; otherwise it is left
          // unrebuilt and its checksums are not checked.
          const auto it = references.find(f.name);
          if (it != references.end()) f.content = it->second, f.rebuilt = true;
          break;
        }
        case kStorageIdentical:
        case kStoragePatch:
          if (!previous || !previous->rebuilt) return *error = where + "no previous file to apply to", false;
          // An identical file without encoded bytes copies the previous contents; with bytes it is
          // applied as a patch.
          if (f.kind == kStorageIdentical && f.encoded.empty()) {
            f.content = previous->content;
          } else if (!ApplyPatch(f.encoded, previous->content, size, &f.content)) {
            return *error = where + "the patch does not apply", false;
          }
          f.rebuilt = true;
          break;
        case kStorageCompressed:
        case kStorageStored:
          if (!Decode(f.encoded, size, &f.content)) return *error = where + "the contents do not decode", false;
          f.rebuilt = true;
          break;
        default:
          return *error = where + "unknown storage kind " + std::to_string(f.kind), false;
      }
      std::string why;
      // Only rebuilt files are checked against their checksums.
      if (f.rebuilt && !ChecksumsMatch(f, &why)) return *error = where + Utf8(f.name) + ": " + why, false;
    }
    // The version is added only after all its files, so the next version's previous-file lookup
    // sees its rebuilt contents.
    versions->push_back(std::move(version));
  }
  return true;
}

}  // namespace ksw::test
