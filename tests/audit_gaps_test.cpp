// Behaviours of the reader that no other test pins down: wait sums beyond 32 bits before
// the first call, and the debug message of a statement header met a second time.
#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace quantrel {
namespace {

// Two waits of 3000 s each before the first call: their sum (6e9 µs) is beyond 32 bits and
// must still be taken off the first call's start.
TEST(AuditGapsTest, WaitSumsBeforeTheFirstCallBeyondThirtyTwoBits) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("audit_long_waits.trc")));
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

TEST(AuditGapsTest, StatementHeaderSeenBeforeIsReportedWithItsKey) {
  auto rp = test::makeResProf();
  rp->debug = true;
  testing::internal::CaptureStderr();
  rp->parseString(
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=10 hv=77 ad='a1'\n"
      "select 1\n"
      "END OF STMT\n"
      "PARSING IN CURSOR #2 len=8 dep=0 uid=5 oct=3 lid=5 tim=20 hv=77 ad='a1'\n"
      "select 1\n");
  const std::string err = testing::internal::GetCapturedStderr();
  // The header's key is the hv text; the text line that follows is not collected again and
  // ends as a skipped line.
  EXPECT_EQ(err,
            "skipping already processed hv [4]: 77\n\n"
            "skipped line [5]: select 1\n\n");
  EXPECT_EQ(*rp->stmtText.find(rp->sym("77")), "select 1");
  EXPECT_EQ(*rp->cursorToHv.find(rp->sym("2")), rp->sym("77"));
}

}  // namespace
}  // namespace quantrel
