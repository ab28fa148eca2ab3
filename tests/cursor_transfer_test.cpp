// Cursor transfer and idle events: data filed under "Cursor #<n>" moves to the statement
// key (calls by replacement, waits by adding), held-back SQL*Net-from buckets are counted
// once, and SQL*Net-from waits that no call of the cursor followed become "[idle]" events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

constexpr const char* kFrom = "SQL*Net message from client";
constexpr const char* kFromIdle = "SQL*Net message from client [idle]";
constexpr const char* kTo = "SQL*Net message to client";

int64_t idOf(std::string_view name) { return ResProf::hash(name, 0); }

using test::waitLine;

const WRecord* waitOf(ResProf& rp, std::string_view key, std::string_view event) {
  auto k = rp.findSym(key);
  if (!k) return nullptr;
  const EventMap* m = rp.waitsByStmt.find(*k);
  if (!m) return nullptr;
  auto it = m->find(idOf(event));
  return it == m->end() ? nullptr : &it->second;
}

int64_t histCount(ResProf& rp, std::string_view event, int64_t bucket) {
  auto e = rp.eventHistogram.find(idOf(event));
  if (e == rp.eventHistogram.end()) return 0;
  auto b = e->second.find(bucket);
  return b == e->second.end() ? 0 : b->second;
}

// ---- the operations on their own -----------------------------------------------------

struct Direct {
  std::unique_ptr<ResProf> rp = test::makeResProf();
  Sym tok = rp->sym("5");
  Sym c = rp->interimKey(tok);
  Sym h = rp->sym("4242");
};

TEST(CursorTransferTest, CallDataReplacesTheStatementsRecords) {
  Direct d;
  ResProf& rp = *d.rp;
  PEFRecord interim;
  interim.c = 7;
  interim.count = 1;
  PEFRecord old;
  old.c = 1000;
  old.count = 9;
  rp.execStat[d.c] = interim;
  rp.execStat[d.h] = old;
  rp.fetchStat[d.c] = interim;
  rp.parseStat[d.h] = old;  // nothing under the interim key: left as it is
  rp.firstTimByKey[d.c] = 100;
  rp.lastTimByKey[d.c] = 200;
  rp.firstTimByKey[d.h] = 50;
  rp.lastTimByKey[d.h] = 60;
  rp.stmtDepths[d.c].add(1);
  rp.stmtDepths[d.c].add(2);
  rp.stmtDepths[d.h].add(0);
  rp.stmtBindSets[d.c][11] = BindSetData{1, 2, 3};
  rp.stmtBindSets[d.h][22] = BindSetData{4, 5, 6};
  rp.stmtKeys[d.c] = d.tok;
  rp.waitsByStmt[d.c][idOf("x")].addWait(5);  // waits are not call data

  rp.recalculateCursorStructs(d.tok, d.h);

  EXPECT_EQ(rp.execStat.find(d.h)->c, 7);
  EXPECT_EQ(rp.execStat.find(d.h)->count, 1);
  EXPECT_EQ(rp.fetchStat.find(d.h)->c, 7);
  EXPECT_EQ(rp.parseStat.find(d.h)->c, 1000);
  EXPECT_FALSE(rp.execStat.contains(d.c));
  EXPECT_FALSE(rp.fetchStat.contains(d.c));
  EXPECT_EQ(*rp.firstTimByKey.find(d.h), 100);
  EXPECT_EQ(*rp.lastTimByKey.find(d.h), 200);
  EXPECT_FALSE(rp.firstTimByKey.contains(d.c));
  EXPECT_FALSE(rp.lastTimByKey.contains(d.c));
  EXPECT_EQ(rp.stmtDepths.find(d.h)->values(), (std::vector<int32_t>{0, 1, 2}));  // united
  EXPECT_FALSE(rp.stmtDepths.contains(d.c));
  ASSERT_EQ(rp.stmtBindSets.find(d.h)->size(), 1u);  // replaced
  EXPECT_EQ(rp.stmtBindSets.find(d.h)->at(11).e, 3);
  EXPECT_FALSE(rp.stmtKeys.contains(d.c));
  EXPECT_TRUE(rp.waitsByStmt.contains(d.c));
}

TEST(CursorTransferTest, WaitsAreAddedToTheStatementsRecords) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine("db file sequential read", 10, "4", "100", "1", 51), d.c);
  rp.processWAIT(waitLine("db file sequential read", 40, "4", "101", "1", 51), d.c);
  rp.processWAIT(waitLine("latch: shared pool", 6, "1", "293", "0"), d.c);
  rp.processWAIT(waitLine("enq: TX - row lock contention", 8, "1415053318"), d.c);
  rp.processWAIT(waitLine("PX Deq: Execute Reply", 9, "200"), d.c);
  rp.processWAIT(waitLine(kFrom, 900), d.c);
  rp.processWAIT(waitLine(kFrom, 3000), d.c);
  rp.stmtKeys[d.c] = d.tok;
  // What the statement already has.
  rp.waitsByStmt[d.h][idOf("db file sequential read")].addWait(5);
  rp.readStat[d.h]["1"].addWait(5);
  rp.objStat[d.h][{51, idOf("db file sequential read")}].addWait(5);
  rp.lastTimByKey[d.h] = 10000;

  rp.recalculateWaitStructs(d.tok, d.h, false);

  const WRecord* seq = waitOf(rp, "4242", "db file sequential read");
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->ela, 55);
  EXPECT_EQ(seq->count, 3);
  EXPECT_EQ(seq->minEla, 5);
  EXPECT_EQ(seq->maxEla, 40);
  // Not idle: a call follows, so the SQL*Net-from waits move as they are.
  EXPECT_EQ(waitOf(rp, "4242", kFrom)->ela, 3900);
  EXPECT_EQ(histCount(rp, kFrom, 512), 1);
  EXPECT_EQ(histCount(rp, kFrom, 2048), 1);
  EXPECT_TRUE(rp.sqlNetBuckets.empty());
  EXPECT_FALSE(rp.waitsByStmt.contains(d.c));

  EXPECT_EQ(rp.readStat.find(d.h)->at("1").count, 3);
  EXPECT_EQ(rp.datafileStat.find(d.h)->at("4").ela, 50);
  EXPECT_EQ(rp.latchStat.find(d.h)->at("293").ela, 6);
  EXPECT_EQ(rp.enqueueStat.find(d.h)->at("TX,6").ela, 8);
  EXPECT_EQ(rp.pxStat.find(d.h)->at("sleep").ela, 9);
  for (auto* t : {&rp.readStat, &rp.datafileStat, &rp.latchStat, &rp.enqueueStat, &rp.pxStat, &rp.spareSomeStat})
    EXPECT_FALSE(t->contains(d.c));
  const WRecord& obj = rp.objStat.find(d.h)->at({51, idOf("db file sequential read")});
  EXPECT_EQ(obj.count, 3);
  EXPECT_EQ(obj.ela, 55);
  EXPECT_FALSE(rp.objStat.contains(d.c));

  EXPECT_EQ(*rp.lastTimByKey.find(d.h), 10000);  // not after the last call
  EXPECT_FALSE(rp.stmtKeys.contains(d.c));
}

TEST(CursorTransferTest, WaitsAfterTheLastCallExtendTheStatementsLastTime) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine(kTo, 3), d.c);
  rp.processWAIT(waitLine(kFrom, 900), d.c);
  rp.lastTimByKey[d.h] = 1300;
  rp.recalculateWaitStructs(d.tok, d.h, true);
  EXPECT_EQ(*rp.lastTimByKey.find(d.h), 2203);

  // A key without a last time gets none.
  Sym other = rp.sym("999");
  rp.processWAIT(waitLine(kTo, 3), d.c);
  rp.recalculateWaitStructs(d.tok, other, true);
  EXPECT_FALSE(rp.lastTimByKey.contains(other));
  EXPECT_EQ(waitOf(rp, "999", kTo)->ela, 3);
}

TEST(CursorTransferTest, InterimKeyOfItsOwnIsLeftAlone) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine(kFrom, 900), d.c);
  rp.stmtKeys[d.c] = d.tok;
  rp.recalculateWaitStructs(d.tok, d.c, true);
  EXPECT_EQ(waitOf(rp, "Cursor #5", kFrom)->count, 1);
  EXPECT_EQ(rp.sqlNetBuckets.find(d.c)->at(idOf(kFrom)).size(), 1u);
  EXPECT_TRUE(rp.stmtKeys.contains(d.c));
  rp.recalculateCursorStructs(d.tok, d.c);
  EXPECT_TRUE(rp.stmtKeys.contains(d.c));
}

TEST(CursorTransferTest, ObjectStatisticsStayWhenTheirSectionIsNotChosen) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.sectionsToDisplay = {"summary", "flatprofile"};
  rp.processWAIT(waitLine("db file sequential read", 10, "4", "100", "1", 51), d.c);
  rp.recalculateWaitStructs(d.tok, d.h, false);
  EXPECT_TRUE(rp.objStat.contains(d.c));
  EXPECT_FALSE(rp.objStat.contains(d.h));
  EXPECT_EQ(waitOf(rp, "4242", "db file sequential read")->count, 1);
}

TEST(IdleEventsTest, SqlNetFromWaitsBecomeIdleEvents) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine(kTo, 3), d.c);
  rp.processWAIT(waitLine(kFrom, 900), d.c);
  rp.processWAIT(waitLine(kFrom, 100), d.c);
  rp.processWAIT(waitLine("SQL*Net message from dblink", 40), d.c);
  rp.processWAIT(waitLine("SQL*Net more data from client", 7), d.c);

  rp.findIdleWaits(d.tok);

  EXPECT_EQ(waitOf(rp, "Cursor #5", kFrom), nullptr);
  EXPECT_EQ(waitOf(rp, "Cursor #5", "SQL*Net message from dblink"), nullptr);
  const WRecord* idle = waitOf(rp, "Cursor #5", kFromIdle);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->ela, 1000);
  EXPECT_EQ(idle->count, 2);
  EXPECT_EQ(idle->minEla, 100);
  EXPECT_EQ(idle->maxEla, 900);
  EXPECT_EQ(waitOf(rp, "Cursor #5", "SQL*Net message from dblink [idle]")->ela, 40);
  EXPECT_EQ(waitOf(rp, "Cursor #5", kTo)->ela, 3);
  EXPECT_EQ(waitOf(rp, "Cursor #5", "SQL*Net more data from client")->ela, 7);
  // Registered both ways, never as SQL*Net-from events themselves.
  EXPECT_EQ(rp.eventIdByName[kFromIdle], idOf(kFromIdle));
  EXPECT_EQ(rp.eventNameById[idOf(kFromIdle)], kFromIdle);
  EXPECT_FALSE(rp.sqlNetFromEvents.count(idOf(kFromIdle)));
  // Their buckets count under the idle events, and nothing stays held back.
  EXPECT_EQ(histCount(rp, kFromIdle, 512), 1);
  EXPECT_EQ(histCount(rp, kFromIdle, 64), 1);
  EXPECT_EQ(histCount(rp, "SQL*Net message from dblink [idle]", 32), 1);
  EXPECT_EQ(rp.eventHistogram.count(idOf(kFrom)), 0u);
  EXPECT_TRUE(rp.sqlNetBuckets.empty());

  // A second round adds to the idle records; idle records are never re-filed again.
  rp.processWAIT(waitLine(kFrom, 50), d.c);
  rp.findIdleWaits(d.tok);
  rp.findIdleWaits(d.tok);
  idle = waitOf(rp, "Cursor #5", kFromIdle);
  EXPECT_EQ(idle->ela, 1050);
  EXPECT_EQ(idle->count, 3);
  EXPECT_EQ(waitOf(rp, "Cursor #5", "SQL*Net message from client [idle] [idle]"), nullptr);
  EXPECT_EQ(histCount(rp, kFromIdle, 32), 1);
  // The other SQL*Net-from event that was never waited on here gets no idle twin.
  EXPECT_FALSE(rp.eventIdByName.count("SQL*Net message from somewhere [idle]"));
}

// The twin is registered once: the idle time of every cursor goes under the one event, and
// a wait met later under the twin's own name joins it (it is no SQL*Net-from event).
TEST(IdleEventsTest, EveryCursorFilesIdleTimeUnderTheOneTwin) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine(kFrom, 900), d.c);
  rp.findIdleWaits(d.tok);

  const Sym other = rp.sym("7");
  const Sym otherCursor = rp.interimKey(other);
  rp.processWAIT(waitLine(kFrom, 30), otherCursor);
  rp.findIdleWaits(other);
  rp.processWAIT(waitLine(kFromIdle, 2), otherCursor);
  rp.findIdleWaits(other);

  EXPECT_EQ(waitOf(rp, "Cursor #5", kFromIdle)->ela, 900);
  const WRecord* idle = waitOf(rp, "Cursor #7", kFromIdle);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->ela, 32);
  EXPECT_EQ(idle->count, 2);
  EXPECT_EQ(waitOf(rp, "Cursor #7", kFrom), nullptr);
  EXPECT_EQ(rp.eventIdByName[kFromIdle], idOf(kFromIdle));
  EXPECT_FALSE(rp.sqlNetFromEvents.count(idOf(kFromIdle)));
}

TEST(IdleEventsTest, NothingUnderTheCursorNothingDone) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine(kFrom, 900), rp.sym("Cursor #6"));
  size_t events = rp.eventIdByName.size();
  rp.findIdleWaits(d.tok);
  EXPECT_EQ(rp.eventIdByName.size(), events);
  EXPECT_FALSE(rp.waitsByStmt.contains(d.c));
}

TEST(IdleEventsTest, HistogramModeNoneCountsAndRemovesNoBucket) {
  Direct d;
  ResProf& rp = *d.rp;
  rp.processWAIT(waitLine(kFrom, 900), d.c);  // held back while histograms are on
  rp.histogramMode = HistogramMode::None;
  rp.findIdleWaits(d.tok);
  EXPECT_EQ(waitOf(rp, "Cursor #5", kFromIdle)->ela, 900);
  EXPECT_TRUE(rp.eventHistogram.empty());
  EXPECT_EQ(rp.sqlNetBuckets.find(d.c)->at(idOf(kFrom)).size(), 1u);
  rp.processWAIT(waitLine(kFrom, 900), d.c);
  rp.recalculateWaitStructs(d.tok, d.h, false);
  EXPECT_TRUE(rp.eventHistogram.empty());
}

// ---- at the moments the trace reader chooses -----------------------------------------

struct TraceCase {
  const char* name;
  const char* fixture;
  bool idle;                                             // idle events recognised
  const char* key;                                       // statement that ends with the waits
  std::vector<std::pair<const char*, int64_t>> waits;    // event -> ela under `key`
  std::vector<const char*> absent;                       // events not under `key`
  std::vector<std::pair<const char*, int64_t>> buckets;  // event -> bucket counted once
  int64_t lastTim;                                       // last time of `key`
};

TEST(CursorTransferTest, WaitsMoveAtTheMomentsOfTheTrace) {
  const TraceCase cases[] = {
      // No call of cursor 5 follows its waits before the STAT line: the SQL*Net-from wait
      // is idle, and both waits extend the statement's last time (1300 + 903).
      // clang-format off
      {"idle at STAT", "wait_idle_at_stat.trc", true, "777", {{kTo, 3}, {kFromIdle, 900}}, {kFrom},
       {{kTo, 2}, {kFromIdle, 512}}, 2203},
      // Idle events not recognised: the same waits move as they are.
      {"STAT, idle off", "wait_idle_at_stat.trc", false, "777", {{kTo, 3}, {kFrom, 900}}, {kFromIdle},
       {{kTo, 2}, {kFrom, 512}}, 2203},
      // A further FETCH of the cursor: ordinary wait time, moved at the call, no extension.
      {"moved at FETCH", "wait_moved_at_call.trc", true, "777", {{kTo, 3}, {kFrom, 900}}, {kFromIdle},
       {{kTo, 2}, {kFrom, 512}}, 2220},
      // A new statement parsed into the cursor: the waits before it are idle and go to it.
      {"reparse", "wait_reparse.trc", true, "888", {{kFromIdle, 900}}, {kFrom}, {{kFromIdle, 512}},
       2400},
      {"reparse, idle off", "wait_reparse.trc", false, "888", {{kFrom, 900}}, {kFromIdle},
       {{kFrom, 512}}, 2400},
  };
  // clang-format on
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rp = test::makeResProf();
    rp->recognizeIdleEvents = c.idle;
    rp->parseString(test::readFile(test::dataPath(c.fixture)));
    for (auto [event, ela] : c.waits) {
      const WRecord* r = waitOf(*rp, c.key, event);
      ASSERT_NE(r, nullptr) << event;
      EXPECT_EQ(r->ela, ela) << event;
      EXPECT_EQ(r->count, 1) << event;
    }
    for (const char* event : c.absent) EXPECT_EQ(waitOf(*rp, c.key, event), nullptr) << event;
    EXPECT_FALSE(rp->waitsByStmt.contains(*rp->findSym("Cursor #5")));
    EXPECT_FALSE(rp->stmtKeys.contains(*rp->findSym("Cursor #5")));
    for (auto [event, bucket] : c.buckets) {
      EXPECT_EQ(histCount(*rp, event, bucket), 1) << event;
      EXPECT_EQ(rp->eventHistogram[idOf(event)].size(), 1u) << event;
    }
    EXPECT_TRUE(rp->sqlNetBuckets.empty());
    const int64_t* last = rp->lastTimByKey.find(*rp->findSym(c.key));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, c.lastTim);
  }
}

// Calls with no wait between them alternate with calls after waits: each batch of waits,
// details and object statistics included, reaches the statement once, and nothing is left
// under the cursor. Read from the trace: two reads of 40 and 60 us (file 7, one block,
// object 51) and one of 25 us (file 7, one block, object 52).
TEST(CursorTransferTest, CallsWithoutWaitsBetweenThemLoseNoLaterWait) {
  const std::string trace =
      "PARSING IN CURSOR #5 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=777 ad='a1' sqlid='abc'\n"
      "select 1\n"
      "END OF STMT\n"
      "PARSE #5:c=10,e=20,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=1100\n"
      "EXEC #5:c=10,e=20,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1200\n"
      "FETCH #5:c=10,e=20,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1300\n"
      "WAIT #5: nam='db file sequential read' ela= 40 file#=7 block#=9 blocks=1 obj#=51 tim=1340\n"
      "WAIT #5: nam='db file sequential read' ela= 60 file#=7 block#=10 blocks=1 obj#=51 tim=1400\n"
      "FETCH #5:c=10,e=120,p=2,cr=2,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1420\n"
      "FETCH #5:c=10,e=20,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1440\n"
      "FETCH #5:c=10,e=20,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1460\n"
      "WAIT #5: nam='db file sequential read' ela= 25 file#=7 block#=11 blocks=1 obj#=52 tim=1485\n"
      "FETCH #5:c=10,e=40,p=1,cr=1,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1500\n";
  auto rp = test::makeResProf();
  rp->parseString(trace);
  const char* kRead = "db file sequential read";
  const WRecord* r = waitOf(*rp, "777", kRead);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ela, 125);
  EXPECT_EQ(r->count, 3);
  const Sym key = *rp->findSym("777");
  const Sym cursor = *rp->findSym("Cursor #5");
  ASSERT_NE(rp->readStat.find(key), nullptr);
  EXPECT_EQ(rp->readStat.find(key)->at("1").count, 3);
  ASSERT_NE(rp->datafileStat.find(key), nullptr);
  EXPECT_EQ(rp->datafileStat.find(key)->at("7").ela, 125);
  ASSERT_NE(rp->objStat.find(key), nullptr);
  EXPECT_EQ(rp->objStat.find(key)->at({51, idOf(kRead)}).ela, 100);
  EXPECT_EQ(rp->objStat.find(key)->at({52, idOf(kRead)}).ela, 25);
  EXPECT_FALSE(rp->waitsByStmt.contains(cursor));
  EXPECT_FALSE(rp->readStat.contains(cursor));
  EXPECT_FALSE(rp->datafileStat.contains(cursor));
  EXPECT_FALSE(rp->objStat.contains(cursor));
}

TEST(CursorTransferTest, ReparsedCursorLeavesTheOldStatementWithoutTheWaits) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("wait_reparse.trc")));
  EXPECT_FALSE(rp->waitsByStmt.contains(*rp->findSym("777")));
  EXPECT_EQ(*rp->lastTimByKey.find(*rp->findSym("777")), 1300);
}

// A cursor whose statement is never seen keeps its waits under its interim key through
// every call; with idle events recognised its SQL*Net-from waits are idle at the end.
TEST(CursorTransferTest, UnknownCursorKeepsItsWaits) {
  for (bool idle : {true, false}) {
    SCOPED_TRACE(idle ? "idle on" : "idle off");
    auto rp = test::makeResProf();
    rp->recognizeIdleEvents = idle;
    rp->parseString(test::readFile(test::dataPath("wait_unknown_cursor.trc")));
    EXPECT_EQ(waitOf(*rp, "Cursor #9", "db file sequential read")->ela, 50);
    EXPECT_EQ(waitOf(*rp, "Cursor #9", kTo)->ela, 2);
    EXPECT_EQ(waitOf(*rp, "Cursor #9", idle ? kFromIdle : kFrom)->ela, 4000);
    EXPECT_EQ(waitOf(*rp, "Cursor #9", idle ? kFrom : kFromIdle), nullptr);
    const ObjEventMap& objects = *rp->objStat.find(*rp->findSym("Cursor #9"));
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(), [](const auto& e) { return e.first.obj == 51; }), 1);
    // Every held-back bucket is counted in the end, under the event its wait ends under.
    EXPECT_EQ(histCount(*rp, idle ? kFromIdle : kFrom, 2048), 1);
    EXPECT_EQ(rp->eventHistogram.count(idOf(idle ? kFrom : kFromIdle)), 0u);
    EXPECT_TRUE(rp->sqlNetBuckets.empty());
    EXPECT_TRUE(rp->stmtKeys.contains(*rp->findSym("Cursor #9")));
  }
}

TEST(CursorTransferTest, LobWaitsStayUnderCursorZero) {
  auto rp = test::parseTrace(
      "WAIT #0: nam='direct path read' ela= 30 file number=4 first dba=10 block cnt=1 obj#=60 tim=100\n"
      "LOBREAD: c=10,e=40,p=0,cr=1,cu=0,tim=200\n"
      "WAIT #0: nam='direct path read' ela= 20 file number=4 first dba=11 block cnt=1 obj#=60 tim=300\n"
      "LOBREAD: c=10,e=40,p=0,cr=1,cu=0,tim=400\n");
  const WRecord* r = waitOf(*rp, "Cursor #0", "direct path read");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ela, 50);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(rp->readStat.find(rp->symCursor0)->at("1").count, 2);
}

// ---- waits pending in the cursor's list ----------------------------------------------
// A cursor's waits wait in its list until its next call, header or plan line names their
// statement, and are filed there once. A list that grows past pendingWaitLimit is filed
// under the interim key (0: every wait at once), from where the next move takes it: the
// way every wait went before the list existed.

std::string reportWithLimit(const std::string& tracePath, size_t limit, bool idle, bool objStat) {
  return test::fullTextReport(tracePath, [&](ResProf& rp) {
    rp.pendingWaitLimit = limit;
    rp.recognizeIdleEvents = idle;
    if (!objStat) rp.sectionsToDisplay.erase("objstat");
  });
}

TEST(PendingWaitsTest, EveryTraceGivesTheSameReportWhereverItsWaitsWaited) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const std::string& path : test::realAndFixtureTracePaths()) {
    for (bool idle : {true, false}) {
      for (bool objStat : {true, false}) {
        SCOPED_TRACE(path + (idle ? ", idle events" : ", no idle events") +
                     (objStat ? ", object statistics" : ", no object statistics"));
        const std::string filedAtOnce = reportWithLimit(path, 0, idle, objStat);
        for (size_t limit : {size_t{1}, size_t{3}, ResProf().pendingWaitLimit})
          EXPECT_EQ(reportWithLimit(path, limit, idle, objStat), filedAtOnce) << "limit " << limit;
      }
    }
  }
}

// Cursor 0 waits and never calls: its list is filed under "Cursor #0" whenever it is full,
// so it never holds more than the limit, and in the end every wait is there once. Read from
// the trace: 150 SQL*Net round trips (from: 1..150 us, to: 2 us each) and 150 reads of
// 10 us of object 60.
TEST(PendingWaitsTest, ACursorThatNeverCallsKeepsItsListShort) {
  std::string trace;
  int64_t fromEla = 0;
  for (int i = 1; i <= 150; ++i) {
    trace += "WAIT #0: nam='SQL*Net message to client' ela= 2 driver id=1 #bytes=1 p3=0 obj#=-1 tim=" +
             std::to_string(1000 * i) + "\n";
    trace += "WAIT #0: nam='SQL*Net message from client' ela= " + std::to_string(i) +
             " driver id=1 #bytes=1 p3=0 obj#=-1 tim=" + std::to_string(1000 * i + 300) + "\n";
    trace += "WAIT #0: nam='db file sequential read' ela= 10 file#=4 block#=" + std::to_string(i) +
             " blocks=1 obj#=60 tim=" + std::to_string(1000 * i + 500) + "\n";
    fromEla += i;
  }
  for (size_t limit : {size_t{5}, ResProf().pendingWaitLimit}) {
    for (bool idle : {true, false}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + (idle ? ", idle events" : ", no idle events"));
      auto rp = test::makeResProf();
      rp->pendingWaitLimit = limit;
      rp->recognizeIdleEvents = idle;
      rp->beginParse();
      size_t longest = 0;
      for (const std::string& line : test::splitLines(trace)) {
        rp->handleLine(line);
        if (const std::vector<PendingWait>* log = rp->pendingWaitsOf(rp->sym("0")))
          longest = std::max(longest, log->size());
      }
      EXPECT_LE(longest, limit);
      rp->doFinalCalculations();
      const WRecord* to = waitOf(*rp, "Cursor #0", kTo);
      const WRecord* from = waitOf(*rp, "Cursor #0", idle ? kFromIdle : kFrom);
      const WRecord* read = waitOf(*rp, "Cursor #0", "db file sequential read");
      ASSERT_TRUE(to && from && read);
      EXPECT_EQ(to->ela, 300);
      EXPECT_EQ(to->count, 150);
      EXPECT_EQ(from->ela, fromEla);
      EXPECT_EQ(from->count, 150);
      EXPECT_EQ(from->minEla, 1);
      EXPECT_EQ(from->maxEla, 150);
      EXPECT_EQ(waitOf(*rp, "Cursor #0", idle ? kFrom : kFromIdle), nullptr);
      EXPECT_EQ(read->ela, 1500);
      EXPECT_EQ(rp->objStat.find(rp->symCursor0)->at({60, idOf("db file sequential read")}).count, 150);
      EXPECT_EQ(rp->datafileStat.find(rp->symCursor0)->at("4").count, 150);
      // Every SQL*Net-from wait's bucket counted once, under the event it ends under.
      int64_t counted = 0;
      for (const auto& [bucket, n] : rp->eventHistogram[idOf(idle ? kFromIdle : kFrom)]) counted += n;
      EXPECT_EQ(counted, 150);
      EXPECT_EQ(rp->eventHistogram.count(idOf(idle ? kFrom : kFromIdle)), 0u);
      EXPECT_TRUE(rp->sqlNetBuckets.empty());
      EXPECT_TRUE(rp->pendingWaitsOf(rp->sym("0"))->empty());
    }
  }
}

}  // namespace
}  // namespace quantrel
