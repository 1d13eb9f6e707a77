// Type-ahead in the file list: the row whose file name matches the typed text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kesgui {

// The typed text is used up to this many characters.
constexpr std::size_t kTypeAheadLimit = 260;

struct TypeAheadRequest {
  std::u16string text;  // as typed (the ANSI form of the request converted first)
  int start = 0;        // row to look at first
  bool partial = true;  // the name only has to start with the text
  bool wrap = false;    // after the last row go on with the rows before start
};

// The first matching row from start on (then from row 0 when wrap is set), compared without regard to case
// (FoldCase); -1 when no row matches. nameOfRow gives a row's file-name part.
int FindTypeAheadRow(const TypeAheadRequest& request, std::uint32_t rowCount,
                     const std::function<std::u16string(std::uint32_t row)>& nameOfRow);

}  // namespace kesgui
