#include "free_space.h"

#include "path_join.h"

namespace packlaunch {

std::string FreeSpaceQueryFolder(std::string_view folder, const std::function<bool(const std::string&)>& exists) {
  std::string path = TrimTrailingBackslashes(folder);
  if (!IsAbsolutePath(path) && !IsRootPath(path)) return std::string();
  while (true) {
    // A drive root is asked with its backslash; a share root as "\\server\share\".
    std::string query = path;
    if (IsRootPath(query) && query.back() != '\\') query.push_back('\\');
    if (exists(query)) return query;
    if (IsRootPath(path)) return std::string();
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return std::string();
    path = TrimTrailingBackslashes(path.substr(0, cut == 2 ? 3 : cut));
  }
}

uint32_t BytesToKbCapped(uint64_t bytes) {
  uint64_t kb = bytes / 1024;
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(kb);
}

uint64_t RoundUpToCluster(uint64_t bytes, uint32_t cluster_size) {
  uint64_t c = cluster_size ? cluster_size : 1;
  return (bytes + c - 1) / c * c;
}

uint32_t ProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 1;
  if (done >= total) return 100;
  // done < total, so done * 100 fits unless total is huge: divide first then.
  return total < (UINT64_MAX / 100) ? uint32_t(done * 100 / total) : uint32_t(done / (total / 100));
}

}  // namespace packlaunch
