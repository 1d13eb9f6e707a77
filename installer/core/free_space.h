// Arithmetic of the space check and the progress display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace packlaunch {

// The folder whose drive is asked for free space: the target folder itself or its nearest existing
// ancestor (the target usually does not exist yet; UNC paths keep their share). Empty when none exists.
std::string FreeSpaceQueryFolder(std::string_view folder, const std::function<bool(const std::string&)>& exists);

// Bytes as KB, capped to 32 bits.
uint32_t BytesToKbCapped(uint64_t bytes);

// Bytes rounded up to whole clusters (a cluster size of 0 counts as 1).
uint64_t RoundUpToCluster(uint64_t bytes, uint32_t cluster_size);

// Percentage shown during the installation: done * 100 / total, at most 100; 1 when total is 0.
uint32_t ProgressPercent(uint64_t done, uint64_t total);

}  // namespace packlaunch
