// The file list's selection: its statistics for the status bar, and which row a one-row command acts on.
#pragma once
#include <cstdint>
#include <vector>

namespace kesgui {

struct SelectionStats {
  std::uint32_t selectedCount = 0;
  std::uint64_t selectedBytes = 0;
  std::uint64_t totalBytes = 0;
  std::uint32_t fileCount = 0;
  bool operator==(const SelectionStats&) const = default;
};

// Count and bytes of the selected rows and of all files of the version shown. rowToFile gives each row's
// file; a row naming no file counts for nothing.
SelectionStats ComputeSelectionStats(const std::vector<std::uint64_t>& fileSizes,
                                     const std::vector<std::uint32_t>& rowToFile,
                                     const std::vector<bool>& rowSelected);

// A row's list-view state bits.
enum : std::uint32_t { kRowFocused = 1, kRowSelected = 2 };

struct SingleSelection {
  std::uint32_t selectedCount;
  int row;  // -1 when no row is selected
};
// The row a command on one row acts on: the focused row when it is selected, else the first selected row.
SingleSelection PickSingleSelection(const std::vector<std::uint32_t>& rowStates);

}  // namespace kesgui
