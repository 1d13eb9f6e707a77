// Splitting command lines into tokens: blanks, quotes, cut tokens, the default archive extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/cmdline/command_tokenizer.h"

namespace {

// Every token of a line read with the given limit, and where the last read stopped.
std::vector<std::u16string> Tokens(const std::u16string& line, uint32_t maxChars) {
  std::vector<std::u16string> out;
  const char16_t* p = line.c_str();
  while (*p) {
    std::u16string buffer(line.size() + 1, u'\0');
    p = GetNextCommandLineToken(p, buffer.data(), maxChars);
    out.emplace_back(buffer.c_str());
  }
  return out;
}

}  // namespace

TEST(CommandTokenizer, BlanksQuotesAndEmptyTokens) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> tokens;
  };
  const Case cases[] = {
      {u"kescon  x   a.ksw", {u"kescon", u"x", u"a.ksw"}},
      {u"  leading", {u"leading"}},
      {u"a\tb c", {u"a\tb", u"c"}},  // a tab is an ordinary character
      {u"x \"my archive.ksw\"", {u"x", u"my archive.ksw"}},
      {u"ab\"c d\"e f", {u"abc de", u"f"}},  // quotes inside a token only switch the quoted state
      {u"a \"\" b", {u"a", u"", u"b"}},       // a pair of quotes is an empty token
      {u"a \"unclosed part", {u"a", u"unclosed part"}},
      {u"a \"", {u"a", u""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(c.line, 0), c.tokens) << std::string(c.line.begin(), c.line.end());
  }
}

TEST(CommandTokenizer, QuotedLastTokenLeavesPositionAtTheEnd) {
  const std::u16string line = u"x \"a b\"";
  char16_t buffer[16];
  const char16_t* p = GetNextCommandLineToken(line.c_str(), buffer, 0);
  p = GetNextCommandLineToken(p, buffer, 0);
  EXPECT_EQ(std::u16string(buffer), u"a b");
  EXPECT_EQ(p, line.c_str() + line.size());
  EXPECT_EQ(*p, 0);
}

TEST(CommandTokenizer, LongTokenIsCutAndContinues) {
  const std::u16string name(1400, u'n');
  const auto tokens = Tokens(u"x " + name + u" y", 1311);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1], std::u16string(1311, u'n'));
  EXPECT_EQ(tokens[2], std::u16string(89, u'n'));
  EXPECT_EQ(tokens[3], u"y");
  // Without a limit the token stays whole.
  EXPECT_EQ(Tokens(u"x " + name, 0)[1], name);
}

TEST(CommandTokenizer, NullPositionGivesNullAndEmptyToken) {
  char16_t buffer[4] = {u'z', 0};
  EXPECT_EQ(GetNextCommandLineToken(nullptr, buffer, 3), nullptr);
  EXPECT_EQ(buffer[0], 0);
  const char16_t* none = nullptr;
  EXPECT_EQ(ksw::cli::NextToken(&none), u"");
}

TEST(CommandTokenizer, DefaultExtensionOnlyWithoutDot) {
  char16_t name[32] = u"data";
  EXPECT_EQ(AppendDefaultKswExtension(name), 1);
  EXPECT_EQ(std::u16string(name), u"data.ksw");
  char16_t other[32] = u"data.old";
  EXPECT_EQ(AppendDefaultKswExtension(other), 0);
  EXPECT_EQ(std::u16string(other), u"data.old");
  std::u16string s = u"dir.v2/data";  // a dot anywhere counts
  ksw::cli::AppendDefaultExtension(s);
  EXPECT_EQ(s, u"dir.v2/data");
}
