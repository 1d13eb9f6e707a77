/*
 * Moves between one file's entries in neighbouring versions. Each file of a version may link to
 * its index in the version before. PrevVersionOf follows that link, NextVersionOf searches the
 * next version for a file linking back, and the Modified forms repeat a step while it is marked
 * identical.
 */
#include "version_steps.h"

namespace kesgui {

VersionStep PrevVersionOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file) {
  // Version 0 has no earlier version, and a link outside the earlier version's files counts as no
  // link.
  if (version == 0 || version >= versions.size() || file >= versions[version].size()) return {};
  const StepFile& from = versions[version][file];
  if (!from.hasLink || from.link >= versions[version - 1].size()) return {};
  return {true, version - 1, from.link, from.identical};
}

VersionStep NextVersionOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file) {
  if (std::size_t(version) + 1 >= versions.size() || file >= versions[version].size()) return {};
  const auto& next = versions[version + 1];
  // The first file in index order that links back wins.
  for (std::uint32_t i = 0; i < next.size(); ++i)
    if (next[i].hasLink && next[i].link == file) return {true, version + 1, i, next[i].identical};
  return {};
}

VersionStep PrevModifiedOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file) {
  for (;;) {
    const VersionStep step = PrevVersionOf(versions, version, file);
    // The walk stops at the first step not marked identical. If the links run out first, the
    // not-found step is returned, not the last identical one. Each pass moves one version, so the
    // loop ends.
    if (!step.found || !step.identical) return step;
    version = step.version;
    file = step.file;
  }
}

VersionStep NextModifiedOf(const StepVersions& versions, std::uint32_t version, std::uint32_t file) {
  for (;;) {
    const VersionStep step = NextVersionOf(versions, version, file);
    if (!step.found || !step.identical) return step;
    version = step.version;
    file = step.file;
  }
}

TextTagChange DecideTextTagChange(bool hasStored, const std::u16string& stored, const std::u16string& edited) {
  // With no stored tag, an empty edit changes nothing, and an edit equal to the stored tag changes
  // nothing. Otherwise an empty edit deletes the tag and any other edit is stored.
  if (hasStored ? stored == edited : edited.empty()) return TextTagChange::kNone;
  return edited.empty() ? TextTagChange::kDelete : TextTagChange::kStore;
}

}  // namespace kesgui
