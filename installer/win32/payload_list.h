// The archives the installer unpacks (its own file and the side archives beside it), measuring them and
// unpacking them into the target folder with progress on the installation page.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct PayloadArchive {
  std::string path;
  uint64_t bytes = 0;          // uncompressed bytes of the entries unpacked from it
  bool skip_programs = false;  // side archive: no program or other active file, no file of the own payload
};

class PayloadList {
 public:
  explicit PayloadList(HINSTANCE instance) : instance_(instance) {}
  BOOL LoadPayloadList();
  BOOL AddPayloadArchives(const std::string& item);
  // Bytes the archives need on the target's drive, each entry rounded up to its clusters.
  uint64_t ComputeRequiredBytes(const std::string& target_folder);
  BOOL InstallPayloadArchives(const std::string& target_folder, HWND install_page, DWORD* error);
  const std::vector<PayloadArchive>& archives() const { return archives_; }
  // Names (relative to the target folder) of the files the last installation wrote, in order.
  const std::vector<std::string>& installed_files() const { return installed_; }

 private:
  // What a side archive must pass over: the files of the installer's own payload.
  const std::vector<std::string>* KeptNames(const PayloadArchive& archive) const {
    return archive.skip_programs ? &own_names_ : nullptr;
  }

  HINSTANCE instance_;
  bool loaded_ = false;
  uint64_t total_ = 0;
  std::vector<PayloadArchive> archives_;
  std::vector<std::string> own_names_;  // the files of the installer's own payload, which side archives keep
  std::vector<std::string> installed_;
};

// Progress of an installation, shown in the installation page's controls.
struct InstallProgress {
  HWND page = nullptr;
  uint64_t total = 0;
  uint64_t finished_archives = 0;
  uint64_t done = 0;
  std::string entry;
  std::vector<std::string> installed;  // names of the files written so far
};

BOOL ShowInstallProgress(InstallProgress* progress);
void PumpMessages();

// Measures (unpack false) or unpacks one archive file. Entries named in kept_names (when given) are passed
// over; names (when given) receives the names of the files unpacked or to unpack.
BOOL ProcessZipArchive(const std::string& path, DWORD cluster_size, uint64_t* rounded, uint64_t* raw, BOOL unpack,
                       const std::string& target_folder, InstallProgress* progress, BOOL skip_programs,
                       DWORD* error, const std::vector<std::string>* kept_names = nullptr,
                       std::vector<std::string>* names = nullptr);

// Cluster size of the drive that holds the folder (or its nearest existing ancestor), and the bytes free
// for this user there.
BOOL GetClusterAndFreeSpace(const std::string& folder, uint64_t* free_bytes, DWORD* cluster_size);
BOOL SetFileTimeFromDos(const char* path, WORD dos_date, WORD dos_time);
// Creates a folder and every missing parent; true when it exists afterwards.
BOOL MakeDirectoryPath(const std::string& path);
