// Merging the analysis of another session into the main object, and copying options.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "app/options.h"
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

WRecord waits(int64_t ela, int32_t count, int64_t minEla, int64_t maxEla) {
  WRecord w;
  w.ela = ela;
  w.count = count;
  w.minEla = minEla;
  w.maxEla = maxEla;
  return w;
}

TEST(Merge, CallStatisticsOfAStatementInBothSessionsAreAdded) {
  Pair t;
  PEFRecord a;
  a.c = 100; a.e = 200; a.p = 1; a.cr = 2; a.cu = 3;
  a.selfC = 10; a.selfE = 20; a.selfP = 1; a.selfCr = 1; a.selfCu = 1;
  a.mis = 1; a.r = 10; a.count = 4; a.minSelfC = 5; a.maxSelfC = 50;
  PEFRecord b;
  b.c = 1; b.e = 2; b.p = 3; b.cr = 4; b.cu = 5;
  b.selfC = 6; b.selfE = 7; b.selfP = 8; b.selfCr = 9; b.selfCu = 10;
  b.mis = 2; b.r = 5; b.count = 3; b.minSelfC = 2; b.maxSelfC = 40;
  t.main->execStat[t.m("111")] = a;
  t.other->execStat[t.o("111")] = b;

  PEFRecord only;
  only.c = 7; only.count = 1; only.minSelfC = 7; only.maxSelfC = 7;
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
  t.main->stmtText[mk] = "select 1 from dual";
  t.other->stmtText[ok] = "select 2 from dual";
  t.main->statements[mk] = PICRecord{0, 5, 3, 5, "main-sqlid"};
  t.other->statements[ok] = PICRecord{1, 6, 3, 6, "other-sqlid"};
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
  EXPECT_EQ(t.main->stmtDepths.find(mk)->v, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(t.main->stmtOptGoals.find(mk)->v, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.main->name(*t.main->stmtKeys.find(mk)), "10");
}

TEST(Merge, AStatementOnlyInTheOtherSessionArrivesWhole) {
  Pair t;
  t.m("111");
  Sym ok = t.o("333");
  const int64_t evId = ResProf::hash(std::string_view("db file sequential read"), 0);
  t.other->stmtText[ok] = "update t set x = :1";
  t.other->statements[ok] = PICRecord{0, 7, 6, 7, "abc"};
  t.other->bindNames[ok] = {":1"};
  t.other->stmtDepths[ok].add(0);
  t.other->stmtKeys[ok] = t.o("140");
  t.other->parseStat[ok].count = 1;
  t.other->waitsByStmt[ok][evId] = waits(30, 2, 10, 20);
  t.other->readStat[ok]["1"] = waits(30, 2, 10, 20);
  t.other->stmtBindSets[ok][77] = BindSetData{2, 5, 9};
  t.other->bindSets[77] = {BindElem{2, "42"}};
  PlanRecord plan;
  plan.count = 3;
  plan.lines.push_back(PlanLine{1, 5, 0, 1, 99, "TABLE ACCESS FULL T"});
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
  EXPECT_EQ(t.main->bindSets.at(77), (std::vector<BindElem>{BindElem{2, "42"}}));
  ASSERT_EQ(t.main->plans.find(mk)->size(), 1u);
  EXPECT_EQ(t.main->plans.find(mk)->at(0).count, 3);
}

TEST(Merge, WaitAndDetailRecordsAreAddedByTheWaitRule) {
  Pair t;
  const int64_t ev = ResProf::hash(std::string_view("enq: TX - row lock contention"), 0);
  Sym mk = t.m("111"), ok = t.o("111");
  t.main->waitsByStmt[mk][ev] = waits(100, 2, 40, 60);
  t.other->waitsByStmt[ok][ev] = waits(50, 3, 5, 30);
  const std::pair<SymMap<DetailMap> ResProf::*, const char*> tables[] = {
      {&ResProf::readStat, "1"},        {&ResProf::datafileStat, "4"}, {&ResProf::spareSomeStat, "x"},
      {&ResProf::latchStat, "cache"},   {&ResProf::enqueueStat, "TX 6"}, {&ResProf::pxStat, "P000"}};
  for (const auto& [table, detail] : tables) {
    ((*t.main).*table)[mk][detail] = waits(10, 1, 10, 10);
    ((*t.other).*table)[ok][detail] = waits(7, 2, 3, 4);
    ((*t.other).*table)[ok]["only-other"] = waits(1, 1, 1, 1);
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
    PlanLine l;
    l.id = id;
    l.pid = pid;
    l.obj = obj;
    l.op = std::move(op);
    l.cnt = cnt;
    l.cr = 10;
    l.pr = 1;
    l.pw = 0;
    l.time = 100;
    l.cost = 3;
    l.size = 50;
    l.card = card;
    l.statVersion = v;
    return l;
  };
  Sym mk = t.m("111"), ok = t.o("111");
  PlanRecord mainPlan;
  mainPlan.count = 2;
  mainPlan.lines = {line(1, 0, 0, "SORT AGGREGATE", 2, 10, 7), line(2, 1, 42, "TABLE ACCESS FULL T", 20, 10, 4)};
  t.main->plans[mk].push_back(mainPlan);

  PlanRecord equal;
  equal.count = 3;
  equal.lines = {line(1, 0, 0, "SORT AGGREGATE", 3, 15, 7), line(2, 1, 42, "TABLE ACCESS FULL T", 30, 15, 4)};
  PlanRecord different;
  different.count = 3;
  different.lines = {line(1, 0, 0, "SORT AGGREGATE", 1, 1, 7), line(2, 1, 43, "INDEX FULL SCAN I", 1, 1, 7)};
  t.other->plans[ok] = {equal, different};
  t.join();

  const std::vector<PlanRecord>& list = *t.main->plans.find(mk);
  ASSERT_EQ(list.size(), 2u);
  const PlanRecord& merged = list[0];
  EXPECT_EQ(merged.count, 5);
  // A version-7 line adds rows and statistics, and the card becomes the halved sum.
  EXPECT_EQ(merged.lines[0].cnt, 5);
  EXPECT_EQ(merged.lines[0].cr, 20);
  EXPECT_EQ(merged.lines[0].time, 200);
  EXPECT_EQ(merged.lines[0].cost, 6);
  EXPECT_EQ(merged.lines[0].size, 100);
  EXPECT_EQ(merged.lines[0].card, 12);
  // A version-4 line adds rows, cr, pr, pw and time only.
  EXPECT_EQ(merged.lines[1].cnt, 50);
  EXPECT_EQ(merged.lines[1].cr, 20);
  EXPECT_EQ(merged.lines[1].pr, 2);
  EXPECT_EQ(merged.lines[1].time, 200);
  EXPECT_EQ(merged.lines[1].cost, 3);
  EXPECT_EQ(merged.lines[1].card, 10);
  EXPECT_EQ(list[1].count, 3);
  EXPECT_EQ(list[1].lines[1].op, "INDEX FULL SCAN I");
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

TEST(Merge, CallGraphEdgesAddAndChildrenSetsAreTakenOverNotUnited) {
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
  EXPECT_EQ(t.main->callGraphChildren.at(CGChildrenKey{0, t.m("111")}), CGEdgeSet{child});
  EXPECT_EQ(t.main->callGraphChildren.at(CGChildrenKey{0, t.m("444")}),
            CGEdgeSet{(CGDataKey{1, t.m("555"), t.m("444")})});
}

TEST(Merge, BindSetCountsAreAddedAndBindListsTakenOver) {
  Pair t;
  Sym mk = t.m("111"), ok = t.o("111");
  t.main->bindSets[5] = {BindElem{1, "'a'"}};
  t.other->bindSets[5] = {BindElem{1, "'changed'"}};
  t.other->bindSets[6] = {BindElem{2, "6"}};
  t.main->stmtBindSets[mk][5] = BindSetData{2, 10, 20};
  t.other->stmtBindSets[ok][5] = BindSetData{3, 1, 2};
  t.other->stmtBindSets[ok][6] = BindSetData{1, 4, 4};
  t.join();
  EXPECT_EQ(t.main->bindSets.at(5)[0].value, "'a'");
  EXPECT_EQ(t.main->bindSets.at(6)[0].value, "6");
  const auto& sets = *t.main->stmtBindSets.find(mk);
  EXPECT_EQ(sets.at(5).count, 5);
  EXPECT_EQ(sets.at(5).c, 11);
  EXPECT_EQ(sets.at(5).e, 22);
  EXPECT_EQ(sets.at(6).count, 1);
}

TEST(Merge, PseudoKeysOfTheOtherSessionNameOtherStatements) {
  Pair t;
  // Both sessions numbered their first RPC call and their first failed parse from 0.
  Sym mRpc = t.m("rpc/000000"), mPe = t.m("pe/000001");
  t.main->pseudoStmtSeq = 2;
  t.main->stmtText[mRpc] = "BEGIN main_proc; END;";
  t.main->execStat[mRpc].count = 1;
  t.main->parseErrors[mPe].err = 900;

  Sym oRpc = t.o("rpc/000000"), oSame = t.o("rpc/000001"), oPe = t.o("pe/000001");
  t.other->stmtText[oRpc] = "BEGIN other_proc; END;";
  t.other->execStat[oRpc].count = 4;
  t.other->stmtText[oSame] = "BEGIN main_proc; END;";  // the main session's RPC text
  t.other->execStat[oSame].count = 2;
  t.other->parseErrors[oPe].err = 942;
  t.join();

  // The main statements keep their own figures, except the RPC with the same text.
  EXPECT_EQ(*t.main->stmtText.find(mRpc), "BEGIN main_proc; END;");
  EXPECT_EQ(t.main->execStat.find(mRpc)->count, 3);
  EXPECT_EQ(t.main->parseErrors.find(mPe)->err, 900);

  // The other session's different statements arrive under fresh keys.
  Sym found = kNoSym;
  t.main->stmtText.forEach([&](Sym k, const std::string& text) {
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
  a.c = 10; a.e = 20; a.count = 2; a.minC = 4; a.maxC = 6;
  LOBRecord b;
  b.c = 1; b.e = 2; b.count = 1; b.minC = 1; b.maxC = 1;
  t.main->lobStat["LOBREAD"] = a;
  t.other->lobStat["LOBREAD"] = b;
  t.other->lobStat["LOBWRITE"] = b;
  const int64_t ev = ResProf::hash(std::string_view("db file scattered read"), 0);
  t.main->objStat[t.m("111")][42][ev] = waits(10, 1, 10, 10);
  t.other->objStat[t.o("111")][42][ev] = waits(5, 1, 5, 5);
  t.join();
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").c, 11);
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").count, 3);
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").minC, 1);
  EXPECT_EQ(t.main->lobStat.at("LOBREAD").maxC, 6);
  EXPECT_EQ(t.main->lobStat.at("LOBWRITE").e, 2);
  EXPECT_EQ(t.main->objStat.find(t.m("111"))->at(42).at(ev).ela, 15);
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
  main.histogramMode = "none";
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
  EXPECT_EQ(fresh.histogramMode, "none");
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
};

std::unique_ptr<DriverRun> runDriver(std::vector<std::string> options, const std::string& trace) {
  auto d = std::make_unique<DriverRun>();
  d->ctx.args = {"quantrel"};
  d->ctx.args.insert(d->ctx.args.end(), options.begin(), options.end());
  d->ctx.profile = std::make_unique<ResProf>();
  OptionValues v = parseOptions(d->ctx.args);
  normalizeOptions(v, *d->ctx.profile, d->ctx.sessionIdText, stdout);
  d->ctx.inputName = trace;
  openInputFile(*d->ctx.profile, trace);
  std::FILE* out = std::tmpfile();
  d->ctx.profile->outFile = out;
  d->usable = parseNprint(d->ctx, *d->ctx.profile, trace);
  std::fclose(out);
  d->ctx.profile->outFile = stdout;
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

}  // namespace
}  // namespace quantrel
