// Matching stored names against command-line patterns, including the matcher's own rules for '*'.
#include <gtest/gtest.h>

#include <string>

#include "interfaces/cmdline/wildcard_match.h"

TEST(MatchWildcardName, Table) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    int match;
  };
  const Case cases[] = {
      {u"report.doc", u"*.doc", 1},
      {u"report.doc", u"report.?oc", 1},
      {u"report.doc", u"REPORT.DOC", 1},
      {u"REPORT.DOC", u"report.doc", 1},
      {u"ab.doc", u"?*.doc", 1},
      {u"a.doc", u"?*.doc", 0},
      {u".doc", u"*.doc", 0},           // a '*' inside the pattern stands for at least one character
      {u"doc", u"doc*", 0},             // a final '*' needs at least one character
      {u"docs", u"doc*", 1},
      {u"report_2020.doc", u"*20*.doc", 0},  // the text behind the first '*' is matched at the end
      {u"x20y.doc", u"*20*.doc", 1},
      {u"a20b.docx", u"*20?.doc", 0},
      {u"ab20c.doc", u"*20?.doc", 1},
      {u"a1b.doc", u"*1*.doc", 1},      // the second '*' stands for exactly one character
      {u"a1bc.doc", u"*1*.doc", 0},
      {u"anything", u"*", 1},
      {u"", u"*", 0},
      {u"", u"", 1},
      {u"a", u"", 0},
      {u"sub/a.txt", u"sub/*", 1},
      {u"sub/a.txt", u"sub\\*", 0},     // separators are ordinary characters
      {u"sub/a.txt", u"*.txt", 1},
      {u"abc", u"a?c", 1},
      {u"abc", u"a?", 0},
      {u"abc", u"abcd", 0},
      {u"\u00e9t\u00e9.txt", u"\u00c9T\u00c9.TXT", 1},
  };
  for (const Case& c : cases) {
    const std::u16string n(c.name), p(c.pattern);
    EXPECT_EQ(MatchWildcardName(c.name, c.pattern), c.match)
        << std::string(n.begin(), n.end()) << " ~ " << std::string(p.begin(), p.end());
  }
}
