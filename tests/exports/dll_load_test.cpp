// kswdll.dll as any Windows program uses it: loaded with LoadLibraryW, its functions found with
// GetProcAddress and called. An archive made, a second version inserted, both extracted and listed
// through PerformCommandLine; zlib's compress2 and inflate passed through.
//   test_dll_load path\to\kswdll.dll
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each failed Check adds one here, and wmain returns 1 if it is nonzero.
int failures = 0;

// Prints the result and carries on, so one run reports every failing call instead of stopping at
// the first.
void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

// Returns the whole file as raw bytes. A file that is missing reads as an empty string, so the
// comparison fails instead of throwing.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary ofstream is flushed and closed at the end of this statement, before the DLL reads
// the file.
void Write(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

template <class F>
F Find(HMODULE dll, const char* name) {
  // Casting through void* turns the FARPROC into the typed pointer. A null result is recorded as a
  // failure but still returned.
  F f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  Check(f != nullptr, (std::string("GetProcAddress ") + name).c_str());
  return f;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: test_dll_load kswdll.dll\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW(argv[1]);
  Check(dll != nullptr, "LoadLibraryW kswdll.dll");
  if (!dll) return 1;

  using PerformFn = int (*)(const char16_t*);
  using Compress2Fn = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);
  using InflateInitFn = int (*)(z_streamp, const char*, int);
  using InflateFn = int (*)(z_streamp, int);
  using InflateEndFn = int (*)(z_streamp);
  using ZlibVersionFn = const char* (*)();
  const auto perform = Find<PerformFn>(dll, "PerformCommandLine");
  const auto compress2Fn = Find<Compress2Fn>(dll, "compress2");
  const auto inflateInitFn = Find<InflateInitFn>(dll, "inflateInit_");
  const auto inflateFn = Find<InflateFn>(dll, "inflate");
  const auto inflateEndFn = Find<InflateEndFn>(dll, "inflateEnd");
  const auto zlibVersionFn = Find<ZlibVersionFn>(dll, "zlibVersion");
  Check(GetProcAddress(dll, "ksw_engine_internal_name_that_is_not_exported") == nullptr, "unlisted name not found");
  // Stops before any of the returned pointers is called, since one of them may be null.
  if (failures) return 1;

  // zlib through the DLL: compress2, then inflate back.
  std::string text;
  // 2000 lines that differ only in a number repeating every 37 lines are very redundant, so level
  // 9 should shrink them below a quarter.
  for (int i = 0; i < 2000; ++i) text += "kestrowan keeps versions " + std::to_string(i % 37) + "\n";
  // Room for the input plus 1% plus 64 bytes, which is more than zlib's compressBound for this
  // size.
  std::vector<Bytef> packed(text.size() + text.size() / 100 + 64);
  // On input this holds the buffer capacity; compress2 overwrites it with the compressed length.
  uLongf packedSize = uLongf(packed.size());
  Check(compress2Fn(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9) ==
            Z_OK && packedSize < text.size() / 4,
        "compress2");
  std::string back(text.size(), '\0');
  // Value-initialised so zalloc, zfree and opaque are null and zlib uses its default allocator.
  z_stream z{};
  z.next_in = packed.data();
  z.avail_in = uInt(packedSize);
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = uInt(back.size());
  // The version string and struct size let zlib reject a z_stream whose layout does not match its
  // own.
  Check(inflateInitFn(&z, zlibVersionFn(), int(sizeof z)) == Z_OK, "inflateInit_");
  // All input and exactly text.size() bytes of output are supplied, so one Z_FINISH call must
  // reach Z_STREAM_END.
  Check(inflateFn(&z, Z_FINISH) == Z_STREAM_END && z.total_out == text.size() && back == text, "inflate");
  // Releases the inflate state that inflateInit_ allocated.
  inflateEndFn(&z);

  // An archive through the DLL's command-line processor: create, insert, extract both versions, list.
  wchar_t tempPath[MAX_PATH];
  GetTempPathW(MAX_PATH, tempPath);
  // The process id in the name keeps concurrent runs from sharing a folder.
  const std::filesystem::path dir = std::filesystem::path(tempPath) / ("ksw-dll-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir / "v0");
  std::filesystem::create_directories(dir / "v1");
  Write(dir / "v0" / "notes.txt", text);
  Write(dir / "v1" / "notes.txt", text + "one more line\n");
  const std::u16string d = dir.u16string();
  // Paths are quoted because the temp folder may contain spaces. The result 1 is taken as success
  // for every command.
  Check(perform((u"kescon cz \"" + d + u"\\a.ksw\" -br \"" + d + u"\\v0\" notes.txt").c_str()) == 1,
        "PerformCommandLine cz");
  // Adds v1's notes.txt under the same name, so a.ksw now holds two versions of it.
  Check(perform((u"kescon i \"" + d + u"\\a.ksw\" -br \"" + d + u"\\v1\" notes.txt").c_str()) == 1,
        "PerformCommandLine i");
  // Separate output folders keep the two extractions from overwriting each other.
  std::filesystem::create_directories(dir / "out0");
  std::filesystem::create_directories(dir / "out1");
  Check(perform((u"kescon x \"" + d + u"\\a.ksw\" -br \"" + d + u"\\out0\" -v 0").c_str()) == 1,
        "PerformCommandLine x -v 0");
  // Without -v, the version expected back is the newest one, which is what the check on out1
  // verifies.
  Check(perform((u"kescon x \"" + d + u"\\a.ksw\" -br \"" + d + u"\\out1\"").c_str()) == 1, "PerformCommandLine x");
  Check(Read(dir / "out0" / "notes.txt") == text, "version 0 extracted as it was");
  Check(Read(dir / "out1" / "notes.txt") == text + "one more line\n", "version 1 extracted as it was");
  Check(perform((u"kescon l \"" + d + u"\\a.ksw\"").c_str()) == 1, "PerformCommandLine l");

  FreeLibrary(dll);
  std::error_code ec;
  // The error_code overload keeps a cleanup failure from throwing.
  std::filesystem::remove_all(dir, ec);
  std::printf("%s\n", failures ? "kswdll.dll: FAILED" : "kswdll.dll: every call worked");
  return failures ? 1 : 0;
}
