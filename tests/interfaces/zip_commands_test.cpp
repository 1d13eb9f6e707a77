// The ZIP commands with real tools on both sides: ZIP files made by Info-ZIP zip, Python's zipfile
// and bsdtar become versions (czz), and the ZIP files that xz writes from them pass unzip -t,
// Python's testzip and bsdtar with the files' names, bytes, dates and the version's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interfaces/cmdline/command_line.h"
#include "support/test_support.h"
#include "zip_test_util.h"

namespace ksw::test {
namespace {

namespace fs = std::filesystem;

// Prefixes the program name "kescon", converts the line to UTF-16 and returns PerformCommandLine's
// result; these tests expect 0 on success and 1 on a parameter error.
int Kescon(const std::string& line) { return PerformCommandLine(U16("kescon " + line).c_str()); }
// A name quoted for the command line.
std::string Arg(const fs::path& p) { return "\"" + p.string() + "\""; }

// Each test gets its own scratch folder whose src holds a text file, a random binary in a
// subfolder, an empty file and an empty folder.
class ZipCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src_ / "sub");
    fs::create_directories(src_ / "emptydir");
    WriteFile(src_ / "a.txt", TextBytes(30000, 1));
    WriteFile(src_ / "sub/b.bin", RandomBytes(100000, 2));
    WriteFile(src_ / "empty.txt", std::string());
    // Gives all three files one modification time so every exported entry can be checked against a
    // single fixed date; the empty folder keeps its own time.
    MustRun("cd " + Quote(src_) + " && touch -t 202305171020.30 a.txt sub/b.bin empty.txt");
  }

  ScratchDir dir_;
  // Declared after dir_ so that dir_ is constructed first; reordering the fields would build the
  // path from an unconstructed member.
  fs::path src_ = dir_ / "src";
};

TEST_F(ZipCommands, VersionsFromToolZipsExportToZipsTheToolsAccept) {
  // The script takes the ZIP path as argv[1] and zipfile's compression constant as argv[2], so
  // appending "{} 0" gives stored entries and "{} 12" gives bzip2; it also stores the empty folder
  // and a comment.
  const std::string py = "python3 -c \"import sys, zipfile, os\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', int(sys.argv[2])) as z:\n"
                         "    [z.write(n) for n in ['a.txt', 'sub/b.bin', 'empty.txt', 'emptydir']]\n"
                         "    z.comment = b'from python'\" ";
  struct {
    const char* tool;
    // Each maker is a shell command, and the stub variant puts random bytes before the archive and
    // lets zip -A adjust its offsets.
    std::string make;  // run in the source folder; {} is the ZIP file
  } makers[] = {
      {"Info-ZIP deflate with a comment", "zip -q -r {} . && echo 'tool comment' | zip -q -z {}"},
      {"Info-ZIP bzip2", "zip -q -r -Z bzip2 {} ."},
      {"Info-ZIP behind a stub", "zip -q -r {}.plain . && (head -c 100 /dev/urandom; cat {}.plain) > {} && zip -q -A {}"},
      {"Python stored", py + "{} 0"},
      {"Python bzip2", py + "{} 12"},
      {"bsdtar", "bsdtar --format zip -cf {} a.txt sub emptydir empty.txt"},
  };
  int n = 0;
  for (const auto& m : makers) {
    SCOPED_TRACE(m.tool);
    const fs::path zip = dir_ / ("in" + std::to_string(n) + ".zip");
    const fs::path ksw = dir_ / ("v" + std::to_string(n) + ".ksw");
    const fs::path out = dir_ / ("out" + std::to_string(n++) + ".zip");
    std::string make = m.make;
    // Replaces every "{}", not just the first, because several makers name the ZIP file more than
    // once.
    for (size_t at; (at = make.find("{}")) != std::string::npos;) make.replace(at, 2, Quote(zip));
    MustRun("cd " + Quote(src_) + " && " + make);

    // The -n and -c text must come back as the ZIP comment joined by CRLF, as the Python check
    // below asserts.
    ASSERT_EQ(Kescon("czz " + Arg(ksw) + " " + Arg(zip) + " -n \"release 7\" -c \"built from a tool\""), 0);
    ASSERT_EQ(Kescon("xz " + Arg(ksw) + " " + Arg(out)), 0);

    MustRun("unzip -t " + Quote(out));
    const std::string listing = MustRun("bsdtar -tvf " + Quote(out));
    EXPECT_NE(listing.find("sub/b.bin"), std::string::npos) << listing;
    // The expected names leave out emptydir, so folders are not exported, and every entry must be
    // deflated whatever method the input used.
    RunPython(dir_,
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "src = sys.argv[2]\n"
              "assert z.testzip() is None\n"
              "assert z.comment == b'release 7\\r\\nbuilt from a tool', z.comment\n"
              "assert sorted(z.namelist()) == ['a.txt', 'empty.txt', 'sub/b.bin'], z.namelist()\n"
              "for i in z.infolist():\n"
              "    assert i.date_time == (2023, 5, 17, 10, 20, 30), (i.filename, i.date_time)\n"
              "    assert i.compress_type == zipfile.ZIP_DEFLATED\n"
              "    assert z.read(i) == open(src + '/' + i.filename, 'rb').read(), i.filename\n",
              Quote(out) + " " + Quote(src_));
  }
}

// Naming a second file after the ZIP file must fail with return code 1.
TEST_F(ZipCommands, IzWantsOneZipFile) {
  MustRun("cd " + Quote(src_) + " && zip -q -r " + Quote(dir_ / "one.zip") + " .");
  const fs::path ksw = dir_ / "a.ksw";
  ASSERT_EQ(Kescon("czz " + Arg(ksw) + " " + Arg(dir_ / "one.zip")), 0);
  testing::internal::CaptureStdout();
  const int rc = Kescon("iz " + Arg(ksw) + " " + Arg(dir_ / "one.zip") + " " + Arg(src_ / "a.txt"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 1);
  const std::string message = "Error in parameter : just one zipfile for iz";
  ASSERT_GE(out.size(), message.size());
  // Only the tail is compared because other output may come before the message.
  EXPECT_EQ(out.substr(out.size() - message.size()), message);  // the message has no line end
}

}  // namespace
}  // namespace ksw::test
