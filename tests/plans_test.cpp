// Execution plans: equality of plans, merging of equal runs by the form of their rows, the
// list of distinct plans per statement, and the plan hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::planRow;

// A row with every statistic set to v.
PlanLine statRow(int64_t form, int64_t v) {
  PlanLine l = planRow(1, 0, 0, "SORT AGGREGATE", v, form);
  l.cr = l.pr = l.pw = l.str = l.time = l.cost = l.size = l.card = v;
  l.pos = static_cast<int32_t>(v);
  return l;
}

TEST(PlansTest, ComparePlansLooksAtShapeOnly) {
  const std::vector<PlanLine> base = {planRow(1, 0, 0, "SORT AGGREGATE"), planRow(2, 1, 77, "TABLE ACCESS FULL T")};
  std::vector<PlanLine> otherStats = base;
  otherStats[1].cnt = 99;
  otherStats[1].cr = 5;
  otherStats[1].pos = 3;
  otherStats[1].statVersion = 4;
  std::vector<PlanLine> otherOp = base;
  otherOp[1].op = "TABLE ACCESS FULL U";
  std::vector<PlanLine> otherObj = base;
  otherObj[1].obj = 78;
  std::vector<PlanLine> otherPid = base;
  otherPid[1].pid = 0;
  std::vector<PlanLine> otherId = base;
  otherId[1].id = 3;
  std::vector<PlanLine> longer = base;
  longer.push_back(planRow(3, 2, 0, "X"));
  longer.push_back(planRow(4, 2, 0, "Y"));

  struct Case {
    const char* name;
    const std::vector<PlanLine>& a;
    const std::vector<PlanLine>& b;
    int64_t expected;
  };
  const Case cases[] = {
      {"counts and statistics", base, otherStats, 0},
      {"operation text", base, otherOp, 1},
      {"object", base, otherObj, 1},
      {"parent", base, otherPid, 1},
      {"id", base, otherId, 1},
      {"shorter first", base, longer, -2},
      {"longer first", longer, base, 2},
  };
  for (const Case& tc : cases) EXPECT_EQ(ResProf::comparePlans(tc.a, tc.b), tc.expected) << tc.name;
}

// Forms 8 and 5 are forms 7 and 4 with "str" added: they sum like the form they extend
// (str keeps the first run's value), or a plan met twice would show summed row counts
// beside the statistics of its first run only.
TEST(PlansTest, MergingAddsStatisticsByTheFormOfTheNewRun) {
  struct Case {
    int64_t form;
    int64_t cr, pr, pw, time, cost, size, card;  // of the merged row: first run 10, second 20
  };
  const Case cases[] = {
      {7, 30, 30, 30, 30, 30, 30, 15}, {4, 30, 30, 30, 30, 10, 10, 10}, {5, 30, 30, 30, 30, 10, 10, 10},
      {8, 30, 30, 30, 30, 30, 30, 15}, {0, 10, 10, 10, 10, 10, 10, 10},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.form);
    ResProf rp;
    const Sym k = rp.sym("K");
    rp.interimPlans[k] = {statRow(tc.form, 10)};
    rp.convertInterim2Permanent(k);
    rp.interimPlans[k] = {statRow(tc.form, 20)};
    rp.convertInterim2Permanent(k);
    ASSERT_EQ(rp.plans[k].size(), 1u);
    const PlanRecord& p = rp.plans[k][0];
    EXPECT_EQ(p.count, 2);
    const PlanLine& l = p.lines[0];
    EXPECT_EQ(l.cnt, 30);  // row counts are always added
    EXPECT_EQ(l.cr, tc.cr);
    EXPECT_EQ(l.pr, tc.pr);
    EXPECT_EQ(l.pw, tc.pw);
    EXPECT_EQ(l.time, tc.time);
    EXPECT_EQ(l.cost, tc.cost);
    EXPECT_EQ(l.size, tc.size);
    EXPECT_EQ(l.card, tc.card);
    EXPECT_EQ(l.str, 10);  // never added
    EXPECT_EQ(l.pos, 10);  // the first run's position stays
    EXPECT_FALSE(rp.interimPlans.contains(k));
  }
}

TEST(PlansTest, CardinalityIsARunningMidpointAndTheFormFollowsTheLatestRun) {
  ResProf rp;
  const Sym k = rp.sym("K");
  for (int64_t card : {10, 20, 30}) {
    PlanLine l = planRow(1, 0, 0, "X");
    l.card = card;
    rp.interimPlans[k] = {l};
    rp.convertInterim2Permanent(k);
  }
  EXPECT_EQ(rp.plans[k][0].lines[0].card, 22);
  EXPECT_EQ(rp.plans[k][0].count, 3);
  PlanLine l = planRow(1, 0, 0, "X", 1, 4);
  l.card = 100;
  rp.interimPlans[k] = {l};
  rp.convertInterim2Permanent(k);
  EXPECT_EQ(rp.plans[k][0].lines[0].statVersion, 4);
  EXPECT_EQ(rp.plans[k][0].lines[0].card, 22);  // form 4 takes no card
}

TEST(PlansTest, DifferentShapesAreDistinctPlansInTheOrderMet) {
  ResProf rp;
  const Sym k = rp.sym("K");
  const std::vector<std::vector<PlanLine>> runs = {
      {planRow(1, 0, 0, "A"), planRow(2, 1, 5, "B")},
      {planRow(1, 0, 0, "A"), planRow(2, 1, 5, "C")},
      {planRow(1, 0, 0, "A")},
      {planRow(1, 0, 0, "A"), planRow(2, 1, 5, "C")},
  };
  for (const auto& r : runs) {
    rp.interimPlans[k] = r;
    rp.convertInterim2Permanent(k);
  }
  const auto& ps = rp.plans[k];
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].lines[1].op, "B");
  EXPECT_EQ(ps[0].count, 1);
  EXPECT_EQ(ps[1].lines[1].op, "C");
  EXPECT_EQ(ps[1].count, 2);
  EXPECT_EQ(ps[2].lines.size(), 1u);
}

TEST(PlansTest, EveryEqualPlanReceivesTheRun) {
  ResProf rp;
  const Sym k = rp.sym("K");
  rp.plans[k] = {PlanRecord{1, {planRow(1, 0, 0, "A", 1)}}, PlanRecord{1, {planRow(1, 0, 0, "A", 2)}}};
  rp.interimPlans[k] = {planRow(1, 0, 0, "A", 10)};
  rp.convertInterim2Permanent(k);
  ASSERT_EQ(rp.plans[k].size(), 2u);
  EXPECT_EQ(rp.plans[k][0].count, 2);
  EXPECT_EQ(rp.plans[k][0].lines[0].cnt, 11);
  EXPECT_EQ(rp.plans[k][1].count, 2);
  EXPECT_EQ(rp.plans[k][1].lines[0].cnt, 12);
}

TEST(PlansTest, KeyWithoutCollectedRowsGetsNoPlan) {
  ResProf rp;
  const Sym k = rp.sym("K");
  rp.convertInterim2Permanent(k);
  EXPECT_FALSE(rp.plans.contains(k));
}

TEST(PlansTest, PlanHashIsTheMd5OfKeyAndRowsInUpperCaseHex) {
  // MD5 of "17", of "k" + "1" "0" "-5" "X" + "2" "1" "7" "Y Z".
  EXPECT_EQ(ResProf::getPlanHash("17", {}), "70EFDF2EC9B086079795C442636B55FB");
  EXPECT_EQ(ResProf::getPlanHash("k", {planRow(1, 0, -5, "X"), planRow(2, 1, 7, "Y Z", 99, 4)}),
            "4CFE4C6260E1245A8C41B108990A7ADA");
  // No separators: rows whose numbers run together the same way hash alike.
  EXPECT_EQ(ResProf::getPlanHash("x", {planRow(1, 23, 4, "X")}), ResProf::getPlanHash("x", {planRow(12, 3, 4, "X")}));
  EXPECT_NE(ResProf::getPlanHash("x", {planRow(1, 0, 0, "X")}), ResProf::getPlanHash("y", {planRow(1, 0, 0, "X")}));
}

TEST(PlansTraceTest, RunsOfStatLinesBecomePlans) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("stmt_plans.trc")));
  const Sym k = rp->sym("500");
  EXPECT_TRUE(rp->interimPlans.empty());
  ASSERT_TRUE(rp->plans.contains(k));
  const auto& ps = rp->plans[k];
  ASSERT_EQ(ps.size(), 2u);
  // The first two runs have the same shape (their counts and statistics differ).
  EXPECT_EQ(ps[0].count, 2);
  ASSERT_EQ(ps[0].lines.size(), 2u);
  const PlanLine& root = ps[0].lines[0];
  EXPECT_EQ(root.op, "SORT AGGREGATE");
  EXPECT_EQ(root.cnt, 2);
  EXPECT_EQ(root.cr, 7);
  EXPECT_EQ(root.time, 30);
  EXPECT_EQ(root.card, 15);
  const PlanLine& scan = ps[0].lines[1];
  EXPECT_EQ(scan.op, "TABLE ACCESS FULL T");
  EXPECT_EQ(scan.obj, 77);
  EXPECT_EQ(scan.cnt, 12);
  EXPECT_EQ(scan.cr, 7);
  EXPECT_EQ(scan.pr, 1);
  EXPECT_EQ(scan.time, 26);
  EXPECT_EQ(scan.cost, 4);
  EXPECT_EQ(scan.size, 20);
  EXPECT_EQ(scan.card, 6);
  // The last run, still collected at the end of the trace, is a plan of its own.
  EXPECT_EQ(ps[1].count, 1);
  ASSERT_EQ(ps[1].lines.size(), 2u);
  EXPECT_EQ(ps[1].lines[1].op, "INDEX RANGE SCAN I");
  EXPECT_EQ(ps[1].lines[1].obj, 78);
  EXPECT_EQ(ps[1].lines[1].cnt, 2);
}

}  // namespace
}  // namespace quantrel
