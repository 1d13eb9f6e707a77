/*
 * Plain text and list rules behind gathering files for a version, with names matched through
 * FoldCase throughout. GatherList keeps files_ in insertion order and rows_ as a permutation of
 * indexes into files_ sorted by column_. Every change to files_ renumbers or rebuilds rows_ so
 * that each row keeps naming a valid file. RenameLinks holds two mirrored arrays in which a linked
 * old entry and new entry name each other as partners.
 */
#include "add_version_rules.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_set>

namespace kesgui {

// E.g. C:\dir\a.txt gives a.txt, C:a.txt gives a.txt, and a path with no separator is its own
// name.
std::u16string GatheredNameOf(const std::u16string& path) {
  const std::size_t cut = path.find_last_of(u"/:\\");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

std::u16string JoinGatherName(const std::u16string& prefix, const std::u16string& name) {
  std::u16string joined = prefix;
  if (!joined.empty() && joined.back() != u'/' && joined.back() != u'\\') joined += u'/';
  joined += name;
  // Runs after joining, so backslashes in both prefix and name become '/': prefix docs\sub with
  // name a\b.txt gives docs/sub/a/b.txt.
  std::replace(joined.begin(), joined.end(), u'\\', u'/');
  return joined;
}

std::u16string SourceFolderOf(const std::vector<SourceAndName>& files) {
  // '/' matches '\' and only ASCII capitals are folded; every other character must match exactly.
  const auto same = [](char16_t a, char16_t b) {
    const auto fold = [](char16_t c) -> char16_t {
      if (c == u'/') return u'\\';
      return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    };
    return fold(a) == fold(b);
  };
  std::u16string folder;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each name must be non-empty, and its source must leave room for at least one folder
    // character plus a separator.
    const std::u16string& source = *files[i].source;
    const std::u16string& name = *files[i].name;
    // The source is FOLDER, a separator and the name.
    if (name.empty() || source.size() < name.size() + 2) return {};
    const std::size_t start = source.size() - name.size();
    if (!std::equal(name.begin(), name.end(), source.begin() + std::ptrdiff_t(start), same)) return {};
    if (source[start - 1] != u'\\' && source[start - 1] != u'/') return {};
    // E.g. source C:\data\a.txt with name a.txt gives C:\data, while C:\a.txt gives C:, which
    // becomes the root C:\.
    std::u16string mine = source.substr(0, start - 1);
    if (!mine.empty() && mine.back() == u':') mine += u'\\';
    // The first file's folder, in its own spelling, is the result; each later folder must equal it
    // under the same folding. With no files the result is empty.
    if (i == 0) folder = mine;
    else if (folder.size() != mine.size() || !std::equal(folder.begin(), folder.end(), mine.begin(), same)) return {};
  }
  return folder;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  // C:\x.txt gives C:\, C:\dir\x.txt gives C:\dir, and x.txt gives an empty string.
  if (cut > 0 && (path[cut - 1] == ':' || path[cut - 1] == '/' || path[cut - 1] == '\\')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

void GatherList::Add(GatheredFile file) {
  const std::u16string folded = FoldCase(file.name);
  // Scans backward so that removing an entry does not shift indexes still to be visited.
  for (std::size_t i = files_.size(); i-- > 0;)
    if (FoldCase(files_[i].name) == folded) Remove(i);
  files_.push_back(std::move(file));
  const std::size_t index = files_.size() - 1;
  // Inserted after every row that does not sort behind it: the present order stays.
  auto at = std::upper_bound(rows_.begin(), rows_.end(), index, [&](std::size_t a, std::size_t b) { return Before(a, b); });
  rows_.insert(at, index);
}

void GatherList::Remove(std::size_t index) {
  if (index >= files_.size()) return;
  files_.erase(files_.begin() + std::ptrdiff_t(index));
  rows_.erase(std::remove(rows_.begin(), rows_.end(), index), rows_.end());
  // Indexes above the removed file drop by one so that each row keeps pointing at the same file.
  for (std::size_t& row : rows_)
    if (row > index) --row;
}

void GatherList::Clear() {
  files_.clear();
  rows_.clear();
}

void GatherList::RemoveRows(std::vector<std::size_t> rows) {
  // Rows become file indexes before any removal, since each Remove renumbers. They are then
  // deduplicated and removed from the highest down so lower indexes stay valid; out-of-range rows
  // are ignored.
  std::vector<std::size_t> indexes;
  for (std::size_t row : rows)
    if (row < rows_.size()) indexes.push_back(rows_[row]);
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  for (std::size_t i = indexes.size(); i-- > 0;) Remove(indexes[i]);
}

void GatherList::SortBy(unsigned column) {
  // An unknown column falls back to sorting by name.
  column_ = column < kColumnCount ? column : kName;
  Resort();
}

void GatherList::Resort() {
  rows_.resize(files_.size());
  // Rebuilt from identity order so that stable_sort leaves ties in insertion order.
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = i;
  std::stable_sort(rows_.begin(), rows_.end(), [&](std::size_t a, std::size_t b) { return Before(a, b); });
}

bool GatherList::Before(std::size_t a, std::size_t b) const {
  const GatheredFile& x = files_[a];
  const GatheredFile& y = files_[b];
  // Every column breaks ties by folded name, then folded path; kLocation alone puts the path
  // first.
  const std::u16string xn = FoldCase(x.name), yn = FoldCase(y.name);
  const std::u16string xp = FoldCase(x.path), yp = FoldCase(y.path);
  auto byName = [&] { return std::tie(xn, xp) < std::tie(yn, yp); };
  switch (column_) {
    case kType: {
      // The namer sees the name as stored; without a namer every type is empty and the order falls
      // back to names.
      const std::u16string xt = typeNamer_ ? typeNamer_(x.name) : std::u16string();
      const std::u16string yt = typeNamer_ ? typeNamer_(y.name) : std::u16string();
      if (xt != yt) return xt < yt;
      return byName();
    }
    case kSize:
      if (x.size != y.size) return x.size < y.size;
      return byName();
    case kModified: {
      // Dates compare field by field, from year down to milliseconds.
      const auto dx = std::tie(x.date.year, x.date.month, x.date.day, x.date.hours, x.date.minutes, x.date.seconds,
                               x.date.milliseconds);
      const auto dy = std::tie(y.date.year, y.date.month, y.date.day, y.date.hours, y.date.minutes, y.date.seconds,
                               y.date.milliseconds);
      if (dx != dy) return dx < dy;
      return byName();
    }
    case kLocation:
      return std::tie(xp, xn) < std::tie(yp, yn);
    default:
      return byName();
  }
}

std::vector<std::int32_t> LinkFilesByName(const std::vector<std::u16string>& oldNames,
                                          const std::vector<std::u16string>& newNames, std::uint32_t* matches) {
  std::map<std::u16string, std::int32_t> firstOld;
  // emplace keeps an existing key, so each folded name maps to its first old index: old A.txt and
  // a.TXT both link to 0.
  for (std::size_t i = 0; i < oldNames.size(); ++i) firstOld.emplace(FoldCase(oldNames[i]), std::int32_t(i));
  std::vector<std::int32_t> links(newNames.size(), -1);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < newNames.size(); ++i) {
    // Several new files may get the same old index, and each of them is counted.
    auto found = firstOld.find(FoldCase(newNames[i]));
    if (found == firstOld.end()) continue;
    links[i] = found->second;
    ++count;
  }
  if (matches) *matches = count;
  return links;
}

bool NeedsLinkDialog(std::uint32_t matches, std::size_t oldCount, std::size_t newCount) {
  // E.g. 3 old and 2 new: 2 matches mean every new file is linked and no dialog is needed, while 1
  // match leaves free files on both sides.
  return matches < oldCount && matches < newCount;
}

RenameLinks::RenameLinks(const std::vector<std::u16string>& oldNames, const std::vector<std::u16string>& newNames)
    : old_(oldNames.size()), new_(newNames.size()) {
  const std::vector<std::int32_t> links = LinkFilesByName(oldNames, newNames, nullptr);
  for (std::size_t n = 0; n < links.size(); ++n) {
    const std::int32_t o = links[n];
    // Two new files of one name (case ignored) cannot both take the same old file.
    if (o < 0 || old_[std::size_t(o)].partner >= 0) continue;
    // Only the first new file of a folded name keeps the automatic link; later ones stay at -1.
    old_[std::size_t(o)] = {std::int32_t(n), true};
    new_[n] = {o, true};
  }
}

bool RenameLinks::Link(std::size_t oldIndex, std::size_t newIndex) {
  if (oldIndex >= old_.size() || newIndex >= new_.size()) return false;
  // Both sides must be free, so a link never replaces another; a user link is marked not
  // automatic.
  if (old_[oldIndex].partner >= 0 || new_[newIndex].partner >= 0) return false;
  old_[oldIndex] = {std::int32_t(newIndex), false};
  new_[newIndex] = {std::int32_t(oldIndex), false};
  return true;
}

bool RenameLinks::Unlink(std::size_t oldIndex) {
  if (oldIndex >= old_.size() || old_[oldIndex].partner < 0 || old_[oldIndex].automatic) return false;
  // Both sides return to the default Side: partner -1, not automatic.
  new_[std::size_t(old_[oldIndex].partner)] = {};
  old_[oldIndex] = {};
  return true;
}

std::vector<std::int32_t> RenameLinks::Result() const {
  std::vector<std::int32_t> result;
  // Every new file left free appears as -1.
  for (const Side& side : new_) result.push_back(side.partner);
  return result;
}

std::u16string LinkRowText(const std::u16string& oldName, const std::u16string& newName) {
  return oldName + u"  -->  " + newName + u" ";
}

std::vector<std::size_t> KeptPreviousFiles(const std::vector<std::u16string>& oldNames,
                                           const std::vector<std::u16string>& newNames) {
  std::unordered_set<std::u16string> present;
  for (const std::u16string& name : newNames) present.insert(FoldCase(name));
  std::vector<std::size_t> kept;
  // Old names absent from the new set are kept in old order; duplicate old names are each kept.
  for (std::size_t i = 0; i < oldNames.size(); ++i)
    if (!present.count(FoldCase(oldNames[i]))) kept.push_back(i);
  return kept;
}

}  // namespace kesgui
