#include "interfaces/cmdline/command_options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/memory.h"
#include "core/base/numbers.h"
#include "core/base/wide_string.h"
#include "core/codec/codec_stream.h"
#include "core/patch/file_set_release.h"
#include "core/platform/utf.h"
#include "interfaces/cmdline/command_tokenizer.h"
#include "interfaces/cmdline/commands_zip.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/cmdline/option_values.h"
#include "interfaces/cmdline/text_file_loader.h"

int DestroyRenamePair(void* pair) {
  auto* p = static_cast<RenamePair*>(pair);
  ZtkFree(p->oldName);
  ZtkFree(p->newName);
  p->oldName = p->newName = nullptr;
  return 1;
}

uint32_t GetDefaultTempMemoryBudgetKb(void) {
  const uint32_t physical = GetPhysicalMemoryKb();
  constexpr uint32_t kTwoGiBInKb = 2097152;
  if (physical <= kTwoGiBInKb) return physical / 4;
  const uint32_t quarter = physical / 4;
  const uint32_t above = physical - kTwoGiBInKb;
  return quarter > above ? quarter : above;
}

namespace ksw::cli {

CommandRun::CommandRun() {
  // Slots 13 to 15 are never read; they stay "not set" like the others.
  compression = CompressionParam{64, 9, -1, {-1, -1, -1, -1}, int32_t(GetDefaultTempMemoryBudgetKb()), -1, -1, -1, -1,
                                 16, {-1, -1, -1}};
  InitFileSet(&baseZipFiles);
  names = CreateCommandNameList();
  renames = InitStaticArray_C(sizeof(RenamePair), 16);
  if (renames) {
    SetFuncCompareDataSA(renames, fncCompareFileItem);
    SetFuncDestructorSA(renames, DestroyRenamePair);
  }
}

CommandRun::~CommandRun() {
  DeleteStaticArray_C(names);
  DeleteStaticArray_C(renames);
  ZtkFree(versionName);
  ZtkFree(versionComment);
  FreeWideBuffer(&archivePath);
  FreeFileSet(&baseZipFiles, 1);
}

void CommandRun::SetVersionName(char16_t* text) {
  ZtkFree(versionName);
  versionName = text;
}

void CommandRun::SetVersionComment(char16_t* text) {
  ZtkFree(versionComment);
  versionComment = text;
}

void CommandRun::AddNameToken(const std::u16string& token, bool given) {
  const AddOutcome outcome = AddName(token.c_str(), names, expand, recursion, ExpansionArchivePath(), &report);
  // A file the user named would be missing from the command's work without a word.
  if (outcome == AddOutcome::kNoMatch && given) NoFileMatches(token.c_str());
  if (!given) implicitNames = true;
}

void CommandRun::NoFileMatches(const char16_t* name) {
  EndOpenLine();
  Print("no file matches ");
  PrintWide(name);
  Print("\n");
  ++report.unmatchedLines;
}

bool ParseVersionNumber(const std::u16string& value, uint32_t* number) {
  uint32_t n = 0;
  if (!ParseCount(value, &n) || n >= kNotGiven) return false;
  *number = n;
  return true;
}

bool ParseVersionRange(const std::u16string& value, uint32_t* first, uint32_t* last) {
  const size_t dash = value.find(u'-');
  uint32_t a = 0, b = 0;
  if (dash == std::u16string::npos) {
    if (!ParseVersionNumber(value, &a)) return false;
    if (first) *first = a;
    return true;
  }
  // "-4" is the range from the first version to 4.
  if ((dash != 0 && !ParseVersionNumber(value.substr(0, dash), &a)) || !ParseVersionNumber(value.substr(dash + 1), &b) ||
      b < a)
    return false;
  if (first) *first = a;
  if (last) *last = b;
  return true;
}

const char* CompressRatioProblem(const std::u16string& value, int32_t* ratio) {
  uint32_t n = 0;
  // Up to 20 the ratio names a deflate level; 0 and 10 (level 0) are taken as the default level by
  // patches, and no codec takes 20. Above 20 it is a codec's own ratio.
  if (!ParseVersionNumber(value, &n) || n > uint32_t(INT32_MAX) || n == 0 || n == 10 || n == 20)
    return "1 to 9, 11 to 19, or a codec's ratio above 20";
  *ratio = int32_t(n);
  // Above 20 a ratio that no codec claims would end as a deflate level the user never asked for (the
  // usage's "110 (faster)" is the step before LZ4's 111-119): name the ratios the nearest codec takes.
  // (A value with bit 30 set holds one ratio for each patch channel; the channels check them below.)
  int first = 0, last = 0;
  const char* codec = nullptr;
  if (n > 20 && !(n & (1u << 30)) && NearestCodecRatios(*ratio, &first, &last, &codec)) {
    thread_local std::string text;
    text = "no codec takes it; the nearest ratios, " + std::to_string(first) + "-" + std::to_string(last) +
           ", choose " + codec;
    return text.c_str();
  }
  // Both channels of a patch, and a compressed first version, must be able to start their codec. A
  // codec short of memory takes the ratio all the same: the command then fails where the encoder starts,
  // saying what the ratio takes, instead of calling a good ratio invalid.
  auto refused = [](int r, CodecStream& s) {
    if (r != 0) {
      const char* text = CodecStreamErrorText();
      return !(text && std::strstr(text, "memory"));
    }
    CodecStreamEncodeEnd(&s);
    return false;
  };
  for (int c = 0; c < 2; ++c) {
    CodecStream s{};
    bool methodByte = false;
    if (refused(patch::InitChannelCodec(&s, *ratio, c, &methodByte), s)) {
      const char* text = CodecStreamErrorText();
      return text && *text ? text : "no codec takes this compress ratio";
    }
  }
  if (*ratio > 20) {  // up to 20 a compressed file takes deflate at its default level
    CodecStream s{};
    if (refused(CodecStreamInitByRatio(&s, *ratio, 0), s)) {
      const char* text = CodecStreamErrorText();
      return text && *text ? text : "no codec takes this compress ratio";
    }
  }
  return nullptr;
}

namespace {

enum class Option {
  kInPlace, kInPlaceNoChecksum, kByMerging, kExtractByStep, kRecursion, kReference, kCompressed, kOutput,
  kVerbose, kOnlyLatest, kRecompress, kRebuildPatch, kRebuild, kOnlyVersion, kV1Compat, kNoMd5, kSha1,
  kSha256, kBlockSize, kMinAlign, kCompressRatio, kHashBits, kTempDir, kMemTempSize, kOverwrite, kBaseFolder,
  kBaseZip, kComment, kName, kNameFile, kNameFileUnicode, kCommentFile, kCommentFileUnicode, kVersion,
  kBaseVersion, kListFile, kListFileUnicode, kRename,
};

struct OptionKeyword {
  const char* word;  // without its leading '-' or '/'
  Option option;
};

// In the order tokens are compared with them.
constexpr OptionKeyword kOptions[] = {
    {"inplace", Option::kInPlace},
    {"inplacenochecksum", Option::kInPlaceNoChecksum},
    {"bymerging", Option::kByMerging},
    {"extractbystep", Option::kExtractByStep},
    {"r", Option::kRecursion},
    {"ref", Option::kReference},
    {"reference", Option::kReference},
    {"cpr", Option::kCompressed},
    {"compressed", Option::kCompressed},
    {"out", Option::kOutput},
    {"target", Option::kOutput},
    {"verbose", Option::kVerbose},
    {"oel", Option::kOnlyLatest},
    {"onlyexistlatest", Option::kOnlyLatest},
    {"recpr", Option::kRecompress},
    {"recompress", Option::kRecompress},
    {"bldpatch", Option::kRebuildPatch},
    {"rebuildpatch", Option::kRebuildPatch},
    {"bld", Option::kRebuild},
    {"rebuild", Option::kRebuild},
    {"oev", Option::kOnlyVersion},
    {"onlyexistversion", Option::kOnlyVersion},
    {"v1compat", Option::kV1Compat},
    {"v1compatibility", Option::kV1Compat},
    {"nomd5", Option::kNoMd5},
    {"sha1", Option::kSha1},
    {"sha256", Option::kSha256},
    {"blocksize", Option::kBlockSize},
    {"minalign", Option::kMinAlign},
    {"compressratio", Option::kCompressRatio},
    {"nbhashbits", Option::kHashBits},
    {"tmpdir", Option::kTempDir},
    {"tempdir", Option::kTempDir},
    {"memtmpsize", Option::kMemTempSize},
    {"memtempsize", Option::kMemTempSize},
    {"o", Option::kOverwrite},
    {"br", Option::kBaseFolder},
    {"bz", Option::kBaseZip},
    {"c", Option::kComment},
    {"n", Option::kName},
    {"nf", Option::kNameFile},
    {"nfu", Option::kNameFileUnicode},
    {"cf", Option::kCommentFile},
    {"cfu", Option::kCommentFileUnicode},
    {"v", Option::kVersion},
    {"bv", Option::kBaseVersion},
    {"lf", Option::kListFile},
    {"lfu", Option::kListFileUnicode},
    {"rf", Option::kRename},
};

const OptionKeyword* FindOption(const std::u16string& token) {
  if (token.size() < 2 || (token[0] != u'-' && token[0] != u'/')) return nullptr;
  for (const OptionKeyword& k : kOptions) {
    if (CompareUnicodeAndAnsiString(token.c_str() + 1, k.word, 0) == 0) return &k;
  }
  return nullptr;
}

int32_t NumberValue(const char16_t** position) { return ConvertUnicodeStringToLong(NextToken(position).c_str()); }

void ReportUnreadable(const std::u16string& file) {
  Print("cannot read file ");
  PrintWide(file);
  Print("\n");
}

// -nf, -nfu, -cf, -cfu: a name (first line) or a comment (whole text) from a file.
char16_t* TextFromFile(const char16_t** position, bool unicode, bool firstLineOnly) {
  const std::u16string file = NextToken(position);
  char16_t* text = LoadTextFileAsWide(file.c_str(), unicode ? 1 : 0, firstLineOnly ? 1 : 0);
  if (!text) ReportUnreadable(file);
  return text;
}

// -n, -c: the value as a heap text, or null when it is empty.
char16_t* TextValue(const char16_t** position) {
  const std::u16string value = NextToken(position);
  return value.empty() ? nullptr : zkUnicodeCopyAlloc(value.c_str());
}

void ReadListFile(const char16_t** position, bool unicode, CommandRun& run) {
  const std::u16string file = NextToken(position);
  char16_t* text = LoadTextFileAsWide(file.c_str(), unicode ? 1 : 0, 0);
  if (!text) {
    // The names the user listed would be missing from the command's work.
    ReportUnreadable(file);
    run.namesIncomplete = true;
    return;
  }
  AddNamesFromText(text, run.names, run.expand, run.recursion, run.ExpansionArchivePath(), &run.report);
  ZtkFree(text);
}

void ReadRenamePair(const char16_t** position, CommandRun& run) {
  const std::u16string oldName = NextToken(position);
  const std::u16string newName = NextToken(position);
  if (oldName.empty() || newName.empty()) return;
  RenamePair pair{zkUnicodeCopyAlloc(oldName.c_str()), zkUnicodeCopyAlloc(newName.c_str())};
  if (!pair.oldName || !pair.newName || !InsertSortedSA(run.renames, &pair)) DestroyRenamePair(&pair);
}

// A value read and checked (a refused one was reported).
OptionOutcome Taken(bool valid) { return valid ? OptionOutcome::kTaken : OptionOutcome::kFatal; }

OptionOutcome Number(NumberOption option, const char16_t** position, int32_t* slot) {
  return Taken(ReadNumberOption(option, NextToken(position), slot));
}

OptionOutcome InvalidVersion() {
  Print("invalid version number\n");
  return OptionOutcome::kFatal;
}

}  // namespace

OptionOutcome ReadCommandOption(const std::u16string& token, const char16_t** position, CommandRun& run) {
  const OptionKeyword* keyword = FindOption(token);
  if (!keyword) {
    // A misspelt option would otherwise be taken for a name and the user silently get the defaults.
    // Names that begin with '-' can be written as ./-name; a '/' in front is a path on POSIX.
    if (token.size() >= 2 && token[0] == u'-') {
      Print("unknown option ");
      PrintWide(token);
      Print("\n");
      return OptionOutcome::kFatal;
    }
    return OptionOutcome::kNotOption;
  }
  CompressionParam& c = run.compression;
  switch (keyword->option) {
    case Option::kInPlace: run.extractMode = kExtractModeInPlace; break;
    case Option::kInPlaceNoChecksum: run.extractMode = kExtractModeInPlaceNoChecksum; break;
    case Option::kByMerging: run.extractMode = kExtractModeMerging; break;
    case Option::kExtractByStep: run.extractMode = kExtractModeByStep; break;
    case Option::kRecursion: run.recursion = true; break;
    case Option::kReference:
      run.firstFormGiven = true;
      run.firstAsReference = true;
      break;
    case Option::kCompressed:
      run.firstFormGiven = true;
      run.firstAsReference = false;
      break;
    case Option::kOutput: run.outputArchive = NextToken(position); break;
    case Option::kVerbose: run.verbose = true; break;
    case Option::kOnlyLatest: run.onlyLatest = true; break;
    case Option::kRecompress: run.keepChunks = false; break;
    case Option::kRebuildPatch: run.keepPatches = false; break;
    case Option::kRebuild:
      run.keepPatches = false;
      run.keepChunks = false;
      break;
    case Option::kOnlyVersion:
      run.onlyVersionGiven = true;
      run.onlyVersion = uint32_t(NumberValue(position));
      break;
    case Option::kV1Compat: run.feature[0] = 0; break;
    case Option::kNoMd5: run.feature[1] = 0; break;
    case Option::kSha1: run.feature[2] = 1; break;
    case Option::kSha256: run.feature[3] = 1; break;
    case Option::kBlockSize: return Number(NumberOption::kBlockSize, position, &c.blocksize);
    case Option::kMinAlign: return Number(NumberOption::kMinAlign, position, &c.minalign);
    case Option::kCompressRatio: return Taken(ReadCompressRatio(NextToken(position), &c.compressratio));
    case Option::kHashBits: return Number(NumberOption::kHashBits, position, &c.nbhashbits);
    case Option::kTempDir: return Taken(UseTempFolder(NextToken(position)));
    case Option::kMemTempSize: return Taken(UseMemoryBudget(NextToken(position)));
    case Option::kOverwrite: run.overwriteAll = true; break;
    case Option::kBaseFolder: run.baseFolder = NextToken(position); break;
    case Option::kBaseZip:
      if (!LoadBaseZipFiles(NextToken(position), run)) return OptionOutcome::kFatal;
      break;
    case Option::kComment: run.SetVersionComment(TextValue(position)); break;
    case Option::kName: run.SetVersionName(TextValue(position)); break;
    case Option::kNameFile: run.SetVersionName(TextFromFile(position, false, true)); break;
    case Option::kNameFileUnicode: run.SetVersionName(TextFromFile(position, true, true)); break;
    case Option::kCommentFile: run.SetVersionComment(TextFromFile(position, false, false)); break;
    case Option::kCommentFileUnicode: run.SetVersionComment(TextFromFile(position, true, false)); break;
    case Option::kVersion:
      if (!ParseVersionRange(NextToken(position), &run.firstVersion, &run.lastVersion)) return InvalidVersion();
      break;
    case Option::kBaseVersion:
      if (!ParseVersionNumber(NextToken(position), &run.baseVersion)) return InvalidVersion();
      break;
    case Option::kListFile: ReadListFile(position, false, run); break;
    case Option::kListFileUnicode: ReadListFile(position, true, run); break;
    case Option::kRename: ReadRenamePair(position, run); break;
  }
  return OptionOutcome::kTaken;
}

}  // namespace ksw::cli
