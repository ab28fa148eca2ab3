// The analysis object as constructed: pseudo events, data type names, option defaults.
#include <gtest/gtest.h>

#include "analysis/resprof.h"

namespace quantrel {
namespace {

// The CPU and LOB rows of the profile are events like the waits. Their ids are the hashes of
// their names, so every object (each session pass, each HTTP request) gives the same ids and
// the merge of two objects files them under one.
TEST(ResProfTest, PseudoEventsAreRegisteredBothWaysWithStableIds) {
  ResProf a, b;
  const char* names[] = {"PARSE calls [CPU]", "EXEC calls [CPU]", "FETCH calls [CPU]", "LOB% calls"};
  int64_t fields[] = {a.parseCallsCpuId, a.execCallsCpuId, a.fetchCallsCpuId, a.lobCallsId};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(a.eventIdByName.count(names[i]));
    EXPECT_EQ(a.eventIdByName[names[i]], fields[i]);
    EXPECT_EQ(a.eventNameById[fields[i]], names[i]);
    EXPECT_EQ(b.eventIdByName[names[i]], fields[i]);
    EXPECT_EQ(fields[i], ResProf::hash(std::string_view(names[i]), 0));
  }
}

TEST(ResProfTest, DataTypeNames) {
  ResProf rp;
  EXPECT_EQ(rp.dtyNames.size(), 29u);
  EXPECT_FALSE(rp.dtyNames.count(5));
  EXPECT_FALSE(rp.dtyNames.count(300));
  EXPECT_EQ(rp.dtyNames[2], "NUMBER");
  EXPECT_EQ(rp.dtyNames[6], "NUMBER");
  EXPECT_EQ(rp.dtyNames[11], "ROWID");
  EXPECT_EQ(rp.dtyNames[69], "ROWID");
  EXPECT_EQ(rp.dtyNames[231], "TIMESTAMP WITH LOCAL TIME ZONE");
}

TEST(ResProfTest, InitialOptions) {
  ResProf rp;
  EXPECT_TRUE(rp.printSys);
  EXPECT_EQ(rp.maxBinds, 2147483647);
  EXPECT_EQ(rp.displayBinds, 1);
  EXPECT_EQ(rp.outputFormat, "text");
  // No destination until the front end hands one over: standard output or a file in a
  // command-line run, the connection in the HTTP mode.
  EXPECT_EQ(rp.outFile, nullptr);
  EXPECT_DOUBLE_EQ(rp.timeUnit, 0.000001);
  EXPECT_TRUE(std::isnan(rp.threshold));
  EXPECT_EQ(rp.histogramMode, HistogramMode::Event);
  EXPECT_EQ(rp.dbRelease, "n/a");
}

// Counters add as unsigned numbers: a sum past the field's range wraps, as the trace's own
// 32-bit counters do, instead of being undefined behaviour.
TEST(ResProfTest, ThirtyTwoBitCountersWrap) {
  int32_t c = 2147483647;
  add32(c, 1);
  EXPECT_EQ(c, -2147483647 - 1);
  int64_t d = kMax64;
  add64(d, 1);
  EXPECT_EQ(d, kMin64);
}

}  // namespace
}  // namespace quantrel
