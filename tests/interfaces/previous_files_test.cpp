// Looking up the previous version's file of a new file by name, or by the old name of a -rf pair.
#include <gtest/gtest.h>

#include <string>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/patch/file_set_release.h"
#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/commands_insert.h"

using ksw::cli::CommandRun;

namespace {

struct Set {
  FileSet set{};
  Set() { InitFileSet(&set); }
  ~Set() { FreeFileSet(&set, 0); }
  void Add(const char16_t* path, const char16_t* name) {
    FileItem item{};
    item.path = zkUnicodeCopyAlloc(path);
    item.name = zkUnicodeCopyAlloc(name);
    item.previousIndex = -1;
    ASSERT_TRUE(ksw::AppendFileItem(&set, item));
  }
};

void AddRename(CommandRun& run, const std::u16string& pair) {
  const std::u16string option = u"-rf";
  const char16_t* p = pair.c_str();
  ASSERT_EQ(ksw::cli::ReadCommandOption(option, &p, run), ksw::cli::OptionOutcome::kTaken);
}

std::u16string Found(const ksw::cli::PreviousFiles& previous, const char16_t* name, const CommandRun& run,
                     uint32_t* index = nullptr) {
  const CommandFileEntry* e = previous.Find(name, run.renames);
  if (!e) return u"(none)";
  if (index) *index = e->index;
  return e->diskPath;
}

}  // namespace

TEST(PreviousFiles, ByNameThenByTheOldNameOfARenamePair) {
  Set rebuilt;
  rebuilt.Add(u"/t/0", u"Old.txt");
  rebuilt.Add(u"/t/1", u"keep.txt");
  rebuilt.Add(u"/t/2", u"same.txt");
  CommandRun run;
  AddRename(run, u"OLD.TXT New.txt");
  AddRename(run, u"keep.txt same.txt");  // a file of the new name exists: it wins over the pair
  AddRename(run, u"gone.txt other.txt");
  ksw::cli::PreviousFiles previous(rebuilt.set);
  ASSERT_TRUE(previous.ok());

  uint32_t index = 99;
  EXPECT_EQ(Found(previous, u"KEEP.txt", run, &index), u"/t/1");
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Found(previous, u"new.TXT", run, &index), u"/t/0");
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(Found(previous, u"same.txt", run), u"/t/2");
  EXPECT_EQ(Found(previous, u"other.txt", run), u"(none)");  // the old name is in no version
  EXPECT_EQ(Found(previous, u"absent.txt", run), u"(none)");
  EXPECT_EQ(previous.Find(u"new.txt", nullptr), nullptr);
}
