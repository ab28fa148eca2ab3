// The "Events Histograms" section: the exact histograms of a microsecond trace (a negative
// CPU bucket, buckets 0) and of a release-8 trace in centiseconds, in both forms; the
// widening of the range at the ends of the 64-bit range; the debug messages of rows
// without a histogram; and, over the real traces, bucket counts that add up to the WAIT
// lines of each event. Expected values are worked out by hand from the fixtures or
// counted from the trace text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::setForm;

std::string histograms(ResProf& rp) {
  return test::printed(rp, [&] { rp.printHistograms(); });
}

std::unique_ptr<ResProf> parseFixture(const std::string& name, bool htmlForm) {
  auto rp = test::parseTrace(test::readFile(test::dataPath(name)));
  setForm(*rp, htmlForm);
  return rp;
}

const std::string kTextTitle = "\n\nEvents Histograms\n" + std::string(50, '=') + "\n";
const std::string kTextHead = "        value  ------------- Distribution ------------- count\n";
const std::string kBar20 = std::string(20, '@');
const std::string kBar40 = std::string(40, '@');

// hist_micro.trc (microseconds). EXEC self CPU: the depth-1 call 120 (bucket 64), the
// depth-0 call 100 - 120 = -20 (bucket -16). db file sequential read: 3 and 5 (buckets 2
// and 4). FETCH CPU 0 and log file sync 0 (bucket 0). Flat-profile order: EXEC CPU (100),
// the unaccounted time (skipped), db file sequential read (8), then the two rows of 0:
// the CPU row first.
TEST(HistogramsSectionTest, TextFormOfAMicrosecondTrace) {
  auto rp = parseFixture("hist_micro.trc", false);
  // clang-format off
  const std::string expected =
      kTextTitle +
      "\nEXEC calls [CPU]\n"
      "----------------\n" +
      kTextHead +
      "   -0.000032s |                                         0\n"
      "   -0.000016s |" + kBar20 + "                     1\n"
      "   -0.000008s |                                         0\n"
      "   -0.000004s |                                         0\n"
      "   -0.000002s |                                         0\n"
      "   -0.000001s |                                         0\n"
      "    0.000000s |                                         0\n"
      "    0.000001s |                                         0\n"
      "    0.000002s |                                         0\n"
      "    0.000004s |                                         0\n"
      "    0.000008s |                                         0\n"
      "    0.000016s |                                         0\n"
      "    0.000032s |                                         0\n"
      "    0.000064s |" + kBar20 + "                     1\n"
      "    0.000128s |                                         0\n"
      "\n"
      "\ndb file sequential read\n"
      "-----------------------\n" +
      kTextHead +
      "    0.000001s |                                         0\n"
      "    0.000002s |" + kBar20 + "                     1\n"
      "    0.000004s |" + kBar20 + "                     1\n"
      "    0.000008s |                                         0\n"
      "\n"
      "\nFETCH calls [CPU]\n"
      "-----------------\n" +
      kTextHead +
      "    0.000000s |" + kBar40 + " 1\n"
      "\n"
      "\nlog file sync\n"
      "-------------\n" +
      kTextHead +
      "    0.000000s |" + kBar40 + " 1\n"
      "\n";
  // clang-format on
  EXPECT_EQ(histograms(*rp), expected);
}

// hist_centi.trc (release 8, centiseconds): scattered reads of 64, 100 (bucket 64) and 3
// (bucket 2); PARSE and EXEC CPU 0.
TEST(HistogramsSectionTest, TextFormOfACentisecondTrace) {
  auto rp = parseFixture("hist_centi.trc", false);
  ASSERT_DOUBLE_EQ(rp->timeUnit, 0.01);
  // clang-format off
  const std::string expected =
      kTextTitle +
      "\ndb file scattered read\n"
      "----------------------\n" +
      kTextHead +
      "        0.01s |                                         0\n"
      "        0.02s |" + std::string(13, '@') + "                            1\n"
      "        0.04s |                                         0\n"
      "        0.08s |                                         0\n"
      "        0.16s |                                         0\n"
      "        0.32s |                                         0\n"
      "        0.64s |" + std::string(26, '@') + "               2\n"
      "        1.28s |                                         0\n"
      "\n"
      "\nPARSE calls [CPU]\n"
      "-----------------\n" +
      kTextHead +
      "        0.00s |" + kBar40 + " 1\n"
      "\n"
      "\nEXEC calls [CPU]\n"
      "----------------\n" +
      kTextHead +
      "        0.00s |" + kBar40 + " 1\n"
      "\n";
  // clang-format on
  EXPECT_EQ(histograms(*rp), expected);
}

TEST(HistogramsSectionTest, HtmlFormOfACentisecondTrace) {
  auto rp = parseFixture("hist_centi.trc", true);
  const std::string head =
      "<table class=tp width=60%>\n"
      "<tr><th width=10%> value <th width=40%> - Distribution - <th width=10%> count </tr>\n";
  auto empty = [](const std::string& label) {
    return "<tr><td>" + label + "s<td> <span class=histbarempty style='width:0%'> &nbsp; </span> <td> 0 </tr>\n";
  };
  // clang-format off
  const std::string expected =
      "<div class=sectionTitle><a name=histograms>Events Histograms</a></div>\n"
      "<div class=elementTitle>db file scattered read</div>\n" +
      head + empty("0.01") +
      "<tr><td>0.02s<td> <span class=histbar style='width:33%'> &nbsp; </span> <td> 1 </tr>\n" +
      empty("0.04") + empty("0.08") + empty("0.16") + empty("0.32") +
      "<tr><td>0.64s<td> <span class=histbar style='width:66%'> &nbsp; </span> <td> 2 </tr>\n" +
      empty("1.28") +
      "</table>\n"
      "<div class=elementTitle>PARSE calls [CPU]</div>\n" +
      head +
      "<tr><td>0.00s<td> <span class=histbar style='width:100%'> &nbsp; </span> <td> 1 </tr>\n"
      "</table>\n"
      "<div class=elementTitle>EXEC calls [CPU]</div>\n" +
      head +
      "<tr><td>0.00s<td> <span class=histbar style='width:100%'> &nbsp; </span> <td> 1 </tr>\n"
      "</table>\n";
  // clang-format on
  EXPECT_EQ(histograms(*rp), expected);
}

// One event of a hand-made model with the given buckets; the lines of its histogram.
std::vector<std::string> bucketLines(const std::map<int64_t, int64_t>& buckets) {
  ResProf rp;
  setForm(rp, false);
  const int64_t id = ResProf::hash("ev", 0);
  rp.eventIdByName["ev"] = id;
  rp.eventNameById[id] = "ev";
  rp.eventHistogram[id] = BucketMap(buckets.begin(), buckets.end());
  rp.flatProfile["ev"] = FlatProfile{1, 1, 1, 1};
  std::vector<std::string> lines = test::splitLines(histograms(rp));
  // Title (two empty lines, the title, its rule), element title (an empty line, the name,
  // its rule), the head; an empty line ends the histogram.
  if (lines.size() < 9) return {};
  return std::vector<std::string>(lines.begin() + 8, lines.end() - 1);
}

// Each bucket line ends with its count; the labels are the buckets' lower bounds.
TEST(HistogramsSectionTest, RangeIsWidenedByOneBucketUnlessThatLeavesThe64BitRange) {
  struct Case {
    const char* name;
    std::map<int64_t, int64_t> buckets;
    size_t lines;
    std::string first, last;  // the first and last line's label, up to the 's'
  };
  const int64_t top = int64_t{1} << 62;  // the largest bucket a duration can fall into
  const Case cases[] = {
      // 1 widens to 0 (1 / 2), 1 to 2: the lines 0, 1, 2.
      {"lowest bucket 1", {{1, 4}}, 3, "0.000000", "0.000002"},
      // A negative bucket widens away from 0, the positive one up.
      {"both signs", {{-2, 1}, {2, 1}}, 7, "-0.000004", "0.000004"},
      // Negative only: -8 widens to -16, -4 to -2.
      {"negative only", {{-8, 1}, {-4, 1}}, 4, "-0.000016", "-0.000002"},
      // The smallest value is its own bucket and cannot double; 2^62 cannot double either:
      // 64 negative buckets, 0, and the 63 positive ones up to 2^62.
      {"both ends of the range", {{INT64_MIN, 1}, {top, 1}}, 128, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = bucketLines(c.buckets);
    ASSERT_EQ(lines.size(), c.lines);
    if (!c.first.empty()) {
      EXPECT_EQ(lines.front().substr(0, 13), std::string(12 - c.first.size(), ' ') + c.first + "s");
      EXPECT_EQ(lines.back().substr(0, 13), std::string(12 - c.last.size(), ' ') + c.last + "s");
    } else {
      // The two filled buckets are the first and the last line.
      EXPECT_TRUE(lines.front().ends_with(" 1")) << lines.front();
      EXPECT_TRUE(lines.back().ends_with(" 1")) << lines.back();
      EXPECT_NE(lines.front().find(kBar20 + " "), std::string::npos) << lines.front();
    }
  }
}

// A bucket with less than a fortieth of the waits gets no '@' but shows its count.
TEST(HistogramsSectionTest, SmallShareHasNoBarButItsCount) {
  const std::vector<std::string> lines = bucketLines({{4, 1}, {8, 99}});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "    0.000004s |" + std::string(41, ' ') + "1");
  EXPECT_EQ(lines[2], "    0.000008s |" + std::string(39, '@') + "  99");
}

// "unaccounted-for time" has no event id, "LOB% calls" an id without a histogram: both are
// skipped; with debug on each says so on standard error, followed by an empty line.
TEST(HistogramsSectionTest, RowsWithoutHistogramAreSkippedWithADebugMessage) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("flat_lob.trc")));
  setForm(*rp, false);
  rp->calculateFlatProfile();
  ASSERT_EQ(rp->flatProfile.count("LOB% calls"), 1u);
  for (bool debug : {false, true}) {
    rp->debug = debug;
    testing::internal::CaptureStderr();
    const std::string out = histograms(*rp);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("\nLOB% calls\n"), std::string::npos);
    EXPECT_EQ(out.find("unaccounted"), std::string::npos);
    if (!debug) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_NE(err.find("unknown event name for waitName2Id: unaccounted-for time\n\n"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown waitId for histogram: " + std::to_string(ResProf::hash("LOB% calls", 0)) + "\n\n"),
              std::string::npos)
        << err;
  }
}

// ---- real traces ---------------------------------------------------------------------

// A text report of `trace` with the given sections, from a fresh object.
std::string textSections(const std::string& trace, void (ResProf::*print)()) {
  auto rp = test::parseTrace(trace);
  setForm(*rp, false);
  return test::printed(*rp, [&] { (rp.get()->*print)(); });
}

TEST(HistogramsRealTracesTest, BucketCountsAddUpToTheWaitLinesOfEachEvent) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const std::string& name : test::realTraceNames()) {
    SCOPED_TRACE(name);
    const std::string text = test::readFile(test::sharedTrace(name));
    const auto tables = test::textTables(textSections(text, &ResProf::printHistograms));
    std::map<std::string, int64_t> counted;
    for (const auto& [title, rows] : tables) {
      std::string event = title;
      if (event.ends_with(" [idle]")) event.resize(event.size() - 7);
      for (size_t i = 1; i < rows.size(); ++i) {  // rows[0] is the head
        const auto w = test::words(rows[i]);
        ASSERT_FALSE(w.empty());
        counted[event] += test::countOf(w.back());
      }
    }
    for (const auto& [event, totals] : test::firstSessionWaits(text)) EXPECT_EQ(counted[event], totals.count) << event;
    // No histogram for an event that the session never waited on.
    const test::WaitsByEvent waits = test::firstSessionWaits(text);
    for (const auto& [event, n] : counted) {
      if (event.ends_with(" calls [CPU]")) continue;
      EXPECT_EQ(waits.count(event), 1u) << event;
    }
  }
}

}  // namespace
}  // namespace quantrel
