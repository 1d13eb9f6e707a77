/*
 * Opens an archive for reading, works out which versions the -v range asks for and prints each
 * one's header and file table. ListArchiveContent reads version information for every version up
 * to the last one listed. PrintVersion then selects files by pattern, decides which hash columns
 * any selected file fills, and prints the header and the rows through PrintFile. A damaged
 * directory ends the listing with its report and a return of -2.
 */
#include "interfaces/cmdline/archive_listing.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/base/numbers.h"
#include "core/base/wide_string.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/io/file_names.h"
#include "interfaces/cmdline/archive_damage.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/name_list.h"
#include "interfaces/cmdline/wildcard_match.h"

namespace ksw::cli {

namespace {

constexpr uint32_t kNotGiven = 0xFFFFFFFF;

const char* TypeText(uint32_t type) {
  switch (type) {
    case TYPEDIR_FILECRCONLY: return "Reference and Checksum of files";
    case TYPEDIR_FILEINSERTING_STORE: return "Files stored uncompressed";
    case TYPEDIR_FILEINSERTING_DEFLATE: return "Files stored compressed";
    case TYPEDIR_PATCHFROMPREVIOUS: return "Patch from previous version";
    default: return "Unknown type";
  }
}

const char* StatusText(const TagList* list) {
  uint32_t kind = 0;
  // Null, printed as a blank status, when the tag is absent or names an unknown kind; compressed
  // and stored both count as new.
  if (!GetTagU32(list, kTagStorageKind, &kind)) return nullptr;
  switch (kind) {
    case kStorageReferenceOnly: return "Reference";
    case kStorageIdentical: return "Identical";
    case kStoragePatch: return "Modified";
    case kStorageCompressed:
    case kStorageStored: return "New";
    default: return nullptr;
  }
}

void Blanks(size_t n) { Print("%*s", int(n), ""); }

void PrintHex(const uint8_t* bytes, size_t n) {
  Print(" ");
  for (size_t i = 0; i < n; ++i) Print("%02x", bytes[i]);
}

std::string Decimal(uint64_t value, uint32_t width) {
  char text[32];
  // A failed conversion yields an empty string, not uninitialized text.
  if (!ConvertNum64ToUnformattedStrAnsi(value, text, sizeof text, width)) text[0] = 0;
  return text;
}

struct Columns {
  // Set only from files that pass the name patterns, so a hash column appears only when a listed
  // file has that hash.
  bool md5 = false, sha1 = false, sha256 = false;
};

void PrintVersionText(TagBlockFloat* set, uint32_t version, uint32_t tag) {
  const void* data = nullptr;
  uint32_t length = 0;
  if (!GetTagBlockFloat(set, version, kTagSetDirectorySubid, tag, &data, &length)) return;
  // ": " follows as soon as the tag exists, even when its text is empty or too short to read.
  Print(": ");
  if (!data || length < 2) return;
  // The stored text carries its terminator; never read past the tag's bytes.
  const auto* text = static_cast<const char16_t*>(data);
  std::u16string s;
  // Stops at the first NUL or after length / 2 code units, whichever comes first.
  for (uint32_t i = 0; i < length / 2 && text[i]; ++i) s.push_back(text[i]);
  PrintWide(s);
}

void PrintHeader(bool wide, const Columns& c) {
  Print("Name                                ");
  // The wide form widens the name column by 30 (62 instead of 32) and each size by 4 (13 instead
  // of 9), matching PrintFile.
  if (wide) Blanks(30);
  Print("Date   Time       ");
  if (wide) Print("  ");
  Print("Size    ");
  if (wide) Print("    ");
  Print("Packed");
  if (wide) Print("  ");
  Print("  CRC-32");
  if (wide) {
    Print("    Status ");
    if (c.md5) Print("               MD5               ");
    if (c.sha1) Print("                   SHA1                  ");
    if (c.sha256) Print("                              SHA256                       ");
  }
  Print("\n");
  if (wide) Print("%s", std::string(30, '-').c_str());
  Print("--------------------------------- -------- -----  --------");
  if (wide) Print("----");
  Print("  --------");
  if (wide) Print("----");
  Print(" --------");
  if (wide) {
    Print(" ---------");
    // The dash counts are the hex digits of 16-, 20- and 32-byte digests.
    if (c.md5) Print(" %s", std::string(32, '-').c_str());
    if (c.sha1) Print(" %s", std::string(40, '-').c_str());
    if (c.sha256) Print(" %s", std::string(64, '-').c_str());
  }
  Print("\n");
}

void PrintComposition(uint64_t size, const TagList* list) {
  const void* data = nullptr;
  uint32_t length = 0;
  // A size of 0 would give no percentages, and a record that is not exactly two 8-byte counts is
  // ignored.
  if (size == 0 || !GetTag(list, kTagPatchStatistics, &data, &length) || length != 16) return;
  uint64_t same, moved;
  std::memcpy(&same, data, 8);
  std::memcpy(&moved, static_cast<const uint8_t*>(data) + 8, 8);
  same = ConvertuLongIntelToLong64(same);
  moved = ConvertuLongIntelToLong64(moved);
  // A damaged record must not make the new part wrap around.
  const uint64_t fresh = size > same ? (size - same > moved ? size - same - moved : 0) : 0;
  Print("\n   (copied at same position = %s (%d %%), copied at different position = %s (%d %%), new data = %s (%d %%))",
        Decimal(same, 0).c_str(), int(ScaleUInt64(same, size, 100)), Decimal(moved, 0).c_str(),
        int(ScaleUInt64(moved, size, 100)), Decimal(fresh, 0).c_str(), int(ScaleUInt64(fresh, size, 100)));
}

void PrintFile(const DirectoryInfoFile& f, const TagList* list, bool wide, bool composition, const Columns& c) {
  const uint32_t nameLength = zkUnicodeStrlen(f.name);
  PrintWide(f.name);
  const uint32_t column = wide ? 62 : 32;
  // A longer name gets no padding, so the later columns of its row shift right.
  if (nameLength < column) Blanks(column - nameLength);
  Print("  ");
  if (f.hasDate) {
    // The year prints with two digits; without a date the date columns are left out of the row.
    Print("%02u/%02u/%02u %02u:%02u ", f.date.day, f.date.month, f.date.year % 100, f.date.hours, f.date.minutes);
  }
  const uint32_t width = wide ? 13 : 9;
  Print("%s %s ", Decimal(f.size, width).c_str(), Decimal(f.encodedSize, width).c_str());
  if (f.hasCRC) Print("%08lx", static_cast<unsigned long>(f.crc));
  if (wide) {
    const char* status = StatusText(list);
    Print(" %-9s", status ? status : "");
    // A missing hash leaves blanks only where a later column still follows.
    if (c.md5) {
      if (f.hasMD5) {
        PrintHex(f.md5, 16);
      } else if (c.sha1 || c.sha256) {
        // 33 blanks stand for a leading space plus 32 hex digits, and the 41 below for SHA-1's 40.
        Blanks(33);
      }
    }
    if (c.sha1) {
      if (f.hasSHA1) {
        PrintHex(f.sha1, 20);
      } else if (c.sha256) {
        Blanks(41);
      }
    }
    // SHA-256 is the last column, so a missing one prints nothing.
    if (c.sha256 && f.hasSHA256) PrintHex(f.sha256, 32);
  }
  if (composition) PrintComposition(f.size, list);
  Print("\n");
}

bool Selected(const DirectoryInfoFile& f, const StaticArray* names) {
  const uint32_t n = GetNbElemSA(names);
  // An empty pattern list selects every file; otherwise one matching pattern is enough.
  if (n == 0) return true;
  for (uint32_t i = 0; i < n; ++i) {
    if (MatchWildcardName(f.name, EntryAt(names, i)->name)) return true;
  }
  return false;
}

void PrintVersion(ZtkFile* archive, const DirectoryInfo* info, uint32_t version, const StaticArray* names, bool wide,
                  bool composition) {
  std::vector<uint32_t> selected;
  Columns c;
  // Selection and column choice run first, because the header is printed before the rows and must
  // already know which hash columns exist.
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    const DirectoryInfoFile& f = info->files[i];
    if (!Selected(f, names)) continue;
    selected.push_back(i);
    c.md5 |= f.hasMD5 != 0;
    c.sha1 |= f.hasSHA1 != 0;
    c.sha256 |= f.hasSHA256 != 0;
  }
  Print("\nVersion number %u, type %s", version, TypeText(info->directoryType));
  TagBlockFloat* set = GetZtkTagBlockFloat(archive);
  PrintVersionText(set, version, kTagVersionName);
  if (wide) PrintVersionText(set, version, kTagVersionComment);
  Print("\n");
  PrintHeader(wide, c);
  for (const uint32_t i : selected) {
    PrintFile(info->files[i], info->fileTagLists ? info->fileTagLists[i] : nullptr, wide, composition, c);
  }
}

}  // namespace

}  // namespace ksw::cli

int ListArchiveContent(const char16_t* archive, uint32_t first, uint32_t last, const StaticArray* names, uint32_t wide,
                       uint32_t composition) {
  using namespace ksw::cli;
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, archive};
  ZtkFile* handle = nullptr;
  ErrorInfoBlock* err = nullptr;
  if (ZtkFileOpen(&param, &handle, &err) != 0 || !handle) {
    // A damage report is printed in its own words and consumed; otherwise the generic open error
    // is printed.
    if (!ReportDamage(archive, 0xFFFFFFFFu, &err)) {
      Print("Error in opening ");
      PrintWide(archive);
      Print(ksw::IsFolderName(archive) ? ": it is a folder\n" : "\n");
    }
    FreeErrorInfoBlock(err);
    return -1;
  }
  ConvertOldDirectoryCommentStorage(handle, nullptr);
  uint32_t count = 0;
  ZtkGetNbDir(handle, &count, nullptr);
  // With neither bound every version is listed; with only first, that single version; with only
  // last, 0 to last. Example: 5 versions and first 2 give lo 2, hi 2, end 3, so only version 2 is
  // printed.
  if (first == kNotGiven && last == kNotGiven) last = count;
  uint32_t lo = first != kNotGiven ? first : 0;
  const uint32_t hi = last != kNotGiven ? last : lo;
  // A first beyond the archive sets lo to count, so nothing is listed.
  if (lo > count) lo = count;
  const uint32_t end = hi >= count ? count : hi + 1;
  // Every version up to the last listed one: identical files take their checksums from the one before.
  // The versions before a damaged directory are listed, then the damaged one is named.
  const ReadableVersions versions(handle, end);
  // An empty range (end 0) is no error; null information is an error only when versions were to be
  // read.
  if (end && !versions.infos) {
    ReportUnreadableVersions(archive, versions);
    ZtkClose(handle, nullptr);
    return -2;
  }
  // Also bounded by versions.count, so versions at or past a damaged directory are never printed.
  for (uint32_t v = lo; v < end && v < versions.count; ++v)
    PrintVersion(handle, versions.infos[v], v, names, wide != 0, composition != 0);
  const bool damaged = versions.Damaged();
  // The damage is named against the table's count, so the message covers every later version, and
  // the return is -2 even though the earlier versions were listed.
  if (damaged) ReportDamagedVersion(archive, versions.damaged, count);
  ZtkClose(handle, nullptr);
  return damaged ? -2 : 0;
}
