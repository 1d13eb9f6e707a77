// What the property dialogs and the extraction commands ask of the open archive through the engine: a
// version's text tags, each file's link to its predecessor and its hashes, storing a version's name or
// comment, and extracting a version into a folder or a ZIP file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logic/version_steps.h"

namespace kesgui {

// A version's text tag (2050 name, 2051 comment) as ANSI text; false when the version has none.
bool EngineGetVersionText(void* archive, std::uint32_t version, std::uint32_t tag, std::string* text);
// Stores a text tag when it changed (a changed empty text deletes it); true when it changed, and then the
// archive is marked changed so that closing it writes the tags.
bool EngineStoreVersionText(void* archive, std::uint32_t version, std::uint32_t tag, const char* text);

// The hashes a file has (empty when it has not that hash), in lower-case hexadecimal.
struct FileHashes {
  std::string md5, sha1, sha256;
};
// Links and identical flags of every file of every version (for the steps) and one file's hashes.
bool EngineReadFileLinks(void* archive, StepVersions* versions);
bool EngineReadFileHashes(void* archive, std::uint32_t version, std::uint32_t file, FileHashes* hashes);

// Extraction of one version. modes: one value per file of the version (0 not wanted), empty for every file.
struct ExtractRequest {
  std::uint32_t version = 0;
  std::vector<std::uint32_t> modes;
  std::string folder;        // target folder (not used for a ZIP file)
  std::string zipPath;       // non-empty: into this ZIP file
  std::string zipComment;    // the ZIP's comment
  std::function<int(const char16_t* path)> overwrite;  // 0 write, 1 skip, 2 cancel
  std::function<void(std::uint32_t position)> progress;
  // The folder holding the files of a checksum-only first version, proved for baseVersion.
  bool baseKnown = false;
  std::uint32_t baseVersion = 0;
  std::string baseFolder;  // ANSI
};
// true on success (a run stopped by the overwrite question counts as success); false with the engine's
// file name and message.
bool EngineExtractVersion(void* archive, const ExtractRequest& request, std::string* errorFile, std::string* error);

}  // namespace kesgui
