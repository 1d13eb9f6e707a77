/*
 * Compares file-list rows for sorting and computes the values the comparison uses. SortFileRows
 * calls CompareFileEntries, which orders by the chosen column, then by name, then by index, so no
 * two distinct rows compare equal. FileRatio feeds the ratio column through a 128-bit multiply and
 * divide, and FoldCase gives the letter-case key used elsewhere. SortAfterColumnClick and
 * ChooseSortMark keep the header's state and mark.
 */
#include "file_order.h"

#include <algorithm>
#include <limits>

namespace kesgui {

namespace {

// floor(a * b / c) for c > 0 through a 128-bit product in two halves; false when the quotient needs more
// than 64 bits.
bool MulDiv64(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t* quotient) {
  // Each operand is split into 32-bit halves, so every partial product fits in 64 bits.
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
  // The sum of three values below 2^32 cannot overflow, and its upper bits carry into the high
  // half.
  const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const std::uint64_t low = (middle << 32) | (ll & 0xFFFFFFFFu);
  const std::uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
  // A high half of c or more means the quotient needs more than 64 bits.
  if (high >= c) return false;
  std::uint64_t remainder = high, q = 0;
  // Long division one bit at a time; the carry keeps the bit that shifting the remainder would
  // push out, which stands for a value of at least c.
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = remainder >> 63;
    remainder = (remainder << 1) | ((low >> bit) & 1);
    q <<= 1;
    if (carry || remainder >= c) {
      remainder -= c;
      q |= 1;
    }
  }
  *quotient = q;
  return true;
}

}  // namespace

std::int64_t FileRatio(std::uint64_t size, std::uint64_t packed) {
  if (size == 0) return 0;
  std::uint64_t magnitude = 0;
  if (packed <= size) {
    // Example: size 200, packed 50 gives 150 * 100 / 200 = 75. The quotient cannot exceed 100, so
    // the result flag is not checked.
    MulDiv64(size - packed, 100, size, &magnitude);  // at most 100
    return std::int64_t(magnitude);
  }
  constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (!MulDiv64(packed - size, 100, size, &magnitude) || magnitude > kMax)
    return std::numeric_limits<std::int64_t>::min();
  return -std::int64_t(magnitude);
}

std::u16string FoldCase(std::u16string text) {
  for (char16_t& c : text) {
    // ASCII capitals and the Latin-1 capitals 0xC0 to 0xDE, except 0xD7, get +32; every other unit
    // is kept.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = char16_t(c + 32);
  }
  return text;
}

namespace {

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareDates(const FileSortKey& a, const FileSortKey& b) {
  // Entries without a date come before dated ones.
  if (a.hasDate != b.hasDate) return a.hasDate ? 1 : -1;
  if (!a.hasDate) return 0;
  const FileDate& x = a.date;
  const FileDate& y = b.date;
  // Fields are listed from the most significant to the least.
  const std::uint32_t fx[] = {x.year, x.month, x.day, x.hours, x.minutes, x.seconds, x.milliseconds};
  const std::uint32_t fy[] = {y.year, y.month, y.day, y.hours, y.minutes, y.seconds, y.milliseconds};
  for (int i = 0; i < 7; ++i)
    if (int r = Order(fx[i], fy[i])) return r;
  return 0;
}

int CompareByColumn(const FileSortKey& a, const FileSortKey& b, unsigned column) {
  switch (column) {
    case kColumnType: return Order(a.type, b.type);
    case kColumnSize: return Order(a.size, b.size);
    case kColumnModified: return CompareDates(a, b);
    case kColumnRatio: return Order(FileRatio(a.size, a.packed), FileRatio(b.size, b.packed));
    case kColumnPacked: return Order(a.packed, b.packed);
    case kColumnCrc: return Order(a.crc, b.crc);
    case kColumnStatus:
      // Rows without a status come before rows with one.
      if (a.hasStatus != b.hasStatus) return a.hasStatus ? 1 : -1;
      return Order(a.status, b.status);
    case kColumnPath: return Order(a.folder, b.folder);
    default: return 0;
  }
}

}  // namespace

int CompareFileEntries(const std::vector<FileSortKey>& files, std::uint32_t a, std::uint32_t b, unsigned column,
                       bool descending) {
  int result = 0;
  const bool aKnown = a < files.size(), bKnown = b < files.size();
  // Indexes beyond files go after known ones; ties fall to the name, then the index, so the order
  // is total.
  if (aKnown != bKnown) {
    result = aKnown ? -1 : 1;
  } else if (aKnown) {
    const FileSortKey& x = files[a];
    const FileSortKey& y = files[b];
    result = CompareByColumn(x, y, column);
    if (!result) result = Order(x.name, y.name);
  }
  if (!result) result = Order(a, b);
  // Descending negates the whole result, the index tie-break included.
  return descending ? -result : result;
}

void SortFileRows(std::vector<std::uint32_t>& rows, const std::vector<FileSortKey>& files, unsigned column,
                  bool descending) {
  std::sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Rows naming no file stay behind the files in both directions.
    const bool aKnown = a < files.size(), bKnown = b < files.size();
    // Unlike CompareFileEntries, whose negation would move unknown rows to the front, this keeps
    // them last in both directions.
    if (aKnown != bKnown) return aKnown;
    if (!aKnown) return a < b;
    return CompareFileEntries(files, a, b, column, descending) < 0;
  });
}

SortState SortAfterColumnClick(SortState state, unsigned column) {
  // A second click on the ascending column turns it descending; a new column or a third click goes
  // back to ascending.
  if (column == state.column && !state.descending) return {column, true};
  return {column, false};
}

SortMark ChooseSortMark(unsigned systemVersion, bool sortColumn, bool descending) {
  constexpr unsigned kFirstWithArrows = 0x0501;  // above 5.0
  if (!sortColumn) return SortMark::None;
  // At or above the constant the header draws arrows; below it, bitmaps.
  if (systemVersion >= kFirstWithArrows) return descending ? SortMark::ArrowDown : SortMark::ArrowUp;
  return descending ? SortMark::BitmapDown : SortMark::BitmapUp;
}

}  // namespace kesgui
