// Checks the export table of kswdll.dll as Wine loads it against the export list, both ways:
//   test_dll_exports Z:/path/to/kswdll.dll.so path/to/kswdll.exports
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

// Each line is cut at its first '#' and then loses all whitespace, including any inside the name,
// so "  compress2  # zlib" becomes "compress2". Blank or comment-only lines are dropped, and
// repeated names collapse into one entry. If the file cannot be opened, getline fails at once and
// the set comes back empty.
std::set<std::string> ReadList(const char* path) {
  std::set<std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); }), line.end());
    if (!line.empty()) names.insert(line);
  }
  return names;
}

// The names in the module's export directory.
std::set<std::string> ExportedNames(HMODULE module) {
  std::set<std::string> names;
  // The HMODULE is the loaded image's base address, so every RVA below is an offset from it.
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // A module with no export directory gives an empty set.
  if (!dir.VirtualAddress) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  // Only names in AddressOfNames are read, so exports reachable only by ordinal never appear here.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_dll_exports module export-list\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    std::printf("cannot load %s (error %lu)\n", argv[1], static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const std::set<std::string> want = ReadList(argv[2]);
  const std::set<std::string> have = ExportedNames(module);
  int status = 0;
  for (const std::string& name : want) {
    // A listed name passes only if it is in the export directory and GetProcAddress also resolves
    // it.
    if (!have.count(name) || !GetProcAddress(module, name.c_str())) {
      std::printf("listed but not exported: %s\n", name.c_str());
      status = 1;
    }
  }
  // The reverse check: any exported name that is missing from the list also fails the run.
  for (const std::string& name : have) {
    if (!want.count(name)) {
      std::printf("exported but not listed: %s\n", name.c_str());
      status = 1;
    }
  }
  // An empty list would let both loops pass against a module that exports nothing, so it counts as
  // a failure on its own.
  if (want.empty()) {
    std::printf("empty export list %s\n", argv[2]);
    status = 1;
  }
  if (status == 0) std::printf("kswdll.dll exports exactly the %zu listed names\n", want.size());
  return status;
}
