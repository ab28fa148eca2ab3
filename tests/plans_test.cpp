// Execution plans: equality of plans, merging of equal runs by the form of their rows, the
// list of distinct plans per statement, and the plan hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quantrel {
namespace {

using test::planRow;

// Whether any statement still holds rows of a plan that is being read.
bool hasRunInProgress(ResProf& rp) {
  bool any = false;
  rp.plans.forEach([&](Sym, const StatementPlans& sp) { any = any || !sp.run.empty(); });
  return any;
}

// A row with every statistic set to v.
PlanLine statRow(int64_t form, int64_t v) {
  PlanLine l = planRow(1, 0, 0, "SORT AGGREGATE", v, form);
  for (auto f : {PlanLine::Cr, PlanLine::Pr, PlanLine::Pw, PlanLine::Str, PlanLine::Time, PlanLine::Cost,
                 PlanLine::Size, PlanLine::Card})
    l.set(f, v);
  l.pos = static_cast<int32_t>(v);
  return l;
}

TEST(PlansTest, ComparePlansLooksAtShapeOnly) {
  const std::vector<PlanLine> base = {planRow(1, 0, 0, "SORT AGGREGATE"), planRow(2, 1, 77, "TABLE ACCESS FULL T")};
  std::vector<PlanLine> otherStats = base;
  otherStats[1].set(PlanLine::Cnt, 99);
  otherStats[1].set(PlanLine::Cr, 5);
  otherStats[1].pos = 3;
  otherStats[1].statVersion = 4;
  std::vector<PlanLine> otherOp = base;
  otherOp[1].op = test::planTexts().intern("TABLE ACCESS FULL U");
  std::vector<PlanLine> otherObj = base;
  otherObj[1].obj = 78;
  std::vector<PlanLine> otherPid = base;
  otherPid[1].pid = 0;
  std::vector<PlanLine> otherId = base;
  otherId[1].id = 3;
  // Rows number their texts in a pool: the same text from other bytes is the same operation.
  const std::string copied = "TABLE ACCESS FULL T";
  std::vector<PlanLine> sameTextElsewhere = base;
  sameTextElsewhere[1].op = test::planTexts().intern(copied);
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
      {"operation text in other bytes", base, sameTextElsewhere, 0},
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
    rp.plans[k].run = {statRow(tc.form, 10)};
    rp.convertInterim2Permanent(k);
    rp.plans[k].run = {statRow(tc.form, 20)};
    rp.convertInterim2Permanent(k);
    ASSERT_EQ(rp.plans[k].size(), 1u);
    const PlanRecord& p = rp.plans[k][0];
    EXPECT_EQ(p.count, 2);
    const PlanLine& l = p.lines[0];
    EXPECT_EQ(l.cnt(), 30);  // row counts are always added
    EXPECT_EQ(l.cr(), tc.cr);
    EXPECT_EQ(l.pr(), tc.pr);
    EXPECT_EQ(l.pw(), tc.pw);
    EXPECT_EQ(l.time(), tc.time);
    EXPECT_EQ(l.cost(), tc.cost);
    EXPECT_EQ(l.size(), tc.size);
    EXPECT_EQ(l.card(), tc.card);
    EXPECT_EQ(l.str(), 10);  // never added
    EXPECT_EQ(l.pos, 10);    // the first run's position stays
    EXPECT_TRUE(rp.plans[k].run.empty());
  }
}

TEST(PlansTest, CardinalityIsARunningMidpointAndTheFormFollowsTheLatestRun) {
  ResProf rp;
  const Sym k = rp.sym("K");
  for (int64_t card : {10, 20, 30}) {
    PlanLine l = planRow(1, 0, 0, "X");
    l.set(PlanLine::Card, card);
    rp.plans[k].run = {l};
    rp.convertInterim2Permanent(k);
  }
  EXPECT_EQ(rp.plans[k][0].lines[0].card(), 22);
  EXPECT_EQ(rp.plans[k][0].count, 3);
  PlanLine l = planRow(1, 0, 0, "X", 1, 4);
  l.set(PlanLine::Card, 100);
  rp.plans[k].run = {l};
  rp.convertInterim2Permanent(k);
  EXPECT_EQ(rp.plans[k][0].lines[0].statVersion, 4);
  EXPECT_EQ(rp.plans[k][0].lines[0].card(), 22);  // form 4 takes no card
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
    rp.plans[k].run = r;
    rp.convertInterim2Permanent(k);
  }
  const auto& ps = rp.plans[k];
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(test::planTexts().name(ps[0].lines[1].op), "B");
  EXPECT_EQ(ps[0].count, 1);
  EXPECT_EQ(test::planTexts().name(ps[1].lines[1].op), "C");
  EXPECT_EQ(ps[1].count, 2);
  EXPECT_EQ(ps[2].lines.size(), 1u);
}

TEST(PlansTest, EveryEqualPlanReceivesTheRun) {
  ResProf rp;
  const Sym k = rp.sym("K");
  rp.plans[k] = {PlanRecord{1, {planRow(1, 0, 0, "A", 1)}}, PlanRecord{1, {planRow(1, 0, 0, "A", 2)}}};
  rp.plans[k].run = {planRow(1, 0, 0, "A", 10)};
  rp.convertInterim2Permanent(k);
  ASSERT_EQ(rp.plans[k].size(), 2u);
  EXPECT_EQ(rp.plans[k][0].count, 2);
  EXPECT_EQ(rp.plans[k][0].lines[0].cnt(), 11);
  EXPECT_EQ(rp.plans[k][1].count, 2);
  EXPECT_EQ(rp.plans[k][1].lines[0].cnt(), 12);
}

// Among many plans of one statement, a run merges into exactly the plans of its shape,
// whether they were met long before or came in without their shape worked out.
TEST(PlansTest, RunFindsItsPlanAmongManyOthers) {
  ResProf rp;
  const Sym k = rp.sym("K");
  auto run = [](int64_t obj, std::string op) {
    return std::vector<PlanLine>{planRow(1, 0, 0, "A"), planRow(2, 1, obj, op)};
  };
  rp.plans[k] = {PlanRecord{1, run(7, "T")}};  // no shape yet
  for (int64_t obj = 100; obj < 400; ++obj) {
    rp.plans[k].run = run(obj, "T");
    rp.convertInterim2Permanent(k);
  }
  ASSERT_EQ(rp.plans[k].size(), 301u);

  struct Case {
    const char* what;
    std::vector<PlanLine> rows;
    size_t mergesInto;  // the plan's position; the list's size for a new plan
  };
  const Case cases[] = {
      {"the plan set in directly", run(7, "T"), 0},
      {"the first plan collected", run(100, "T"), 1},
      {"the last plan collected", run(399, "T"), 300},
      {"another operation text", run(100, "U"), 301},
      {"another parent", {planRow(1, 0, 0, "A"), planRow(2, 0, 100, "T")}, 302},
      {"another id", {planRow(1, 0, 0, "A"), planRow(3, 1, 100, "T")}, 303},
      {"a row more", {planRow(1, 0, 0, "A"), planRow(2, 1, 100, "T"), planRow(3, 2, 0, "X")}, 304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = rp.plans[k].size();
    const int32_t count = c.mergesInto < before ? rp.plans[k][c.mergesInto].count : 0;
    rp.plans[k].run = c.rows;
    rp.convertInterim2Permanent(k);
    const auto& ps = rp.plans[k];
    if (c.mergesInto < before) {
      EXPECT_EQ(ps.size(), before);
      EXPECT_EQ(ps[c.mergesInto].count, count + 1);
    } else {
      ASSERT_EQ(ps.size(), before + 1);
      EXPECT_EQ(ps.back().count, 1);
      EXPECT_EQ(ps.back().lines.size(), c.rows.size());
    }
  }
}

// Plans that join a statement's many plans other than by a run (as another session's plans
// do in a merge), with or without their shape worked out, are found by the runs after them.
TEST(PlansTest, RunFindsPlansAddedBesideTheRuns) {
  ResProf rp;
  const Sym k = rp.sym("K");
  auto run = [](int64_t obj) { return std::vector<PlanLine>{planRow(1, 0, 0, "A"), planRow(2, 1, obj, "T")}; };
  for (int64_t obj = 100; obj < 120; ++obj) {
    rp.plans[k].run = run(obj);
    rp.convertInterim2Permanent(k);
  }
  rp.plans[k].push_back(PlanRecord{3, run(500)});
  rp.plans[k].push_back(PlanRecord{5, run(501), ResProf::planShape(run(501))});
  rp.plans[k].shrink_to_fit();

  struct Case {
    int64_t obj;
    size_t mergesInto;
    int32_t count;
  };
  const Case cases[] = {{500, 20, 4}, {501, 21, 6}, {105, 5, 2}, {500, 20, 5}, {502, 22, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj);
    rp.plans[k].run = run(c.obj);
    rp.convertInterim2Permanent(k);
    const auto& ps = rp.plans[k];
    ASSERT_EQ(ps.size(), c.mergesInto < 22 ? 22u : c.mergesInto + 1);
    EXPECT_EQ(ps[c.mergesInto].count, c.count);
    EXPECT_EQ(ps[c.mergesInto].lines[1].obj, c.obj);
  }
}

TEST(PlansTest, KeyWithoutCollectedRowsGetsNoPlan) {
  ResProf rp;
  const Sym k = rp.sym("K");
  rp.convertInterim2Permanent(k);
  EXPECT_FALSE(rp.plans.contains(k));
}

TEST(PlansTest, PlanHashIsTheMd5OfKeyAndRowsInUpperCaseHex) {
  // MD5 of "17", of "k" + "1" "0" "-5" "X" + "2" "1" "7" "Y Z".
  EXPECT_EQ(ResProf::getPlanHash("17", {}, test::planTexts()), "70EFDF2EC9B086079795C442636B55FB");
  EXPECT_EQ(ResProf::getPlanHash("k", {planRow(1, 0, -5, "X"), planRow(2, 1, 7, "Y Z", 99, 4)}, test::planTexts()),
            "4CFE4C6260E1245A8C41B108990A7ADA");
  // No separators: rows whose numbers run together the same way hash alike.
  EXPECT_EQ(ResProf::getPlanHash("x", {planRow(1, 23, 4, "X")}, test::planTexts()),
            ResProf::getPlanHash("x", {planRow(12, 3, 4, "X")}, test::planTexts()));
  EXPECT_NE(ResProf::getPlanHash("x", {planRow(1, 0, 0, "X")}, test::planTexts()),
            ResProf::getPlanHash("y", {planRow(1, 0, 0, "X")}, test::planTexts()));
}

TEST(PlansTraceTest, RunsOfStatLinesBecomePlans) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("stmt_plans.trc")));
  const Sym k = rp->sym("500");
  EXPECT_FALSE(hasRunInProgress(*rp));
  ASSERT_TRUE(rp->plans.contains(k));
  const auto& ps = rp->plans[k];
  ASSERT_EQ(ps.size(), 2u);
  // The first two runs have the same shape (their counts and statistics differ).
  EXPECT_EQ(ps[0].count, 2);
  ASSERT_EQ(ps[0].lines.size(), 2u);
  const PlanLine& root = ps[0].lines[0];
  EXPECT_EQ(rp->planOps.name(root.op), "SORT AGGREGATE");
  EXPECT_EQ(root.cnt(), 2);
  EXPECT_EQ(root.cr(), 7);
  EXPECT_EQ(root.time(), 30);
  EXPECT_EQ(root.card(), 15);
  const PlanLine& scan = ps[0].lines[1];
  EXPECT_EQ(rp->planOps.name(scan.op), "TABLE ACCESS FULL T");
  EXPECT_EQ(scan.obj, 77);
  EXPECT_EQ(scan.cnt(), 12);
  EXPECT_EQ(scan.cr(), 7);
  EXPECT_EQ(scan.pr(), 1);
  EXPECT_EQ(scan.time(), 26);
  EXPECT_EQ(scan.cost(), 4);
  EXPECT_EQ(scan.size(), 20);
  EXPECT_EQ(scan.card(), 6);
  // The last run, still collected at the end of the trace, is a plan of its own.
  EXPECT_EQ(ps[1].count, 1);
  ASSERT_EQ(ps[1].lines.size(), 2u);
  EXPECT_EQ(rp->planOps.name(ps[1].lines[1].op), "INDEX RANGE SCAN I");
  EXPECT_EQ(ps[1].lines[1].obj, 78);
  EXPECT_EQ(ps[1].lines[1].cnt(), 2);
}

// The rows of a run that merged into a known plan are used again for later STAT lines:
// a later row carries only what its own line says, never a figure of the earlier run.
TEST(PlansTraceTest, LaterRunsKeepNothingOfEarlierRows) {
  const std::string trace =
      "PARSING IN CURSOR #1 len=22 dep=0 uid=5 oct=3 lid=5 tim=90 hv=500 ad='a1' sqlid='p500'\n"
      "select count(*) from t\n"
      "END OF STMT\n"
      "EXEC #1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=1,tim=100\n"
      "STAT #1 id=1 cnt=3 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=1 pw=1 time=10 us cost=4 size=5 "
      "card=10)'\n"
      "STAT #1 id=2 cnt=5 pid=1 pos=2 obj=77 op='TABLE ACCESS FULL LONG_TABLE_NAME (cr=3 pr=1 pw=1 time=8 us "
      "cost=2 size=10 card=5)'\n"
      "EXEC #1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=1,tim=200\n"
      "STAT #1 id=1 cnt=3 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=1 pw=1 time=10 us cost=4 size=5 "
      "card=10)'\n"
      "STAT #1 id=2 cnt=5 pid=1 pos=2 obj=77 op='TABLE ACCESS FULL LONG_TABLE_NAME (cr=3 pr=1 pw=1 time=8 us "
      "cost=2 size=10 card=5)'\n"
      "EXEC #1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=2,tim=300\n"
      "STAT #1 id=1 cnt=1 pid=0 pos=0 obj=0 op='UPDATE'\n"
      "STAT #1 id=2 cnt=0 pid=1 pos=1 obj=78 op='INDEX UNIQUE SCAN I'\n";
  auto rp = test::parseTrace(trace);
  const auto& ps = rp->plans[rp->sym("500")];
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].count, 2);
  EXPECT_EQ(ps[0].lines[1].cnt(), 10);
  EXPECT_EQ(ps[0].lines[1].cr(), 6);
  ASSERT_EQ(ps[1].lines.size(), 2u);
  const PlanLine& root = ps[1].lines[0];
  const PlanLine& scan = ps[1].lines[1];
  EXPECT_EQ(rp->planOps.name(root.op), "UPDATE");
  EXPECT_EQ(root.cnt(), 1);
  EXPECT_EQ(root.pos, 0);
  EXPECT_EQ(rp->planOps.name(scan.op), "INDEX UNIQUE SCAN I");
  EXPECT_EQ(scan.cnt(), 0);
  EXPECT_EQ(scan.obj, 78);
  for (const PlanLine* l : {&root, &scan}) {
    EXPECT_EQ(l->statVersion, 0);
    EXPECT_EQ(l->cr(), 0);
    EXPECT_EQ(l->pr(), 0);
    EXPECT_EQ(l->pw(), 0);
    EXPECT_EQ(l->time(), 0);
    EXPECT_EQ(l->cost(), 0);
    EXPECT_EQ(l->size(), 0);
    EXPECT_EQ(l->card(), 0);
    EXPECT_EQ(l->str(), 0);
  }
}

// A row keeps its figures in 32 bits while they fit and all of them in 64 bits once one does
// not: every figure reads back what was set, whatever the others hold, in copies and moves too.
TEST(PlansTest, FiguresBeyondThirtyTwoBitsReadBackExactly) {
  const int64_t values[] = {
      0, 1, -1, INT32_MAX, int64_t{INT32_MAX} + 1, INT32_MIN, int64_t{INT32_MIN} - 1, 5000000000, INT64_MAX, INT64_MIN};
  for (int f = 0; f < PlanLine::kFigures; ++f) {
    for (int64_t v : values) {
      SCOPED_TRACE("figure " + std::to_string(f) + " value " + std::to_string(v));
      PlanLine l = planRow(3, 2, 77, "TABLE ACCESS FULL T", 11, 7);
      for (int g = 0; g < PlanLine::kFigures; ++g)
        if (g != f) l.set(static_cast<PlanLine::Figure>(g), 100 + g);
      l.set(static_cast<PlanLine::Figure>(f), v);
      const PlanLine copy = l;
      PlanLine assigned;
      assigned = copy;
      l.set(static_cast<PlanLine::Figure>(f), 7);  // the copies keep their own figures
      const PlanLine moved(std::move(assigned));
      for (const PlanLine* r : {&copy, &moved}) {
        EXPECT_EQ(r->id, 3);
        EXPECT_EQ(r->pid, 2);
        EXPECT_EQ(r->obj, 77);
        EXPECT_EQ(test::planTexts().name(r->op), "TABLE ACCESS FULL T");
        for (int g = 0; g < PlanLine::kFigures; ++g)
          EXPECT_EQ(r->get(static_cast<PlanLine::Figure>(g)), g == f ? v : 100 + g) << "figure " << g;
      }
      EXPECT_EQ(l.get(static_cast<PlanLine::Figure>(f)), 7);
    }
  }
}

// Sums of runs pass 32 bits without losing a digit, and a 64-bit sum wraps as it always has.
TEST(PlansTest, MergedFiguresGrowBeyondThirtyTwoBits) {
  struct Case {
    const char* name;
    int64_t first, second, sum, card;
  };
  const Case cases[] = {
      {"both small", 10, 20, 30, 15},
      {"the sum passes 32 bits", 2000000000, 2000000000, 4000000000, 2000000000},
      {"one run beyond 32 bits", 5000000000, 1, 5000000001, 2500000000},
      {"negative beyond 32 bits", -3000000000, -1, -3000000001, -1500000000},
      {"the sum wraps at 64 bits", INT64_MAX, 1, INT64_MIN, INT64_MIN / 2},
  };
  for (const Case& tc : cases) {
    ResProf rp;
    const Sym k = rp.sym("K");
    rp.plans[k].run = {statRow(7, tc.first)};
    rp.convertInterim2Permanent(k);
    rp.plans[k].run = {statRow(7, tc.second)};
    rp.convertInterim2Permanent(k);
    ASSERT_EQ(rp.plans[k].size(), 1u) << tc.name;
    const PlanLine& l = rp.plans[k][0].lines[0];
    for (auto f :
         {PlanLine::Cnt, PlanLine::Cr, PlanLine::Pr, PlanLine::Pw, PlanLine::Time, PlanLine::Cost, PlanLine::Size})
      EXPECT_EQ(l.get(f), tc.sum) << tc.name << " figure " << int{f};
    EXPECT_EQ(l.str(), tc.first) << tc.name;
    EXPECT_EQ(l.card(), tc.card) << tc.name;
  }
}

// Figures of STAT lines beyond 32 bits, of a row that merges a run with small figures, keep
// every digit from the line.
TEST(PlansTraceTest, LargeFiguresOfStatLinesAreKeptWhole) {
  const std::string trace =
      "PARSING IN CURSOR #1 len=22 dep=0 uid=5 oct=3 lid=5 tim=90 hv=500 ad='a1' sqlid='p500'\n"
      "select count(*) from t\n"
      "END OF STMT\n"
      "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=0 pw=0 time=10 us cost=4 size=5 card=1)'\n"
      "STAT #1 id=2 cnt=6000000000 pid=1 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=4294967296 pr=2 pw=0 "
      "time=3000000000 us cost=2 size=9000000000 card=6000000000)'\n"
      "STAT #1 id=1 cnt=2 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=4 pr=0 pw=0 time=11 us cost=4 size=5 card=1)'\n"
      "STAT #1 id=2 cnt=7 pid=1 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=5 pr=1 pw=0 time=2000000000 us cost=2 "
      "size=10 card=4)'\n";
  auto rp = test::parseTrace(trace);
  const auto& ps = rp->plans[rp->sym("500")];
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].count, 2);
  ASSERT_EQ(ps[0].lines.size(), 2u);
  const PlanLine& root = ps[0].lines[0];
  EXPECT_EQ(root.cnt(), 3);
  EXPECT_EQ(root.cr(), 7);
  EXPECT_EQ(root.time(), 21);
  const PlanLine& scan = ps[0].lines[1];
  EXPECT_EQ(scan.cnt(), 6000000007);
  EXPECT_EQ(scan.cr(), 4294967301);
  EXPECT_EQ(scan.pr(), 3);
  EXPECT_EQ(scan.time(), 5000000000);
  EXPECT_EQ(scan.cost(), 4);
  EXPECT_EQ(scan.size(), 9000000010);
  EXPECT_EQ(scan.card(), 3000000002);
}

// A row whose figures went to the heap holds their address where a leak checker looks for
// pointers: while the plans live, a leak check finds nothing lost. Only a build with
// LeakSanitizer can tell.
TEST(PlansTraceTest, TheFiguresOfAWideRowAreNoLeakWhileItsPlanLives) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string trace =
      "PARSING IN CURSOR #1 len=22 dep=0 uid=5 oct=3 lid=5 tim=90 hv=500 ad='a1' sqlid='p500'\n"
      "select count(*) from t\n"
      "END OF STMT\n"
      "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=0 pw=0 time=10 us cost=4 size=5 card=1)'\n"
      "STAT #1 id=2 cnt=6000000000 pid=1 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=4294967296 pr=2 pw=0 "
      "time=3000000000 us cost=2 size=9000000000 card=6000000000)'\n";
  auto rp = test::parseTrace(trace);
  const auto& ps = rp->plans[rp->sym("500")];
  ASSERT_EQ(ps.size(), 1u);
  ASSERT_EQ(ps[0].lines.size(), 2u);
  EXPECT_EQ(ps[0].lines[1].cnt(), 6000000000);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  GTEST_SKIP() << "needs a build with LeakSanitizer";
#endif
}

// Two cursors whose runs interleave each collect their own rows, whichever row buffer a
// run is given: one statement's second run merges into its first plan, the other's runs stay
// two plans with their own rows.
TEST(PlansTraceTest, InterleavedRunsOfTwoCursorsStaySeparate) {
  const std::string trace =
      "PARSING IN CURSOR #1 len=22 dep=0 uid=5 oct=3 lid=5 tim=90 hv=500 ad='a1' sqlid='p500'\n"
      "select count(*) from t\n"
      "END OF STMT\n"
      "PARSING IN CURSOR #2 len=22 dep=0 uid=5 oct=3 lid=5 tim=91 hv=600 ad='a2' sqlid='p600'\n"
      "select count(*) from u\n"
      "END OF STMT\n"
      "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=0 pw=0 time=10 us)'\n"
      "STAT #1 id=2 cnt=4 pid=1 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=3 pr=1 pw=0 time=8 us)'\n"
      "STAT #2 id=1 cnt=2 pid=0 pos=1 obj=0 op='HASH JOIN (cr=5 pr=0 pw=0 time=20 us)'\n"
      "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=4 pr=0 pw=0 time=11 us)'\n"
      "STAT #2 id=2 cnt=2 pid=1 pos=1 obj=78 op='INDEX RANGE SCAN I (cr=5 pr=0 pw=0 time=9 us)'\n"
      "STAT #1 id=2 cnt=6 pid=1 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=4 pr=2 pw=0 time=7 us)'\n"
      "STAT #2 id=1 cnt=3 pid=0 pos=1 obj=0 op='HASH JOIN (cr=6 pr=0 pw=0 time=30 us)'\n"
      "STAT #2 id=2 cnt=3 pid=1 pos=1 obj=79 op='INDEX RANGE SCAN J (cr=6 pr=0 pw=0 time=12 us)'\n";
  auto rp = test::parseTrace(trace);
  EXPECT_FALSE(hasRunInProgress(*rp));
  const auto& first = rp->plans[rp->sym("500")];
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].count, 2);
  ASSERT_EQ(first[0].lines.size(), 2u);
  EXPECT_EQ(rp->planOps.name(first[0].lines[0].op), "SORT AGGREGATE");
  EXPECT_EQ(first[0].lines[0].cr(), 7);
  EXPECT_EQ(rp->planOps.name(first[0].lines[1].op), "TABLE ACCESS FULL T");
  EXPECT_EQ(first[0].lines[1].cnt(), 10);
  EXPECT_EQ(first[0].lines[1].pr(), 3);

  const auto& second = rp->plans[rp->sym("600")];
  ASSERT_EQ(second.size(), 2u);
  const struct {
    const char* scan;
    int64_t obj, cnt, time;
  } expected[] = {{"INDEX RANGE SCAN I", 78, 2, 9}, {"INDEX RANGE SCAN J", 79, 3, 12}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(second[i].count, 1);
    ASSERT_EQ(second[i].lines.size(), 2u);
    EXPECT_EQ(rp->planOps.name(second[i].lines[0].op), "HASH JOIN");
    EXPECT_EQ(rp->planOps.name(second[i].lines[1].op), expected[i].scan);
    EXPECT_EQ(second[i].lines[1].obj, expected[i].obj);
    EXPECT_EQ(second[i].lines[1].cnt(), expected[i].cnt);
    EXPECT_EQ(second[i].lines[1].time(), expected[i].time);
  }
}

}  // namespace
}  // namespace quantrel
