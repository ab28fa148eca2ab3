// The profile self-check: per statement, the elapsed time of its calls against what the
// call graph gives it. Every real trace agrees; calls filed under a cursor before its
// statement was known differ on purpose (the call statistics move to the statement, the
// call graph keeps the cursor); without the call graph every statement is missing from
// it; and the sums are 64-bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

std::string findings(ResProf& rp) {
  return test::printed(rp, [&] { rp.assertEquality_of_FP_and_CG_data(); });
}

TEST(ProfileSelfCheckTest, EveryRealTraceAgreesWithItsCallGraph) {
  QUANTREL_NEED_SHARED_TRACES();
  const auto names = test::realTraceNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto rp = test::parseTrace(test::readFile(test::sharedTrace(name)));
    EXPECT_EQ(findings(*rp), "");
  }
}

// selfcheck_interim.trc: an EXEC of cursor 7 (e 500) before the cursor's statement 77 is
// parsed, then one of 77 (e 300). The call statistics of the cursor move to 77 (800 in
// all); the call graph keeps the first call under "Cursor #7", which is not reported since
// the call statistics no longer have it.
TEST(ProfileSelfCheckTest, CallsBeforeTheStatementWasKnownDifferOnPurpose) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("selfcheck_interim.trc")));
  EXPECT_EQ(findings(*rp),
            "hv=77 fpEla=800 != cgEla=300\n"
            "hv=77 fpEla0=800 != cgEla0=300\n");
}

// Without the call-graph section nothing is collected: each statement with calls is
// missing from both sums, in the order of the keys.
TEST(ProfileSelfCheckTest, WithoutTheCallGraphEveryStatementIsMissing) {
  auto rp = test::makeResProf();
  rp->sectionsToDisplay.erase("callgraph");
  rp->parseString(test::readFile(test::dataPath("cg_section.trc")));
  std::string expected;
  for (const char* suffix : {"", "0"})
    for (const char* key : {"100", "200", "300", "400", "500", "600"})
      expected += std::string("hv=") + key + " not in cgEla" + suffix + "\n";
  EXPECT_EQ(findings(*rp), expected);
}

// Sums beyond 32 bits: a difference of exactly 2^32 is a difference, and equal sums of
// several billion units are equal.
TEST(ProfileSelfCheckTest, SumsAreSixtyFourBit) {
  ResProf rp;
  const Sym big = rp.sym("big"), same = rp.sym("same");
  PEFRecord r;
  r.e = r.selfE = (int64_t{1} << 32) + 5;
  rp.execStat[big] = r;
  rp.callGraph[CGDataKey{0, big, rp.symNA}] = CGDataValue{5, 5, 1};
  PEFRecord half;
  half.e = half.selfE = 3000000000;
  rp.parseStat[same] = half;
  rp.fetchStat[same] = half;
  rp.callGraph[CGDataKey{0, same, rp.symNA}] = CGDataValue{6000000000, 6000000000, 2};
  EXPECT_EQ(findings(rp),
            "hv=big fpEla=4294967301 != cgEla=5\n"
            "hv=big fpEla0=4294967301 != cgEla0=5\n");
}

}  // namespace
}  // namespace quantrel
