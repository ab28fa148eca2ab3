// Merging the analysis of another session into the main object, and copying options.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "app/options.h"
#include "app/output_sinks.h"
#include "app/run_driver.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

// Two objects whose symbol ids differ for the same texts, as they do after parsing two
// different sessions: a merge that forgets to translate keys shows up at once.
struct Pair {
  std::unique_ptr<ResProf> main = std::make_unique<ResProf>();
  std::unique_ptr<ResProf> other = std::make_unique<ResProf>();
  Pair() {
    for (int i = 0; i < 7; ++i) other->sym("filler-" + std::to_string(i));
  }
  Sym m(std::string_view s) { return main->sym(s); }
  Sym o(std::string_view s) { return other->sym(s); }
  void join() { main->joinResProfData(*other); }
};

using test::planRow;
using test::waitRecord;

TEST(Merge, CallStatisticsOfAStatementInBothSessionsAreAdded) {
  Pair t;
  PEFRecord a;
  a.c = 100;
  a.e = 200;
  a.p = 1;
  a.cr = 2;
  a.cu = 3;
  a.selfC = 10;
  a.selfE = 20;
  a.selfP = 1;
  a.selfCr = 1;
  a.selfCu = 1;
  a.mis = 1;
  a.r = 10;
  a.count = 4;
  a.minSelfC = 5;
  a.maxSelfC = 50;
  PEFRecord b;
  b.c = 1;
  b.e = 2;
  b.p = 3;
  b.cr = 4;
  b.cu = 5;
  b.selfC = 6;
  b.selfE = 7;
  b.selfP = 8;
  b.selfCr = 9;
  b.selfCu = 10;
  b.mis = 2;
  b.r = 5;
  b.count = 3;
  b.minSelfC = 2;
  b.maxSelfC = 40;
  t.main->execStat[t.m("111")] = a;
  t.other->execStat[t.o("111")] = b;

  PEFRecord only;
  only.c = 7;
  only.count = 1;
  only.minSelfC = 7;
  only.maxSelfC = 7;
  t.other->fetchStat[t.o("222")] = only;
  t.join();

  const PEFRecord* r = t.main->execStat.find(t.m("111"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->c, 101);
  EXPECT_EQ(r->e, 202);
  EXPECT_EQ(r->p, 4);
  EXPECT_EQ(r->cr, 6);
  EXPECT_EQ(r->cu, 8);
  EXPECT_EQ(r->selfC, 16);
  EXPECT_EQ(r->selfE, 27);
  EXPECT_EQ(r->selfP, 9);
  EXPECT_EQ(r->selfCr, 10);
  EXPECT_EQ(r->selfCu, 11);
  EXPECT_EQ(r->mis, 3);
  EXPECT_EQ(r->r, 15);
  EXPECT_EQ(r->count, 7);
  EXPECT_EQ(r->minSelfC, 2);
  EXPECT_EQ(r->maxSelfC, 50);

  const PEFRecord* f = t.main->fetchStat.find(t.m("222"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->c, 7);
  EXPECT_EQ(f->count, 1);
  EXPECT_FALSE(t.main->parseStat.contains(t.m("111")));
}

TEST(Merge, CountersWrapLikeTheirFields) {
  Pair t;
  t.main->xctendCount = 2147483647;
  t.other->xctendCount = 1;
  t.main->rollbackCount = 1;
  t.other->rollbackCount = 2;
  t.main->readOnlyCount = 3;
  t.other->readOnlyCount = 4;
  t.main->linesProcessed = 100;
  t.other->linesProcessed = 23;
  t.main->parseSeconds = 2;
  t.other->parseSeconds = 1;
  t.join();
  EXPECT_EQ(t.main->xctendCount, -2147483647 - 1);
  EXPECT_EQ(t.main->rollbackCount, 3);
  EXPECT_EQ(t.main->readOnlyCount, 7);
  EXPECT_EQ(t.main->linesProcessed, 123);
  EXPECT_EQ(t.main->parseSeconds, 3);
}

TEST(Merge, AStatementInBothSessionsKeepsTheMainTextAndUnitesItsSets) {
  Pair t;
  Sym mk = t.m("111"), ok = t.o("111");
  t.main->stmtText.assign(mk, "select 1 from dual");
  t.other->stmtText.assign(ok, "select 2 from dual");
  t.main->statements[mk] = PICRecord{.dep = 0, .oct = 3, .uid = 5, .lid = 5, .sqlid = "main-sqlid"};
  t.other->statements[ok] = PICRecord{.dep = 1, .oct = 3, .uid = 6, .lid = 6, .sqlid = "other-sqlid"};
  t.main->bindNames[mk] = {":a"};
  t.other->bindNames[ok] = {":b"};
  t.main->stmtDepths[mk].add(0);
  t.other->stmtDepths[ok].add(1);
  t.other->stmtDepths[ok].add(0);
  t.main->stmtOptGoals[mk].add(1);
  t.other->stmtOptGoals[ok].add(2);
  t.main->stmtKeys[mk] = t.m("10");
  t.other->stmtKeys[ok] = t.o("20");
  t.join();

  EXPECT_EQ(*t.main->stmtText.find(mk), "select 1 from dual");
  EXPECT_EQ(t.main->statements.find(mk)->sqlid, "main-sqlid");
  EXPECT_EQ(*t.main->bindNames.find(mk), std::vector<std::string>{":a"});
  EXPECT_EQ(t.main->stmtDepths.find(mk)->values(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(t.main->stmtOptGoals.find(mk)->values(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.main->name(*t.main->stmtKeys.find(mk)), "10");
}

TEST(Merge, AStatementOnlyInTheOtherSessionArrivesWhole) {
  Pair t;
  t.m("111");
  Sym ok = t.o("333");
  const int64_t evId = ResProf::hash(std::string_view("db file sequential read"), 0);
  t.other->stmtText.assign(ok, "update t set x = :1");
  t.other->statements[ok] = PICRecord{.dep = 0, .oct = 6, .uid = 7, .lid = 7, .sqlid = "abc"};
  t.other->bindNames[ok] = {":1"};
  t.other->stmtDepths[ok].add(0);
  t.other->stmtKeys[ok] = t.o("140");
  t.other->parseStat[ok].count = 1;
  t.other->waitsByStmt[ok][evId] = waitRecord(30, 2, 10, 20);
  t.other->readStat[ok]["1"] = waitRecord(30, 2, 10, 20);
  t.other->stmtBindSets[ok][77] = BindSetData{2, 5, 9};
  t.other->bindSets.put(77, {BindElem{2, "42"}});
  PlanRecord plan;
  plan.count = 3;
  PlanLine row = test::planRow(t.other->planOps, 1, 0, 99, "TABLE ACCESS FULL T", 5, 0);
  row.pos = 1;
  plan.lines.push_back(row);
  t.other->plans[ok].push_back(plan);
  t.join();

  Sym mk = t.m("333");
  ASSERT_NE(t.main->stmtText.find(mk), nullptr);
  EXPECT_EQ(*t.main->stmtText.find(mk), "update t set x = :1");
  EXPECT_EQ(t.main->statements.find(mk)->uid, 7);
  EXPECT_EQ(*t.main->bindNames.find(mk), std::vector<std::string>{":1"});
  EXPECT_TRUE(t.main->stmtDepths.find(mk)->contains(0));
  EXPECT_EQ(t.main->name(*t.main->stmtKeys.find(mk)), "140");
  EXPECT_EQ(t.main->parseStat.find(mk)->count, 1);
  EXPECT_EQ(t.main->waitsByStmt.find(mk)->at(evId).ela, 30);
  EXPECT_EQ(t.main->readStat.find(mk)->at("1").count, 2);
  EXPECT_EQ(t.main->stmtBindSets.find(mk)->at(77).count, 2);
  EXPECT_EQ(t.main->bindSets.at(77).toVector(), (std::vector<BindElem>{BindElem{2, "42"}}));
  ASSERT_EQ(t.main->plans.find(mk)->size(), 1u);
  EXPECT_EQ(t.main->plans.find(mk)->at(0).count, 3);
}

TEST(Merge, WaitAndDetailRecordsAreAddedByTheWaitRule) {
  Pair t;
  const int64_t ev = ResProf::hash(std::string_view("enq: TX - row lock contention"), 0);
  Sym mk = t.m("111"), ok = t.o("111");
  t.main->waitsByStmt[mk][ev] = waitRecord(100, 2, 40, 60);
  t.other->waitsByStmt[ok][ev] = waitRecord(50, 3, 5, 30);
  const std::pair<SymMap<DetailMap> ResProf::*, const char*> tables[] = {
      // clang-format off
      {&ResProf::readStat, "1"},        {&ResProf::datafileStat, "4"}, {&ResProf::spareSomeStat, "x"},
      {&ResProf::latchStat, "cache"},   {&ResProf::enqueueStat, "TX 6"}, {&ResProf::pxStat, "P000"}};
  // clang-format on
  for (const auto& [table, detail] : tables) {
    ((*t.main).*table)[mk][detail] = waitRecord(10, 1, 10, 10);
    ((*t.other).*table)[ok][detail] = waitRecord(7, 2, 3, 4);
    ((*t.other).*table)[ok]["only-other"] = waitRecord(1, 1, 1, 1);
  }
  t.join();

  const WRecord& w = t.main->waitsByStmt.find(mk)->at(ev);
  EXPECT_EQ(w.ela, 150);
  EXPECT_EQ(w.count, 5);
  EXPECT_EQ(w.minEla, 5);
  EXPECT_EQ(w.maxEla, 60);
  for (const auto& [table, detail] : tables) {
    const DetailMap& d = *((*t.main).*table).find(mk);
    EXPECT_EQ(d.at(detail).ela, 17) << detail;
    EXPECT_EQ(d.at(detail).count, 3) << detail;
    EXPECT_EQ(d.at(detail).minEla, 3) << detail;
    EXPECT_EQ(d.at(detail).maxEla, 10) << detail;
    EXPECT_EQ(d.at("only-other").ela, 1) << detail;
  }
}

TEST(Merge, AnEventOnlyInTheOtherSessionIsRegisteredWithItsHistogram) {
  Pair t;
  const std::string name = "log file sync";
  const int64_t id = ResProf::hash(std::string_view(name), 0);
  t.other->eventNameById[id] = name;
  t.other->eventIdByName[name] = id;
  t.other->eventHistogram[id][3] = 4;
  t.other->eventHistogram[t.other->execCallsCpuId][1] = 2;
  t.main->eventHistogram[t.main->execCallsCpuId][1] = 5;
  t.main->eventHistogram[t.main->execCallsCpuId][2] = 1;
  t.join();

  EXPECT_EQ(t.main->eventNameById.at(id), name);
  ASSERT_TRUE(t.main->eventIdByName.count(name));
  const int64_t found = t.main->eventIdByName.find(name)->second;
  EXPECT_EQ(t.main->eventHistogram.at(found).at(3), 4);
  EXPECT_EQ(t.main->eventHistogram.at(t.main->execCallsCpuId).at(1), 7);
  EXPECT_EQ(t.main->eventHistogram.at(t.main->execCallsCpuId).at(2), 1);
}

TEST(Merge, EqualPlansAreMergedLineByLineAndNewOnesAppended) {
  Pair t;
  auto line = [](int32_t id, int32_t pid, int64_t obj, std::string op, int64_t cnt, int64_t card, int64_t v) {
    PlanLine l = planRow(id, pid, obj, std::move(op), cnt, v);
    l.set(PlanLine::Cr, 10);
    l.set(PlanLine::Pr, 1);
    l.set(PlanLine::Pw, 0);
    l.set(PlanLine::Time, 100);
    l.set(PlanLine::Cost, 3);
    l.set(PlanLine::Size, 50);
    l.set(PlanLine::Card, card);
    return l;
  };
  Sym mk = t.m("111"), ok = t.o("111");
  PlanRecord mainPlan;
  mainPlan.count = 2;
  mainPlan.lines = test::rowsIn(
      t.main->planOps, {line(1, 0, 0, "SORT AGGREGATE", 2, 10, 7), line(2, 1, 42, "TABLE ACCESS FULL T", 20, 10, 4)});
  t.main->plans[mk].push_back(mainPlan);

  PlanRecord equal;
  equal.count = 3;
  equal.lines = test::rowsIn(
      t.other->planOps, {line(1, 0, 0, "SORT AGGREGATE", 3, 15, 7), line(2, 1, 42, "TABLE ACCESS FULL T", 30, 15, 4)});
  PlanRecord different;
  different.count = 3;
  different.lines = test::rowsIn(
      t.other->planOps, {line(1, 0, 0, "SORT AGGREGATE", 1, 1, 7), line(2, 1, 43, "INDEX FULL SCAN I", 1, 1, 7)});
  t.other->plans[ok] = {equal, different};
  t.join();

  const std::vector<PlanRecord>& list = *t.main->plans.find(mk);
  ASSERT_EQ(list.size(), 2u);
  const PlanRecord& merged = list[0];
  EXPECT_EQ(merged.count, 5);
  // A version-7 line adds rows and statistics, and the card becomes the halved sum.
  EXPECT_EQ(merged.lines[0].cnt(), 5);
  EXPECT_EQ(merged.lines[0].cr(), 20);
  EXPECT_EQ(merged.lines[0].time(), 200);
  EXPECT_EQ(merged.lines[0].cost(), 6);
  EXPECT_EQ(merged.lines[0].size(), 100);
  EXPECT_EQ(merged.lines[0].card(), 12);
  // A version-4 line adds rows, cr, pr, pw and time only.
  EXPECT_EQ(merged.lines[1].cnt(), 50);
  EXPECT_EQ(merged.lines[1].cr(), 20);
  EXPECT_EQ(merged.lines[1].pr(), 2);
  EXPECT_EQ(merged.lines[1].time(), 200);
  EXPECT_EQ(merged.lines[1].cost(), 3);
  EXPECT_EQ(merged.lines[1].card(), 10);
  EXPECT_EQ(list[1].count, 3);
  EXPECT_EQ(t.main->planOps.name(list[1].lines[1].op), "INDEX FULL SCAN I");
}

// The other session's plan rows number their texts in its own pool, which goes with it: after
// the merge every kept row numbers the main object's copy, and a plan equal by text merges.
TEST(Merge, MergedPlansKeepTheirTextsWhenTheOtherSessionIsGone) {
  Pair t;
  const Sym mk = t.m("111");
  const Sym ok = t.o("111");
  auto run = [](ResProf& rp, Sym key, std::string_view scan) {
    PlanRecord p;
    for (auto [id, text] : {std::pair<int32_t, std::string_view>{1, "SORT AGGREGATE"}, {2, scan}}) {
      PlanLine l;
      l.id = id;
      l.pid = id - 1;
      l.set(PlanLine::Cnt, 1);
      l.op = rp.planOps.intern(text);
      p.lines.push_back(l);
    }
    rp.plans[key].push_back(p);
  };
  run(*t.main, mk, "TABLE ACCESS FULL T");
  run(*t.other, ok, "TABLE ACCESS FULL T");
  run(*t.other, ok, "INDEX FULL SCAN I");
  t.join();
  t.other.reset();

  const std::vector<PlanRecord>& list = *t.main->plans.find(mk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].count, 2);
  EXPECT_EQ(list[1].count, 1);
  EXPECT_EQ(t.main->planOps.name(list[1].lines[1].op), "INDEX FULL SCAN I");
  EXPECT_EQ(t.main->planOps.name(list[0].lines[1].op), "TABLE ACCESS FULL T");
  EXPECT_EQ(t.main->planOps.size(), 3u);
}

// The plan hash runs the statement key and each row's id, parent, object and operation
// together without separators, so different plans can share it. Each case is such a pair:
// the other session's plan must arrive as a plan of its own, and the main plan stay as it
// was.
TEST(Merge, PlansThatShareAHashMergeOnlyWhenTheyAreEqual) {
  struct Case {
    const char* what;
    const char* mainKey;
    std::vector<PlanLine> mainRows;
    const char* otherKey;
    std::vector<PlanLine> otherRows;
  };
  const Case cases[] = {
      // clang-format off
      {"row numbers that run together the same way", "111", {planRow(12, 3, 0, "X")}, "111", {planRow(1, 23, 0, "X")}},
      {"another statement whose key runs into the rows", "11", {planRow(1, 0, 5, "A")}, "1", {planRow(11, 0, 5, "A")}},
      {"a shorter plan whose operation holds the rows of the longer one", "111",
       {planRow(1, 0, 0, "A"), planRow(2, 1, 0, "B")}, "111", {planRow(1, 0, 0, "A210B")}},
      {"a longer plan whose rows beyond the shorter one's would be lost", "111", {planRow(1, 0, 0, "A210B")}, "111",
       {planRow(1, 0, 0, "A"), planRow(2, 1, 0, "B")}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ResProf::getPlanHash(c.mainKey, c.mainRows, test::planTexts()),
              ResProf::getPlanHash(c.otherKey, c.otherRows, test::planTexts()));
    Pair t;
    t.main->plans[t.m(c.mainKey)].push_back(PlanRecord{2, test::rowsIn(t.main->planOps, c.mainRows)});
    t.other->plans[t.o(c.otherKey)].push_back(PlanRecord{3, test::rowsIn(t.other->planOps, c.otherRows)});
    t.join();

    const std::vector<PlanRecord>& mainList = *t.main->plans.find(t.m(c.mainKey));
    const std::vector<PlanRecord>& otherList = *t.main->plans.find(t.m(c.otherKey));
    const bool sameKey = std::string_view(c.mainKey) == c.otherKey;
    ASSERT_EQ(mainList.size(), sameKey ? 2u : 1u);
    EXPECT_EQ(mainList[0].count, 2);
    ASSERT_EQ(mainList[0].lines.size(), c.mainRows.size());
    for (size_t i = 0; i < c.mainRows.size(); ++i) {
      EXPECT_EQ(t.main->planOps.name(mainList[0].lines[i].op), test::planTexts().name(c.mainRows[i].op));
      EXPECT_EQ(mainList[0].lines[i].cnt(), 1);
    }
    const PlanRecord& arrived = otherList.back();
    EXPECT_EQ(arrived.count, 3);
    ASSERT_EQ(arrived.lines.size(), c.otherRows.size());
    for (size_t i = 0; i < c.otherRows.size(); ++i) {
      EXPECT_EQ(arrived.lines[i].id, c.otherRows[i].id);
      EXPECT_EQ(t.main->planOps.name(arrived.lines[i].op), test::planTexts().name(c.otherRows[i].op));
      EXPECT_EQ(arrived.lines[i].cnt(), 1);
    }
  }
}

// Equal plans of two sessions add their rows' statistics by the rule of one session: the
// newer forms 5 and 8 like the forms 4 and 7 that they extend; str keeps the main value.
TEST(Merge, EqualPlanRowsAddTheStatisticsOfTheirForm) {
  struct Stats {
    int64_t cnt, cr, pr, pw, str, time, cost, size, card;
  };
  const Stats mainRow{2, 10, 1, 2, 3, 100, 4, 50, 10};
  const Stats otherRow{3, 5, 2, 1, 9, 40, 1, 30, 21};
  const Stats rowsOnly{5, 10, 1, 2, 3, 100, 4, 50, 10};
  const Stats blocksAndTime{5, 15, 3, 3, 3, 140, 4, 50, 10};
  const Stats everything{5, 15, 3, 3, 3, 140, 5, 80, 15};
  const std::pair<int64_t, Stats> cases[] = {
      {0, rowsOnly}, {4, blocksAndTime}, {5, blocksAndTime}, {7, everything}, {8, everything}};
  auto row = [](const Stats& v, int64_t form) {
    PlanLine l = planRow(1, 0, 42, "TABLE ACCESS FULL T");
    l.set(PlanLine::Cnt, v.cnt);
    l.set(PlanLine::Cr, v.cr);
    l.set(PlanLine::Pr, v.pr);
    l.set(PlanLine::Pw, v.pw);
    l.set(PlanLine::Str, v.str);
    l.set(PlanLine::Time, v.time);
    l.set(PlanLine::Cost, v.cost);
    l.set(PlanLine::Size, v.size);
    l.set(PlanLine::Card, v.card);
    l.statVersion = form;
    return l;
  };
  for (const auto& [form, expected] : cases) {
    SCOPED_TRACE("form " + std::to_string(form));
    Pair t;
    t.main->plans[t.m("111")].push_back(PlanRecord{1, test::rowsIn(t.main->planOps, {row(mainRow, form)})});
    t.other->plans[t.o("111")].push_back(PlanRecord{1, test::rowsIn(t.other->planOps, {row(otherRow, form)})});
    t.join();
    const std::vector<PlanRecord>& list = *t.main->plans.find(t.m("111"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].count, 2);
    const PlanLine& l = list[0].lines[0];
    EXPECT_EQ(l.cnt(), expected.cnt);
    EXPECT_EQ(l.cr(), expected.cr);
    EXPECT_EQ(l.pr(), expected.pr);
    EXPECT_EQ(l.pw(), expected.pw);
    EXPECT_EQ(l.str(), expected.str);
    EXPECT_EQ(l.time(), expected.time);
    EXPECT_EQ(l.cost(), expected.cost);
    EXPECT_EQ(l.size(), expected.size);
    EXPECT_EQ(l.card(), expected.card);
  }
}

TEST(Merge, TheSpanCoversEveryMergedSession) {
  Pair t;
  t.main->firstTimByKey[t.m("a")] = 100;
  t.main->lastTimByKey[t.m("a")] = 500;
  t.other->firstTimByKey[t.o("b")] = 50;
  t.other->lastTimByKey[t.o("b")] = 300;
  t.join();
  EXPECT_EQ(t.main->elapsedTim, 450);

  // A third session later than both: the span reaches from the earliest start.
  ResProf third;
  third.firstTimByKey[third.sym("c")] = 400;
  third.lastTimByKey[third.sym("c")] = 900;
  t.main->joinResProfData(third);
  EXPECT_EQ(t.main->elapsedTim, 850);
}

TEST(Merge, CallGraphEdgesAddAndChildrenSetsAreUnited) {
  Pair t;
  Sym na = t.m("n/a");
  CGDataKey mainEdge{0, t.m("111"), na};
  CGDataKey child{1, t.m("222"), t.m("111")};
  t.main->callGraph[mainEdge] = CGDataValue{100, 40, 2};
  t.main->callGraph[child] = CGDataValue{60, 60, 2};
  t.main->callGraphChildren[CGChildrenKey{0, t.m("111")}] = {child};

  CGDataKey otherEdge{0, t.o("111"), t.o("n/a")};
  CGDataKey otherChild{1, t.o("333"), t.o("111")};
  CGDataKey otherRoot{0, t.o("444"), t.o("n/a")};
  CGDataKey otherRootChild{1, t.o("555"), t.o("444")};
  t.other->callGraph[otherEdge] = CGDataValue{10, 5, 1};
  t.other->callGraph[otherChild] = CGDataValue{5, 5, 1};
  t.other->callGraph[otherRoot] = CGDataValue{7, 3, 1};
  t.other->callGraph[otherRootChild] = CGDataValue{4, 4, 1};
  t.other->callGraphChildren[CGChildrenKey{0, t.o("111")}] = {otherChild};
  t.other->callGraphChildren[CGChildrenKey{0, t.o("444")}] = {otherRootChild};
  t.join();

  const CGDataValue& v = t.main->callGraph.at(mainEdge);
  EXPECT_EQ(v.totalEla, 110);
  EXPECT_EQ(v.selfEla, 45);
  EXPECT_EQ(v.calls, 3);
  EXPECT_EQ(t.main->callGraph.at(CGDataKey{1, t.m("333"), t.m("111")}).totalEla, 5);
  EXPECT_EQ(t.main->callGraph.at(CGDataKey{0, t.m("444"), na}).selfEla, 3);
  // 111 called 222 in the main session and 333 in the other: both stay reachable from it,
  // as the time of both edges counts in its cumulative time.
  EXPECT_EQ(t.main->callGraphChildren.at(CGChildrenKey{0, t.m("111")}),
            (CGEdgeSet{child, CGDataKey{1, t.m("333"), t.m("111")}}));
  EXPECT_EQ(t.main->callGraphChildren.at(CGChildrenKey{0, t.m("444")}),
            CGEdgeSet{(CGDataKey{1, t.m("555"), t.m("444")})});
}

TEST(Merge, BindSetCountsAreAddedAndBindListsTakenOver) {
  Pair t;
  Sym mk = t.m("111"), ok = t.o("111");
  t.main->bindSets.put(5, {BindElem{1, "'a'"}});
  t.other->bindSets.put(5, {BindElem{1, "'changed'"}});
  t.other->bindSets.put(6, {BindElem{2, "6"}});
  t.main->stmtBindSets[mk][5] = BindSetData{2, 10, 20};
  t.other->stmtBindSets[ok][5] = BindSetData{3, 1, 2};
  t.other->stmtBindSets[ok][6] = BindSetData{1, 4, 4};
  t.join();
  EXPECT_EQ(t.main->bindSets.at(5).toVector()[0].value, "'a'");
  EXPECT_EQ(t.main->bindSets.at(6).toVector()[0].value, "6");
  const auto& sets = *t.main->stmtBindSets.find(mk);
  EXPECT_EQ(sets.at(5).count, 5);
  EXPECT_EQ(sets.at(5).c, 11);
  EXPECT_EQ(sets.at(5).e, 22);
  EXPECT_EQ(sets.at(6).count, 1);
}

// With --maxbinds=n a statement analyses its first n distinct bind sets, after the merge
// too: the main session's sets, then the other session's first ones in their order; sets
// that both have are added whatever the limit.
TEST(Merge, BindSetsKeepTheLimitOfDistinctSets) {
  struct Case {
    int32_t maxBinds;
    std::vector<int64_t> both;   // ids of the statement in both sessions, in order
    std::vector<int64_t> other;  // ids of the statement only in the other session
  };
  const Case cases[] = {
      {2147483647, {1, 3, 4}, {5, 6, 7}},  // all of them analysed
      {1, {1}, {5}},
      {2, {1, 3}, {5, 6}},
      {3, {1, 3, 4}, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--maxbinds=" + std::to_string(c.maxBinds));
    Pair t;
    t.main->maxBinds = c.maxBinds;
    t.other->maxBinds = c.maxBinds;
    // One in the main session, tens in the other: the set of both sums to 11.
    t.main->stmtBindSets[t.m("111")][1] = BindSetData{1, 1, 1};
    for (int64_t id : {3, 1, 4}) t.other->stmtBindSets[t.o("111")][id] = BindSetData{10, 10, 10};
    for (int64_t id : {5, 6, 7}) t.other->stmtBindSets[t.o("222")][id] = BindSetData{10, 10, 10};
    t.join();
    auto ids = [&](std::string_view key) {
      std::vector<int64_t> v;
      for (const auto& [id, d] : *t.main->stmtBindSets.find(t.m(key))) v.push_back(id);
      return v;
    };
    EXPECT_EQ(ids("111"), c.both);
    EXPECT_EQ(ids("222"), c.other);
    const BindSetTable& both = *t.main->stmtBindSets.find(t.m("111"));
    EXPECT_EQ(both.at(1).count, 11);
    EXPECT_EQ(both.at(1).e, 11);
  }
}

TEST(Merge, PseudoKeysOfTheOtherSessionNameOtherStatements) {
  Pair t;
  // Both sessions numbered their first RPC call and their first failed parse from 0.
  Sym mRpc = t.m("rpc/000000"), mPe = t.m("pe/000001");
  t.main->pseudoStmtSeq = 2;
  t.main->stmtText.assign(mRpc, "BEGIN main_proc; END;");
  t.main->execStat[mRpc].count = 1;
  t.main->parseErrors[mPe].err = 900;

  Sym oRpc = t.o("rpc/000000"), oSame = t.o("rpc/000001"), oPe = t.o("pe/000001");
  t.other->stmtText.assign(oRpc, "BEGIN other_proc; END;");
  t.other->execStat[oRpc].count = 4;
  t.other->stmtText.assign(oSame, "BEGIN main_proc; END;");  // the main session's RPC text
  t.other->execStat[oSame].count = 2;
  t.other->parseErrors[oPe].err = 942;
  t.join();

  // The main statements keep their own figures, except the RPC with the same text.
  EXPECT_EQ(*t.main->stmtText.find(mRpc), "BEGIN main_proc; END;");
  EXPECT_EQ(t.main->execStat.find(mRpc)->count, 3);
  EXPECT_EQ(t.main->parseErrors.find(mPe)->err, 900);

  // The other session's different statements arrive under fresh keys.
  Sym found = kNoSym;
  t.main->stmtText.forEach([&](Sym k, std::string_view text) {
    if (text == "BEGIN other_proc; END;") found = k;
  });
  ASSERT_NE(found, kNoSym);
  EXPECT_NE(found, mRpc);
  EXPECT_TRUE(t.main->name(found).starts_with("rpc/"));
  EXPECT_EQ(t.main->execStat.find(found)->count, 4);
  int errors942 = 0;
  t.main->parseErrors.forEach([&](Sym k, const PERecord& r) {
    if (r.err == 942) {
      ++errors942;
      EXPECT_TRUE(t.main->name(k).starts_with("pe/"));
    }
  });
  EXPECT_EQ(errors942, 1);
  EXPECT_EQ(t.main->parseErrors.size(), 2u);
}

TEST(Merge, LobAndObjectStatisticsOfEverySessionCount) {
  Pair t;
  LOBRecord a;
  a.c = 10;
  a.e = 20;
  a.count = 2;
  a.minC = 4;
  a.maxC = 6;
  LOBRecord b;
  b.c = 1;
  b.e = 2;
  b.count = 1;
  b.minC = 1;
  b.maxC = 1;
  t.main->lobStat["LOBREAD"] = a;
  t.other->lobStat["LOBREAD"] = b;
  t.other->lobStat["LOBWRITE"] = b;
  const int64_t ev = ResProf::hash(std::string_view("db file scattered read"), 0);
  t.main->objStat[t.m("111")][{42, ev}] = waitRecord(10, 1, 10, 10);
  t.other->objStat[t.o("111")][{42, ev}] = waitRecord(5, 1, 5, 5);
  t.join();
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").c, 11);
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").count, 3);
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").minC, 1);
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").maxC, 6);
  EXPECT_EQ(t.main->lobStat.at("LOBWRITE").e, 2);
  EXPECT_EQ(t.main->objStat.find(t.m("111"))->at({42, ev}).ela, 15);
}

TEST(Merge, StatementsOnlyInTheOtherSessionAreNumberedAfterTheMainOnes) {
  Pair t;
  t.main->stmtOrder[t.m("111")] = 1;
  t.main->stmtOrder[t.m("222")] = 2;
  t.main->stmtOrderCount = 2;
  t.other->stmtOrder[t.o("444")] = 1;
  t.other->stmtOrder[t.o("111")] = 2;
  t.other->stmtOrder[t.o("333")] = 3;
  t.join();
  EXPECT_EQ(*t.main->stmtOrder.find(t.m("111")), 1);
  EXPECT_EQ(*t.main->stmtOrder.find(t.m("222")), 2);
  EXPECT_EQ(*t.main->stmtOrder.find(t.m("444")), 3);
  EXPECT_EQ(*t.main->stmtOrder.find(t.m("333")), 4);
}

TEST(SyncOptions, CopiesTheReportOptionsButNotTheRunsOwnSettings) {
  ResProf main;
  main.aggregate = true;
  main.displayBinds = 3;
  main.sectionsToDisplay = {"summary", "statements"};
  main.histogramMode = HistogramMode::None;
  main.serverMode = true;
  main.googleCharts = true;
  main.maxBinds = 9;
  main.outputFormat = "html";
  main.printSys = false;
  main.recognizeIdleEvents = true;
  main.remoteHost = "tracehost";
  main.remotePort = 2600;
  main.sortKeys = {"exeela", "crsid"};
  main.threshold = 5;
  main.lineBreak = "<br>";
  main.sessionIdFilter = "12.34";
  main.debug = true;
  main.regtest = true;
  main.optionsString = "--debug=true ";
  main.listenPort = 2502;

  ResProf fresh;
  fresh.syncOptions(main);
  EXPECT_TRUE(fresh.aggregate);
  EXPECT_EQ(fresh.displayBinds, 3);
  EXPECT_EQ(fresh.sectionsToDisplay, main.sectionsToDisplay);
  EXPECT_EQ(fresh.histogramMode, HistogramMode::None);
  EXPECT_TRUE(fresh.serverMode);
  EXPECT_TRUE(fresh.googleCharts);
  EXPECT_EQ(fresh.maxBinds, 9);
  EXPECT_EQ(fresh.outputFormat, "html");
  EXPECT_FALSE(fresh.printSys);
  EXPECT_TRUE(fresh.recognizeIdleEvents);
  EXPECT_EQ(fresh.remoteHost, "tracehost");
  EXPECT_EQ(fresh.remotePort, 2600);
  EXPECT_EQ(fresh.sortKeys, main.sortKeys);
  EXPECT_EQ(fresh.threshold, 5.0);
  EXPECT_EQ(fresh.lineBreak, "<br>");
  // Not copied: they keep the values of a new object.
  EXPECT_EQ(fresh.sessionIdFilter, "");
  EXPECT_FALSE(fresh.debug);
  EXPECT_FALSE(fresh.regtest);
  EXPECT_EQ(fresh.optionsString, "");
  EXPECT_EQ(fresh.listenPort, 0);
}

// ---- the run driver's passes over a real trace with three sessions ----------------------

// Runs the driver in this process with the given options over a trace, the report going
// to a scratch file; the model stays in ctx.profile for inspection.
struct DriverRun {
  RunContext ctx;
  bool usable = false;
  std::string report;  // what the run wrote
};

std::unique_ptr<DriverRun> runDriver(std::vector<std::string> options, const std::string& trace) {
  auto d = std::make_unique<DriverRun>();
  d->ctx.args = {"quantrel"};
  d->ctx.args.insert(d->ctx.args.end(), options.begin(), options.end());
  d->ctx.profile = std::make_unique<ResProf>();
  OptionValues v = parseOptions(d->ctx.args);
  normalizeOptions(v, *d->ctx.profile, d->ctx.sessionIdText, stdout);
  d->report = test::runDriverInProcess(d->ctx, trace, d->usable);
  return d;
}

bool hasStatement(const ResProf& p, std::string_view hv) {
  std::optional<Sym> s = p.findSym(hv);
  return s && p.stmtText.contains(*s);
}

TEST(SessionMerge, AllSessionsOfTheTraceArriveInTheMainObject) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string trace = test::sharedTrace("trcparser_SCRATCH_s000_17672.trc");
  auto all = runDriver({"--sessionid=all"}, trace);
  ASSERT_TRUE(all->usable);
  const ResProf& p = *all->ctx.profile;
  EXPECT_EQ(p.currentSessionId, "32.3173");
  EXPECT_EQ(p.otherSessionIds, (std::set<std::string>{"48.2035", "48.2037"}));
  // One statement of each session, and one that two sessions share.
  for (std::string_view hv : {"2595936940", "2337381182", "890624332", "1336053539", "1097020010"})
    EXPECT_TRUE(hasStatement(p, hv)) << hv;
  // The second and the third session end their transactions once each.
  EXPECT_EQ(p.xctendCount, 2);

  // The audit insert runs once in the second and once in the third session.
  const Sym audit = *p.findSym("1097020010");
  const PEFRecord* parse = p.parseStat.find(audit);
  const PEFRecord* exec = p.execStat.find(audit);
  ASSERT_NE(parse, nullptr);
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(parse->count, 2);
  EXPECT_EQ(parse->e, 606068 + 106);
  EXPECT_EQ(parse->mis, 1);
  EXPECT_EQ(exec->count, 2);
  EXPECT_EQ(exec->e, 3051 + 625);
  EXPECT_EQ(exec->r, 2);
  // Its one plan, met in both sessions.
  const std::vector<PlanRecord>* plans = p.plans.find(audit);
  ASSERT_NE(plans, nullptr);
  ASSERT_EQ(plans->size(), 1u);
  EXPECT_EQ(plans->at(0).count, 2);

  // Without "all" only the first session is analysed.
  auto first = runDriver({}, trace);
  const ResProf& q = *first->ctx.profile;
  EXPECT_TRUE(hasStatement(q, "2595936940"));
  EXPECT_FALSE(hasStatement(q, "2337381182"));
  EXPECT_FALSE(hasStatement(q, "890624332"));
  EXPECT_EQ(q.xctendCount, 0);
}

TEST(SessionMerge, ASessionFilterWithACommaSelectsThatSession) {
  QUANTREL_NEED_SHARED_TRACES();
  auto third = runDriver({"--sessionid=48,2037"}, test::sharedTrace("trcparser_SCRATCH_s000_17672.trc"));
  ASSERT_TRUE(third->usable);
  const ResProf& p = *third->ctx.profile;
  EXPECT_EQ(p.currentSessionId, "48.2037");
  EXPECT_TRUE(hasStatement(p, "890624332"));
  EXPECT_FALSE(hasStatement(p, "2595936940"));
  EXPECT_FALSE(hasStatement(p, "2337381182"));
  EXPECT_EQ(p.xctendCount, 1);
}

// merge_three_sessions.trc: statement 500 runs in each of the sessions 1.1, 2.2 and 3.3
// with one run of a two-row plan (form 8), and once more in 3.3 with a one-row plan;
// statement 600 runs only in 2.2. Each session ends one transaction.
TEST(SessionMerge, AStatementRunInEverySessionHasItsCallsAndPlanSummedOnce) {
  auto all = runDriver({"--sessionid=all"}, test::dataPath("merge_three_sessions.trc"));
  ASSERT_TRUE(all->usable);
  const ResProf& p = *all->ctx.profile;
  EXPECT_EQ(p.otherSessionIds, (std::set<std::string>{"2.2", "3.3"}));
  EXPECT_EQ(p.xctendCount, 3);
  EXPECT_EQ(p.rollbackCount, 1);
  EXPECT_EQ(p.readOnlyCount, 1);
  ASSERT_TRUE(hasStatement(p, "600"));
  EXPECT_EQ(p.execStat.find(*p.findSym("600"))->count, 1);

  const Sym s = *p.findSym("500");
  const std::pair<const SymMap<PEFRecord>*, std::pair<int32_t, int64_t>> calls[] = {
      {&p.parseStat, {4, 110 + 120 + 130 + 10}},
      {&p.execStat, {4, 210 + 220 + 230 + 20}},
      {&p.fetchStat, {4, 600 + 700 + 800 + 60}},
  };
  for (const auto& [table, expected] : calls) {
    const PEFRecord* r = table->find(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, expected.first);
    EXPECT_EQ(r->e, expected.second);
  }
  EXPECT_EQ(p.fetchStat.find(s)->r, 2 + 3 + 4 + 1);

  const int64_t read = ResProf::hash(std::string_view("db file sequential read"), 0);
  EXPECT_EQ(p.waitsByStmt.find(s)->at(read).ela, 700);
  EXPECT_EQ(p.waitsByStmt.find(s)->at(read).count, 2);

  // The index plan, met once in each session, is one plan met 3 times; the full scan of
  // the third session is a plan of its own.
  const std::vector<PlanRecord>& plans = *p.plans.find(s);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].count, 3);
  ASSERT_EQ(plans[0].lines.size(), 2u);
  const PlanLine& table = plans[0].lines[0];
  EXPECT_EQ(p.planOps.name(table.op), "TABLE ACCESS BY INDEX ROWID T");
  EXPECT_EQ(table.cnt(), 2 + 3 + 4);
  EXPECT_EQ(table.cr(), 3 + 4 + 5);
  EXPECT_EQ(table.pr(), 1 + 1 + 2);
  EXPECT_EQ(table.str(), 1);
  EXPECT_EQ(table.time(), 500 + 600 + 700);
  EXPECT_EQ(table.cost(), 6);
  EXPECT_EQ(table.size(), 60);
  EXPECT_EQ(table.card(), 17);  // (10 + 20) / 2, then (15 + 20) / 2
  const PlanLine& index = plans[0].lines[1];
  EXPECT_EQ(index.cnt(), 9);
  EXPECT_EQ(index.cr(), 2 + 2 + 3);
  EXPECT_EQ(index.time(), 300 + 350 + 400);
  EXPECT_EQ(plans[1].count, 1);
  ASSERT_EQ(plans[1].lines.size(), 1u);
  EXPECT_EQ(p.planOps.name(plans[1].lines[0].op), "TABLE ACCESS FULL T");

  // The report shows the index plan once, met 3 times, in the statement's block.
  const std::string report =
      test::programOutput({"-t", "--sessionid=all", test::dataPath("merge_three_sessions.trc"), "-"});
  const size_t block = report.find("SQL Hash Value: 500 ");
  ASSERT_NE(block, std::string::npos);
  const std::string stmt = report.substr(block, report.find("SQL Hash Value: ", block + 1) - block);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = stmt.find(what); at != std::string::npos; at = stmt.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("met 3 times\nRows"), 1u) << stmt;
  EXPECT_EQ(count("met 1 time\nRows"), 1u) << stmt;
  EXPECT_EQ(count("\n             9  TABLE ACCESS BY INDEX ROWID T (cr=12 pr=4 "), 1u) << stmt;
}

// One statement, run with the bind value 10 twice (100 and 300 us) in the first session, and
// with 20 (5000 us), 21 (7000 us) and 10 (50 us) in the second. Each session analyses its
// own first sets; the report of all sessions analyses the first sets in the order of the
// sessions, at most as many as --maxbinds says, and shows the one of them with the most time.
TEST(SessionMerge, TheReportAnalysesNoMoreBindSetsThanAsked) {
  struct Case {
    std::vector<std::string> options;
    std::string totals, met, value;
  };
  const Case cases[] = {
      {{"--maxbinds=1"}, "analyzed first 1 unique binds sets\n", "met 2 times; elapsed time spent: 0.0004s\n", "10"},
      {{"--maxbinds=2"}, "analyzed first 2 unique binds sets\n", "met 1 time; elapsed time spent: 0.0050s\n", "20"},
      {{}, "total binds sets: 5    unique binds sets: 3\n", "met 1 time; elapsed time spent: 0.0070s\n", "21"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-t", "--sessionid=all"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {test::dataPath("bind_two_sessions.trc"), "-"});
    const std::string report = test::programOutput(args);
    SCOPED_TRACE((c.options.empty() ? "all binds" : c.options[0]) + "\n" + report);
    EXPECT_TRUE(test::contains(report, "Statement Binds Statistics\n--------------------------\n" + c.totals));
    EXPECT_EQ(test::occurrences(report, "\nSample Bind Set\n"), 1u);
    EXPECT_TRUE(test::contains(report, c.met));
    EXPECT_TRUE(test::contains(report, "\nb1                    NUMBER                    " + c.value + "\n"));
  }
}

// ---- totals of a real trace, counted from its text ---------------------------------------

// The value after `label` in a line, up to the next ',' or blank.
std::string valueAfter(std::string_view line, std::string_view label) {
  size_t at = line.find(label);
  if (at == std::string_view::npos) return "";
  std::string_view rest = line.substr(at + label.size());
  return std::string(rest.substr(0, rest.find_first_of(", ")));
}

// What the lines of one session hold.
struct SessionTally {
  std::map<std::string, int64_t> calls, callEla;                  // by "PARSE", "EXEC", "FETCH"
  std::map<std::string, std::map<std::string, int64_t>> hvCalls;  // hv -> kind -> calls
  std::map<std::string, std::string> uidByHv;                     // at the first parse of the hv
  int64_t xctend = 0, rollbacks = 0, readOnly = 0, parseErrors = 0;
  test::WaitsByEvent waits;
};

// Splits a trace at its session lines; lines before the first one count with it.
std::map<std::string, SessionTally> tallySessions(const std::string& text) {
  std::map<std::string, SessionTally> out;
  std::string sid;
  SessionTally before;
  std::map<std::string, std::string> cursorHv;
  for (const std::string& line : test::splitLines(text)) {
    if (std::string next = test::sessionIdOf(line); !next.empty()) {
      if (sid.empty()) out[next] = before;
      sid = next;
      cursorHv.clear();
      continue;
    }
    SessionTally& t = sid.empty() ? before : out[sid];
    if (line.starts_with("PARSING IN CURSOR #")) {
      std::string cursor = line.substr(19, line.find(' ', 19) - 19);
      std::string hv = valueAfter(line, " hv=");
      cursorHv[cursor] = hv;
      t.uidByHv.emplace(hv, valueAfter(line, " uid="));
    } else if (line.starts_with("PARSE ERROR #")) {
      ++t.parseErrors;
    } else if (line.starts_with("XCTEND ")) {
      ++t.xctend;
      t.rollbacks += valueAfter(line, "rlbk=") == "1";
      t.readOnly += valueAfter(line, "rd_only=") == "1";
    } else if (line.starts_with("WAIT #")) {
      test::WaitTotals& w = t.waits[line.substr(line.find("nam='") + 5, line.find("' ela=") - line.find("nam='") - 5)];
      w.ela += std::stoll(line.substr(line.find("' ela= ") + 7));
      w.count += 1;
    } else {
      for (std::string kind : {"PARSE", "EXEC", "FETCH"}) {
        if (!line.starts_with(kind + " #")) continue;
        ++t.calls[kind];
        t.callEla[kind] += std::stoll(valueAfter(line, ",e="));
        std::string cursor = line.substr(kind.size() + 2, line.find(':') - kind.size() - 2);
        if (cursorHv.count(cursor)) ++t.hvCalls[cursorHv[cursor]][kind];
      }
    }
  }
  return out;
}

TEST(SessionMerge, TotalsOfARealTraceAreTheSumsOverItsSessions) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string trace = test::sharedTrace("trcparser_SCRATCH_s000_17672.trc");
  const std::map<std::string, SessionTally> sessions = tallySessions(test::readFile(trace));
  ASSERT_EQ(sessions.size(), 3u);
  auto all = runDriver({"--sessionid=all", "--aggregate=no", "--text"}, trace);
  ASSERT_TRUE(all->usable);
  const ResProf& p = *all->ctx.profile;

  // Calls of each kind: their number and their elapsed time.
  const std::pair<std::string, const SymMap<PEFRecord>*> kinds[] = {
      {"PARSE", &p.parseStat}, {"EXEC", &p.execStat}, {"FETCH", &p.fetchStat}};
  for (const auto& [kind, table] : kinds) {
    int64_t calls = 0, ela = 0, wantCalls = 0, wantEla = 0;
    table->forEach([&](Sym, const PEFRecord& r) {
      calls += r.count;
      ela += r.e;
    });
    for (const auto& [sid, t] : sessions) {
      if (t.calls.count(kind)) wantCalls += t.calls.at(kind);
      if (t.callEla.count(kind)) wantEla += t.callEla.at(kind);
    }
    EXPECT_EQ(calls, wantCalls) << kind;
    EXPECT_EQ(ela, wantEla) << kind;
  }

  // Waits by event; the idle waits of an event are filed under its name with " [idle]".
  test::WaitsByEvent waits, wantWaits;
  p.waitsByStmt.forEach([&](Sym, const EventMap& events) {
    for (const auto& [id, w] : events) {
      std::string name = p.eventNameById.at(id);
      if (name.ends_with(" [idle]")) name.resize(name.size() - 7);
      waits[name].ela += w.ela;
      waits[name].count += w.count;
    }
  });
  for (const auto& [sid, t] : sessions)
    for (const auto& [name, w] : t.waits) {
      wantWaits[name].ela += w.ela;
      wantWaits[name].count += w.count;
    }
  EXPECT_EQ(waits, wantWaits);

  // Transactions and statements, in the model and in the report's summary.
  int64_t xctend = 0, rollbacks = 0, readOnly = 0, parseErrors = 0, user = 0;
  std::map<std::string, std::string> uidByHv;
  for (const auto& [sid, t] : sessions) {
    xctend += t.xctend;
    rollbacks += t.rollbacks;
    readOnly += t.readOnly;
    parseErrors += t.parseErrors;
    uidByHv.insert(t.uidByHv.begin(), t.uidByHv.end());
  }
  for (const auto& [hv, uid] : uidByHv) user += uid != "0";
  EXPECT_EQ(p.xctendCount, xctend);
  EXPECT_EQ(p.rollbackCount, rollbacks);
  EXPECT_EQ(p.readOnlyCount, readOnly);
  EXPECT_EQ(static_cast<int64_t>(p.parseErrors.size()), parseErrors);
  std::set<std::string> keys, wantKeys;
  p.statements.forEach([&](Sym k, const PICRecord&) { keys.insert(std::string(p.name(k))); });
  for (const auto& [hv, uid] : uidByHv) wantKeys.insert(hv);
  EXPECT_EQ(keys, wantKeys);
  const auto n = [](int64_t v) { return std::to_string(v); };
  EXPECT_NE(all->report.find("Total SQL Statements: " + n(uidByHv.size()) + " (" + n(user) + " user statements, " +
                             n(uidByHv.size() - user) + " internal statements)\n"),
            std::string::npos)
      << all->report.substr(0, 1500);
  EXPECT_NE(all->report.find("Total Transactions: " + n(xctend) + " (" + n(rollbacks) + " rollback(s), " + n(readOnly) +
                             " read-only)\n"),
            std::string::npos);

  // A statement run in several sessions has the calls of all of them.
  int shared = 0;
  for (const auto& [hv, uid] : uidByHv) {
    std::map<std::string, int64_t> want;
    int in = 0;
    for (const auto& [sid, t] : sessions) {
      auto it = t.hvCalls.find(hv);
      if (it == t.hvCalls.end()) continue;
      ++in;
      for (const auto& [kind, count] : it->second) want[kind] += count;
    }
    if (in < 2) continue;
    ++shared;
    const Sym s = *p.findSym(hv);
    for (const auto& [kind, table] : kinds) {
      const PEFRecord* r = table->find(s);
      EXPECT_EQ(r ? r->count : 0, want.count(kind) ? want.at(kind) : 0) << hv << " " << kind;
    }
  }
  EXPECT_EQ(shared, 3);  // 1398610540 (sessions 1 and 3), 2069488880 and 1097020010 (2 and 3)

  // The view$ lookup runs its one-row plan twice in the first session and once in the
  // third: one plan met 3 times, its rows and times added (20 + 11 + 37 us).
  const std::vector<PlanRecord>& view = *p.plans.find(*p.findSym("1398610540"));
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].count, 3);
  ASSERT_EQ(view[0].lines.size(), 1u);
  EXPECT_EQ(view[0].lines[0].cnt(), 3);
  EXPECT_EQ(view[0].lines[0].cr(), 3);
  EXPECT_EQ(view[0].lines[0].time(), 68);
}

}  // namespace
}  // namespace quantrel
