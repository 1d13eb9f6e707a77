/*
 * Runs the BuildPatch command. It reads the old and new file names from the text behind the
 * archive name, then reads option tokens that fill a CompressionParam and three checksum switches.
 * It converts all three names to ANSI and hands them to the single-file patch builder. Any bad
 * option value or unknown option stops the run before the builder is called. Each failure prints a
 * message and returns 0; success returns 1.
 */
#include "interfaces/cmdline/commands_build_patch.h"

#include <string>

#include "core/base/wide_string.h"
#include "interfaces/cmdline/command_options.h"
#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/option_values.h"
#include "interfaces/patch_build.h"

using ksw::cli::Print;
using ksw::cli::PrintWide;

namespace {

// These are token length caps. A name or number longer than its cap is cut there, and the
// remainder is read as the following token.
constexpr uint32_t kNameChars = 1311;
constexpr uint32_t kNumberChars = 286;
constexpr uint32_t kFolderChars = 1023;
constexpr int32_t kErrorTextBytes = 2048;

// Accepts '-' or '/' as the option sign and compares the word with the rest of the token, so
// -blocksize and /blocksize both match. A token shorter than two characters, such as a lone '-',
// never matches.
bool IsOption(const std::u16string& token, const char* word) {
  if (token.size() < 2 || (token[0] != u'-' && token[0] != u'/')) return false;
  return CompareUnicodeAndAnsiString(token.c_str() + 1, word, 0) == 0;
}

// The next token, cut at `limit` characters (the rest then follows as a token of its own).
std::u16string NextLimited(const char16_t** position, uint32_t limit) {
  // limit + 1 characters leave room for the terminator that GetNextCommandLineToken writes after a
  // full-length token. The resize then drops the unused NULs.
  std::u16string token(limit + 1, u'\0');
  *position = GetNextCommandLineToken(*position, token.data(), limit);
  token.resize(zkUnicodeStrlen(token.c_str()));
  return token;
}

// Returns whatever ConvertUnicodeStringToLong gives, with no range check. Only -maxalignedsearch
// reads its value this way; the other numeric options go through ReadNumberOption.
int32_t NextNumber(const char16_t** position) {
  return ConvertUnicodeStringToLong(NextLimited(position, kNumberChars).c_str());
}

// The ANSI form of a name for the builder; false when it cannot be converted.
bool ToAnsi(const std::u16string& wide, std::string& ansi) {
  // The buffer of kNameChars + 1 bytes is also the limit passed to the converter. A successful
  // result is trimmed at its first NUL.
  ansi.assign(kNameChars + 1, '\0');
  if (!ConvertUnicodeToAnsi(wide.c_str(), ansi.data(), kNameChars + 1)) return false;
  ansi.resize(std::char_traits<char>::length(ansi.c_str()));
  return true;
}

}  // namespace

int DoBuildPatchCommand(const char16_t* archive, const char16_t* rest) {
  // The aggregate follows CompressionParam's declaration order, and entries of -1 are the not-set
  // value. One field starts at the default temporary memory budget in KB rather than -1.
  CompressionParam param{64, 9, -1, {-1, -1, -1, -1}, int32_t(GetDefaultTempMemoryBudgetKb()), -1, -1, -1, -1, 16,
                         {-1, -1, -1}};
  bool md5 = true, sha1 = false, sha256 = false;
  const char16_t* position = rest;
  const std::u16string oldName = NextLimited(&position, kNameChars);
  const std::u16string newName = NextLimited(&position, kNameChars);
  // Both file names and a non-empty archive name are required before any option is read. An empty
  // name token means the line ended early.
  if (oldName.empty() || newName.empty() || !archive || !archive[0]) {
    Print("Error in command line\n");
    return 0;
  }
  Print("Creating Kestrowan file ");
  PrintWide(archive);
  Print(" with patch from ");
  PrintWide(oldName);
  Print(" to ");
  PrintWide(newName);
  Print("\n");
  using ksw::cli::NumberOption;
  // Each numeric option reads its value as the next token, capped at kNumberChars, and lets
  // ReadNumberOption store it or reject it. A false result ends the loop.
  const auto number = [&](NumberOption option, int32_t* slot) {
    return ksw::cli::ReadNumberOption(option, NextLimited(&position, kNumberChars), slot);
  };
  bool optionsOk = true;
  while (optionsOk && !ksw::cli::AtLineEnd(position)) {
    const std::u16string token = ksw::cli::NextToken(&position);
    // A token that comes out empty, such as two quotes with nothing between them, ends the option
    // scan instead of being reported.
    if (token.empty()) break;
    if (IsOption(token, "blocksize")) {
      optionsOk = number(NumberOption::kBlockSize, &param.blocksize);
    } else if (IsOption(token, "maxalignedsearch")) {
      param.maxalignedsearch = NextNumber(&position);
    } else if (IsOption(token, "minalign")) {
      optionsOk = number(NumberOption::kMinAlign, &param.minalign);
    } else if (IsOption(token, "compressratio")) {
      optionsOk = ksw::cli::ReadCompressRatio(NextLimited(&position, kNumberChars + 1), &param.compressratio);
    } else if (IsOption(token, "nbhashbits")) {
      optionsOk = number(NumberOption::kHashBits, &param.nbhashbits);
    } else if (IsOption(token, "nomd5")) {
      md5 = false;
    } else if (IsOption(token, "sha1")) {
      sha1 = true;
    } else if (IsOption(token, "sha256")) {
      sha256 = true;
    } else if (IsOption(token, "v1compat") || IsOption(token, "v1compatibility")) {
      // accepted for older command lines; without effect here
    } else if (IsOption(token, "tempdir") || IsOption(token, "tmpdir")) {
      const std::u16string folder = NextLimited(&position, kFolderChars);
      Print("new dir tmp : '");
      PrintWide(folder);
      Print("'\n");
      optionsOk = ksw::cli::UseTempFolder(folder);
    } else if (IsOption(token, "memtempsize") || IsOption(token, "memtmpsize")) {
      optionsOk = ksw::cli::UseMemoryBudget(NextLimited(&position, kNumberChars + 1));
    } else {
      // A misspelt option would leave the user with the defaults without a word.
      Print("unknown option ");
      PrintWide(token);
      Print("\n");
      optionsOk = false;
    }
  }
  if (!optionsOk) return 0;
  std::string archiveAnsi, oldAnsi, newAnsi;
  char errorText[kErrorTextBytes] = {};
  int result = -1;
  // If any of the three names fails to convert, result stays -1. The error branch then prints it
  // with an empty message, because errorText was zero-filled.
  if (ToAnsi(std::u16string(archive), archiveAnsi) && ToAnsi(oldName, oldAnsi) && ToAnsi(newName, newAnsi)) {
    // Each flag tells the builder to omit a hash, so a flag is set when its switch is off. With
    // the defaults (md5 on, sha1 and sha256 off) flags is NoSha1 | NoSha256. With -nomd5 -sha256
    // it is NoMd5 | NoSha1.
    const uint32_t flags = (md5 ? 0u : uint32_t(kPatchFlagNoMd5)) | (sha1 ? 0u : uint32_t(kPatchFlagNoSha1)) |
                           (sha256 ? 0u : uint32_t(kPatchFlagNoSha256));
    result = BuildPatchFromTwoFileExCprParam(archiveAnsi.c_str(), oldAnsi.c_str(), newAnsi.c_str(), errorText,
                                             kErrorTextBytes, &param, flags);
  }
  // The builder reports success as 0 and writes its reason for any failure into errorText, bounded
  // by kErrorTextBytes.
  if (result != 0) {
    Print("Error %d : %s\n", result, errorText);
    return 0;
  }
  return 1;
}

namespace ksw::cli {
int RunBuildPatchCommand(CommandContext& context) {
  return DoBuildPatchCommand(context.archiveName.c_str(), context.restOfLine);
}
}  // namespace ksw::cli
