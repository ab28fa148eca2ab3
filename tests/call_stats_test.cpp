// Database-call statistics: self parts across depths, extremes, CPU histograms, time spans,
// bind-set timing, LOB calls and the settlement of pending recursive calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

PEFLine callLine(int32_t dep, int64_t c, int64_t e = 0, int64_t tim = 0) {
  PEFLine l;
  l.cursor = "1";
  l.dep = dep;
  l.c = c;
  l.e = e;
  l.tim = tim;
  return l;
}

const PEFRecord& rec(ResProf& rp, SymMap<PEFRecord>& stat, std::string_view key) {
  const PEFRecord* r = stat.find(rp.sym(key));
  EXPECT_NE(r, nullptr) << key;
  static const PEFRecord none;
  return r ? *r : none;
}

// ---- self parts, table of call sequences -------------------------------------------

struct Call {
  const char* key;
  int32_t dep;
  int64_t c;
};
struct SelfCase {
  const char* name;
  std::vector<Call> calls;
  std::map<std::string, int64_t> selfC;  // expected self CPU per key
  std::vector<int32_t> pendingDepths;    // depths left in depthStat
};

TEST(CallStatsTest, SelfCpuAcrossDepths) {
  const SelfCase cases[] = {
      {"child then parent", {{"S2", 1, 30}, {"S", 0, 100}}, {{"S", 70}, {"S2", 30}}, {}},
      {"two children", {{"S2", 1, 10}, {"S2", 1, 20}, {"S", 0, 100}}, {{"S", 70}, {"S2", 30}}, {}},
      {"grandchild", {{"S3", 2, 5}, {"S2", 1, 20}, {"S", 0, 100}}, {{"S", 80}, {"S2", 15}, {"S3", 5}}, {}},
      // A depth-2 call directly followed by a depth-0 call is no child of it: it waits for
      // a later depth-1 call.
      {"depth skip", {{"S3", 2, 5}, {"S", 0, 100}}, {{"S", 100}, {"S3", 5}}, {2}},
      {"depth skip then middle", {{"S3", 2, 5}, {"S", 0, 100}, {"S2", 1, 20}}, {{"S", 100}, {"S2", 15}}, {1}},
      {"children more than parent", {{"S2", 1, 120}, {"S", 0, 100}}, {{"S", -20}}, {}},
  };
  for (const SelfCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ResProf rp;
    for (const Call& c : tc.calls) rp.processPEF(rp.execStat, callLine(c.dep, c.c), rp.sym(c.key), 0, CallKind::Exec);
    for (const auto& [key, self] : tc.selfC) EXPECT_EQ(rec(rp, rp.execStat, key).selfC, self) << key;
    std::vector<int32_t> pending;
    for (const auto& [d, r] : rp.depthStat) pending.push_back(d);
    EXPECT_EQ(pending, tc.pendingDepths);
  }
}

TEST(CallStatsTest, EverySelfPartLosesTheChildrenAndTotalsStayInclusive) {
  ResProf rp;
  PEFLine child = callLine(1, 30, 40);
  child.p = 1, child.cr = 2, child.cu = 3, child.mis = 1, child.r = 4;
  PEFLine parent = callLine(0, 100, 150);
  parent.p = 10, parent.cr = 20, parent.cu = 30, parent.mis = 2, parent.r = 5;
  rp.processPEF(rp.fetchStat, child, rp.sym("C"), 0, CallKind::Fetch);
  rp.processPEF(rp.fetchStat, parent, rp.sym("P"), 0, CallKind::Fetch);
  const PEFRecord& p = rec(rp, rp.fetchStat, "P");
  EXPECT_EQ(p.c, 100);
  EXPECT_EQ(p.e, 150);
  EXPECT_EQ(p.p, 10);
  EXPECT_EQ(p.cr, 20);
  EXPECT_EQ(p.cu, 30);
  EXPECT_EQ(p.selfC, 70);
  EXPECT_EQ(p.selfE, 110);
  EXPECT_EQ(p.selfP, 9);
  EXPECT_EQ(p.selfCr, 18);
  EXPECT_EQ(p.selfCu, 27);
  EXPECT_EQ(p.mis, 2);
  EXPECT_EQ(p.r, 5);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.minSelfC, 70);
  EXPECT_EQ(p.maxSelfC, 70);
  EXPECT_TRUE(rp.depthStat.empty());
}

// The pending record of a depth tells one statement from several (the STAT-line settlement
// needs exactly that).
TEST(CallStatsTest, PendingDepthRecordKnowsWhetherOneStatementRanThere) {
  ResProf rp;
  const Sym a = rp.sym("A"), b = rp.sym("B"), c = rp.sym("C");
  for (int i = 0; i < 3; ++i) rp.processPEF(rp.execStat, callLine(1, 1, 2), a, 0, CallKind::Exec);
  ASSERT_EQ(rp.depthStat.count(1), 1u);
  ASSERT_EQ(rp.depthStat[1].stmtKeys.size(), 1u);
  EXPECT_EQ(rp.depthStat[1].stmtKeys[0], a);
  EXPECT_EQ(rp.depthStat[1].c, 3);
  EXPECT_EQ(rp.depthStat[1].e, 6);
  for (Sym k : {b, a, c}) rp.processPEF(rp.execStat, callLine(1, 1), k, 0, CallKind::Exec);
  EXPECT_GT(rp.depthStat[1].stmtKeys.size(), 1u);
  EXPECT_EQ(rp.depthStat[1].stmtKeys[0], a);
}

TEST(CallStatsTest, ExtremesAreThoseOfSingleCallsSelfCpu) {
  ResProf rp;
  const Sym s = rp.sym("S");
  rp.processPEF(rp.parseStat, callLine(0, 0), s, 0, CallKind::Parse);
  EXPECT_EQ(rec(rp, rp.parseStat, "S").minSelfC, 0);
  EXPECT_EQ(rec(rp, rp.parseStat, "S").maxSelfC, 0);
  rp.processPEF(rp.parseStat, callLine(1, 40), rp.sym("K"), 0, CallKind::Parse);
  rp.processPEF(rp.parseStat, callLine(0, 50), s, 0, CallKind::Parse);  // self 10
  rp.processPEF(rp.parseStat, callLine(0, 90), s, 0, CallKind::Parse);  // self 90
  EXPECT_EQ(rec(rp, rp.parseStat, "S").minSelfC, 0);
  EXPECT_EQ(rec(rp, rp.parseStat, "S").maxSelfC, 90);
  EXPECT_EQ(rec(rp, rp.parseStat, "S").count, 3);
}

TEST(CallStatsTest, CpuHistogramCountsSelfCpuUnderTheCallKind) {
  ResProf rp;
  rp.processPEF(rp.execStat, callLine(1, 120), rp.sym("C"), 0, CallKind::Exec);
  rp.processPEF(rp.execStat, callLine(0, 100), rp.sym("P"), 0, CallKind::Exec);  // self -20
  rp.processPEF(rp.fetchStat, callLine(0, 7), rp.sym("P"), 0, CallKind::Fetch);
  rp.processPEF(rp.parseStat, callLine(0, 1024), rp.sym("P"), 0, CallKind::Parse);
  EXPECT_EQ(rp.eventHistogram[rp.execCallsCpuId], (BucketMap{{-16, 1}, {64, 1}}));
  EXPECT_EQ(rp.eventHistogram[rp.fetchCallsCpuId], (BucketMap{{4, 1}}));
  EXPECT_EQ(rp.eventHistogram[rp.parseCallsCpuId], (BucketMap{{1024, 1}}));
}

TEST(CallStatsTest, HistogramModeNoneAndBindsOffLeaveTheirMapsEmpty) {
  ResProf rp;
  rp.histogramMode = HistogramMode::None;
  rp.maxBinds = 0;
  rp.processPEF(rp.execStat, callLine(1, 30, 30), rp.sym("C"), 0, CallKind::Exec);
  rp.processPEF(rp.execStat, callLine(0, 100, 100), rp.sym("P"), 0, CallKind::Exec);
  EXPECT_TRUE(rp.eventHistogram.empty());
  EXPECT_TRUE(rp.bindSetCE.empty());
  EXPECT_EQ(rec(rp, rp.execStat, "P").selfC, 70);
}

TEST(CallStatsTest, BindSetTimingTakesTheSelfPartOfEachCall) {
  ResProf rp;
  rp.processPEF(rp.execStat, callLine(1, 30, 35), rp.sym("C"), 0, CallKind::Exec);
  rp.processPEF(rp.execStat, callLine(0, 100, 150), rp.sym("P"), 0, CallKind::Exec);
  rp.processPEF(rp.fetchStat, callLine(0, 5, 6), rp.sym("P"), 0, CallKind::Fetch);
  const CE4BindSet* ce = rp.bindSetCE.find(rp.sym("P"));
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->c, 75);   // 100 - 30 + 5
  EXPECT_EQ(ce->e, 121);  // 150 - 35 + 6
}

TEST(CallStatsTest, DepthAndGoalSets) {
  ResProf rp;
  const Sym s = rp.sym("S");
  PEFLine a = callLine(2, 1);
  a.og = 4;
  PEFLine b = callLine(0, 1);
  b.og = 1;
  rp.processPEF(rp.execStat, a, s, 0, CallKind::Exec);
  rp.processPEF(rp.execStat, b, s, 0, CallKind::Exec);
  rp.processPEF(rp.execStat, a, s, 0, CallKind::Exec);
  EXPECT_EQ(rp.stmtDepths[s].values(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(rp.stmtOptGoals[s].values(), (std::vector<int32_t>{1, 4}));
  EXPECT_TRUE(rp.lastCallByCursor[s].hasDep);
  EXPECT_EQ(rp.lastCallByCursor[s].dep, 2);
}

TEST(CallStatsTest, TimeSpanOfTheFirstCallIncludesItsElapsedAndEarlierWaits) {
  ResProf rp;
  rp.pendingWaitEla = 40;
  const Sym a = rp.sym("A"), b = rp.sym("B");
  rp.processPEF(rp.parseStat, callLine(0, 1, 100, 1000), a, kMin64, CallKind::Parse);
  EXPECT_EQ(rp.firstTimByKey[a], 860);
  EXPECT_EQ(rp.lastTimByKey[a], 1000);
  EXPECT_EQ(rp.pendingWaitEla, 0);
  rp.processPEF(rp.execStat, callLine(0, 1, 300, 2000), b, 1000, CallKind::Exec);
  EXPECT_EQ(rp.firstTimByKey[b], 2000);
  // A later call with an earlier end time widens the span backwards.
  rp.processPEF(rp.execStat, callLine(0, 1, 5, 1500), b, 2000, CallKind::Exec);
  EXPECT_EQ(rp.firstTimByKey[b], 1500);
  EXPECT_EQ(rp.lastTimByKey[b], 2000);
}

// ---- LOB calls ------------------------------------------------------------------------

TEST(CallStatsTest, LobCallsShareOneRecordPerCallNameWithCpuExtremes) {
  ResProf rp;
  LOBLine l;
  l.cursor = "0";
  l.lobCall = "LOBREAD";
  l.c = 3, l.e = 9, l.p = 1, l.cr = 2, l.cu = 3, l.tim = 500;
  rp.processLOB(rp.lobStat, l, rp.symCursor0, 400);
  const LOBRecord& r = rp.lobStat.at("LOBREAD");
  EXPECT_EQ(r.e, 9);
  EXPECT_EQ(r.c, 3);
  EXPECT_EQ(r.minC, 3);
  EXPECT_EQ(r.maxC, 3);
  l.c = 1, l.e = 2, l.tim = 450;
  rp.processLOB(rp.lobStat, l, rp.symCursor0, 500);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.e, 11);
  EXPECT_EQ(r.p, 2);
  EXPECT_EQ(r.minC, 1);
  EXPECT_EQ(r.maxC, 3);
  EXPECT_EQ(rp.firstTimByKey[rp.symCursor0], 450);
  EXPECT_EQ(rp.lastTimByKey[rp.symCursor0], 500);
  // No self-time bookkeeping, histogram or statement sets for LOB calls.
  EXPECT_TRUE(rp.depthStat.empty());
  EXPECT_TRUE(rp.eventHistogram.empty());
  EXPECT_FALSE(rp.stmtDepths.contains(rp.symCursor0));
}

TEST(CallStatsTest, FirstLobCallOfTheTraceUsesTheFirstCallRule) {
  ResProf rp;
  rp.pendingWaitEla = 4;
  LOBLine l;
  l.lobCall = "LOBREAD";
  l.e = 10, l.tim = 100;
  rp.processLOB(rp.lobStat, l, rp.symCursor0, kMin64);
  EXPECT_EQ(rp.firstTimByKey[rp.symCursor0], 86);
  EXPECT_EQ(rp.pendingWaitEla, 0);
}

// ---- settlement of pending calls on a STAT line --------------------------------------

TEST(CallStatsTest, UpdateSelfStatChargesOnlyTheSelfParts) {
  struct Case {
    const char* name;
    CallKind kind;
    SymMap<PEFRecord> ResProf::*stat;  // nullptr: charged to nothing
  };
  const Case cases[] = {{"EXEC", CallKind::Exec, &ResProf::execStat},
                        {"FETCH", CallKind::Fetch, &ResProf::fetchStat},
                        {"PARSE", CallKind::Parse, &ResProf::parseStat},
                        {"LOB", CallKind::Lob, nullptr}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ResProf rp;
    const Sym s = rp.sym("S");
    DepthStatRecord& d = rp.depthStat[1];
    d.c = 30, d.e = 40, d.p = 1, d.cr = 2, d.cu = 3;
    rp.updateSelfStat(s, 1, tc.kind);
    EXPECT_TRUE(rp.depthStat.empty());
    for (auto m : {&ResProf::execStat, &ResProf::fetchStat, &ResProf::parseStat}) {
      const PEFRecord* r = (rp.*m).find(s);
      if (m != tc.stat) {
        EXPECT_EQ(r, nullptr);
        continue;
      }
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->selfC, -30);
      EXPECT_EQ(r->selfE, -40);
      EXPECT_EQ(r->selfP, -1);
      EXPECT_EQ(r->selfCr, -2);
      EXPECT_EQ(r->selfCu, -3);
      EXPECT_EQ(r->c, 0);
      EXPECT_EQ(r->count, 0);
      EXPECT_EQ(r->minSelfC, kMax64);
      EXPECT_EQ(r->maxSelfC, kMin64);
    }
  }
}

TEST(CallStatsTest, UpdateSelfStatWithoutPendingCallsChangesNothing) {
  ResProf rp;
  rp.updateSelfStat(rp.sym("S"), 1, CallKind::Exec);
  EXPECT_TRUE(rp.execStat.empty());
}

// ---- whole traces -------------------------------------------------------------------

TEST(CallStatsTraceTest, SelfTimeAcrossDepthsZeroToTwoAndADepthSkip) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("calls_self_time.trc")));
  const PEFRecord& top = rec(*rp, rp->execStat, "1001");
  const PEFRecord& mid = rec(*rp, rp->execStat, "1002");
  const PEFRecord& low = rec(*rp, rp->execStat, "1003");
  // 1001: 100 - 20 (its depth-1 child), then 50 with nothing subtracted (the depth-2 call
  // before it was no child of it).
  EXPECT_EQ(top.count, 2);
  EXPECT_EQ(top.c, 150);
  EXPECT_EQ(top.selfC, 130);
  EXPECT_EQ(top.selfE, 95 + 60);
  EXPECT_EQ(top.selfP, 2);
  EXPECT_EQ(top.selfCr, 10);
  EXPECT_EQ(top.selfCu, 1);
  EXPECT_EQ(top.minSelfC, 50);
  EXPECT_EQ(top.maxSelfC, 80);
  // 1002: 20 - 5, and later 30 - 7 (the depth-2 call left pending by the skip).
  EXPECT_EQ(mid.selfC, 15 + 23);
  EXPECT_EQ(mid.selfE, 19 + 32);
  EXPECT_EQ(mid.minSelfC, 15);
  EXPECT_EQ(mid.maxSelfC, 23);
  EXPECT_EQ(low.selfC, 12);
  EXPECT_EQ(low.count, 2);
  // The last depth-1 call had no parent call: it stays pending.
  ASSERT_EQ(rp->depthStat.size(), 1u);
  EXPECT_EQ(rp->depthStat.begin()->first, 1);
  EXPECT_EQ(rp->depthStat.begin()->second.c, 30);
  EXPECT_EQ(rp->eventHistogram[rp->execCallsCpuId], (BucketMap{{4, 2}, {8, 1}, {16, 1}, {32, 1}, {64, 1}}));
  EXPECT_EQ(rp->stmtOptGoals[rp->sym("1003")].values(), std::vector<int32_t>{4});
  // First call of the trace: tim 130 - e 6; the profile ends at the last call (500).
  EXPECT_EQ(rp->firstTimByKey[rp->sym("1003")], 124);
  EXPECT_EQ(rp->lastTimByKey[rp->sym("1003")], 300);
  EXPECT_EQ(rp->firstTimByKey[rp->sym("1001")], 200);
  EXPECT_EQ(rp->lastTimByKey[rp->sym("1002")], 500);
  EXPECT_EQ(rp->elapsedTim, 376);
}

// A STAT line of a statement settles the calls pending one level below it only when the
// statement's latest call ran one level up from the current depth, that call was a database
// call, and the pending calls are those of one SYS statement. Statement 111 runs at depth 0;
// 222 and 444 are SYS statements at depth 1, 333 a user's statement at depth 1; their
// texts differ, so that the aggregation keeps them apart.
TEST(CallStatsTraceTest, StatLineSettlesOnlyTheCallsOfOneSysStatementOneLevelDown) {
  const std::string headers =
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1 hv=111 ad='a'\nselect a from dual\nEND OF STMT\n"
      "PARSING IN CURSOR #2 len=8 dep=1 uid=0 oct=3 lid=0 tim=1 hv=222 ad='b'\nselect b from obj$\nEND OF STMT\n"
      "PARSING IN CURSOR #3 len=8 dep=1 uid=5 oct=3 lid=5 tim=1 hv=333 ad='c'\nselect c from t\nEND OF STMT\n"
      "PARSING IN CURSOR #4 len=8 dep=1 uid=0 oct=3 lid=0 tim=1 hv=444 ad='d'\nselect d from user$\nEND OF STMT\n";
  const char* kStat = "STAT #%s id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=1 pr=0 pw=0 time=5 us)'\n";
  auto call = [](const char* kind, const char* cur, int dep, int c) {
    return std::string(kind) + " #" + cur + ":c=" + std::to_string(c) + ",e=" + std::to_string(c + 2) +
           ",p=1,cr=2,cu=3,mis=0,r=0,dep=" + std::to_string(dep) + ",og=1,tim=" + std::to_string(1000 + c) + "\n";
  };
  auto stat = [&](const char* cur) {
    char buf[160];
    std::snprintf(buf, sizeof buf, kStat, cur);
    return std::string(buf);
  };
  struct Case {
    const char* name;
    std::string body;
    const char* key;                  // the statement whose record is looked at
    SymMap<PEFRecord> ResProf::*map;  // its calls of the kind of its latest call
    int64_t selfC, selfE;
    int32_t selfP;
    bool pendingLeft;   // the depth-1 record is still pending at the end
    CallKind lastCall;  // latest call kind of the statement afterwards
  };
  const Case cases[] = {
      // clang-format off
      {"one SYS child is charged to the EXEC", call("EXEC", "1", 0, 100) + call("FETCH", "2", 1, 10) + stat("1"),
       "111", &ResProf::execStat, 90, 102 - 12, 1 - 1, false, CallKind::Stat},
      {"two calls of one SYS child", call("FETCH", "1", 0, 100) + call("EXEC", "2", 1, 10) + call("FETCH", "2", 1, 20) + stat("1"),
       "111", &ResProf::fetchStat, 70, 102 - 12 - 22, 1 - 2, false, CallKind::Stat},
      {"the latest call kind decides the map", call("PARSE", "1", 0, 100) + call("FETCH", "2", 1, 10) + stat("1"),
       "111", &ResProf::parseStat, 90, 90, 0, false, CallKind::Stat},
      {"a user's child is not settled", call("EXEC", "1", 0, 100) + call("FETCH", "3", 1, 10) + stat("1"),
       "111", &ResProf::execStat, 100, 102, 1, true, CallKind::Exec},
      {"two SYS children are not settled", call("EXEC", "1", 0, 100) + call("FETCH", "2", 1, 10) + call("FETCH", "4", 1, 20) + stat("1"),
       "111", &ResProf::execStat, 100, 102, 1, true, CallKind::Exec},
      {"the child is two levels down", call("EXEC", "1", 0, 100) + call("FETCH", "2", 2, 10) + stat("1"),
       "111", &ResProf::execStat, 100, 102, 1, false, CallKind::Exec},
      {"a second STAT line settles nothing more",
       call("EXEC", "1", 0, 100) + call("FETCH", "2", 1, 10) + stat("1") + call("FETCH", "2", 1, 20) + stat("1"),
       "111", &ResProf::execStat, 90, 90, 0, true, CallKind::Stat},
      {"a cursor not parsed yet is never settled", call("EXEC", "9", 0, 100) + call("FETCH", "2", 1, 10) + stat("9"),
       "Cursor #9", &ResProf::execStat, 100, 102, 1, true, CallKind::Exec},
  };
  // clang-format on
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto rp = test::parseTrace(headers + tc.body);
    const PEFRecord& r = rec(*rp, (*rp).*tc.map, tc.key);
    EXPECT_EQ(r.selfC, tc.selfC);
    EXPECT_EQ(r.selfE, tc.selfE);
    EXPECT_EQ(r.selfP, tc.selfP);
    // Settling charges the self parts only: totals, count and extremes stay the call's.
    EXPECT_EQ(r.c, 100);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.minSelfC, 100);
    EXPECT_EQ(r.maxSelfC, 100);
    EXPECT_EQ(rp->depthStat.count(1), tc.pendingLeft ? 1u : 0u);
    const LastCall* last = rp->lastCallByCursor.find(rp->sym(tc.key));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, tc.lastCall);
  }
}

TEST(CallStatsTraceTest, FirstCallTimeCoversTheWaitsBeforeIt) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("calls_first_call.trc")));
  EXPECT_EQ(rp->firstTimByKey[rp->sym("55")], 1000 - 100 - 40);
  EXPECT_EQ(rp->lastTimByKey[rp->sym("55")], 1500);
  EXPECT_EQ(rp->firstTimByKey[rp->sym("66")], 2000);
  EXPECT_EQ(rp->pendingWaitEla, 0);
  EXPECT_EQ(rp->elapsedTim, 2000 - 860);
}

// Two waits of 3000 s each before the first call: their sum (6e9 us) is beyond 32 bits and
// must still be taken off the first call's start.
TEST(CallStatsTraceTest, FirstCallTimeCoversWaitSumsBeyondThirtyTwoBits) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("calls_first_call_long_waits.trc")));
  // 3e9 + 3e9 before the call, 2.5e9 after it.
  EXPECT_EQ(rp->waitElaTotal, 8500000000LL);
  EXPECT_EQ(rp->pendingWaitEla, 0);  // used up by the first call
  const Sym key = rp->sym("4711");
  ASSERT_TRUE(rp->firstTimByKey.contains(key));
  // tim 10e9 - e 100 - 6e9 of waits before it.
  EXPECT_EQ(*rp->firstTimByKey.find(key), 3999999900LL);
  EXPECT_EQ(*rp->lastTimByKey.find(key), 12500000200LL);
  // The idle waits before the first call stay under cursor 0, which has no first time of
  // its own: the span runs from the first call's start to the last call.
  EXPECT_EQ(rp->elapsedTim, 12500000200LL - 3999999900LL);
  // Each wait keeps its own 64-bit ela.
  const int64_t seq = rp->eventIdByName.at("db file sequential read");
  EXPECT_EQ(rp->waitsByStmt.find(key)->at(seq).ela, 2500000000LL);
}

TEST(CallStatsTraceTest, UnmapAndSortUnmapCountAsExecAndLobCallsAsLob) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("calls_unmap.trc")));
  const PEFRecord& ex = rec(*rp, rp->execStat, "33");
  EXPECT_EQ(ex.count, 3);
  EXPECT_EQ(ex.c, 14);
  EXPECT_EQ(ex.e, 17);
  EXPECT_EQ(ex.cu, 1);
  EXPECT_EQ(rp->stmtOptGoals[rp->sym("33")].values(), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(rp->eventHistogram[rp->execCallsCpuId], (BucketMap{{1, 1}, {2, 1}, {8, 1}}));
  EXPECT_EQ(rp->lastCallByCursor[rp->sym("33")].kind, CallKind::Exec);

  const LOBRecord& lob = rp->lobStat.at("LOBREAD");
  EXPECT_EQ(lob.count, 2);
  EXPECT_EQ(lob.c, 8);
  EXPECT_EQ(lob.e, 15);
  EXPECT_EQ(lob.p, 1);
  EXPECT_EQ(lob.cr, 1);
  EXPECT_EQ(lob.minC, 3);
  EXPECT_EQ(lob.maxC, 5);
  EXPECT_EQ(rp->firstTimByKey[rp->symCursor0], 130);
  EXPECT_EQ(rp->lastTimByKey[rp->symCursor0], 140);
  EXPECT_EQ(rp->elapsedTim, 140 - (100 - 11));
}

// Lines of cursors whose numbers share leading digits, interleaved and repeated: each call
// counts under its own cursor's statement, whatever cursor the line before named.
TEST(CallStatsTest, InterleavedCursorsWithSharedDigitsKeepTheirOwnCalls) {
  const std::string trace =
      "PARSING IN CURSOR #1 len=15 dep=0 uid=5 oct=3 lid=5 tim=10 hv=101 ad='a1' sqlid='s1'\n"
      "select a from t\n"
      "END OF STMT\n"
      "PARSING IN CURSOR #12 len=15 dep=0 uid=5 oct=3 lid=5 tim=20 hv=112 ad='a2' sqlid='s2'\n"
      "select b from u\n"
      "END OF STMT\n"
      "EXEC #1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=30\n"
      "EXEC #12:c=2,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=40\n"
      "EXEC #12:c=4,e=4,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=50\n"
      "FETCH #1:c=8,e=8,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=60\n"
      "EXEC #1:c=16,e=16,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=70\n"
      "FETCH #12:c=32,e=32,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=80\n";
  auto rp = test::parseTrace(trace);
  EXPECT_EQ(rec(*rp, rp->execStat, "101").count, 2);
  EXPECT_EQ(rec(*rp, rp->execStat, "101").c, 1 + 16);
  EXPECT_EQ(rec(*rp, rp->execStat, "112").count, 2);
  EXPECT_EQ(rec(*rp, rp->execStat, "112").c, 2 + 4);
  EXPECT_EQ(rec(*rp, rp->fetchStat, "101").c, 8);
  EXPECT_EQ(rec(*rp, rp->fetchStat, "112").c, 32);
}

}  // namespace
}  // namespace quantrel
