// The file properties' steps along one file through the versions, and whether an edited name or comment
// of a version changes its stored text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

// What stepping needs of one file: its link to the same file in the previous version, and whether its
// content is identical to that one.
struct StepFile {
  bool hasLink = false;
  std::uint32_t link = 0;  // index in the previous version
  bool identical = false;
};
using StepVersions = std::vector<std::vector<StepFile>>;  // files of each version

struct VersionStep {
  bool found = false;
  std::uint32_t version = 0, file = 0;
  bool identical = false;
};

// The same file in the previous version (through its link; identical: that of the file stepped from).
VersionStep PrevVersionOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file);
// The same file in the next version: the first file there linking to it (identical: that of the file found).
VersionStep NextVersionOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file);
// Back until a step leaves a file whose content differs from its predecessor's; the version reached.
VersionStep PrevModifiedOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file);
// Forward to the first version whose file differs from its predecessor.
VersionStep NextModifiedOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file);

// What OK in the version properties does to one text tag (name or comment).
enum class TextTagChange { kNone, kStore, kDelete };
// stored: the tag's text when the version has it; edited: the dialog's text. Compared case-sensitively;
// without a stored text only a non-empty text is a change.
TextTagChange DecideTextTagChange(bool hasStored, const std::u16string& stored, const std::u16string& edited);

}  // namespace kesgui
