// kesgui's calls into the engine that write versions: a new archive from a set of files (written beside the
// target and put in its place only when complete), a new version of the open archive patched against the
// rebuilt latest one (renamed files linked, new files left out or kept files added on request), and the
// entries of a ZIP file unpacked into temporary copies that go with their holder.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_bridge.h"

namespace kesgui {

// One file of a new version: its name in the archive and where it is read from.
struct AddEntry {
  std::u16string name;    // "/" between folders
  std::u16string source;  // the file on disk (or a temporary copy)
  bool isFolder = false;  // a folder entry of a ZIP file: left out
  bool dateGiven = false; // the date below is the file's (a ZIP entry's date), not the source file's
  std::uint8_t date[8] = {};
};

struct EngineError {
  std::string file;     // the file the engine names (ANSI), empty when none
  std::string message;  // the engine's text, empty when none
};

// The entries of a ZIP file as temporary copies; the copies are deleted with the object (never the ZIP).
class ZipEntries {
 public:
  ZipEntries();
  ~ZipEntries();
  ZipEntries(const ZipEntries&) = delete;
  ZipEntries& operator=(const ZipEntries&) = delete;
  bool Load(const std::u16string& zipPath);
  const std::vector<AddEntry>& Entries() const { return entries_; }

 private:
  struct Holder;
  std::unique_ptr<Holder> holder_;
  std::vector<AddEntry> entries_;
};

// Whether a file opens as an archive for reading / as a ZIP file.
bool EngineIsArchive(const std::u16string& path);
bool EngineIsZipFile(const std::u16string& path);

// The settings a writing call takes from the view.
struct WriteSettings {
  const int* compression = nullptr;         // 16 slots (the patch writer's parameters)
  const unsigned* featureWords = nullptr;   // 4 words: current format, MD5, SHA-1, SHA-256
  // Moves the progress bar: creating reports 0 to 100 while files are read; adding reports the rebuild of
  // the latest version as 0 to 100 and the reading of the new files as 100 to 200. May be empty.
  std::function<void(std::uint32_t position)> progress;
  // Asked while files are written: false stops the writing at its next safe point (nothing is added then).
  // May be empty.
  std::function<bool()> keepGoing;
  // The folder holding the files of a checksum-only first version (adding rebuilds from it), when known.
  bool baseKnown = false;
  std::uint32_t baseVersion = 0;
  std::u16string baseFolder;
};

// Creates the archive `target` with version 0 (contents compressed, or checksums only). The archive is
// written under a temporary name in the target's folder and replaces the target only after success; after
// a failure the temporary file is deleted and a file that had the target's name is as it was.
bool EngineCreateArchive(const std::u16string& target, bool storeContent, const std::vector<AddEntry>& entries,
                         const std::u16string& name, const std::u16string& comment, const WriteSettings& settings,
                         EngineError* error);

// Asks the user to link renamed files: old and new names in, for each new file its old file or -1 out;
// false when the user cancelled.
using LinkQuestion = std::function<bool(const std::vector<std::u16string>& oldNames,
                                        const std::vector<std::u16string>& newNames, std::vector<std::int32_t>* links)>;

struct AddVersionChoices {
  bool storeAll = true;       // false: files without a counterpart in the previous version are left out
  bool keepPrevious = false;  // previous files missing from the new set stay, as identical files
};

// Adds a version to the open archive: the latest version is rebuilt into temporary files, the new files
// are linked to it by name (and through `ask` when files stay unmatched on both sides), then written as
// patches against it. The rebuilt copies are deleted afterwards. false on failure or when linking was
// cancelled; the archive then holds the versions it had.
bool EngineAddVersion(void* archive, const std::u16string& archivePath, const std::vector<AddEntry>& entries,
                      const std::u16string& name, const std::u16string& comment, const AddVersionChoices& choices,
                      const WriteSettings& settings, const LinkQuestion& ask, EngineError* error);

}  // namespace kesgui
