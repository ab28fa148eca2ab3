// The pie chart of the session flat profile: which rows get a slice of their own and which
// fold into one, the values, labels and colours of the chart address, the encoding that
// keeps row names from changing the address or the page, where the chart stands in the
// report, and a page whose chart image cannot be fetched still rendering in a browser.
// Expected addresses are worked out by hand from the shares of the rows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/html.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

// The image element for the given query texts, with the '&' of the address escaped for
// the attribute.
std::string chartElement(const std::string& values, const std::string& labels, const std::string& colours) {
  return "<img src='https://chart.googleapis.com/chart?cht=p3&amp;chs=800x200&amp;chd=" + values +
         "&amp;chl=" + labels + "&amp;chco=" + colours + "'></img>\n";
}

// The chart of a hand-made profile: rows of (name, time), `total` the 100 %.
std::string chartOf(const std::vector<std::pair<std::string, int64_t>>& rows, int64_t total) {
  ResProf rp;
  test::setForm(rp, true);
  std::map<std::string, FlatProfile> profile;
  for (const auto& [name, ela] : rows) profile[name].ela = ela;
  rp.printFlatProfilePieChart(ResProf::eventsByEla(profile), profile, total);
  return rp.outBuf;
}

TEST(PieChartTest, SlicesFoldAndCarryTheirValuesLabelsAndColours) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> rows;
    int64_t total;
    std::string values, labels, colours;
  };
  std::vector<std::pair<std::string, int64_t>> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back({(i < 10 ? "e0" : "e") + std::to_string(i), 900});
  const Case cases[] = {
      // clang-format off
      {"five slices, then a share below 2 % folds alone under its own name",
       {{"e one", 600}, {"e two", 300}, {"e three", 50}, {"e four", 30}, {"e five", 15}, {"e six", 5}},
       1000,
       "t:60.0,30.0,5.0,3.0,1.5,0.5",
       "e+one|e+two|e+three|e+four|e+five|e+six",
       "ff00ff,0000ff,00ffff,00ff00,ffff00,cc00ff"},
      {"a negative unaccounted share is drawn by its size",
       {{"e one", 1032}, {std::string(ResProf::kUnaccounted), -32}},
       1000,
       "t:103.2,3.2",
       "e+one|unaccounted-for+time",
       "ff00ff,808080"},
      {"a share below 0.1 % folds even among the first five",
       {{"big", 9991}, {"tiny", 9}},
       10000,
       "t:99.9,0.1",
       "big|tiny",
       "ff00ff,0000ff"},
      {"ten slices at most; every later row folds",
       twelve,
       10000,
       "t:9.0,9.0,9.0,9.0,9.0,9.0,9.0,9.0,9.0,9.0,18.0",
       "e01|e02|e03|e04|e05|e06|e07|e08|e09|e10|2+other+events",
       "ff00ff,0000ff,00ffff,00ff00,ffff00,cc00ff,0033ff,00ffcc,33ff00,ffcc00,9900ff"},
      {"folded shares summing to 0.04 are drawn as 0.1",
       {{"big", 9996}, {"a", 2}, {"b", 2}},
       10000,
       "t:100.0,0.1",
       "big|2+other+events",
       "ff00ff,0000ff"},
      {"a negative folded share is drawn as 0.1",
       {{"big", 10006}, {std::string(ResProf::kUnaccounted), -5}},
       10000,
       "t:100.1,0.1",
       "big|unaccounted-for+time",
       "ff00ff,0000ff"},
      {"the CPU and unaccounted slices have fixed colours and leave the palette alone; a folded CPU row takes "
       "the next palette colour",
       {{std::string(ResProf::kParseCpu), 400},
        {"wait one", 300},
        {std::string(ResProf::kUnaccounted), 200},
        {std::string(ResProf::kLobCalls), 60},
        {std::string(ResProf::kExecCpu), 25},
        {std::string(ResProf::kFetchCpu), 15}},
       1000,
       "t:40.0,30.0,20.0,6.0,2.5,1.5",
       "PARSE+calls+%5BCPU%5D|wait+one|unaccounted-for+time|LOB%25+calls|EXEC+calls+%5BCPU%5D|"
       "FETCH+calls+%5BCPU%5D",
       "ff0000,ff00ff,808080,0000ff,ff3333,00ffff"},
      {"nothing shown: the folded slice alone",
       {{"a", 0}, {"b", 0}},
       1,
       "t:0.1",
       "2+other+events",
       "ff00ff"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chartOf(c.rows, c.total), chartElement(c.values, c.labels, c.colours));
  }
}

TEST(PieChartTest, PaletteHasTwentyFiveColoursAndBlackBeyond) {
  const std::pair<int32_t, const char*> cases[] = {
      // clang-format off
      {0, "ff00ff"},  {1, "0000ff"},  {8, "33ff00"},  {9, "ffcc00"},       {12, "00ff99"},
      {17, "00ff66"}, {18, "99ff00"}, {24, "ff3300"}, {25, "000000"},      {-1, "000000"},
      {INT32_MAX, "000000"},          {INT32_MIN, "000000"}};
  // clang-format on
  for (const auto& [index, colour] : cases) EXPECT_EQ(ResProf::getNextClr(index), colour) << index;
}

TEST(PieChartTest, QueryEncodingKeepsOnlyUnreservedBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"LOB% calls", "LOB%25+calls"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a&b=c|d,e;f/g?h#i+j", "a%26b%3Dc%7Cd%2Ce%3Bf%2Fg%3Fh%23i%2Bj"},
      {"it's \"q\" <x>", "it%27s+%22q%22+%3Cx%3E"},
      {"\xC3\xA4\x01\x7F\xFF", "%C3%A4%01%7F%FF"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(html::queryEncode(text), encoded) << text;
}

// ---- the chart in the report -------------------------------------------------------

std::string sessionProfile(ResProf& rp) {
  return test::printed(rp, [&] { rp.printFlatProfile(); });
}

// pie_chart.trc: the span runs from 1,000,000 (the first PARSE ends at 1,000,200 after
// 200) to 1,010,000 (the last LOB call): 10,000. Self CPU: PARSE 150 (1.5 %), EXEC 1000
// (10 %), FETCH 2000 (20 %); two LOB calls of 1500 each (30 %); one 'db file sequential
// read' of 2500 (25 %); unaccounted 10,000 - 8,650 = 1,350 (13.5 %). Five slices, then the
// PARSE row (below 2 %) folds alone and takes the third palette colour.
TEST(PieChartTest, SessionFlatProfileShowsTheChartBeforeItsTitleInHtmlOnly) {
  const std::string trace = test::readFile(test::dataPath("pie_chart.trc"));
  const std::string expected =
      "<div class=sectionTitle><a name=flatprofilechart>Session Flat Profile Pie Chart</a></div>\n" +
      chartElement("t:30.0,25.0,20.0,13.5,10.0,1.5",
                   "LOB%25+calls|db+file+sequential+read|FETCH+calls+%5BCPU%5D|unaccounted-for+time|"
                   "EXEC+calls+%5BCPU%5D|PARSE+calls+%5BCPU%5D",
                   "ff00ff,0000ff,ff6666,808080,ff3333,00ffff") +
      "<div class=sectionTitle><a name=flatprofile>Session Flat Profile</a></div>\n";

  struct Case {
    bool html, charts, shown;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(std::string(c.html ? "html" : "text") + (c.charts ? " with charts" : " without charts"));
    auto rp = test::parseTrace(trace);
    test::setForm(*rp, c.html);
    rp->googleCharts = c.charts;
    const std::string out = sessionProfile(*rp);
    if (c.shown) {
      EXPECT_EQ(out.substr(0, expected.size()), expected);
    } else {
      EXPECT_EQ(out.find("Pie Chart"), std::string::npos);
      EXPECT_EQ(out.find("chart"), std::string::npos);
    }
  }
}

// An event name that holds every character that could end the attribute, start a new
// query field or entity, or split the label list. The span is 1000 (PARSE ends at
// 1,000,000 after 0, EXEC at 1,001,000); the event waits 750 (75 %), 250 are unaccounted;
// the PARSE and EXEC rows (CPU 0) fold into one slice.
TEST(PieChartTest, EventNamesCannotLeaveTheirLabelOrTheAttribute) {
  const std::string name = "a&b \"q\" it's 5% <x>|y,z";
  auto rp = test::parseTrace(
      "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n"
      "PARSING IN CURSOR #3 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000000 hv=333 ad='a3' sqlid='aaaaaaaaaaaa3'\n"
      "select 1\nEND OF STMT\n"
      "PARSE #3:c=0,e=0,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=1000000\n"
      "WAIT #3: nam='" +
      name +
      "' ela= 750 p1=1 p2=2 p3=3 obj#=-1 tim=1000800\n"
      "EXEC #3:c=0,e=1000,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1001000\n");
  test::setForm(*rp, true);
  rp->googleCharts = true;
  const std::string out = sessionProfile(*rp);
  EXPECT_NE(out.find(chartElement("t:75.0,25.0,0.1",
                                  "a%26b+%22q%22+it%27s+5%25+%3Cx%3E%7Cy%2Cz|unaccounted-for+time|2+other+events",
                                  "ff00ff,808080,0000ff")),
            std::string::npos)
      << out;
}

// ---- in a browser ------------------------------------------------------------------

// The chart service cannot be reached here, and the browser is told that no host name
// resolves, so nothing leaves the machine: the image request fails at once. The page must
// still render whole, without a script error. A probe appended to a copy of the report
// records, after the page's load event, whether the image failed.
TEST(PieChartTest, ReportRendersInHeadlessChromiumWhenTheChartImageFails) {
  const std::string browser = test::findChromium();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed";
  test::TempDir dir;
  const std::string report = dir / "report.html", page = dir / "page.html";
  ASSERT_EQ(test::runQuantrel("", {"--google-charts", test::dataPath("pie_chart.trc"), report}).status, 0);
  const std::string html = test::readFile(report);
  const std::string probe =
      "<script>window.addEventListener('load', function () { var i = document.images[0];"
      " document.body.setAttribute('data-chart', i.complete && i.naturalWidth === 0 ? 'failed' : 'loaded'); });"
      "</script>\n";
  test::writeFile(page, html + probe);
  const test::BrowserRun run =
      test::dumpDomInChromium(browser, "file://" + page, dir, {"--host-resolver-rules=MAP * ~NOTFOUND"});
  const std::string& rendered = run.dom;
  const std::string& messages = run.log;
  ASSERT_EQ(run.status, 0) << messages;

  EXPECT_NE(html.find("<img src='https://chart.googleapis.com/chart?cht=p3&amp;"), std::string::npos);
  EXPECT_NE(rendered.find("data-chart=\"failed\""), std::string::npos) << rendered.substr(0, 2000);
  // The whole page was built: the chart, the profile after it, and the footer.
  EXPECT_NE(rendered.find("Session Flat Profile Pie Chart</a></div>\n<img src=\"https://chart.googleapis.com/"),
            std::string::npos);
  EXPECT_NE(rendered.find("Session Flat Profile</a></div>"), std::string::npos);
  EXPECT_NE(rendered.find("Generated by"), std::string::npos);
  EXPECT_EQ(messages.find("Uncaught"), std::string::npos) << messages;
  EXPECT_EQ(messages.find(":CONSOLE"), std::string::npos) << messages;
}

}  // namespace
}  // namespace quantrel
