// The open archive's engine side: the archive handle and one directory record per version, opened and
// read as a whole, and closed so that the handle and every record are released exactly once.
#pragma once
#include <cstdint>
#include <string>

#include "logic/owned_record_table.h"

struct DirectoryInfo;

namespace kesgui {

// Why an archive could not be opened: the engine's file name and message.
struct ArchiveOpenError {
  std::u16string fileName;
  std::u16string message;
};

class ArchiveSession {
 public:
  ArchiveSession();
  ~ArchiveSession();
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // Opens the archive for reading and writing and reads every version's records. On failure nothing stays
  // open: what was opened or read is released, and *error says why (empty texts when a record failed).
  bool Open(const std::u16string& fullPath, ArchiveOpenError* error);
  // Closes the archive; nothing happens when none is open. May be called any number of times.
  void Close();
  void Swap(ArchiveSession& other);

  bool IsOpen() const { return handle_ != nullptr; }
  void* Handle() const { return handle_; }
  std::uint32_t VersionCount() const { return versions_.Count(); }
  DirectoryInfo* Version(std::uint32_t i) const { return versions_.Get(i); }
  // Version 0 holds only references to files kept elsewhere (names, sizes, checksums).
  bool FirstIsReference() const;
  // The version's name (tag 2050); false when it has none.
  bool VersionName(std::uint32_t i, std::u16string* name) const;

 private:
  void* handle_ = nullptr;
  OwnedRecordTable<DirectoryInfo> versions_;
};

}  // namespace kesgui
