// The folder chooser's typed folder: resolved against the highlighted folder, then used, created after a
// question or refused, and never replaced by the highlighted folder.
#include "logic/typed_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace kesgui {
namespace {

// The size of the caller's buffer, terminator included, so a result may hold at most 259
// characters.
constexpr std::size_t kCapacity = 260;

// Typed text loses its outer blanks and quotes, '/' becomes '\', and repeated or trailing
// separators go except after a drive root. "." and ".." are resolved without climbing above a
// drive or share root. A relative name joins the highlighted folder, and a leading '\' starts at
// that folder's root. Rows expecting "" are refused.
TEST(TypedFolder, ResolvedAgainstTheHighlightedFolder) {
  struct Case {
    const char* typed;
    const char* highlighted;
    const char* expected;  // "" = not usable
  } cases[] = {
      {"C:\\out\\fd2", "C:\\data", "C:\\out\\fd2"},
      {"  \"C:\\out\\fd2\\\"  ", "C:\\data", "C:\\out\\fd2"},
      {"c:/out//fd2/", "C:\\data", "c:\\out\\fd2"},
      {"D:", "C:\\data", "D:\\"},
      {"D:\\", "C:\\data", "D:\\"},
      {"fd3", "C:\\data", "C:\\data\\fd3"},
      {"fd3\\inner", "C:\\", "C:\\fd3\\inner"},
      {".\\fd3\\.", "C:\\data", "C:\\data\\fd3"},
      {"..\\fd3", "C:\\data\\sub", "C:\\data\\fd3"},
      {"..\\..\\..\\fd3", "C:\\data", "C:\\fd3"},
      {"\\fd3", "C:\\data\\sub", "C:\\fd3"},
      {"\\\\srv\\share\\out", "C:\\data", "\\\\srv\\share\\out"},
      {"x", "\\\\srv\\share\\in", "\\\\srv\\share\\in\\x"},
      {"\\x", "\\\\srv\\share\\in", "\\\\srv\\share\\x"},
      {"..", "\\\\srv\\share", "\\\\srv\\share"},
      // Not usable.
      {"fd3", "", ""},                 // relative with nothing of the file system highlighted
      {"\\fd3", "", ""},
      {"C:out", "C:\\data", ""},       // drive-relative
      {"\\\\?\\C:\\out", "C:\\data", ""},
      {"\\\\.\\C:\\out", "C:\\data", ""},
      {"\\\\srv", "C:\\data", ""},
      {"\\\\srv\\", "C:\\data", ""},
      {"C:\\out\\a?b", "C:\\data", ""},
      {"a*", "C:\\data", ""},
      {"C:\\out\\x:y", "C:\\data", ""},
      {"a<b", "C:\\data", ""},
      {"a|b", "C:\\data", ""},
      {"a\tb", "C:\\data", ""},
      {"1:\\out", "C:\\data", ""},     // no drive letter: a relative name holding ':'
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveTypedFolder(c.typed, c.highlighted, kCapacity), c.expected) << c.typed << " on " << c.highlighted;
}

// "C:\" plus 256 characters makes 259, which fits, and one more character does not. A relative
// name of 256 characters joined to "C:\" reaches the same 259.
TEST(TypedFolder, ResultMustFitTheCallersBuffer) {
  const std::string folder = "C:\\" + std::string(kCapacity - 4, 'a');  // 259 characters and the terminator
  EXPECT_EQ(ResolveTypedFolder(folder, "C:\\", kCapacity), folder);
  EXPECT_EQ(ResolveTypedFolder(folder + "b", "C:\\", kCapacity), "");
  EXPECT_EQ(ResolveTypedFolder(std::string(kCapacity - 4, 'a'), "C:\\", kCapacity), folder);
  EXPECT_EQ(ResolveTypedFolder(std::string(kCapacity - 3, 'a'), "C:\\", kCapacity), "");
}

// Without the lead-byte test, 0x5C splits the name and '|' is refused; with it, both stay inside
// their character.
TEST(TypedFolder, DoubleByteTrailBytesAreNotSeparators) {
  // 0x95 0x5C is one character in a double-byte code page: its trail byte is no '\'.
  const auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0x9F; };
  const std::string name = "\x95\x5C" "x";
  EXPECT_EQ(ResolveTypedFolder(name, "C:\\data", kCapacity, lead), "C:\\data\\" + name);
  EXPECT_EQ(ResolveTypedFolder(name, "C:\\data", kCapacity), "C:\\data\\\x95\\x");
  // A trail byte that looks like a forbidden character ('|' is 0x7C) belongs to its character.
  EXPECT_EQ(ResolveTypedFolder("\x95|", "C:\\data", kCapacity, lead), "C:\\data\\\x95|");
  EXPECT_EQ(ResolveTypedFolder("\x95|", "C:\\data", kCapacity), "");
}

// Empty or blank text, or text equal to the third argument, selects the highlighted folder.
// Otherwise the resolved path is probed. An existing folder is used. A missing one is offered for
// creation, with each missing folder listed from the outermost. A file on the way is refused at
// the file's path. A missing drive root and an unusable name are refused, the latter reporting the
// trimmed text.
TEST(TypedFolder, PlanUsesCreatesOrRefusesButNeverTakesTheHighlightedFolder) {
  const std::map<std::string, PathKind> disk = {
      {"C:\\", PathKind::kFolder},        {"C:\\data", PathKind::kFolder}, {"C:\\out", PathKind::kFolder},
      {"C:\\out\\fd2", PathKind::kFolder}, {"C:\\out\\f.txt", PathKind::kFile},
  };
  // The probe answers from the map, so any path not in it reads as missing.
  const PathProbe probe = [&](const std::string& path) {
    const auto found = disk.find(path);
    return found == disk.end() ? PathKind::kMissing : found->second;
  };
  struct Case {
    const char* typed;
    const char* highlighted;
    TypedFolderStep step;
    const char* path;
    std::vector<std::string> create;
  } cases[] = {
      {"", "C:\\data", TypedFolderStep::kUseHighlighted, "C:\\data", {}},
      {"   ", "C:\\data", TypedFolderStep::kUseHighlighted, "C:\\data", {}},
      {"data", "C:\\data", TypedFolderStep::kUseHighlighted, "C:\\data", {}},  // the edit box as the chooser filled it
      {"C:\\out\\fd2", "C:\\data", TypedFolderStep::kUse, "C:\\out\\fd2", {}},
      {"..\\out\\fd2", "C:\\data", TypedFolderStep::kUse, "C:\\out\\fd2", {}},
      {"C:\\data", "C:\\data", TypedFolderStep::kUse, "C:\\data", {}},
      {"C:\\out\\fd-v0", "C:\\data", TypedFolderStep::kAskCreate, "C:\\out\\fd-v0", {"C:\\out\\fd-v0"}},
      {"fd3", "C:\\data", TypedFolderStep::kAskCreate, "C:\\data\\fd3", {"C:\\data\\fd3"}},
      {"C:\\new\\a\\b", "C:\\data", TypedFolderStep::kAskCreate, "C:\\new\\a\\b", {"C:\\new", "C:\\new\\a", "C:\\new\\a\\b"}},
      {"C:\\out\\f.txt", "C:\\data", TypedFolderStep::kRefuseFile, "C:\\out\\f.txt", {}},
      {"C:\\out\\f.txt\\x\\y", "C:\\data", TypedFolderStep::kRefuseFile, "C:\\out\\f.txt", {}},
      {"Q:\\x", "C:\\data", TypedFolderStep::kRefuseNoRoot, "Q:\\x", {}},
      {"Q:\\", "C:\\data", TypedFolderStep::kRefuseNoRoot, "Q:\\", {}},
      {" a?b ", "C:\\data", TypedFolderStep::kRefuseName, "a?b", {}},
      {"fd3", "", TypedFolderStep::kRefuseName, "fd3", {}},
  };
  for (const Case& c : cases) {
    const TypedFolderPlan plan = PlanTypedFolder(c.typed, c.highlighted, "data", kCapacity, probe);
    EXPECT_EQ(int(plan.step), int(c.step)) << c.typed;
    EXPECT_EQ(plan.path, c.path) << c.typed;
    EXPECT_EQ(plan.create, c.create) << c.typed;
  }
}

}  // namespace
}  // namespace kesgui
