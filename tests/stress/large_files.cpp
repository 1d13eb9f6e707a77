// Stress run past 4 GiB through the engine: files larger than 4 GiB (sparse, with marked regions below,
// across and above the 4 GiB line) are inserted into an archive that itself grows past 4 GiB --
// version 0 stored, version 1 and 2 as patches whose blocks lie beyond 4 GiB in the archive -- then
// listed (64-bit sizes and checksums as recorded) and every version extracted and compared byte for
// byte with its source. In a 32-bit build a version whose files cannot be mapped may be refused instead,
// with an error naming the file and the archive as it was; the versions before it are checked. Not part
// of ./test: tests/stress/run-large runs it.
//   stress_large_files <scratch folder> [size of the large file in MiB, default 4608] [sources]
// Works in <scratch folder>/stress_large_files (v0, v1, v2: the sources), removed at the end unless
// KSW_KEEP_SOURCES is set. With "sources" it only writes the sources (and keeps them).
// Exit status 0 when everything holds; 1 with a message naming the first thing that did not.
#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/version/insert_version.h"
#include "core/version/multi_extract.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ksw::test::Bytes;
using ksw::test::U16;

namespace {

constexpr uint64_t kGiB4 = 1ull << 32;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "stress_large_files: FAILED: %s\n", what.c_str());
  std::exit(1);
}

void Step(const char* what) {
  static const auto start = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[%7.1fs] %s\n", s, what);
  std::fflush(stdout);
}

// A marked region: `length` bytes of seeded data at `offset`; everything else in the file is zero.
struct Mark {
  uint64_t offset;
  uint32_t length;
  uint32_t seed;
};

// Writes a file of `size` bytes holding only the marks; the rest stays a hole where the file system
// allows.
void MakeSparse(const fs::path& p, uint64_t size, const std::vector<Mark>& marks) {
  { std::ofstream create(p, std::ios::binary | std::ios::trunc); }
  fs::resize_file(p, size);
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  for (const Mark& m : marks) {
    const Bytes data = ksw::test::RandomBytes(m.length, m.seed);
    f.seekp(std::streamoff(m.offset));
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  if (!f) Fail("cannot write " + p.string());
}

// Size and CRC-32 of a file, read in 8 MiB pieces.
struct Digest {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const Digest& o) const { return size == o.size && crc == o.crc; }
};
Digest DigestOf(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) Fail("cannot read " + p.string());
  Digest d;
  std::vector<char> buffer(8u << 20);
  uLong crc = crc32(0, nullptr, 0);
  while (f) {
    f.read(buffer.data(), std::streamsize(buffer.size()));
    const std::streamsize n = f.gcount();
    if (n <= 0) break;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), size_t(n));
    d.size += uint64_t(n);
  }
  d.crc = uint32_t(crc);
  return d;
}

std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIx64 ")", v, v);
  return text;
}

ZtkFile* Open(const fs::path& archive, uint32_t mode) {
  const std::u16string name = U16(archive);
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  if (ZtkFileOpen(&param, &h, nullptr) != 0 || !h) Fail("cannot open " + archive.string());
  return h;
}

// One version's files: names in the version and their sources on disk.
struct Version {
  uint32_t type;
  fs::path folder;
  std::vector<std::string> names;
};

// A 32-bit process cannot map a file larger than its address space: there an insertion may fail, as
// long as its error names a file and the archive is as it was before.
constexpr bool kNarrowAddressSpace = sizeof(void*) < 8;

std::string Utf8(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
  return out;
}

// True when the version was inserted; false when a 32-bit process refused it as allowed.
bool Insert(const fs::path& archive, const Version& v, const Version* previous) {
  const Digest before = previous && kNarrowAddressSpace ? DigestOf(archive) : Digest{};
  ZtkFile* h = Open(archive, previous ? kZtkModeReadWrite : kZtkModeCreate);
  std::deque<std::u16string> texts;
  std::vector<FileToAdd> entries;
  for (const std::string& name : v.names) {
    FileToAdd e{};
    e.name = texts.emplace_back(U16(name)).c_str();
    e.sourcePath = texts.emplace_back(U16(v.folder / name)).c_str();
    if (previous) {
      for (uint32_t i = 0; i < previous->names.size(); ++i) {
        if (previous->names[i] != name) continue;
        e.referencePath = texts.emplace_back(U16(previous->folder / name)).c_str();
        e.previousIndex = i;
      }
    }
    entries.push_back(e);
  }
  ErrorInfoBlock* err = nullptr;
  const int r = InsertDirectoryinZtkFile(h, v.type, uint32_t(entries.size()), entries.data(), 0, nullptr, nullptr,
                                         nullptr, nullptr, 0, &err);
  if (r != 0 && kNarrowAddressSpace && previous) {
    const std::string file = Utf8(ksw::ErrorFileName(err)), message = Utf8(ksw::ErrorMessage(err));
    FreeErrorInfoBlock(err);
    ZtkClose(h, nullptr);
    std::printf("  refused in 32 bits: result %d, file \"%s\", message \"%s\"\n", r, file.c_str(), message.c_str());
    if (file.empty()) Fail("the refused insertion names no file");
    if (!(DigestOf(archive) == before)) Fail("the refused insertion changed the archive");
    std::printf("  the archive is as it was: %s bytes, CRC-32 %08x\n", Hex(before.size).c_str(), before.crc);
    return false;
  }
  FreeErrorInfoBlock(err);
  if (r != 0) Fail("inserting a version of type " + std::to_string(v.type) + ": result " + std::to_string(r));
  if (ZtkClose(h, nullptr) != 0) Fail("closing the archive after inserting");
  return true;
}

// Reads every version's directory information and checks each file's 64-bit size and CRC-32.
void List(const fs::path& archive, const std::vector<Version>& versions,
          const std::vector<std::vector<Digest>>& sources) {
  ZtkFile* h = Open(archive, kZtkModeRead);
  uint32_t count = 0;
  int result = 0;
  DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &result);
  if (!infos || count != versions.size()) Fail("listing: " + std::to_string(count) + " versions read");
  for (uint32_t v = 0; v < count; ++v) {
    if (infos[v]->fileCount != versions[v].names.size() || infos[v]->directoryType != versions[v].type)
      Fail("listing version " + std::to_string(v) + ": files or type differ");
    for (uint32_t i = 0; i < infos[v]->fileCount; ++i) {
      const DirectoryInfoFile& f = infos[v]->files[i];
      const std::string where = "listing version " + std::to_string(v) + " file " + versions[v].names[i];
      if (U16(versions[v].names[i]) != std::u16string(f.name)) Fail(where + ": name differs");
      if (f.size != sources[v][i].size)
        Fail(where + ": size " + Hex(f.size) + ", expected " + Hex(sources[v][i].size));
      if (!f.hasCRC || f.crc != sources[v][i].crc) Fail(where + ": CRC-32 differs");
    }
    std::printf("  version %u: type %u, %u files, sizes", v, infos[v]->directoryType, infos[v]->fileCount);
    for (uint32_t i = 0; i < infos[v]->fileCount; ++i) std::printf(" %s", Hex(infos[v]->files[i].size).c_str());
    std::printf("\n");
  }
  FreeAllDirInfo(infos, count);
  ZtkClose(h, nullptr);
}

// Extracts version `v` into `folder` and compares every file with its source.
void Extract(const fs::path& archive, uint32_t v, const fs::path& folder, const Version& version,
             const std::vector<Digest>& sources) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  ZtkFile* h = Open(archive, kZtkModeRead);
  uint32_t count = 0;
  int result = 0;
  DirectoryInfo** infos = ReadAllDirInfo(h, &count, 0xFFFFFFFFu, &result);
  if (!infos) Fail("reading the versions to extract");
  const std::u16string destination = U16(folder);
  ErrorInfoBlock* err = nullptr;
  const int ok = DoMultiExtracting(h, destination.c_str(), nullptr, 0, v, infos, 0, 0, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, &err);
  FreeAllDirInfo(infos, count);
  ZtkClose(h, nullptr);
  if (ok != 1) Fail("extracting version " + std::to_string(v));
  for (size_t i = 0; i < version.names.size(); ++i) {
    const Digest got = DigestOf(folder / version.names[i]);
    if (!(got == sources[i]))
      Fail("extracted version " + std::to_string(v) + " file " + version.names[i] + ": size " + Hex(got.size) +
           ", expected " + Hex(sources[i].size) + ", or the contents differ");
  }
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stress_large_files <scratch folder> [large file size in MiB, default 4608] [sources]\n");
    return 2;
  }
  const fs::path root = fs::path(argv[1]) / "stress_large_files";
  const uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4608) << 20;
  if (size < kGiB4 + (64u << 20)) Fail("the large file must be at least 4 GiB + 64 MiB");
  fs::remove_all(root);
  fs::create_directories(root);

  // Three versions of a large file and a small one. The marks sit at the start, across the 4 GiB
  // line, above it and at the end; each version changes some and moves the end.
  const uint64_t size1 = size + 12345, size2 = size1 - 70000;
  std::vector<Version> versions = {{TYPEDIR_FILEINSERTING_STORE, root / "v0", {"large.bin", "small.txt"}},
                                   {TYPEDIR_PATCHFROMPREVIOUS, root / "v1", {"large.bin", "small.txt"}},
                                   {TYPEDIR_PATCHFROMPREVIOUS, root / "v2", {"small.txt", "large.bin"}}};
  Step("writing sparse sources");
  for (const Version& v : versions) fs::create_directories(v.folder);
  MakeSparse(versions[0].folder / "large.bin", size,
             {{0, 65536, 1}, {kGiB4 - 3000, 6000, 2}, {kGiB4 + (1u << 20), 1 << 20, 3}, {size - 4096, 4096, 4}});
  MakeSparse(versions[1].folder / "large.bin", size1,
             {{0, 65536, 1}, {kGiB4 - 3000, 6000, 12}, {kGiB4 + (1u << 20), 1 << 20, 3}, {size1 - 4096, 4096, 14}});
  MakeSparse(versions[2].folder / "large.bin", size2,
             {{0, 65536, 21}, {kGiB4 - 3000, 6000, 12}, {kGiB4 + (2u << 20), 1 << 20, 3}, {size2 - 4096, 4096, 24}});
  for (uint32_t v = 0; v < 3; ++v)
    ksw::test::WriteFile(versions[v].folder / "small.txt", "small file of version " + std::to_string(v) + "\n");
  if (argc > 3 && std::string(argv[3]) == "sources") return 0;

  std::vector<std::vector<Digest>> sources;
  for (const Version& v : versions) {
    sources.emplace_back();
    for (const std::string& name : v.names) sources.back().push_back(DigestOf(v.folder / name));
  }

  const fs::path archive = root / "large.ksw";
  for (size_t v = 0; v < versions.size(); ++v) {
    Step(("inserting version " + std::to_string(v)).c_str());
    if (!Insert(archive, versions[v], v ? &versions[v - 1] : nullptr)) {
      // The later versions are patches against this one: only the versions inserted are checked.
      versions.resize(v);
      sources.resize(v);
      break;
    }
    std::printf("  archive: %s bytes\n", Hex(fs::file_size(archive)).c_str());
  }
  if (fs::file_size(archive) <= kGiB4) Fail("the archive did not grow past 4 GiB");

  Step("listing");
  List(archive, versions, sources);
  for (uint32_t v = 0; v < versions.size(); ++v) {
    Step(("extracting version " + std::to_string(v)).c_str());
    Extract(archive, v, root / "out", versions[v], sources[v]);
  }
  Step("all sizes, listings and extracted files as expected");
  // KSW_KEEP_SOURCES: the sources stay for the console part of the run.
  if (std::getenv("KSW_KEEP_SOURCES")) {
    fs::remove(archive);
  } else {
    fs::remove_all(root);
  }
  return 0;
}
