/*
 * Runs the archive regression. It writes five versions of fixture files with fixed content and
 * dates, builds three archives from them, then reads one back block by block, checks a patched
 * version's checksums against the files on disk, and extracts a version to compare byte for byte.
 * TestZtkFileWriteRead runs those steps in order and stops at the first failure. Each later step
 * relies on the folders and archives that earlier steps left in the work folder. Every engine call
 * prints its TC line through PrintCall, which also frees the error block.
 */
#include "selftest/ztk_regression.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/container/file_records.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_file.h"
#include "core/container/ztk_reader.h"
#include "core/io/file_operations.h"
#include "core/platform/platform.h"
#include "core/version/check_version.h"
#include "core/version/insert_version.h"
#include "core/version/multi_extract.h"
#include "selftest/self_test_support.h"

using ksw::selftest::NarrowName;
using ksw::selftest::PrintCall;
using ksw::selftest::WholeFile;
using ksw::selftest::WidenName;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Number of fixture versions, v0 to v4; the patches archive inserts all of them and
// CheckZtkVersion checks the last.
constexpr uint32_t kVersions = 5;

std::string Join(const std::string& folder, const std::string& name) {
  // A folder that already ends in either slash gets no second separator; an empty folder gives the
  // name with a leading separator.
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + kSeparator + name;
}

// Example: version 2 in work folder W gives W, fixtures, v2 joined with the platform separator.
std::string FixtureFolder(const char* work, uint32_t version) {
  std::string name = "v";
  name += std::to_string(version);
  return Join(ZtkWorkPath(work, "fixtures"), name);
}

// ---- fixture files --------------------------------------------------------------------------------

struct FixtureFile {
  std::string name;
  std::string bytes;
};

// A separate linear congruential step that drops the low 8 bits, so fixture content depends only
// on the seeds passed in here.
uint32_t NextRandom(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

// Each line is 'line N:' followed by 4 to 11 words from the 16-word list; the same seed always
// gives the same lines.
std::vector<std::string> TextLines(uint32_t seed, int count) {
  static const char* const kWords[] = {"archive", "version", "block",  "patch",  "table",     "folder",
                                       "record",  "stream",  "window", "marker", "checksum",  "reference",
                                       "deflate", "store",   "intro",  "file"};
  std::vector<std::string> lines;
  uint32_t state = seed;
  for (int l = 0; l < count; ++l) {
    std::string line = "line " + std::to_string(l) + ":";
    const uint32_t words = 4 + NextRandom(state) % 8;
    for (uint32_t w = 0; w < words; ++w) line += std::string(" ") + kWords[NextRandom(state) % 16];
    lines.push_back(line + "\n");
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

// Every version's files: "notes.txt" (lines edited, inserted and added) and "table.bin" (bytes changed
// and added); version 3 also holds "notes-long.txt" and "table-cut.bin", made from the same two.
std::vector<std::vector<FixtureFile>> FixtureVersions() {
  std::vector<std::vector<FixtureFile>> versions;
  std::vector<std::string> notes = TextLines(1, 150);
  std::string table;
  uint32_t state = 7;
  // 8192 bytes that follow their index, with the low four bits randomized in the first 32 of every
  // 64 bytes and all bits in the other 32, giving both near-repeating and noisy stretches.
  for (uint32_t i = 0; i < 8192; ++i) table += char((i & 0xFF) ^ (NextRandom(state) & (i % 64 < 32 ? 0x0F : 0xFF)));
  for (uint32_t v = 0; v < kVersions; ++v) {
    if (v > 0) {
      notes[v * 7] = "line " + std::to_string(v * 7) + ": rewritten for version " + std::to_string(v) + "\n";
      notes.insert(notes.begin() + v * 20, "a line added in version " + std::to_string(v) + "\n");
      notes.push_back("revision " + std::to_string(v) + "\n");
      for (uint32_t i = 0; i < 64; ++i) table[v * 1500 + i] = char(table[v * 1500 + i] ^ 0x5A);
      for (uint32_t i = 0; i < 256; ++i) table += char(NextRandom(state));
    }
    std::vector<FixtureFile> files{{"notes.txt", Joined(notes)}, {"table.bin", table}};
    if (v == 3) {
      // Only version 3 gets the two extra files: its notes plus 20 lines from seed 9, and the
      // first 6000 table bytes.
      files.push_back({"notes-long.txt", Joined(notes) + Joined(TextLines(9, 20))});
      files.push_back({"table-cut.bin", table.substr(0, 6000)});
    }
    versions.push_back(files);
  }
  return versions;
}

// A folder that exists, made when missing (its parent must exist).
bool UseFolder(const std::string& path) {
  const std::u16string wide = WidenName(path.c_str());
  // A name that cannot be converted counts as failure.
  if (wide.empty()) return false;
  uint32_t attributes = ksw::plat::FileAttributes(wide.c_str());
  if (attributes == ksw::plat::kAttrInvalid) {
    // The create result is not checked; the attribute read after it decides.
    ksw::plat::DirectoryCreate(wide.c_str());
    attributes = ksw::plat::FileAttributes(wide.c_str());
  }
  // An existing plain file of that name fails the check.
  return attributes != ksw::plat::kAttrInvalid && (attributes & ksw::plat::kAttrDirectory);
}

// Writes a whole file with a fixed date, so that every run records the same dates.
bool WriteFixture(const std::string& path, const std::string& bytes) {
  ksw::plat::File* f = ksw::plat::FileOpen(WidenName(path.c_str()).c_str(), ksw::plat::kAccessWrite, 0,
                                           ksw::plat::kCreateAlways, 0);
  if (!f) return false;
  uint32_t done = 0;
  // A short write fails even when FileWrite reports success.
  bool ok = ksw::plat::FileWrite(f, bytes.data(), uint32_t(bytes.size()), &done) && done == bytes.size();
  ksw::plat::CivilTime civil{2021, 6, 0, 15, 10, 30, 0, 0};
  uint64_t time = 0;
  // The fixed time is set only after a complete write; the close runs in every case, and a failed
  // close fails the call too.
  if (ok && ksw::plat::CivilToFileTime(civil, &time)) ok = ksw::plat::FileSetTimes(f, &time, nullptr, &time);
  return ksw::plat::FileClose(f) && ok;
}

// ---- writing --------------------------------------------------------------------------------------

// One file of a version to insert: its name in the fixture folder, and the file of the previous
// version it is a patch of (none: null).
struct VersionFile {
  const char* name;
  const char* reference;
  // Passed through to FileToAdd unchanged; WriteZtkArchives uses 0 for the notes files and 1 for
  // the table files.
  uint32_t previousIndex;
};

const char* TypeName(uint32_t type) {
  switch (type) {
    case TYPEDIR_FILECRCONLY: return "TYPEDIR_FILECRCONLY";
    case TYPEDIR_FILEINSERTING_STORE: return "TYPEDIR_FILEINSERTING_STORE";
    case TYPEDIR_FILEINSERTING_DEFLATE: return "TYPEDIR_FILEINSERTING_DEFLATE";
    // Any type not listed prints as the patch type.
    default: return "TYPEDIR_PATCHFROMPREVIOUS";
  }
}

bool InsertVersion(ZtkFile* archive, uint32_t type, const std::string& folder, const std::string& previousFolder,
                   std::initializer_list<VersionFile> files) {
  // A deque keeps each string at a fixed address while more are added, so the c_str pointers
  // stored in the entries stay valid until the insert returns.
  std::deque<std::u16string> texts;
  std::vector<FileToAdd> entries;
  for (const VersionFile& f : files) {
    FileToAdd e{};
    e.name = texts.emplace_back(WidenName(f.name)).c_str();
    e.sourcePath = texts.emplace_back(WidenName(Join(folder, f.name).c_str())).c_str();
    // Only patch entries name a reference, which is resolved in the previous version's folder.
    if (f.reference) e.referencePath = texts.emplace_back(WidenName(Join(previousFolder, f.reference).c_str())).c_str();
    e.previousIndex = f.previousIndex;
    entries.push_back(e);
  }
  ErrorInfoBlock* err = nullptr;
  // The whole version goes in as one directory of the given type; 0 is success.
  const int r = InsertDirectoryinZtkFile(archive, type, uint32_t(entries.size()), entries.data(), 0, nullptr, nullptr,
                                         nullptr, nullptr, 0, &err);
  const std::string call = std::string("InsertDirectoryinZtkFile(ZtkFileOut, ") + TypeName(type) + ", " +
                           std::to_string(entries.size()) + " files from " + folder + ")";
  PrintCall(r == 0, err, r, call.c_str());
  return r == 0;
}

// Creates `path` anew and adds the versions `write` inserts; a failed archive is not left behind.
template <class Versions>
bool WriteArchive(const std::string& path, Versions write) {
  std::printf("begin write %s\n", path.c_str());
  const std::u16string name = WidenName(path.c_str());
  // An archive left by an earlier run is deleted first, so the create starts from nothing.
  MyDeleteFile(name.c_str(), 0);
  const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeCreate, name.c_str()};
  ZtkFile* archive = nullptr;
  ErrorInfoBlock* err = nullptr;
  int r = ZtkFileOpen(&param, &archive, &err);
  PrintCall(r == 0 && archive, err, r, "ZtkFileOpen(&ZtkFileParamOut, &ZtkFileOut, NULL)");
  if (r != 0 || !archive) return false;
  // write runs only when the archive opened; the close runs whatever write returned, and a failed
  // write or close deletes the file.
  bool ok = write(archive);
  err = nullptr;
  r = ZtkClose(archive, &err);
  PrintCall(r == 0, err, r, "ZtkClose(ZtkFileOut,NULL)");
  ok = ok && r == 0;
  if (!ok) MyDeleteFile(name.c_str(), 0);
  return ok;
}

// ---- reading --------------------------------------------------------------------------------------

struct ReadArchive {
  ZtkFile* file = nullptr;
  // Opens for reading on construction and closes in the destructor, so each early return in the
  // readers closes the archive; file stays null when the open fails.
  explicit ReadArchive(const std::string& path) {
    const std::u16string name = WidenName(path.c_str());
    const ZtkFileParam param{sizeof(ZtkFileParam), kZtkModeRead, name.c_str()};
    ErrorInfoBlock* err = nullptr;
    const int r = ZtkFileOpen(&param, &file, &err);
    PrintCall(r == 0 && file, err, r, "ZtkFileOpen(&ZtkFileParamIn, &ZtkFileIn, NULL)");
    if (r != 0) file = nullptr;
  }
  ~ReadArchive() {
    if (!file) return;
    ErrorInfoBlock* err = nullptr;
    const int r = ZtkClose(file, &err);
    PrintCall(r == 0, err, r, "ZtkClose(ZtkFileIn,NULL)");
  }
  ReadArchive(const ReadArchive&) = delete;
  ReadArchive& operator=(const ReadArchive&) = delete;
};

std::string TagName(const TagList* list) {
  const void* data = nullptr;
  uint32_t length = 0;
  // A missing tag or one shorter than two bytes gives '?'. The length is in bytes, two per UTF-16
  // unit, and the name is cut at its first zero unit.
  if (!GetTag(list, kTagFileName, &data, &length) || length < 2) return "?";
  std::u16string name(static_cast<const char16_t*>(data), length / 2);
  name.resize(std::char_traits<char16_t>::length(name.c_str()));
  return NarrowName(name.c_str());
}

// A file block: its head, every encoded byte, its post-file and checksum records.
bool ReadFileBlock(ZtkFile* archive) {
  uint32_t reserved = 0;
  uint64_t encoded = 0, plain = 0;
  TagList* tags = nullptr;
  ErrorInfoBlock* err = nullptr;
  int r = ZtkROpenNextFileAndTagBeforeFile(archive, &reserved, &encoded, &plain, &tags, &err);
  PrintCall(r == 0, err, r, "ZtkROpenNextFileAndTagBeforeFile(ZtkFileIn, ...)");
  if (r != 0) return false;
  // The file's tag list is closed unread.
  CloseTagList(tags);
  std::vector<uint8_t> buffer(16384);
  uint64_t read = 0;
  uint32_t crc = 0;
  // Reads the encoded bytes in 16 KiB pieces until a read returns none, keeping a running CRC-32
  // and byte count; the count is then checked against the size the head announced.
  for (;;) {
    uint32_t n = 0;
    err = nullptr;
    r = ZtkRReadFileEncoded(archive, buffer.data(), uint32_t(buffer.size()), &n, &err);
    if (r != 0) {
      PrintCall(false, err, r, "ZtkRReadFileEncoded(ZtkFileIn, ...)");
      return false;
    }
    if (n == 0) break;
    crc = ZtkCrc32(crc, buffer.data(), n);
    read += n;
  }
  uint64_t plainAfter = 0;
  uint32_t records = 0;
  ZtkCrcInfoParam* checksums = nullptr;
  err = nullptr;
  r = ZtkRReadGetPostFile(archive, &plainAfter, &records, &checksums, &err);
  PrintCall(r == 0, err, r, "ZtkRReadGetPostFile(ZtkFileIn, ...)");
  if (r != 0) return false;
  // Checksum records are freed unread; only their count is printed.
  ZtkFree(checksums);
  std::printf("file: encoded %" PRIu64 " of %" PRIu64 " bytes, crc32=%08x, plain %" PRIu64
              " bytes, %u checksum records\n",
              read, encoded, crc, plainAfter, records);
  if (read != encoded) {
    std::printf("the file block gave %" PRIu64 " encoded bytes instead of %" PRIu64 "\n", read, encoded);
    return false;
  }
  return true;
}

// A directory block; `fileBlocks` (the file blocks read since the version's intro) must be those of
// its files that have a location record.
bool ReadDirectoryBlock(ZtkFile* archive, uint32_t version, uint32_t fileBlocks) {
  uint32_t type = 0, count = 0;
  TagList* own = nullptr;
  TagList** files = nullptr;
  ErrorInfoBlock* err = nullptr;
  const int r = ZtkRGetNextDir(archive, &type, &own, &count, &files, &err);
  PrintCall(r == 0, err, r, "ZtkRGetNextDir(ZtkFileIn, ...)");
  if (r != 0) return false;
  std::printf("directory %u: type %u, %u files\n", version, type, count);
  uint32_t located = 0;
  // Files with a location tag are those stored in file blocks; their number must equal the blocks
  // read since the intro.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind = 0;
    ksw::GetTagU32(files[i], kTagStorageKind, &kind);
    uint32_t offset = 0, position = 0;
    const bool hasLocation = FindTag(files[i], kTagFileLocation, &offset, &position) != 0;
    if (hasLocation) ++located;
    std::printf("  %s (kind %u%s)\n", TagName(files[i]).c_str(), kind, hasLocation ? ", file block" : "");
  }
  // Frees the directory's own tag list and the per-file lists in one call.
  ZtkRFreeAllDirTag(own, files, nullptr);
  uint32_t tableType = 0;
  // The block's type must also match this version's entry in the archive's directory table.
  ZtkGetDirType(archive, version, &tableType);
  if (type != tableType) {
    std::printf("directory %u has type %u, the directory table says %u\n", version, type, tableType);
    return false;
  }
  if (located != fileBlocks) {
    std::printf("directory %u names %u file blocks, %u were read\n", version, located, fileBlocks);
    return false;
  }
  return true;
}

}  // namespace

std::string ZtkWorkPath(const char* workFolder, const std::string& name) {
  return Join(workFolder ? workFolder : "", name);
}

int MakeZtkFixtures(const char* workFolder) {
  // The work folder may be created here, but its parent must already exist.
  if (!workFolder || !*workFolder || !UseFolder(workFolder)) {
    std::printf("cannot use '%s' as the work folder\n", workFolder ? workFolder : "");
    return 0;
  }
  const std::string fixtures = ZtkWorkPath(workFolder, "fixtures");
  const std::vector<std::vector<FixtureFile>> versions = FixtureVersions();
  for (uint32_t v = 0; v < versions.size(); ++v) {
    const std::string folder = FixtureFolder(workFolder, v);
    // The fixtures folder is checked before each version folder, because UseFolder creates only
    // one level.
    if (!UseFolder(fixtures) || !UseFolder(folder)) {
      std::printf("cannot make folder %s\n", folder.c_str());
      return 0;
    }
    for (const FixtureFile& f : versions[v]) {
      if (!WriteFixture(Join(folder, f.name), f.bytes)) {
        std::printf("cannot write %s\n", Join(folder, f.name).c_str());
        return 0;
      }
    }
  }
  std::printf("fixture files written to %s\n", fixtures.c_str());
  return 1;
}

int WriteZtkArchives(const char* workFolder) {
  std::string v[kVersions];
  // Folder paths of all five versions, shared by the three archive writers below.
  for (uint32_t i = 0; i < kVersions; ++i) v[i] = FixtureFolder(workFolder, i);
  // One version of every type; the last one patches the two stored files into four.
  const bool types = WriteArchive(ZtkWorkPath(workFolder, kZtkTypesArchive), [&](ZtkFile* a) {
    // The four versions go in as CRC-only, deflated, stored, and patched from v2; the patch
    // version's new files take notes.txt or table.bin of v2 as their reference.
    return InsertVersion(a, TYPEDIR_FILECRCONLY, v[0], "", {{"notes.txt", nullptr, 0}, {"table.bin", nullptr, 0}}) &&
           InsertVersion(a, TYPEDIR_FILEINSERTING_DEFLATE, v[1], "",
                         {{"notes.txt", nullptr, 0}, {"table.bin", nullptr, 0}}) &&
           InsertVersion(a, TYPEDIR_FILEINSERTING_STORE, v[2], "",
                         {{"notes.txt", nullptr, 0}, {"table.bin", nullptr, 0}}) &&
           InsertVersion(a, TYPEDIR_PATCHFROMPREVIOUS, v[3], v[2],
                         {{"notes.txt", "notes.txt", 0},
                          {"table.bin", "table.bin", 1},
                          {"notes-long.txt", "notes.txt", 0},
                          {"table-cut.bin", "table.bin", 1}});
  });
  if (!types) return 0;
  // A reference version, then every later version as patches of the one before.
  const bool patches = WriteArchive(ZtkWorkPath(workFolder, kZtkPatchesArchive), [&](ZtkFile* a) {
    if (!InsertVersion(a, TYPEDIR_FILECRCONLY, v[0], "", {{"notes.txt", nullptr, 0}, {"table.bin", nullptr, 0}}))
      return false;
    for (uint32_t i = 1; i < kVersions; ++i) {
      // Version i takes the same two files of version i - 1 as references.
      if (!InsertVersion(a, TYPEDIR_PATCHFROMPREVIOUS, v[i], v[i - 1],
                         {{"notes.txt", "notes.txt", 0}, {"table.bin", "table.bin", 1}}))
        return false;
    }
    return true;
  });
  if (!patches) return 0;
  // The third archive holds only version 3's four files, deflated, with no patches.
  return WriteArchive(ZtkWorkPath(workFolder, kZtkDeflatedArchive), [&](ZtkFile* a) {
           return InsertVersion(a, TYPEDIR_FILEINSERTING_DEFLATE, v[3], "",
                                {{"notes.txt", nullptr, 0},
                                 {"table.bin", nullptr, 0},
                                 {"notes-long.txt", nullptr, 0},
                                 {"table-cut.bin", nullptr, 0}});
         })
             ? 1
             : 0;
}

int ReadZtkArchiveBlocks(const char* archivePath) {
  std::printf("begin read %s\n", archivePath);
  ReadArchive in(archivePath);
  if (!in.file) return 0;
  uint32_t count = 0;
  // A count of zero, including one left by a failed query, ends the read.
  ZtkGetNbDir(in.file, &count, nullptr);
  if (count == 0) {
    std::printf("the archive holds no version\n");
    return 0;
  }
  ErrorInfoBlock* err = nullptr;
  // Reading starts at version 0's intro position taken from the directory table.
  int r = ZtkSeekToBlock(in.file, ksw::ZtkTableEntry(in.file, 0).introPosition, &err);
  PrintCall(r == 0, err, r, "ZtkSeekToBlock(ZtkFileIn, intro of version 0, NULL)");
  if (r != 0) return 0;
  // The versions lie one after the other: intro, file blocks, directory.
  uint32_t version = 0, fileBlocks = 0;
  bool introSeen = false;
  // Type 2 is accepted only before an intro and read as one, type 1 only after it as a file block,
  // and type 3 only after it as the directory closing the version, which resets the file-block
  // count. Anything else fails, for example a second type 2 before type 3. The loop ends after
  // count directories.
  while (version < count) {
    uint32_t type = 0;
    err = nullptr;
    r = ZtkRGetNextBlockType(in.file, &type, &err);
    std::printf("BlockType = %u, err code=%u\n", type, uint32_t(r));
    if (r != 0) {
      PrintCall(false, err, r, "ZtkRGetNextBlockType(ZtkFileIn, &BlockType, NULL)");
      return 0;
    }
    // On success any returned error block is still freed.
    if (err) FreeErrorInfoBlock(err);
    bool ok = false;
    if (type == 2 && !introSeen) {
      uint32_t directoryType = 0;
      TagList* tags = nullptr;
      err = nullptr;
      r = ZtkRGetNextDirIntro(in.file, &directoryType, &tags, &err);
      PrintCall(r == 0, err, r, "ZtkRGetNextDirIntro(ZtkFileIn, ...)");
      CloseTagList(tags);
      if (r == 0) std::printf("intro %u: type %u\n", version, directoryType);
      ok = r == 0;
      introSeen = true;
    } else if (type == 1 && introSeen) {
      ok = ReadFileBlock(in.file);
      ++fileBlocks;
    } else if (type == 3 && introSeen) {
      ok = ReadDirectoryBlock(in.file, version, fileBlocks);
      ++version;
      fileBlocks = 0;
      introSeen = false;
    } else {
      std::printf("block type %u is out of place in version %u\n", type, version);
    }
    if (!ok) return 0;
  }
  std::printf("read %u versions\n", count);
  return 1;
}

int CheckZtkVersion(const char* workFolder) {
  // The patches archive's last version was inserted as a patch of version 3; its checksums are
  // compared with the v4 fixture files.
  ReadArchive in(ZtkWorkPath(workFolder, kZtkPatchesArchive));
  if (!in.file) return 0;
  const uint32_t version = kVersions - 1;
  DirectoryInfo* info = nullptr;
  ErrorInfoBlock* err = nullptr;
  int r = ReadDirectoryInfo(in.file, version, &info, nullptr, 0, &err);
  PrintCall(r == 0 && info, err, r, "ReadDirectoryInfo(ZtkFileIn, 4, &DirectoryInfo, NULL)");
  if (r != 0 || !info) return 0;
  const std::string folder = FixtureFolder(workFolder, version);
  std::vector<std::string> paths;
  std::vector<std::u16string> widePaths;
  // Each recorded name is joined to the v4 folder. entries take c_str pointers only after
  // widePaths is complete, because further push_backs could move the strings.
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    paths.push_back(Join(folder, NarrowName(info->files[i].name)));
    widePaths.push_back(WidenName(paths.back().c_str()));
  }
  std::vector<FileToCheck> entries(info->fileCount);
  for (uint32_t i = 0; i < info->fileCount; ++i)
    entries[i] = FileToCheck{widePaths[i].c_str(), info->files[i].name, 0, 0};
  err = nullptr;
  r = CheckDirectoryCrcWithRealFileSet(in.file, version, info->fileCount, entries.data(), nullptr, 0, &err);
  PrintCall(r == 0, err, r, "CheckDirectoryCrcWithRealFileSet(ZtkFileIn, 4, ...)");
  // An empty version fails, as does any file the check marks as differing.
  bool same = r == 0 && info->fileCount > 0;
  if (r == 0) {
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      std::printf("check %s : %s\n", paths[i].c_str(), entries[i].same ? "TRUE" : "FALSE");
      if (!entries[i].same) same = false;
    }
  }
  FreeDirectoryInfo(&info, nullptr);
  if (r == 0 && !same) std::printf("version %u differs from the files of %s\n", version, folder.c_str());
  return same ? 1 : 0;
}

int ExtractZtkVersion(const char* workFolder) {
  // Version 3 of the types archive is the one inserted as patches of v2.
  const uint32_t version = 3;
  ReadArchive in(ZtkWorkPath(workFolder, kZtkTypesArchive));
  if (!in.file) return 0;
  uint32_t count = 0;
  int r = 0;
  DirectoryInfo** infos = ReadAllDirInfo(in.file, &count, 0xFFFFFFFFu, &r);
  // No error block is passed to PrintCall, only r.
  PrintCall(infos != nullptr, nullptr, r, "ReadAllDirInfo(ZtkFileIn, &nb, 0xffffffff, &res)");
  if (!infos) return 0;
  bool ok = false;
  const std::string destination = ZtkWorkPath(workFolder, "extract3");
  // The archive needs at least four versions.
  if (count <= version) {
    std::printf("the archive has no version %u\n", version);
  } else if (!UseFolder(destination)) {
    std::printf("cannot make folder %s\n", destination.c_str());
  } else {
    // A file left by an earlier run must not pass for the extracted one.
    const DirectoryInfo* info = infos[version];
    for (uint32_t i = 0; i < info->fileCount; ++i)
      MyDeleteFile(WidenName(Join(destination, NarrowName(info->files[i].name)).c_str()).c_str(), 0);
    std::printf("extract version %u to %s\n", version, destination.c_str());
    const std::u16string target = WidenName(destination.c_str());
    const std::u16string base = WidenName(FixtureFolder(workFolder, 0).c_str());
    ErrorInfoBlock* err = nullptr;
    // v0's folder is passed as the base path; this call reports success as 1, unlike the 0 of the
    // other engine calls here.
    r = DoMultiExtracting(in.file, target.c_str(), nullptr, 0, version, infos, 1, 0, base.c_str(), nullptr, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kNoPositionRange,
                          kNoPositionRange, kKeepStoredFolders, kNoFlush, &err);
    PrintCall(r == 1, err, r, "DoMultiExtracting(ZtkFileIn, ..., 3, ...)");
    ok = r == 1 && info->fileCount > 0;
    // Each extracted file is compared byte for byte with the v3 fixture of the same name; a file
    // that cannot be opened counts as different.
    for (uint32_t i = 0; r == 1 && i < info->fileCount; ++i) {
      const std::string name = NarrowName(info->files[i].name);
      const std::string extracted = Join(destination, name);
      WholeFile got, want;
      const bool same = got.Open(WidenName(extracted.c_str()).c_str()) &&
                        want.Open(WidenName(Join(FixtureFolder(workFolder, version), name).c_str()).c_str()) &&
                        got.size() == want.size() && std::memcmp(got.data(), want.data(), size_t(got.size())) == 0;
      std::printf("extracted %s : %s\n", extracted.c_str(), same ? "TRUE" : "FALSE");
      if (!same) ok = false;
    }
  }
  // Reached on every path after ReadAllDirInfo succeeded, so the directory infos are always freed.
  FreeAllDirInfo(infos, count);
  return ok ? 1 : 0;
}

int TestZtkFileWriteRead(const char* workFolder) {
  std::printf("%s\n", std::string(58, '*').c_str());
  struct Step {
    const char* name;
    int (*run)(const char*);
  };
  // Order matters: each step uses what the steps before it left in the work folder.
  const Step steps[] = {
      {"fixture files", MakeZtkFixtures},
      {"writing the archives", WriteZtkArchives},
      {"reading the blocks", [](const char* work) {
         // The block read runs on the types archive, whose versions cover every directory type.
         return ReadZtkArchiveBlocks(ZtkWorkPath(work, kZtkTypesArchive).c_str());
       }},
      {"checking a version", CheckZtkVersion},
      {"extracting a version", ExtractZtkVersion},
  };
  for (const Step& step : steps) {
    // The run stops at the first failing step and names it.
    if (!step.run(workFolder)) {
      std::printf("regression run failed: %s\n", step.name);
      return 0;
    }
  }
  std::printf("work done\n");
  return 1;
}

int RunZtkRegressionTest(const char* workFolder) {
  const int r = TestZtkFileWriteRead(workFolder);
  // 'end' is printed whatever the result.
  std::printf("end\n");
  return r;
}
