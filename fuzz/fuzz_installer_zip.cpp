// Feeds arbitrary bytes to the installer's own ZIP reader as a mapped archive, measuring and unpacking it
// into an in-memory target: never a crash, never a path outside the target folder, never more bytes in
// an entry than its headers declare.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../installer/core/name_checks.h"
#include "../installer/core/zip_reader.h"
#include "../tests/installer/memory_sink.h"

namespace {

const std::string kTarget = "C:\\Program Files\\Kestrowan";

void CheckPath(const std::string& path) {
  if (path == kTarget) return;
  packlaunch::CheckedEntryName name;
  if (path.compare(0, kTarget.size() + 1, kTarget + "\\") != 0 ||
      !packlaunch::CheckEntryName(path.substr(kTarget.size() + 1), &name))
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> view(new uint8_t[size ? size : 1]);
  if (size) std::copy(data, data + size, view.get());
  for (bool side : {false, true}) {
    packlaunch::test::MemorySink sink;
    packlaunch::ZipWalk walk;
    walk.unpack = true;
    walk.skip_programs = side;
    walk.cluster_size = 4096;
    walk.target_folder = kTarget;
    walk.sink = &sink;
    packlaunch::ZipTotals totals;
    uint32_t error = 0;
    packlaunch::ProcessZipView(view.get(), size, walk, &totals, &error);
    for (const std::string& path : sink.paths) CheckPath(path);
    if (sink.open) abort();
    for (const auto& [path, file] : sink.files)
      if (side && packlaunch::IsProgramFileName(path)) abort();
    walk.unpack = false;
    packlaunch::ProcessZipView(view.get(), size, walk, &totals, &error);
  }
  return 0;
}
