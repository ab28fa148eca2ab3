// End of trace: the data still in intermediate form is finished (call graph, last bind
// list, plans, open cursors, held-back buckets), the call state is reset, and the profile
// span and the parse duration are computed.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

int64_t idOf(std::string_view name) { return ResProf::hash(name, 0); }

std::unique_ptr<ResProf> parseFixture(const char* name, bool idle = true) {
  auto rp = test::makeResProf();
  rp->recognizeIdleEvents = idle;
  rp->parseString(test::readFile(test::dataPath(name)));
  return rp;
}

TEST(EndOfTraceTest, ElapsedSpan) {
  struct Case {
    const char* name;
    const char* trace;  // fixture name, or the trace text itself when it has a newline
    int64_t elapsed;
  } cases[] = {
      // The first call's start goes back over the waits before it: 1000 - 60 - 50.
      // Trailing waits of a cursor whose statement never came extend nothing.
      {"starts with waits", "wait_unknown_cursor.trc", 1000 - 890},
      // From the first call's start (1100 - 20) to the statement's last call (1300)
      // plus the waits after it (3 + 900), moved at the STAT line.
      {"waits after the last call", "wait_idle_at_stat.trc", 2203 - 1080},
      // Waits moved at the end of the trace extend the statement's last time as well.
      {"waits moved at the end", "wait_end_of_trace.trc", 2000 + 5 + 700 - 1080},
      // No call at all: both start values are kept, and their difference wraps to 1.
      {"waits only", "wait_no_calls.trc", 1},
      {"empty trace", "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = std::string(c.trace).find('\n') != std::string::npos ? std::string(c.trace)
                                                                            : test::readFile(test::dataPath(c.trace));
    auto rp = test::parseTrace(text);
    EXPECT_EQ(rp->elapsedTim, c.elapsed);
  }
}

TEST(EndOfTraceTest, CallStateIsReset) {
  auto rp = parseFixture("wait_end_of_trace.trc");
  EXPECT_EQ(rp->curDep, -1);
  EXPECT_EQ(rp->lastCallType, CallKind::None);
  EXPECT_EQ(rp->lastTim, kMin64);
}

TEST(EndOfTraceTest, ParseSecondsIsTheWallClockDurationOfTheParse) {
  ResProf rp;
  rp.parseSeconds = static_cast<int64_t>(std::time(nullptr)) - 100;
  rp.doFinalCalculations();
  EXPECT_GE(rp.parseSeconds, 100);
  EXPECT_LE(rp.parseSeconds, 101);

  auto parsed = parseFixture("wait_end_of_trace.trc");
  EXPECT_GE(parsed->parseSeconds, 0);
  EXPECT_LE(parsed->parseSeconds, 1);
}

// Cursors still open at the end: a known statement takes the waits that followed its
// last call (as idle time when idle events are recognised); an unknown one keeps its
// data under its interim key, which becomes a statement of its own.
TEST(EndOfTraceTest, OpenCursorsAreSettled) {
  for (bool idle : {true, false}) {
    SCOPED_TRACE(idle ? "idle on" : "idle off");
    auto rp = parseFixture("wait_end_of_trace.trc", idle);
    const Sym stmt = *rp->findSym("555");
    const Sym c3 = *rp->findSym("Cursor #3");
    const Sym c4 = *rp->findSym("Cursor #4");
    const char* from = idle ? "SQL*Net message from client [idle]" : "SQL*Net message from client";

    const EventMap* waits = rp->waitsByStmt.find(stmt);
    ASSERT_NE(waits, nullptr);
    EXPECT_EQ(waits->size(), 2u);
    EXPECT_EQ(waits->at(idOf("SQL*Net message to client")).ela, 5);
    EXPECT_EQ(waits->at(idOf(from)).ela, 700);
    EXPECT_EQ(*rp->lastTimByKey.find(stmt), 2705);
    EXPECT_FALSE(rp->waitsByStmt.contains(c3));
    EXPECT_FALSE(rp->stmtKeys.contains(c3));
    EXPECT_TRUE(rp->stmtKeys.contains(stmt));
    EXPECT_EQ(rp->eventHistogram[idOf(from)][512], 1);
    EXPECT_TRUE(rp->sqlNetBuckets.empty());

    EXPECT_EQ(rp->waitsByStmt.find(c4)->at(idOf("db file sequential read")).ela, 70);
    EXPECT_TRUE(rp->stmtKeys.contains(c4));
    EXPECT_TRUE(rp->fetchStat.contains(c4));
  }
}

TEST(EndOfTraceTest, PendingDataIsFinished) {
  auto rp = parseFixture("wait_end_of_trace.trc");
  const Sym stmt = *rp->findSym("555");
  // The last bind list has no later bind block to store it.
  const auto* sets = rp->stmtBindSets.find(stmt);
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(sets->size(), 1u);
  EXPECT_EQ(sets->begin()->second.count, 1);
  // The plan rows collected since the last id=1 row form a plan.
  const auto* plans = rp->plans.find(stmt);
  ASSERT_NE(plans, nullptr);
  ASSERT_EQ(plans->size(), 1u);
  ASSERT_EQ(plans->front().lines.size(), 1u);
  EXPECT_EQ(plans->front().lines.front().obj, 51);
  // The calls still pending in the call graph become roots: PARSE and EXEC of 555.
  auto root = rp->callGraph.find(CGDataKey{0, stmt, rp->symNA});
  ASSERT_NE(root, rp->callGraph.end());
  EXPECT_EQ(root->second.calls, 2);
  EXPECT_EQ(root->second.totalEla, 60);
  EXPECT_TRUE(rp->cgPending.empty());
}

// Buckets that no transfer settled (a cursor whose statement never appeared, with idle
// events not recognised) are counted under their own event at the end: the histogram of
// an event holds as many waits as its records.
TEST(EndOfTraceTest, HeldBackBucketsAreNeverLost) {
  struct Case {
    const char* fixture;
    bool idle;
    const char* event;
  } cases[] = {
      {"wait_no_calls.trc", false, "SQL*Net message from client"},
      {"wait_no_calls.trc", true, "SQL*Net message from client [idle]"},
      {"wait_unknown_cursor.trc", false, "SQL*Net message from client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.idle ? " idle on" : " idle off"));
    auto rp = parseFixture(c.fixture, c.idle);
    EXPECT_TRUE(rp->sqlNetBuckets.empty());
    int64_t waits = 0, counted = 0;
    rp->waitsByStmt.forEach([&](Sym, const EventMap& m) {
      auto it = m.find(idOf(c.event));
      if (it != m.end()) waits += it->second.count;
    });
    for (auto [bucket, n] : rp->eventHistogram[idOf(c.event)]) counted += n;
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(counted, 1);
  }
}

}  // namespace
}  // namespace quantrel
