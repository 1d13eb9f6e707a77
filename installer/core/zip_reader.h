// The installer's own small ZIP reader: walks the central directory of an archive held in memory (a mapped
// file, possibly with bytes in front of the ZIP), measures it, and unpacks stored and deflated entries
// into a target folder through a sink that does the file work.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace packlaunch {

// What the reader hands to the sink for one entry.
struct ZipEntryTarget {
  std::string path;      // target folder joined with the checked entry name
  std::string name;      // the checked name relative to the target folder
  bool folder = false;
  uint32_t size = 0;     // uncompressed size from the headers
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
};

// File work of the unpacking. Every failing call returns false and sets *error (a Windows error code).
class ZipEntrySink {
 public:
  virtual ~ZipEntrySink() = default;
  virtual bool MakeFolder(const std::string& path, uint32_t* error) = 0;  // the folder and its parents
  virtual bool Begin(const ZipEntryTarget& entry, uint32_t* error) = 0;    // a new file beside the final name
  virtual bool Write(const uint8_t* data, size_t n, uint32_t* error) = 0;
  virtual bool Commit(uint32_t* error) = 0;  // the finished file takes the final name and the entry's date
  virtual void Abort() = 0;                  // the unfinished file goes; the final name is untouched
  // Progress after each piece; false stops the unpacking.
  virtual bool Progress(uint64_t archive_done, uint64_t entry_done, uint32_t entry_size, uint32_t index,
                        const std::string& name) = 0;
};

struct ZipWalk {
  bool unpack = false;
  bool skip_programs = false;    // side archive: program files are passed over
  // Names (relative to the target folder, any case) that another archive of the installation owns: the
  // installer's own payload, for a side archive. Entries of these names are passed over.
  const std::vector<std::string>* kept_names = nullptr;
  uint32_t cluster_size = 0;     // for the rounded total; 0 counts as 1
  std::string target_folder;     // when unpacking
  ZipEntrySink* sink = nullptr;  // when unpacking
  uint64_t archive_bytes_before = 0;  // bytes of the archives unpacked before this one (progress)
};

struct ZipTotals {
  uint64_t raw = 0;      // uncompressed bytes of the entries that are (or would be) unpacked
  uint64_t rounded = 0;  // the same, each rounded up to the cluster size
  uint32_t entries = 0;  // entries in the central directory
  std::vector<std::string> names;  // checked names of the files that are (or would be) unpacked
};

// Measures or unpacks the ZIP archive at the end of view[0..size). False at the first bad entry, with the
// Windows error code in *error; entries unpacked before it stay.
bool ProcessZipView(const uint8_t* view, uint64_t size, const ZipWalk& walk, ZipTotals* totals, uint32_t* error);

// Size of the reader's pieces of entry data.
constexpr uint32_t kZipPieceSize = 32768;

}  // namespace packlaunch
