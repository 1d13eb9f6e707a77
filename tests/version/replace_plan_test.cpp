// Turning a replace request into a remix plan: where new files go, which files are dropped, how the
// predecessors are linked, the answers to the question (including unknown ones), and that every
// plan made passes the remix planner's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/version/remix_plan.h"
#include "core/version/replace_plan.h"
#include "version/remix_synthetic_versions.h"

namespace ksw::test {
namespace {

// Versions 0-2 holding x (patched along) and y; version 2 also z.
void ThreeVersions(SyntheticVersions& s) {
  s.Add(TYPEDIR_FILEINSERTING_DEFLATE, {{"x", 4}, {"y", 4}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"x", 3, 0}, {"y", 2, 1}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"y", 2, 1}, {"X", 3, 0}, {"z", 4}});
}

struct Request {
  Request(uint32_t versions, std::vector<ReplaceRequestFile> f, std::vector<int32_t> r, uint32_t mode)
      : files(std::move(f)), receives(std::move(r)) {
    request = ReplaceRequest{files.data(), uint32_t(files.size()), versions, receives.data(), mode};
  }
  std::vector<ReplaceRequestFile> files;
  std::vector<int32_t> receives;
  ReplaceRequest request;
};

struct Answers {
  std::vector<int> answers;
  std::vector<std::pair<uint32_t, std::u16string>> asked;  // version, name in the version
  static int Callback(ReplaceQuery* q, void* user) {
    auto* self = static_cast<Answers*>(user);
    EXPECT_EQ(q->size, sizeof(ReplaceQuery));
    self->asked.emplace_back(q->version, q->name);
    const size_t n = self->asked.size() - 1;
    return n < self->answers.size() ? self->answers[n] : 1;
  }
};

struct Plan {
  Plan(SyntheticVersions& s, Request& r, Answers* answers = nullptr) : count(s.count()) {
    plan = CreateInsertingForReplaceCurrentZtk(s.count(), s.infos(), &r.request, 0, 0,
                                               answers ? &Answers::Callback : nullptr, answers);
  }
  ~Plan() { FreeInsertingPlan(plan, count); }
  std::vector<int32_t> Links(uint32_t v) const {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < plan[v].fileCount; ++i)
      out.push_back(plan[v].links[i].link * (plan[v].links[i].linkToInserted ? 100 : 1));
    return out;
  }
  // {predecessor, inserted flag} of each inserted file of version v.
  std::vector<std::pair<int32_t, uint32_t>> Inserted(uint32_t v) const {
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (uint32_t j = 0; j < plan[v].insertedCount; ++j)
      out.emplace_back(int32_t(plan[v].inserted[j].predecessorIndex), plan[v].inserted[j].predecessorIsInserted);
    return out;
  }
  uint32_t count;
  InsertingPlan* plan;
};

using P = std::vector<std::pair<int32_t, uint32_t>>;
using L = std::vector<int32_t>;
constexpr int32_t kNone = int32_t(kRemixNoPredecessor);

TEST(ReplacePlan, NewNameGoesIntoEveryReceivingVersionPatchedAgainstItself) {
  SyntheticVersions s;
  ThreeVersions(s);
  Request r(3, {{u"/d/new", u"new"}}, {1, 1, 1}, kReplaceModeAsk);
  Answers answers;
  Plan p(s, r, &answers);
  ASSERT_NE(p.plan, nullptr);
  EXPECT_TRUE(answers.asked.empty());
  EXPECT_EQ(p.Inserted(0), (P{{kNone, 0}}));
  EXPECT_EQ(p.Inserted(1), (P{{0, 1}}));
  EXPECT_EQ(p.Inserted(2), (P{{0, 1}}));
  EXPECT_EQ(p.Links(2), (L{-2, -2, -2}));
  RemixPlan remix;
  ASSERT_EQ(remix.Build(s.count(), s.infos(), 3, p.plan, {}), 0);
  EXPECT_EQ(remix.output(2).files.get()[3].action, uint32_t(kRemixIdentical));
}

TEST(ReplacePlan, ReplacingInTheMiddleRelinksTheNextVersion) {
  SyntheticVersions s;
  ThreeVersions(s);
  Request r(3, {{u"/d/x", u"x"}}, {0, 1, 0}, kReplaceModeAsk);
  Answers answers{{kReplaceAnswerReplace}};
  Plan p(s, r, &answers);
  ASSERT_NE(p.plan, nullptr);
  ASSERT_EQ(answers.asked.size(), 1u);
  EXPECT_EQ(answers.asked[0].first, 1u);
  EXPECT_EQ(p.Links(1), (L{-1, -2}));
  EXPECT_EQ(p.Inserted(1), (P{{0, 0}}));  // against x of version 0
  EXPECT_EQ(p.Links(2), (L{-2, 0 * 100, -2}));  // version 2's X follows the inserted file
  EXPECT_EQ(p.plan[2].links[1].linkToInserted, 1);
  RemixPlan remix;
  ASSERT_EQ(remix.Build(s.count(), s.infos(), 3, p.plan, {}), 0);
  EXPECT_EQ(remix.output(1).files.get()[1].action, uint32_t(kRemixNewPatch));  // the inserted x
  EXPECT_EQ(remix.output(2).files.get()[1].action, uint32_t(kRemixNewPatch));  // X against it
  EXPECT_EQ(remix.output(2).files.get()[1].previousIndex, 1);
}

TEST(ReplacePlan, Answers) {
  SyntheticVersions s;
  ThreeVersions(s);
  struct Case {
    const char* what;
    std::vector<int> answers;
    size_t questions;
    bool planned;
    L links1, links2;
  };
  const std::vector<Case> cases = {
      {"replace each", {1, 1, 1}, 3, true, {-1, -2}, {-2, -1, -2}},
      {"replace always", {5}, 1, true, {-1, -2}, {-2, -1, -2}},
      // A kept file follows the kept file before it: its own chain, so nothing changes in the remix.
      {"keep each", {2, 2, 2}, 3, true, {0, -2}, {-2, 0, -2}},
      {"keep always", {6}, 1, true, {0, -2}, {-2, 0, -2}},
      {"cancel at the second question", {1, 8}, 2, false, {}, {}},
      {"an unknown answer cancels", {1, 3}, 2, false, {}, {}},
      {"answer 0 cancels", {0}, 1, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request r(3, {{u"/d/x", u"x"}, {u"/d/w", u"w"}}, {1, 1, 1}, kReplaceModeAsk);
    Answers answers{c.answers};
    Plan p(s, r, &answers);
    EXPECT_EQ(answers.asked.size(), c.questions);
    ASSERT_EQ(p.plan != nullptr, c.planned);
    if (!p.plan) continue;
    EXPECT_EQ(p.Links(1), c.links1);
    EXPECT_EQ(p.Links(2), c.links2);
    // w exists nowhere: inserted into every version whatever the answers.
    EXPECT_EQ(p.plan[2].inserted[p.plan[2].insertedCount - 1].name, std::u16string(u"w"));
    RemixPlan remix;
    EXPECT_EQ(remix.Build(s.count(), s.infos(), 3, p.plan, {}), 0);
  }
}

TEST(ReplacePlan, KeepAlwaysInsertsOnlyWhereTheNameIsFree) {
  SyntheticVersions s;
  ThreeVersions(s);
  Request r(3, {{u"/d/z", u"Z"}}, {1, 1, 1}, kReplaceModeAsk);
  Answers answers{{kReplaceAnswerKeepAll}};
  Plan p(s, r, &answers);
  ASSERT_NE(p.plan, nullptr);
  EXPECT_EQ(answers.asked.size(), 1u);  // only version 2 holds z
  EXPECT_EQ(p.Inserted(0), (P{{kNone, 0}}));
  EXPECT_EQ(p.Inserted(1), (P{{0, 1}}));
  EXPECT_EQ(p.Inserted(2), P{});
  EXPECT_EQ(p.Links(2), (L{-2, -2, 0}));  // the kept z follows the file inserted in version 1
  EXPECT_EQ(p.plan[2].links[2].linkToInserted, 1);
}

TEST(ReplacePlan, ModesWithoutCallbackAndRepeatedNames) {
  SyntheticVersions s;
  ThreeVersions(s);
  {
    // Mode 3 keeps without asking; without a callback mode 1 replaces.
    Request keep(3, {{u"/d/y", u"y"}}, {1, 1, 0}, kReplaceModeKeep);
    Answers answers;
    Plan p(s, keep, &answers);
    ASSERT_NE(p.plan, nullptr);
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(p.Links(0), (L{-2, -2}));
    Request replace(3, {{u"/d/y", u"y"}}, {1, 1, 0}, kReplaceModeAsk);
    Plan q(s, replace);
    ASSERT_NE(q.plan, nullptr);
    EXPECT_EQ(q.Links(0), (L{-2, -1}));
    EXPECT_EQ(q.Links(1), (L{-2, -1}));
    EXPECT_EQ(q.Inserted(1), (P{{0, 1}}));
    EXPECT_EQ(q.Links(2), (L{0, -2, -2}));  // y of version 2 follows the inserted file
    EXPECT_EQ(q.plan[2].links[0].linkToInserted, 1);
  }
  {
    // A second request file with the same name is left out entirely.
    Request r(3, {{u"/d/a", u"new"}, {u"/d/b", u"NEW"}}, {1, 0, 0}, kReplaceModeReplace);
    Plan p(s, r);
    ASSERT_NE(p.plan, nullptr);
    ASSERT_EQ(p.plan[0].insertedCount, 1u);
    EXPECT_EQ(std::u16string(p.plan[0].inserted[0].diskPath), u"/d/a");
  }
  {
    Request wrongCount(2, {{u"/d/a", u"a"}}, {1, 1}, kReplaceModeReplace);
    Plan p(s, wrongCount);
    EXPECT_EQ(p.plan, nullptr);
  }
}

}  // namespace
}  // namespace ksw::test
