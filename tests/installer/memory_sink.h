// A ZIP entry sink that keeps files in memory and records every path it is handed, for the installer's
// tests and its fuzz target.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../installer/core/error_codes.h"
#include "../../installer/core/zip_reader.h"

namespace packlaunch::test {

struct MemoryFile {
  std::string data;
  uint16_t dos_date = 0, dos_time = 0;
};

class MemorySink : public ZipEntrySink {
 public:
  std::map<std::string, MemoryFile> files;  // committed files by path
  std::set<std::string> folders;
  std::vector<std::string> paths;           // every path handed in, folders included
  std::string pending_data;
  ZipEntryTarget pending;
  bool open = false;
  int aborted = 0;
  int stop_after_progress = -1;  // Progress returns false after this many calls

  bool MakeFolder(const std::string& path, uint32_t*) override {
    paths.push_back(path);
    folders.insert(path);
    return true;
  }
  bool Begin(const ZipEntryTarget& entry, uint32_t*) override {
    paths.push_back(entry.path);
    pending = entry;
    pending_data.clear();
    open = true;
    return true;
  }
  bool Write(const uint8_t* data, size_t n, uint32_t*) override {
    pending_data.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  bool Commit(uint32_t*) override {
    files[pending.path] = MemoryFile{pending_data, pending.dos_date, pending.dos_time};
    open = false;
    return true;
  }
  void Abort() override {
    open = false;
    ++aborted;
  }
  bool Progress(uint64_t, uint64_t, uint32_t, uint32_t, const std::string&) override {
    if (stop_after_progress == 0) return false;
    if (stop_after_progress > 0) --stop_after_progress;
    return true;
  }
};

}  // namespace packlaunch::test
