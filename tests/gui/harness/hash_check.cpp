// Test tool: hashes files with both of kesgui's local-file hashers and prints, per file and hasher,
// "<name> <result> <crc32> <md5> <sha1> <sha256>" (lower-case hex, "-" for a digest not computed).
// Arguments: triples of path, expected size ("-": the file's size) and wanted digests (any of c, m, 1, 2;
// with "o" the overlapped hasher only).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "local_file_hash.h"

namespace {
std::string Hex(const unsigned char* data, std::size_t n, bool present) {
  if (!present) return "-";
  std::string out;
  char pair[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", data[i]);
    out += pair;
  }
  return out;
}

void Print(const char* name, int result, const kesgui::FileChecksums& c) {
  char crc[9] = "-";
  if (c.hasCrc) std::snprintf(crc, sizeof crc, "%08x", unsigned(c.crc));
  std::printf("%s %d %s %s %s %s\n", name, result, crc, Hex(c.md5, 16, c.hasMd5).c_str(),
              Hex(c.sha1, 20, c.hasSha1).c_str(), Hex(c.sha256, 32, c.hasSha256).c_str());
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) return 2;
  for (int i = 1; i + 2 < argc; i += 3) {
    const wchar_t* path = argv[i];
    unsigned long long expected = 0;
    if (std::wcscmp(argv[i + 1], L"-") != 0) {
      expected = std::wcstoull(argv[i + 1], nullptr, 10);
    } else {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        expected = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    const std::wstring w = argv[i + 2];
    const kesgui::DigestWants wants{w.find(L'c') != w.npos, w.find(L'm') != w.npos, w.find(L'1') != w.npos,
                                    w.find(L'2') != w.npos};
    kesgui::FileChecksums out;
    int result = kesgui::HashLocalFileOverlapped(path, expected, wants, &out);
    Print("overlapped", result, out);
    if (w.find(L'o') != w.npos) continue;
    result = kesgui::HashLocalFileBuffered(path, expected, wants, &out);
    Print("buffered", result, out);
  }
  std::fflush(stdout);
  return 0;
}
