/*
 * Counts the selection over rows mapped to files, and picks the row that a one-row command uses;
 * each works in a single pass over the rows.
 */
#include "list_selection.h"

namespace kesgui {

SelectionStats ComputeSelectionStats(const std::vector<std::uint64_t>& fileSizes,
                                     const std::vector<std::uint32_t>& rowToFile,
                                     const std::vector<bool>& rowSelected) {
  SelectionStats stats;
  stats.fileCount = std::uint32_t(fileSizes.size());
  for (std::uint64_t size : fileSizes) stats.totalBytes += size;
  // Rows beyond the shorter of the two row arrays are not looked at.
  for (std::size_t row = 0; row < rowToFile.size() && row < rowSelected.size(); ++row) {
    if (!rowSelected[row] || rowToFile[row] >= fileSizes.size()) continue;
    ++stats.selectedCount;
    stats.selectedBytes += fileSizes[rowToFile[row]];
  }
  return stats;
}

SingleSelection PickSingleSelection(const std::vector<std::uint32_t>& rowStates) {
  SingleSelection pick{0, -1};
  int focusedSelected = -1;
  for (std::size_t row = 0; row < rowStates.size(); ++row) {
    if (!(rowStates[row] & kRowSelected)) continue;
    ++pick.selectedCount;
    if (pick.row < 0) pick.row = int(row);
    if (rowStates[row] & kRowFocused) focusedSelected = int(row);
  }
  // For states {2, 0, 3} the count is 2 and the first selected row is 0, but row 2 is both focused
  // and selected, so row 2 is picked.
  if (focusedSelected >= 0) pick.row = focusedSelected;
  return pick;
}

}  // namespace kesgui
