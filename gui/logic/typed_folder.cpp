/*
 * Turns the text typed in a folder chooser into an absolute folder and a plan for it. Split breaks
 * a name into a root and its steps. AddSteps checks each step's characters and applies "." and
 * "..". Resolve puts a relative or root-relative name on the highlighted folder's root and steps,
 * then checks the joined length. ResolveTypedFolder returns the joined result, while
 * PlanTypedFolder also probes the disk from the full path outward to choose between using,
 * creating and refusing it.
 */
#include "typed_folder.h"

namespace kesgui {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A single-byte character that no file or folder name may hold.
bool IsForbidden(unsigned char c) {
  // Control characters (0 to 31) and the seven listed marks are refused. Separators are already
  // split off before this test.
  if (c < 32) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*': return true;
    default: return false;
  }
}

// Position of the next separator in text from `from` on (text.size() when none), double-byte aware.
std::size_t NextSeparator(const std::string& text, std::size_t from, LeadBytePredicate isLeadByte) {
  const char* begin = text.c_str();
  for (const char* p = begin + from; *p; p = NextCharacter(p, isLeadByte)) {
    if (IsSeparator(*p)) return std::size_t(p - begin);
  }
  return text.size();
}

// A folder name split into its root ("X:\" or "\\server\share") and its steps.
struct SplitPath {
  enum Kind { kBad, kRelative, kOnRoot, kAbsolute } kind = kBad;
  std::string root;
  std::vector<std::string> steps;
};

// Adds the steps of `rest` to `steps`: empty steps and "." are skipped, ".." goes up (never above the root).
bool AddSteps(const std::string& rest, std::vector<std::string>& steps, LeadBytePredicate isLeadByte) {
  std::size_t at = 0;
  // Example: "a\.\b\..\c" gives the steps a and c. A ".." with no step left to remove is dropped.
  while (at <= rest.size()) {
    const std::size_t end = NextSeparator(rest, at, isLeadByte);
    const std::string step = rest.substr(at, end - at);
    for (const char* p = step.c_str(); *p; p = NextCharacter(p, isLeadByte)) {
      // A lead byte followed by another byte is exempt from the test. A lead byte at the very end
      // of the step is tested as a single byte.
      const bool lead = isLeadByte && isLeadByte(static_cast<unsigned char>(*p)) && p[1];
      if (!lead && IsForbidden(static_cast<unsigned char>(*p))) return false;
    }
    // Within Resolve, ".." also removes steps that came from the highlighted folder. At the root
    // it is ignored.
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = end + 1;
  }
  return true;
}

SplitPath Split(const std::string& text, LeadBytePredicate isLeadByte) {
  SplitPath path;
  std::string rest;
  // "C:" and "C:\dir" are drive paths whose root becomes "C:\"; the drive letter keeps its case.
  if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
    if (text.size() > 2 && !IsSeparator(text[2])) return path;  // "X:name" is relative to a hidden folder
    path.kind = SplitPath::kAbsolute;
    path.root = text.substr(0, 2) + "\\";
    // substr(3) skips the separator after "X:", which may also be '/'.
    rest = text.size() > 2 ? text.substr(3) : std::string();
  } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    // Example: "\\srv\pub\a" gives root "\\srv\pub" and rest "a". The "\\?\" and "\\.\" prefixes,
    // a name with no share, and an empty server or share all leave kind kBad.
    const std::size_t serverEnd = NextSeparator(text, 2, isLeadByte);
    const std::string server = text.substr(2, serverEnd - 2);
    if (server.empty() || server == "?" || server == "." || serverEnd >= text.size()) return path;
    const std::size_t shareEnd = NextSeparator(text, serverEnd + 1, isLeadByte);
    const std::string share = text.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    if (share.empty()) return path;
    path.kind = SplitPath::kAbsolute;
    path.root = "\\\\" + server + "\\" + share;
    // A share with nothing after it ("\\srv\pub") leaves rest empty, so the root alone is the
    // folder.
    rest = shareEnd < text.size() ? text.substr(shareEnd + 1) : std::string();
  } else if (!text.empty() && IsSeparator(text[0])) {
    path.kind = SplitPath::kOnRoot;
    rest = text.substr(1);
  } else {
    path.kind = SplitPath::kRelative;
    rest = text;
  }
  // A forbidden character anywhere in the steps turns even an absolute path into kBad.
  if (!AddSteps(rest, path.steps, isLeadByte)) path.kind = SplitPath::kBad;
  return path;
}

// Only the first count steps are joined, which PlanTypedFolder uses for each parent. A separator
// goes between parts unless the path already ends in one: "C:\" plus a gives "C:\a", and
// "\\srv\pub" plus a gives "\\srv\pub\a".
std::string Join(const std::string& root, const std::vector<std::string>& steps, std::size_t count) {
  std::string path = root;
  for (std::size_t i = 0; i < count; ++i) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += steps[i];
  }
  return path;
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string t = text.substr(begin, end - begin);
  // Quotes go only as a matching pair around the whole text, and the inside is trimmed again, so
  // nested pairs and the blanks between them go too. A lone '"' stays and is later refused as a
  // forbidden character.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return Trimmed(t.substr(1, t.size() - 2));
  return t;
}

// The typed folder as a root and steps, against the highlighted folder; kind kBad when it is not usable.
SplitPath Resolve(const std::string& typed, const std::string& highlighted, std::size_t capacity,
                  LeadBytePredicate isLeadByte) {
  const std::string text = Trimmed(typed);
  SplitPath path = Split(text, isLeadByte);
  if (path.kind == SplitPath::kRelative || path.kind == SplitPath::kOnRoot) {
    // An empty or non-file-system highlighted folder splits as relative, not absolute, so any
    // relative typed name is then refused.
    SplitPath base = Split(highlighted, isLeadByte);
    if (base.kind != SplitPath::kAbsolute) return SplitPath{};
    if (path.kind == SplitPath::kOnRoot) base.steps.clear();
    // The typed steps on the highlighted folder's, so that ".." goes up from it.
    if (!AddSteps(text.substr(path.kind == SplitPath::kOnRoot ? 1 : 0), base.steps, isLeadByte)) return SplitPath{};
    // Example: with highlighted "C:\a\b", typed "..\c" gives "C:\a\c" and typed "\x" gives "C:\x".
    path = base;
  }
  if (path.kind != SplitPath::kAbsolute) return SplitPath{};
  // The capacity counts the terminator: with capacity 260, a joined path of 259 bytes fits and one
  // of 260 does not.
  if (Join(path.root, path.steps, path.steps.size()).size() + 1 > capacity) return SplitPath{};
  return path;
}

}  // namespace

std::string ResolveTypedFolder(const std::string& typed, const std::string& highlighted, std::size_t capacity,
                               LeadBytePredicate isLeadByte) {
  const SplitPath path = Resolve(typed, highlighted, capacity, isLeadByte);
  return path.kind == SplitPath::kAbsolute ? Join(path.root, path.steps, path.steps.size()) : std::string();
}

TypedFolderPlan PlanTypedFolder(const std::string& typed, const std::string& highlighted, const std::string& shownName,
                                std::size_t capacity, const PathProbe& probe, LeadBytePredicate isLeadByte) {
  TypedFolderPlan plan;
  const std::string text = Trimmed(typed);
  // The trimmed text is compared with the shown name, so the chooser's own unchanged entry picks
  // the highlighted folder. plan.path is then highlighted as given, which may be empty.
  if (text.empty() || (!shownName.empty() && text == shownName)) {
    plan.step = TypedFolderStep::kUseHighlighted;
    plan.path = highlighted;
    return plan;
  }
  const SplitPath path = Resolve(text, highlighted, capacity, isLeadByte);
  if (path.kind != SplitPath::kAbsolute) {
    plan.step = TypedFolderStep::kRefuseName;
    // The refusal names the trimmed text, since no path could be built.
    plan.path = text;
    return plan;
  }
  plan.path = Join(path.root, path.steps, path.steps.size());
  // From the folder itself outwards to the first one that exists.
  for (std::size_t count = path.steps.size() + 1; count-- > 0;) {
    // count runs from the number of steps (the full path) down to 0 (the root alone). Example: for
    // "C:\a\b\c" with only "C:\a" existing, "C:\a\b\c" and "C:\a\b" probe as missing and "C:\a" as
    // a folder. The result is kAskCreate with create "C:\a\b", "C:\a\b\c".
    const std::string folder = Join(path.root, path.steps, count);
    const PathKind kind = probe(folder);
    if (kind == PathKind::kMissing) {
      // Inserting at the front keeps create outermost first; the root itself is never put in it.
      if (count > 0) plan.create.insert(plan.create.begin(), folder);
      continue;
    }
    // A file at any level, whether the folder itself or a parent, refuses the whole plan and names
    // that file's path.
    if (kind == PathKind::kFile) {
      plan.step = TypedFolderStep::kRefuseFile;
      plan.path = folder;
      plan.create.clear();
    } else {
      plan.step = plan.create.empty() ? TypedFolderStep::kUse : TypedFolderStep::kAskCreate;
    }
    return plan;
  }
  // Reached only when the root itself probes as missing.
  plan.step = TypedFolderStep::kRefuseNoRoot;
  plan.create.clear();
  return plan;
}

}  // namespace kesgui
