// The recent-file list: the paths of the archives opened last, entry 0 the most recent, and their menu ids.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kesgui {

class RecentFileList {
 public:
  static constexpr std::uint16_t kShown = 6;       // entries shown in the File menu
  static constexpr std::uint16_t kMaximum = 9;     // entries kept and saved
  static constexpr std::uint16_t kEntrySize = 388; // bytes of one entry, terminator included
  static constexpr std::uint16_t kFirstId = 40010; // the separator; entry i has id kFirstId + 1 + i

  // Puts an absolute path first: an equal entry (byte for byte) moves to the top, else the path is added
  // (the oldest entry dropped when the list is full). Paths longer than kEntrySize - 1 are cut.
  void Add(const char* fullPath);
  // Removes the entry of a menu command id; false when there is none.
  bool RemoveByCommand(unsigned commandId);
  // The entry at an index (or of a command id): copied into buffer (at most capacity - 1 characters).
  bool Get(unsigned indexOrCommand, bool byCommand, char* buffer, std::size_t capacity) const;
  const char* Entry(unsigned index) const { return index < count_ ? entries_[index] : nullptr; }
  unsigned Count() const { return count_; }
  // Number of entries the menu shows.
  unsigned ShownCount() const { return count_ < kShown ? count_ : kShown; }
  void Clear() { count_ = 0; }

 private:
  std::uint16_t count_ = 0;
  char entries_[kMaximum][kEntrySize] = {};
};

}  // namespace kesgui
