// The container regression run: in a work folder it makes its own fixture files (two files in five
// versions, and two more in version 3), writes them into three archives (one version of every type;
// a reference version followed by four patched ones; a deflated version), reads the first archive
// back block by block, checks a version of the second against the files, extracts version 3 of the
// first and compares it with the files. Output goes to standard output.
#pragma once

#include <string>

// The archives of the run, in the work folder.
constexpr char kZtkTypesArchive[] = "types.ksw";      // CRC-only, deflate, store (2 files), patch (4 files)
constexpr char kZtkPatchesArchive[] = "patches.ksw";  // a reference version and four patched versions
constexpr char kZtkDeflatedArchive[] = "deflated.ksw";

// The steps of the run, each on its own: 1 when it succeeded, 0 after printing why it failed. Paths
// are the work folder's, as `ZtkWorkPath` gives them.
// The fixture files: folder "fixtures" holds "v0" to "v4", each with the version's files.
int MakeZtkFixtures(const char* workFolder);
// The three archives, written anew from the fixture files.
int WriteZtkArchives(const char* workFolder);
// Reads every block of an archive from its first version's intro block to its last directory block:
// intros, directories with their files' tag lists, file blocks with their encoded bytes and post-file
// records. Fails at the first block that cannot be read or that disagrees with the directory table.
int ReadZtkArchiveBlocks(const char* archive);
// Checks the last version of the patches archive against fixture folder "v4" ("check <file> : TRUE").
int CheckZtkVersion(const char* workFolder);
// Extracts version 3 of the types archive into folder "extract3" from the version 0 files and
// compares every file with fixture folder "v3".
int ExtractZtkVersion(const char* workFolder);

// All the steps in turn, stopping at the first that fails; "work done" when every one succeeded.
int TestZtkFileWriteRead(const char* workFolder);
// TestZtkFileWriteRead, then "end". 1 when the run succeeded.
int RunZtkRegressionTest(const char* workFolder);

// `name` inside the work folder, joined with this system's separator.
std::string ZtkWorkPath(const char* workFolder, const std::string& name);
