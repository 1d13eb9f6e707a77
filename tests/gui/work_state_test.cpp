// The decisions of long work in the window: the progress bar of an insertion, a close asked meanwhile, the
// leftovers of killed processes in the temporary folder; and long paths in message boxes.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "logic/progress_position.h"
#include "logic/running_work.h"
#include "logic/ui_text.h"
#include "logic/work_folders.h"

namespace kesgui {
namespace {

TEST(InsertionPosition, FollowsTheBytesOfAllFiles) {
  // A small file read whole, then a large one read halfway: the bar stands at the share of all bytes
  // (100 to 200 is the insertion's part of an add), never back at the start of the large file.
  constexpr std::uint64_t small = 1000, large = 399000000;
  std::uint32_t position = 0;
  ASSERT_TRUE(InsertionPosition(100, 200, small, small + large, small, small, &position));
  EXPECT_EQ(position, 100u);
  ASSERT_TRUE(InsertionPosition(100, 200, small + large / 2, small + large, large / 2, large, &position));
  EXPECT_EQ(position, 150u);
  ASSERT_TRUE(InsertionPosition(100, 200, small + large, small + large, large, large, &position));
  EXPECT_EQ(position, 200u);
  // Before the files are measured: the current file's share.
  ASSERT_TRUE(InsertionPosition(0, 100, 0, 0, 30, 60, &position));
  EXPECT_EQ(position, 50u);
  EXPECT_FALSE(InsertionPosition(0, 100, 0, 0, 0, 0, &position));
}

TEST(RunningWork, ACloseDuringTheWorkIsAnswered) {
  RunningWork work;
  EXPECT_EQ(work.OnClose(), CloseRequest::CloseNow);  // nothing runs: the window closes

  // Stop now: the engine is told to stop, the failure is not reported, the window closes at the end.
  work.Begin(true);
  EXPECT_EQ(work.OnClose(), CloseRequest::Ask);
  work.Take(CloseAnswer::StopNow);
  EXPECT_FALSE(work.KeepGoing());
  EXPECT_EQ(work.OnClose(), CloseRequest::AlreadyAnswered);  // asked once only
  EXPECT_TRUE(work.End());
  EXPECT_TRUE(work.StopWasAsked());
  EXPECT_EQ(work.OnClose(), CloseRequest::CloseNow);

  // Close when done: the work goes on, the window closes at the end.
  work.Begin(true);
  work.Take(CloseAnswer::CloseWhenDone);
  EXPECT_TRUE(work.KeepGoing());
  EXPECT_FALSE(work.StopWasAsked());
  EXPECT_TRUE(work.End());

  // Go on: nothing changes, a later close asks again.
  work.Begin(true);
  work.Take(CloseAnswer::GoOn);
  EXPECT_TRUE(work.KeepGoing());
  EXPECT_EQ(work.OnClose(), CloseRequest::Ask);
  EXPECT_FALSE(work.End());

  // Work that cannot stop halfway is never told to stop; the window closes when it ends.
  work.Begin(false);
  work.Take(CloseAnswer::StopNow);
  EXPECT_TRUE(work.KeepGoing());
  EXPECT_TRUE(work.End());
  EXPECT_FALSE(work.StopWasAsked());
}

// A folder of kesgui's is a leftover when no one holds it, whatever process its name gives: under Wine a
// killed kesgui's folder names the same process (20) as the running ones, this one among them.
TEST(WorkFolders, LeftoversAreKesguisFoldersNoOneHolds) {
  EXPECT_EQ(WorkFolderName(WorkFolderKind::Add, 0x1a2b, 7), "kesgui1a2b-7");
  EXPECT_EQ(WorkFolderName(WorkFolderKind::Drag, 0xffffffff, 0x10), "kesdragffffffff-10");
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {
      {"kesgui10-1", true},         {"kesdrag10-ab", true},      {"kesgui20-1", true},   {"kesdrag20-3", true},
      {"kesgui10", false},          {"kesgui10-", false},        {"kesgui-1", false},    {"kesgui10-1x", false},
      {"kesgui123456789-1", false}, {"KSW12.tmp", false},        {"kesguiZ-1", false},   {"other10-1", false},
      {"kesgui10-1.tmp", false},    {"kesgui1A-1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWorkFolderName(c.name), c.ours) << c.name;
    for (bool held : {false, true}) {
      int tries = 0;
      const bool leftover = IsLeftoverWorkFolder(c.name, [&] { ++tries; return !held; });
      EXPECT_EQ(leftover, c.ours && !held) << c.name << (held ? " held" : " free");
      EXPECT_EQ(tries, c.ours ? 1 : 0) << c.name << ": only kesgui's folders are tried";
    }
  }
  for (std::uint32_t process : {0x14u, 0xdeadbeefu})
    EXPECT_TRUE(IsWorkFolderName(WorkFolderName(WorkFolderKind::Add, process, 1))) << process;
}

TEST(PadMessageLines, EveryLineEndsWithRoom) {
  EXPECT_EQ(PadMessageLines("An error occured while writing the Kestrowan File"),
            "An error occured while writing the Kestrowan File  ");
  EXPECT_EQ(PadMessageLines("first\nsecond"), "first  \nsecond  ");
  EXPECT_EQ(PadMessageLines(""), "  ");
}

TEST(ShortenPathInMiddle, KeepsTheStartAndTheFileName) {
  EXPECT_EQ(ShortenPathInMiddle("C:\\kes\\a.ksw", 100), "C:\\kes\\a.ksw");  // short: whole
  const std::string folder(200, 'd'), name(100, 'e');
  const std::string path = "C:\\kes\\long\\" + folder + "\\" + name + ".ksw";  // 317 characters
  const std::string shown = ShortenPathInMiddle(path, kShownPathLimit);
  EXPECT_LE(shown.size(), kShownPathLimit);
  EXPECT_EQ(shown.compare(0, 12, "C:\\kes\\long\\"), 0) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 8), "eeee.ksw") << shown;
  EXPECT_NE(shown.find("..."), std::string::npos) << shown;
  // The cut falls at separators where they are near: the whole file name after "...\\".
  const std::string nested = "C:\\Users\\someone\\" + std::string(90, 'p') + "\\Documents\\release.ksw";
  const std::string cut = ShortenPathInMiddle(nested, 60);
  EXPECT_LE(cut.size(), 60u);
  EXPECT_EQ(cut, "C:\\Users\\someone\\...\\Documents\\release.ksw") << cut;
}

}  // namespace
}  // namespace kesgui
