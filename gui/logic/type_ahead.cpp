/*
 * Finds the first row whose case-folded file name equals, or starts with, the folded typed text.
 * It scans from the start row to the end and then, when wrap is set, from row 0 up to the start
 * row.
 */
#include "type_ahead.h"

#include "file_order.h"

namespace kesgui {

int FindTypeAheadRow(const TypeAheadRequest& request, std::uint32_t rowCount,
                     const std::function<std::u16string(std::uint32_t row)>& nameOfRow) {
  const std::u16string text = FoldCase(request.text.substr(0, kTypeAheadLimit));
  auto matches = [&](std::uint32_t row) {
    const std::u16string name = FoldCase(nameOfRow(row));
    if (request.partial) return name.compare(0, text.size(), text) == 0;
    return name == text;
  };
  // A negative start counts as row 0. A start past rowCount skips the first scan, so only the wrap
  // scan can match.
  const std::uint32_t start = request.start < 0 ? 0u : std::uint32_t(request.start);
  for (std::uint32_t row = start; row < rowCount; ++row)
    if (matches(row)) return int(row);
  if (request.wrap) {
    for (std::uint32_t row = 0; row < start && row < rowCount; ++row)
      if (matches(row)) return int(row);
  }
  return -1;
}

}  // namespace kesgui
