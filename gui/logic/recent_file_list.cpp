/*
 * Keeps the entries as fixed-size rows in one array; menu ids map to indexes by subtracting
 * kFirstId + 1.
 */
#include "recent_file_list.h"

#include <cstring>

namespace kesgui {

void RecentFileList::Add(const char* fullPath) {
  char path[kEntrySize];
  // strncpy also zero-fills the rest of path, so the full-size memcpy below copies only bytes that
  // were set.
  std::strncpy(path, fullPath, kEntrySize - 1);
  path[kEntrySize - 1] = '\0';
  unsigned found = count_;
  for (unsigned i = 0; i < count_; ++i) {
    if (std::strcmp(entries_[i], path) == 0) {
      found = i;
      break;
    }
  }
  if (found == count_) {
    if (count_ < kMaximum) ++count_;
    found = count_ - 1;
  }
  // Entries 0 to found - 1 move down one row over the old copy. When a full list gets a new path,
  // found is 8, so the oldest row is overwritten.
  std::memmove(entries_[1], entries_[0], std::size_t(found) * kEntrySize);
  std::memcpy(entries_[0], path, kEntrySize);
}

bool RecentFileList::RemoveByCommand(unsigned commandId) {
  const unsigned index = commandId - (kFirstId + 1);
  if (commandId <= kFirstId || index >= count_) return false;
  std::memmove(entries_[index], entries_[index + 1], std::size_t(count_ - index - 1) * kEntrySize);
  --count_;
  return true;
}

bool RecentFileList::Get(unsigned indexOrCommand, bool byCommand, char* buffer, std::size_t capacity) const {
  if (capacity) buffer[0] = '\0';
  unsigned index = indexOrCommand;
  if (byCommand) {
    if (indexOrCommand <= kFirstId) return false;
    index = indexOrCommand - (kFirstId + 1);
  }
  if (index >= count_ || capacity == 0) return false;
  std::strncpy(buffer, entries_[index], capacity - 1);
  buffer[capacity - 1] = '\0';
  return true;
}

}  // namespace kesgui
