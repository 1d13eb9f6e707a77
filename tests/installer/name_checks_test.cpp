/*
 * Table tests of the installer's checks on archive entry names, on endings Windows runs or opens
 * as code, and on program-group names. Each check answers yes or no, and an accepted entry name
 * also comes back as a backslash path with a folder flag.
 */
#include "../../installer/core/name_checks.h"

#include <gtest/gtest.h>

namespace packlaunch {
namespace {

// Accepted names get backslashes and lose a trailing separator, which marks a folder. Refused are
// names that climb out, start at a root, drive or server, or contain a colon. So are dot-only or
// empty segments, trailing dots or spaces, wildcards and control bytes. Reserved device names are
// refused even with an extension, inside a folder or with a space before the dot.
TEST(InstallerEntryName, TableOfNames) {
  struct Case { const char* raw; bool ok; const char* relative; bool folder; };
  const Case cases[] = {
      {"kesgui.exe", true, "kesgui.exe", false},
      {"lang/kstrwn_de.t32", true, "lang\\kstrwn_de.t32", false},
      {"docs/", true, "docs", true},
      {"docs\\", true, "docs", true},
      {"..\\x.txt", false, "", false},
      {"../x.txt", false, "", false},
      {"a/../../x.txt", false, "", false},
      {"C:\\x.txt", false, "", false},
      {"C:x.txt", false, "", false},
      {"\\x.txt", false, "", false},
      {"/x.txt", false, "", false},
      {"\\\\server\\share\\x.txt", false, "", false},
      {"a.txt:evil.exe", false, "", false},
      {"a.txt::$DATA", false, "", false},
      {".../x.txt", false, "", false},
      {".. /x.txt", false, "", false},
      {"./x.txt", false, "", false},
      {"a//x.txt", false, "", false},
      {"", false, "", false},
      {"/", false, "", false},
      {"a.exe.", false, "", false},
      {"a.exe ", false, "", false},
      {"NUL", false, "", false},
      {"nul.txt", false, "", false},
      {"docs/con", false, "", false},
      {"COM1.log", false, "", false},
      {"lpt9", false, "", false},
      {"aux .txt", false, "", false},
      {"CONOUT$", false, "", false},
      {"COM\xB9", false, "", false},
      {"COM0", true, "COM0", false},
      {"console.txt", true, "console.txt", false},
      {"a?b", false, "", false},
      {"a*b", false, "", false},
      {"a\x01" "b", false, "", false},
      {".profile", true, ".profile", false},
      {"a b/c.d.txt", true, "a b\\c.d.txt", false},
  };
  // relative and folder are compared only for accepted names.
  for (const Case& c : cases) {
    CheckedEntryName out;
    EXPECT_EQ(CheckEntryName(c.raw, &out), c.ok) << c.raw;
    if (c.ok) {
      EXPECT_EQ(out.relative, c.relative) << c.raw;
      EXPECT_EQ(out.folder, c.folder) << c.raw;
    }
  }
}

// Programs, and the other kinds of file Windows runs or opens as code (a help file F1 opens, an HTML
// application, the web-site shortcut's target).
TEST(InstallerEntryName, ProgramFileEndings) {
  // Only the last ending counts, in any letter case, whatever folders come before it.
  for (const char* name : {"a.EXE", "b.dll", "c.Sys", "x.ocx", "x.cpl", "x.scr", "x.com", "x.bat", "x.cmd",
                           "x.msi", "x.pif", "x.lnk", "x.js", "x.VBS", "sub\\setup.exe", "kesgui.chm",
                           "setup.hta", "kesgui.url", "KESGUI.URL", "x.wsf", "x.wsh", "x.ps1", "x.psm1", "x.reg",
                           "x.msc", "x.jar", "x.scf", "x.vbe", "x.jse", "x.msp", "x.inf", "x.hlp",
                           "x.settingcontent-ms", "sub\\deep\\Help.Chm"})
    EXPECT_TRUE(IsProgramFileName(name)) << name;
  // A bare word without a dot is not a program. Neither is a program ending followed by another
  // ending, nor a longer ending that starts like a program one.
  for (const char* name : {"readme.txt", "exe", "a.exe.txt", "x.json", "kstrwn_de.t32", "a.execute", "x.url.txt",
                           "chm", "x.chmx", "x.ps1.bak", "License.txt", "x.html", "x.pdf"})
    EXPECT_FALSE(IsProgramFileName(name)) << name;
}

// Group names may hold subfolders but must stay relative. Drives, rooted or UNC forms, parent
// steps, colons, empty segments, a trailing backslash or dot, and device names are refused.
TEST(InstallerGroupName, RefusesWhatLeavesTheProgramsFolder) {
  for (const char* name : {"Kestrowan", "Tools\\Kestrowan", "Kestrowan 2"})
    EXPECT_TRUE(IsValidProgramGroupName(name)) << name;
  for (const char* name : {"", "C:\\Evil", "C:Evil", "\\Evil", "..", "..\\Startup", "a\\..\\..\\b", "a:b", "Kes\\",
                           "a\\\\b", "\\\\srv\\share", "Kes.", "NUL"})
    EXPECT_FALSE(IsValidProgramGroupName(name)) << name;
}

}  // namespace
}  // namespace packlaunch
