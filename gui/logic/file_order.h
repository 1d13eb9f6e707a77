// The file list's order: the ratio as shown, one total comparison of two files by a column, the sort of the
// row array, what a click on a column header does to the sort, and how the header shows it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

// The ratio of a file as the list shows it: 0 for an empty file, else (size - packed) * 100 / size, negative
// when the packed form is larger; computed without overflow for any 64-bit sizes.
std::int64_t FileRatio(std::uint64_t size, std::uint64_t packed);

// A modification date, most significant field first.
struct FileDate {
  std::uint32_t year, month, day, hours, minutes, seconds, milliseconds;
};

// What the list sorts one file by. Names are compared as given: the caller folds their case beforehand
// (FoldCase, or the system's own folding), so the comparison stays a total order whatever the text.
struct FileSortKey {
  std::u16string name;    // file-name part of the stored name, case folded
  std::u16string folder;  // folder part, case folded
  std::u16string type;    // type name of the extension, case folded (empty when unknown)
  std::uint64_t size = 0, packed = 0;
  std::uint32_t crc = 0;  // 0 for a file without one
  bool hasDate = false;
  FileDate date{};
  bool hasStatus = false;
  std::uint32_t status = 0;
};

// The columns of the file list.
enum FileColumn : unsigned {
  kColumnName, kColumnType, kColumnSize, kColumnModified, kColumnRatio, kColumnPacked, kColumnCrc,
  kColumnStatus, kColumnPath, kFileColumnCount
};

// Lower-cases ASCII and Latin-1 letters; other characters stay.
std::u16string FoldCase(std::u16string text);

// <0, 0 or >0 as file a sorts before, with or after file b (their indexes break every tie, so 0 only for
// a == b). A date or status that is absent sorts before every present one. Descending reverses everything.
int CompareFileEntries(const std::vector<FileSortKey>& files, std::uint32_t a, std::uint32_t b, unsigned column,
                       bool descending);

// Sorts the row-to-file array; rows naming no file of the table go last, in their index order.
void SortFileRows(std::vector<std::uint32_t>& rows, const std::vector<FileSortKey>& files, unsigned column,
                  bool descending);

struct SortState {
  unsigned column = kColumnName;
  bool descending = false;
};
// A click on the sort column while ascending makes it descending; any other click sorts by the clicked
// column, ascending.
SortState SortAfterColumnClick(SortState state, unsigned column);

// The sort mark of one column header. Systems above 5.0 draw the header's own arrow; 5.0 and older have
// none, and get a bitmap on the right of the item instead (IDB_SORT_UP or IDB_SORT_DOWN).
enum class SortMark { None, ArrowUp, ArrowDown, BitmapUp, BitmapDown };
// `systemVersion`: major << 8 | minor. Only the sort column carries a mark.
SortMark ChooseSortMark(unsigned systemVersion, bool sortColumn, bool descending);

}  // namespace kesgui
