// The remix planner on version information built in memory: the action chosen for every output file
// under each setting, the need marks, and the checks that refuse a plan before anything is written.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/version/remix_plan.h"
#include "version/remix_plan_builder.h"
#include "version/remix_synthetic_versions.h"

namespace ksw::test {
namespace {

// Four versions: 0 compressed, 1-3 patches.
//   a: patched in every version            b: identical, identical, patched
//   c: patched, identical, identical       d: new in 1 (whole), patched in 2, identical in 3
//   e: in 0 and 1 only; in 1 "identical" but resized (a damaged-looking record ReadAllDirInfo fixes)
void FourSyntheticVersions(SyntheticVersions& s) {
  s.Add(TYPEDIR_FILEINSERTING_DEFLATE, {{"a", 4}, {"b", 4}, {"c", 4}, {"e", 4, -1, 50}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"a", 3, 0}, {"b", 2, 1}, {"c", 3, 2}, {"d", 4}, {"e", 2, 3, 60}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"a", 3, 0}, {"b", 2, 1}, {"c", 2, 2}, {"d", 3, 3}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"a", 3, 0}, {"b", 3, 1}, {"c", 2, 2}, {"d", 2, 3}});
}

int Build(RemixPlan& plan, SyntheticVersions& s, PlanBuilder& b, RemixPlanSettings settings = {}) {
  return plan.Build(s.count(), s.infos(), b.count(), b.entries(), settings);
}

// The actions of output version k, one per output file.
std::vector<uint32_t> Actions(const RemixPlan& plan, uint32_t k) {
  std::vector<uint32_t> out;
  for (uint32_t m = 0; m < plan.output(k).count; ++m) out.push_back(plan.output(k).files.get()[m].action);
  return out;
}

using A = std::vector<uint32_t>;

TEST(RemixPlan, EveryPlanTypeChoosesItsActions) {
  struct Case {
    const char* what;
    std::vector<uint32_t> versions;
    RemixPlanSettings settings;
    std::vector<A> expected;
  };
  RemixPlanSettings rebuildPatches, recompress, rebuildBoth, reference;
  rebuildPatches.keepPatches = false;
  recompress.keepChunks = false;
  rebuildBoth.keepPatches = rebuildBoth.keepChunks = false;
  reference.firstAsReference = true;
  const std::vector<Case> cases = {
      {"all kept: every stored patch and chunk copied; the resized identical step is a patch",
       {0, 1, 2, 3}, {},
       {{24, 24, 24, 24}, {17, 2, 17, 24, 65}, {17, 2, 2, 17}, {17, 17, 2, 2}}},
      {"version 2 dropped: two patches merge into a re-encoded one, one patch still copies",
       {0, 1, 3}, {}, {{24, 24, 24, 24}, {17, 2, 17, 24, 65}, {65, 17, 2, 17}}},
      {"subset from version 2: whole files first", {2, 3}, {}, {{40, 40, 40, 40}, {17, 17, 2, 2}}},
      {"subset from version 2 as reference", {2, 3}, reference, {{4, 4, 4, 4}, {17, 17, 2, 2}}},
      {"recompress: chunks compressed anew, patches re-encoded", {0, 1, 2, 3}, recompress,
       {{40, 40, 40, 40}, {65, 2, 65, 40, 65}, {65, 2, 2, 65}, {65, 65, 2, 2}}},
      {"rebuild patches: new patches, chunks still copied", {0, 1, 2, 3}, rebuildPatches,
       {{24, 24, 24, 24}, {33, 2, 33, 24, 33}, {33, 2, 2, 33}, {33, 33, 2, 2}}},
      {"rebuild both", {0, 2}, rebuildBoth, {{40, 40, 40, 40}, {33, 2, 33, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticVersions s;
    FourSyntheticVersions(s);
    PlanBuilder b(s.infos(), c.versions);
    RemixPlan plan;
    ASSERT_EQ(Build(plan, s, b, c.settings), 0);
    for (uint32_t k = 0; k < plan.entryCount(); ++k) EXPECT_EQ(Actions(plan, k), c.expected[k]) << "entry " << k;
  }
}

TEST(RemixPlan, CopiesComeFromTheVersionThatStoresThem) {
  SyntheticVersions s;
  FourSyntheticVersions(s);
  PlanBuilder b(s.infos(), {0, 1, 3});
  RemixPlan plan;
  ASSERT_EQ(Build(plan, s, b), 0);
  const RemixOutputFile* last = plan.output(2).files.get();
  EXPECT_EQ(last[1].copyVersion, 3u);  // b: the patch of version 3
  EXPECT_EQ(last[3].copyVersion, 2u);  // d: the patch of version 2 (identical in 3)
  EXPECT_EQ(last[3].previousIndex, 3);
}

TEST(RemixPlan, NeedMarksFollowTheChains) {
  SyntheticVersions s;
  FourSyntheticVersions(s);
  PlanBuilder b(s.infos(), {0, 1, 3});
  RemixPlan plan;
  ASSERT_EQ(Build(plan, s, b), 0);
  // a in version 3 is re-encoded from the in-memory versions of 3 and 2, built on version 1's content,
  // which is rebuilt from version 0's.
  EXPECT_TRUE(plan.status(3, 0).kind & kRemixNeedRamDif);
  EXPECT_TRUE(plan.status(2, 0).kind & kRemixNeedRamDif);
  EXPECT_TRUE(plan.status(1, 0).kind & kRemixNeedForNext);
  EXPECT_TRUE(plan.status(0, 0).kind & kRemixNeedForNext);
  // e in version 1 likewise; nothing else needs any content.
  EXPECT_TRUE(plan.status(1, 4).kind & kRemixNeedRamDif);
  EXPECT_TRUE(plan.status(0, 3).kind & kRemixNeedForNext);
  EXPECT_FALSE(plan.VersionNeeds(2, kRemixNeedAnyContent));
  EXPECT_FALSE(plan.status(0, 1).kind & (kRemixNeedAnyContent | kRemixNeedRamDif));

  RemixPlanSettings rebuild;
  rebuild.keepPatches = rebuild.keepChunks = false;
  RemixPlan fresh;
  PlanBuilder all(s.infos(), {0, 2});
  ASSERT_EQ(Build(fresh, s, all, rebuild), 0);
  // A new patch needs the file's content and its predecessor's; identical files need nothing.
  EXPECT_TRUE(fresh.status(2, 0).kind & kRemixNeedContent);
  EXPECT_TRUE(fresh.status(0, 0).kind & kRemixNeedAsBase);
  EXPECT_TRUE(fresh.status(1, 0).kind & kRemixNeedForNext);
  EXPECT_FALSE(fresh.status(2, 1).kind & kRemixNeedContent);
}

TEST(RemixPlan, ExplicitLinksGetNewPatches) {
  SyntheticVersions s;
  FourSyntheticVersions(s);
  {
    // Linking a to c's predecessor: neither a stored patch nor a's in-memory version describes a
    // against c, so only a new patch is right, with c's content as its base.
    PlanBuilder b(s.infos(), {0, 2});
    b.link(1, 0) = {2, 0};
    RemixPlan plan;
    ASSERT_EQ(Build(plan, s, b), 0);
    const RemixOutputFile& a = plan.output(1).files.get()[0];
    EXPECT_EQ(a.action, uint32_t(kRemixNewPatch));
    EXPECT_EQ(a.previousIndex, 2);
    EXPECT_TRUE(plan.status(0, 2).kind & kRemixNeedAsBase);
    EXPECT_FALSE(plan.status(2, 0).kind & kRemixNeedRamDif);
  }
  {
    // A link equal to the chain's own predecessor changes nothing.
    PlanBuilder b(s.infos(), {0, 2});
    b.link(1, 0) = {0, 0};
    RemixPlan plan;
    ASSERT_EQ(Build(plan, s, b), 0);
    EXPECT_EQ(plan.output(1).files.get()[0].action, uint32_t(kRemixReencoded));
  }
  {
    // A renamed file (new in its version) linked to its old name: a patch instead of a whole file.
    PlanBuilder b(s.infos(), {0, 1});
    b.link(1, 3) = {1, 0};
    RemixPlan plan;
    ASSERT_EQ(Build(plan, s, b), 0);
    EXPECT_EQ(plan.output(1).files.get()[3].action, uint32_t(kRemixNewPatch));
    EXPECT_EQ(plan.output(1).files.get()[3].previousIndex, 1);
  }
  {
    // Link -3 stores whole.
    PlanBuilder b(s.infos(), {0, 1});
    b.link(1, 0) = {kRemixLinkWhole, 0};
    RemixPlan plan;
    ASSERT_EQ(Build(plan, s, b), 0);
    EXPECT_EQ(plan.output(1).files.get()[0].action, uint32_t(kRemixWhole));
  }
}

TEST(RemixPlan, DroppedFilesAndDroppedPredecessors) {
  SyntheticVersions s;
  FourSyntheticVersions(s);
  PlanBuilder b(s.infos(), {0, 1, 2});
  b.link(1, 0) = {kRemixLinkDrop, 0};  // a dropped from output version 1
  b.link(1, 1) = {kRemixLinkDrop, 0};  // and b
  RemixPlan plan;
  ASSERT_EQ(Build(plan, s, b), 0);
  EXPECT_EQ(plan.output(1).count, 3u);
  EXPECT_EQ(plan.output(1).outputOfSource.get()[2], 0);
  // In version 2, a and b lost their predecessor: stored whole; c and d are renumbered.
  EXPECT_EQ(Actions(plan, 2), (A{40, 40, 2, 17}));
  EXPECT_EQ(plan.output(2).files.get()[2].previousIndex, 0);
  EXPECT_EQ(plan.output(2).files.get()[3].previousIndex, 1);
  EXPECT_TRUE(plan.status(2, 0).kind & kRemixNeedContent);
}

TEST(RemixPlan, InsertedFiles) {
  SyntheticVersions s;
  FourSyntheticVersions(s);
  PlanBuilder b(s.infos(), {0, 1, 2});
  b.Insert(0, u"n", u"/disk/n1");
  b.Insert(1, u"n", u"/disk/n1", 0, 1);                 // the same disk file: identical
  b.Insert(1, u"m", u"/disk/m", 2, 0);                   // against source file c of version 0
  b.Insert(2, u"n", u"/disk/n2", 0, 1);                  // another disk file: a new patch
  b.Insert(2, u"o", u"/disk/o");                         // no predecessor: whole
  RemixPlan plan;
  ASSERT_EQ(Build(plan, s, b), 0);
  EXPECT_EQ(Actions(plan, 0), (A{24, 24, 24, 24, 40}));
  EXPECT_EQ(Actions(plan, 1), (A{17, 2, 17, 24, 65, 2, 33}));
  EXPECT_EQ(plan.output(1).files.get()[5].previousIndex, 4);  // after the four kept files of version 0
  EXPECT_EQ(plan.output(1).files.get()[6].previousIndex, 2);
  EXPECT_TRUE(plan.status(0, 2).kind & kRemixNeedAsBase);
  EXPECT_EQ(Actions(plan, 2), (A{17, 2, 2, 17, 33, 40}));
  EXPECT_EQ(plan.output(2).files.get()[4].previousIndex, 5);
  // Linking a source file to an inserted one is a new patch against it.
  PlanBuilder c(s.infos(), {0, 1});
  c.Insert(0, u"n", u"/disk/n1");
  c.link(1, 0) = {0, 1};
  RemixPlan linked;
  ASSERT_EQ(Build(linked, s, c), 0);
  EXPECT_EQ(linked.output(1).files.get()[0].action, uint32_t(kRemixNewPatch));
  EXPECT_EQ(linked.output(1).files.get()[0].previousIndex, 4);
  EXPECT_TRUE(linked.status(1, 0).kind & kRemixNeedContent);
}

TEST(RemixPlan, ReferenceFirstVersionNeedsBaseFilesOnlyForContent) {
  SyntheticVersions s;
  s.Add(TYPEDIR_FILECRCONLY, {{"a", 1}, {"b", 1}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"a", 3, 0}, {"b", 2, 1}});
  s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"a", 3, 0}, {"b", 2, 1}});
  RemixPlanSettings reference;
  reference.firstAsReference = true;
  {
    PlanBuilder b(s.infos(), {0, 1, 2});  // copied as it is: no content needed
    RemixPlan plan;
    ASSERT_EQ(Build(plan, s, b, reference), 0);
    EXPECT_EQ(Actions(plan, 0), (A{4, 4}));
    EXPECT_EQ(Actions(plan, 1), (A{17, 2}));
  }
  {
    // Storing version 0 compressed, or computing new patches, needs the referenced files.
    PlanBuilder b(s.infos(), {0, 1, 2});
    RemixPlan plan;
    EXPECT_EQ(Build(plan, s, b), -1);
    PlanBuilder merge(s.infos(), {0, 2});
    RemixPlanSettings rebuild = reference;
    rebuild.keepPatches = false;
    RemixPlan rebuilt;
    EXPECT_EQ(Build(rebuilt, s, merge, rebuild), -1);
    // Merging patches into a re-encoded one reads them alone: the referenced files are not asked
    // for, and with base files they are (the chain is built over their content).
    RemixPlan merged;
    ASSERT_EQ(Build(merged, s, merge, reference), 0);
    EXPECT_EQ(Actions(merged, 1), (A{65, 2}));
    EXPECT_TRUE(merged.status(2, 0).kind & kRemixNeedRamDif);
    EXPECT_TRUE(merged.status(1, 0).kind & kRemixNeedRamDif);
    EXPECT_FALSE(merged.VersionNeeds(0, kRemixNeedAnyContent | kRemixNeedRamDif));
    EXPECT_FALSE(merged.VersionNeeds(1, kRemixNeedAnyContent));
    RemixPlanSettings recompress = reference;
    recompress.keepChunks = false;
    RemixPlan recompressed;
    PlanBuilder pair(s.infos(), {0, 1});
    ASSERT_EQ(Build(recompressed, s, pair, recompress), 0);
    EXPECT_EQ(Actions(recompressed, 1), (A{65, 2}));
    // Every version recompressed: version 1's a, rebuilt from the reference only, is no base either.
    RemixPlan all;
    ASSERT_EQ(Build(all, s, b, recompress), 0);
    EXPECT_EQ(Actions(all, 2), (A{65, 2}));
    EXPECT_FALSE(all.VersionNeeds(1, kRemixNeedAnyContent));
    EXPECT_TRUE(all.status(2, 0).kind & kRemixNeedRamDif);
    RemixPlanSettings withBase = reference;
    withBase.baseAvailable = true;
    RemixPlan based;
    ASSERT_EQ(Build(based, s, merge, withBase), 0);
    EXPECT_EQ(Actions(based, 1), (A{65, 2}));
    EXPECT_TRUE(based.status(0, 0).kind & kRemixNeedForNext);
  }
}

TEST(RemixPlan, ChecksRefuseBadPlans) {
  SyntheticVersions s;
  FourSyntheticVersions(s);
  using Entries = std::vector<RemixVersionEntry>;
  struct Case {
    const char* what;
    std::vector<uint32_t> versions;
    std::function<void(PlanBuilder&)> before;  // on the builder
    std::function<void(Entries&)> after;       // on the finished records
    RemixPlanSettings settings;
  };
  const auto none = [](PlanBuilder&) {};
  const auto same = [](Entries&) {};
  RemixPlanSettings base2;
  base2.baseAvailable = true;
  base2.baseVersion = 2;
  const std::vector<Case> cases = {
      {"versions not rising", {0, 2, 2}, none, same, {}},
      {"versions falling", {0, 3, 1}, none, same, {}},
      {"version beyond the archive", {0, 3}, none, [](Entries& e) { e[1].sourceVersion = 4; }, {}},
      {"first below the base version", {1, 3}, none, same, base2},
      {"link array length differs from the file count", {0, 1}, none, [](Entries& e) { e[1].fileCount = 4; }, {}},
      {"no link array", {0, 1}, none, [](Entries& e) { e[0].links = nullptr; }, {}},
      {"unknown link value", {0, 1}, [](PlanBuilder& b) { b.link(1, 0) = {-4, 0}; }, same, {}},
      {"link beyond the previous version", {0, 1}, [](PlanBuilder& b) { b.link(1, 0) = {4, 0}; }, same, {}},
      {"link to an inserted file that is not there", {0, 1}, [](PlanBuilder& b) { b.link(1, 0) = {0, 1}; }, same, {}},
      {"link in the first version", {1, 2}, [](PlanBuilder& b) { b.link(0, 0) = {0, 0}; }, same, {}},
      {"inserted predecessor beyond the previous inserted count", {0, 1},
       [](PlanBuilder& b) {
         b.Insert(0, u"x", u"/x");
         b.Insert(1, u"x", u"/x", 1, 1);
       },
       same, {}},
      {"inserted predecessor beyond the previous version", {0, 1},
       [](PlanBuilder& b) { b.Insert(1, u"x", u"/x", 4, 0); }, same, {}},
      {"inserted predecessor in the first version", {0, 1},
       [](PlanBuilder& b) { b.Insert(0, u"x", u"/x", 0, 0); }, same, {}},
      {"inserted file without a path", {0, 1}, [](PlanBuilder& b) { b.Insert(1, u"x", nullptr); }, same, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlanBuilder b(s.infos(), c.versions);
    c.before(b);
    b.entries();
    c.after(b.entries_);
    RemixPlan plan;
    EXPECT_EQ(plan.Build(s.count(), s.infos(), b.count(), b.entries_.data(), c.settings), -1);
  }
  RemixPlan empty;
  EXPECT_EQ(empty.Build(s.count(), s.infos(), 0, nullptr, {}), -1);
}

TEST(RemixPlan, DamagedPredecessorRecordsAreRefused) {
  for (int32_t bad : {-1, 9}) {
    SyntheticVersions s;
    s.Add(TYPEDIR_FILEINSERTING_DEFLATE, {{"a", 4}});
    s.Add(TYPEDIR_PATCHFROMPREVIOUS, {{"a", 3, bad}});  // a patch without a predecessor that exists
    PlanBuilder b(s.infos(), {0, 1});
    RemixPlan plan;
    EXPECT_EQ(Build(plan, s, b), -2) << bad;
  }
}

}  // namespace
}  // namespace ksw::test
