// Wait totals of real traces, checked against the trace text itself: per event, the time
// and the number of waits that the model holds over all statements (an event and its
// "[idle]" twin together) are the sums of ela= and the number of the WAIT lines of the
// analysed session. And every wait is counted once in its event's histogram.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::WaitsByEvent;

WaitsByEvent waitsFromModel(ResProf& rp) {
  WaitsByEvent out;
  rp.waitsByStmt.forEach([&](Sym, const EventMap& m) {
    for (const auto& [id, rec] : m) {
      std::string name = rp.eventNameById.at(id);
      constexpr std::string_view kIdle = " [idle]";
      if (name.size() > kIdle.size() && name.ends_with(kIdle)) name.resize(name.size() - kIdle.size());
      out[name].ela += rec.ela;
      out[name].count += rec.count;
    }
  });
  return out;
}

TEST(WaitsRealTracesTest, WaitTotalsPerEventMatchTheTraceText) {
  QUANTREL_NEED_SHARED_TRACES();
  const auto names = test::realTraceNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::string text = test::readFile(test::sharedTrace(name));
    const WaitsByEvent expected = test::firstSessionWaits(text);
    for (bool idle : {true, false}) {
      SCOPED_TRACE(name + (idle ? " (idle events recognised)" : " (idle events not recognised)"));
      auto rp = test::makeResProf();
      rp->recognizeIdleEvents = idle;
      rp->parseString(text);
      EXPECT_EQ(waitsFromModel(*rp), expected);
    }
  }
}

TEST(WaitsRealTracesTest, EveryWaitIsInItsEventsHistogramOnce) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const std::string& name : test::realTraceNames()) {
    for (bool idle : {true, false}) {
      SCOPED_TRACE(name + (idle ? " (idle events recognised)" : " (idle events not recognised)"));
      auto rp = test::makeResProf();
      rp->recognizeIdleEvents = idle;
      rp->parseString(test::readFile(test::sharedTrace(name)));
      EXPECT_TRUE(rp->sqlNetBuckets.empty());
      std::map<int64_t, int64_t> waits;
      rp->waitsByStmt.forEach([&](Sym, const EventMap& m) {
        for (const auto& [id, rec] : m) waits[id] += rec.count;
      });
      for (const auto& [id, count] : waits) {
        int64_t inHistogram = 0;
        auto h = rp->eventHistogram.find(id);
        if (h != rp->eventHistogram.end())
          for (const auto& [bucket, n] : h->second) inHistogram += n;
        EXPECT_EQ(inHistogram, count) << rp->eventNameById[id];
      }
    }
  }
}

}  // namespace
}  // namespace quantrel
