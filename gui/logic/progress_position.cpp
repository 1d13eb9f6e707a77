/*
 * Maps bytes done onto a span of bar positions that may run either way; InsertionPosition only
 * chooses which byte counts to map.
 */
#include "progress_position.h"

#include <limits>

namespace kesgui {

bool InFilePosition(std::uint32_t start, std::uint32_t end, std::uint64_t done, std::uint64_t size,
                    std::uint32_t* position) {
  if (end == 0 || size == 0 || end == start) return false;
  const bool rising = end > start;
  const std::uint64_t span = rising ? end - start : start - end;
  // Done is clamped so that the step stays within the span.
  if (done > size) done = size;
  std::uint64_t step;
  // With start 100, end 200 and 50 of 200 bytes done, the step is 25 and the position 125; with
  // start and end swapped it is 175.
  if (done <= std::numeric_limits<std::uint64_t>::max() / span) step = done * span / size;
  else if (size > span) step = done / (size / span);
  else step = span;
  if (step > span) step = span;
  *position = rising ? start + std::uint32_t(step) : start - std::uint32_t(step);
  return true;
}

bool InsertionPosition(std::uint32_t start, std::uint32_t end, std::uint64_t allDone, std::uint64_t allTotal,
                       std::uint64_t fileDone, std::uint64_t fileSize, std::uint32_t* position) {
  if (allTotal != 0) return InFilePosition(start, end, allDone, allTotal, position);
  return InFilePosition(start, end, fileDone, fileSize, position);
}

}  // namespace kesgui
