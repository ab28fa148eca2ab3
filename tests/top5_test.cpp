// The "Top 5 Statements per Event" section: the exact tables of a hand-made trace in both
// forms, the five-row limit with the others row, the order of statements with equal
// time, an event with one statement, events that never get a table, escaping of hostile
// names, and, over a real trace, links of the report that land on anchors of the page.
// Expected tables are worked out by hand from the fixture traces (microsecond times).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

const char* const kRelease = "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n";

const std::string kTextTitle = "\n\nTop 5 Statements per Event\n" + std::string(50, '=') + "\n";
// clang-format off
const std::string kTextRule = "----------------  --------  ------------  ---------  ----------- ----------- -----------\n";
const std::string kTextHead = std::string(53, ' ') + "----------- Time Per Call ---------\n" +
                              "SQL Hash Value      % Time       Seconds      Calls          Avg         Min         Max\n" +
                              kTextRule;
// clang-format on
const std::string kHtmlTitle = "<div class=sectionTitle><a name=top5>Top 5 Statements per Event</a></div>\n";
const std::string kHtmlHead =
    "<table width=75% class=tp><tr> <th width=15% rowspan=2> SQL Hash Value <th width=10% rowspan=2> % Time"
    "<th width=10% rowspan=2> Seconds <th width=10% rowspan=2> Calls<th width=30% colspan=3> - Time per Call - "
    "</tr><tr> <th width=10%> Avg <th width=10%> Min <th width=10%> Max </tr>\n";

using test::setForm;

std::unique_ptr<ResProf> parseText(const std::string& trace, bool htmlForm) {
  auto rp = test::parseTrace(trace);
  setForm(*rp, htmlForm);
  return rp;
}

std::unique_ptr<ResProf> parseFixture(const std::string& name, bool htmlForm) {
  return parseText(test::readFile(test::dataPath(name)), htmlForm);
}

std::string section(ResProf& rp) {
  return test::printed(rp, [&] { rp.printTop5PerEvent(); });
}

std::string table(ResProf& rp, std::string_view event) {
  return test::printed(rp, [&] { rp.printTop5ForEvent(event); });
}

using test::contains;

// ---- the whole section over top5_section.trc -----------------------------------------
//
// Six statements (keys 99, 1234, 45, 456, 7, 8) and the interim key of cursor
// 140234567890123, which never gets a statement. Events, by time: EXEC CPU 6,800 us
// (self CPU 3000, 1000, 2000, 0, 600, 200), db file sequential read 3,570 us (99: 1000 and
// 600; 1234, 45, 456: 400 each; the cursor: 370; 7: 300; 8: 100), log file sync 2,000 us
// (99 alone). Equal times put "1234" before "45" before "456" (bytes, a prefix first).

TEST(Top5SectionTest, TextFormOfTheFixture) {
  auto rp = parseFixture("top5_section.trc", false);
  // clang-format off
  const std::string expected =
      kTextTitle +
      "\nEXEC calls [CPU]\n"
      "----------------\n" +
      kTextHead +
      "99                   44.1%       0.0030s          1      0.0030s     0.0030s     0.0030s\n"
      "45                   29.4%       0.0020s          1      0.0020s     0.0020s     0.0020s\n"
      "1234                 14.7%       0.0010s          1      0.0010s     0.0010s     0.0010s\n"
      "7                     8.8%       0.0006s          1      0.0006s     0.0006s     0.0006s\n"
      "8                     2.9%       0.0002s          1      0.0002s     0.0002s     0.0002s\n"
      "1 others              0.0%       0.0000s          1      0.0000s     0.0000s     0.0000s\n" +
      kTextRule +
      "Total               100.0%       0.0068s          6      0.0011s     0.0000s     0.0030s\n"
      "\n"
      "\ndb file sequential read\n"
      "-----------------------\n" +
      kTextHead +
      "99                   44.8%       0.0016s          2      0.0008s     0.0006s     0.0010s\n"
      "1234                 11.2%       0.0004s          1      0.0004s     0.0004s     0.0004s\n"
      "45                   11.2%       0.0004s          1      0.0004s     0.0004s     0.0004s\n"
      "456                  11.2%       0.0004s          1      0.0004s     0.0004s     0.0004s\n"
      "Cursor #..890123     10.4%       0.0004s          1      0.0004s     0.0004s     0.0004s\n"
      "2 others             11.2%       0.0004s          2      0.0002s     0.0001s     0.0003s\n" +
      kTextRule +
      "Total               100.0%       0.0036s          8      0.0004s     0.0001s     0.0010s\n"
      "\n"
      "\nlog file sync\n"
      "-------------\n" +
      kTextHead +
      "99                  100.0%       0.0020s          1      0.0020s     0.0020s     0.0020s\n" +
      kTextRule +
      "Total               100.0%       0.0020s          1      0.0020s     0.0020s     0.0020s\n"
      "\n";
  // clang-format on
  EXPECT_EQ(section(*rp), expected);
  // The section filled the flat profile for the sections after it.
  EXPECT_EQ(rp->flatProfile.count("EXEC calls [CPU]"), 1u);
}

TEST(Top5SectionTest, HtmlFormOfTheFixture) {
  auto rp = parseFixture("top5_section.trc", true);
  // clang-format off
  const std::string expected =
      kHtmlTitle +
      "<div class=elementTitle><a name=EXEC_calls__CPU_>EXEC calls [CPU]</a></div>\n" + kHtmlHead +
      "<tr> <td> <a href=\"#99\" title=\"select &#39;a&#39; from t where x &lt; 1\">99              </a> <td>    44.1% "
      "<td>      0.0030s <td>         1 <td>     0.0030s <td>     0.0030s <td>     0.0030s </tr>\n"
      "<tr> <td> <a href=\"#45\" title=\"select c from seas\">45              </a> <td>    29.4% "
      "<td>      0.0020s <td>         1 <td>     0.0020s <td>     0.0020s <td>     0.0020s </tr>\n"
      "<tr> <td> <a href=\"#1234\" title=\"select b from bees\">1234            </a> <td>    14.7% "
      "<td>      0.0010s <td>         1 <td>     0.0010s <td>     0.0010s <td>     0.0010s </tr>\n"
      "<tr> <td> <a href=\"#7\" title=\"select e from ease\">7               </a> <td>     8.8% "
      "<td>      0.0006s <td>         1 <td>     0.0006s <td>     0.0006s <td>     0.0006s </tr>\n"
      "<tr> <td> <a href=\"#8\" title=\"select f from effs\">8               </a> <td>     2.9% "
      "<td>      0.0002s <td>         1 <td>     0.0002s <td>     0.0002s <td>     0.0002s </tr>\n"
      "<tr> <td> 1 others         <td>     0.0% <td>      0.0000s <td>         1 <td>     0.0000s "
      "<td>     0.0000s <td>     0.0000s </tr>\n"
      "<tr> <td> <b>Total           </b> <td> <b>  100.0%</b> <td> <b>     0.0068s</b><td> <b>        6</b> "
      "<td> <b>    0.0011s</b> <td> <b>    0.0000s</b> <td> <b>    0.0030s</b> </tr>\n"
      "</table>\n"
      "<div class=elementTitle><a name=db_file_sequential_read>db file sequential read</a></div>\n" +
      kHtmlHead +
      "<tr> <td> <a href=\"#99\" title=\"select &#39;a&#39; from t where x &lt; 1\">99              </a> <td>    44.8% "
      "<td>      0.0016s <td>         2 <td>     0.0008s <td>     0.0006s <td>     0.0010s </tr>\n"
      "<tr> <td> <a href=\"#1234\" title=\"select b from bees\">1234            </a> <td>    11.2% "
      "<td>      0.0004s <td>         1 <td>     0.0004s <td>     0.0004s <td>     0.0004s </tr>\n"
      "<tr> <td> <a href=\"#45\" title=\"select c from seas\">45              </a> <td>    11.2% "
      "<td>      0.0004s <td>         1 <td>     0.0004s <td>     0.0004s <td>     0.0004s </tr>\n"
      "<tr> <td> <a href=\"#456\" title=\"select d from dees\">456             </a> <td>    11.2% "
      "<td>      0.0004s <td>         1 <td>     0.0004s <td>     0.0004s <td>     0.0004s </tr>\n"
      // The shortened key links through the anchor of the whole key; it has no text.
      "<tr> <td> <a href=\"#Cursor__140234567890123\" title=\"\">Cursor #..890123</a> <td>    10.4% "
      "<td>      0.0004s <td>         1 <td>     0.0004s <td>     0.0004s <td>     0.0004s </tr>\n"
      "<tr> <td> 2 others         <td>    11.2% <td>      0.0004s <td>         2 <td>     0.0002s "
      "<td>     0.0001s <td>     0.0003s </tr>\n"
      "<tr> <td> <b>Total           </b> <td> <b>  100.0%</b> <td> <b>     0.0036s</b><td> <b>        8</b> "
      "<td> <b>    0.0004s</b> <td> <b>    0.0001s</b> <td> <b>    0.0010s</b> </tr>\n"
      "</table>\n"
      "<div class=elementTitle><a name=log_file_sync>log file sync</a></div>\n" +
      kHtmlHead +
      "<tr> <td> <a href=\"#99\" title=\"select &#39;a&#39; from t where x &lt; 1\">99              </a> <td>   100.0% "
      "<td>      0.0020s <td>         1 <td>     0.0020s <td>     0.0020s <td>     0.0020s </tr>\n"
      "<tr> <td> <b>Total           </b> <td> <b>  100.0%</b> <td> <b>     0.0020s</b><td> <b>        1</b> "
      "<td> <b>    0.0020s</b> <td> <b>    0.0020s</b> <td> <b>    0.0020s</b> </tr>\n"
      "</table>\n";
  // clang-format on
  EXPECT_EQ(section(*rp), expected);
}

// The head lines of the text table are 88 characters each.
TEST(Top5SectionTest, TextHeadLinesAreEightyEightWide) {
  for (const std::string& line : test::splitLines(kTextHead)) EXPECT_EQ(line.size(), 88u) << line;
}

// ---- the five-row limit ----------------------------------------------------------------

// n cursors without statements, cursor i waiting 100 * i + 10 us once on "direct path read":
// the keys are "Cursor #1" .. "Cursor #n", the largest cursor number first.
std::string cursorsTrace(int n) {
  std::string trace = kRelease;
  int64_t tim = 1000000;
  for (int i = 1; i <= n; ++i) {
    tim += 100 * i + 10;
    trace += "WAIT #" + std::to_string(i) + ": nam='direct path read' ela= " + std::to_string(100 * i + 10) +
             " file number=4 first dba=10 block cnt=8 obj#=-1 tim=" + std::to_string(tim) + "\n";
  }
  return trace;
}

TEST(Top5LimitTest, AtMostFiveStatementRowsAndOneRowForTheOthers) {
  struct Case {
    int statements;
    std::vector<std::string> rowKeys;  // first cells of the rows between head and rule
    std::string totalCalls;
  };
  const Case cases[] = {
      {1, {"Cursor #1"}, "1"},
      {5, {"Cursor #5", "Cursor #4", "Cursor #3", "Cursor #2", "Cursor #1"}, "5"},
      {6, {"Cursor #6", "Cursor #5", "Cursor #4", "Cursor #3", "Cursor #2", "1 others"}, "6"},
      {1239, {"Cursor #1239", "Cursor #1238", "Cursor #1237", "Cursor #1236", "Cursor #1235", "1,234 others"}, "1,239"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    auto rp = parseText(cursorsTrace(c.statements), false);
    const std::vector<std::string> out = test::splitLines(table(*rp, "direct path read"));
    // An empty line, the title and its rule, three head lines, the rows, the rule, Total,
    // an empty line.
    const size_t rows = c.rowKeys.size();
    ASSERT_EQ(out.size(), 6 + rows + 3);
    for (size_t i = 0; i < rows; ++i)
      EXPECT_EQ(out[6 + i].substr(0, 16), (c.rowKeys[i] + std::string(16, ' ')).substr(0, 16));
    EXPECT_EQ(out[6 + rows] + "\n", kTextRule);
    const std::string& total = out[7 + rows];
    EXPECT_EQ(total.substr(0, 28), "Total               100.0%  ") << total;
    EXPECT_EQ(total.substr(42, 9), std::string(9 - c.totalCalls.size(), ' ') + c.totalCalls) << total;
    EXPECT_EQ(out.back(), "");
  }
}

// Twelve statements of equal time, met in a scrambled order: the keys decide, bytewise, which
// five get a row ("Cursor #10" sorts before "Cursor #2"); the other seven are folded.
TEST(Top5LimitTest, EqualTimesAtTheFifthRowAreDecidedByTheKey) {
  std::string trace = kRelease;
  int64_t tim = 1000000;
  for (int i : {7, 3, 12, 1, 9, 5, 11, 2, 10, 4, 8, 6}) {
    tim += 500;
    trace +=
        "WAIT #" + std::to_string(i) +
        ": nam='direct path read' ela= 500 file number=4 first dba=10 block cnt=8 obj#=-1 tim=" + std::to_string(tim) +
        "\n";
  }
  auto rp = parseText(trace, false);
  const std::vector<std::string> out = test::splitLines(table(*rp, "direct path read"));
  ASSERT_EQ(out.size(), 15u);
  const char* const keys[] = {"Cursor #1", "Cursor #10", "Cursor #11", "Cursor #12", "Cursor #2"};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(out[6 + i], (keys[i] + std::string(16, ' ')).substr(0, 16) +
                              "      8.3%       0.0005s          1      0.0005s     0.0005s     0.0005s");
  EXPECT_EQ(out[11], "7 others             58.3%       0.0035s          7      0.0005s     0.0005s     0.0005s");
}

// Six statements: the others row holds the smallest, cursor 1 (110 us of 2,160 us).
TEST(Top5LimitTest, TheOthersRowFoldsTheRest) {
  auto rp = parseText(cursorsTrace(6), false);
  const std::vector<std::string> out = test::splitLines(table(*rp, "direct path read"));
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(out[11], "1 others              5.1%       0.0001s          1      0.0001s     0.0001s     0.0001s");
  EXPECT_EQ(out[13], "Total               100.0%       0.0022s          6      0.0004s     0.0001s     0.0006s");
}

// Seven statements: the others row folds cursors 2 and 1 (210 + 110 of 2,870 us).
TEST(Top5LimitTest, TheOthersRowHasNoLinkInHtml) {
  auto rp = parseText(cursorsTrace(7), true);
  const std::string out = table(*rp, "direct path read");
  EXPECT_TRUE(contains(out,
                       "<tr> <td> 2 others         <td>    11.1% <td>      0.0003s <td>         2 <td>     0.0002s "
                       "<td>     0.0001s <td>     0.0002s </tr>\n"))
      << out;
  EXPECT_FALSE(contains(out, "href=\"#Cursor__2\"")) << out;
  EXPECT_TRUE(contains(out, "href=\"#Cursor__3\"")) << out;
}

// ---- what gets a table ------------------------------------------------------------------

TEST(Top5EventsTest, AProfileOfOnlyUnaccountedTimePrintsTheTitleAlone) {
  for (bool htmlForm : {false, true}) {
    SCOPED_TRACE(htmlForm);
    auto rp = test::makeResProf();
    setForm(*rp, htmlForm);
    EXPECT_EQ(section(*rp), htmlForm ? kHtmlTitle : kTextTitle);
  }
}

// flat_lob.trc: the LOB calls (2,000 us) and the unaccounted time are rows of the flat
// profile; neither gets a table, though the wait events beside them do.
TEST(Top5EventsTest, UnaccountedTimeAndLobCallsNeverGetATable) {
  auto rp = parseFixture("flat_lob.trc", false);
  const std::string out = section(*rp);
  ASSERT_EQ(rp->flatProfile.count("LOB% calls"), 1u);
  EXPECT_FALSE(contains(out, "LOB% calls")) << out;
  EXPECT_FALSE(contains(out, "unaccounted-for time")) << out;
  EXPECT_TRUE(contains(out, "\ndirect path read\n----------------\n")) << out;
  EXPECT_TRUE(contains(out, "\ndb file sequential read\n")) << out;
  EXPECT_EQ(table(*rp, "unaccounted-for time"), "");
  EXPECT_EQ(table(*rp, "LOB% calls"), "");
  EXPECT_EQ(table(*rp, "no such event"), "");
}

// The CPU rows hold self CPU: the PL/SQL block (key 10, 5,000 us) made a recursive call
// (key 20, 2,000 us), so the block's own part is 3,000 us. A parse of 0 CPU makes a table
// whose shares are 0 of 0: the not-a-number text.
TEST(Top5EventsTest, CpuTablesShowSelfCpu) {
  // clang-format off
  const std::string trace = std::string(kRelease) +
                            "=====================\n"
                            "PARSING IN CURSOR #1 len=20 dep=0 uid=5 oct=47 lid=5 tim=1000000 hv=10 ad='a1' sqlid='s10'\n"
                            "begin proc_one; end;\n"
                            "END OF STMT\n"
                            "PARSE #1:c=0,e=5,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1000005\n"
                            "=====================\n"
                            "PARSING IN CURSOR #2 len=16 dep=1 uid=5 oct=3 lid=5 tim=1000100 hv=20 ad='a2' sqlid='s20'\n"
                            "select x from yy\n"
                            "END OF STMT\n"
                            "EXEC #2:c=2000,e=2000,p=0,cr=0,cu=0,mis=0,r=0,dep=1,og=1,plh=0,tim=1002100\n"
                            "EXEC #1:c=5000,e=5000,p=0,cr=0,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1005100\n";
  // clang-format on
  auto rp = parseText(trace, false);
  // clang-format off
  EXPECT_EQ(table(*rp, "EXEC calls [CPU]"),
            "\nEXEC calls [CPU]\n----------------\n" + kTextHead +
                "10                   60.0%       0.0030s          1      0.0030s     0.0030s     0.0030s\n"
                "20                   40.0%       0.0020s          1      0.0020s     0.0020s     0.0020s\n" +
                kTextRule + "Total               100.0%       0.0050s          2      0.0025s     0.0020s     0.0030s\n\n");
  EXPECT_EQ(table(*rp, "PARSE calls [CPU]"),
            "\nPARSE calls [CPU]\n-----------------\n" + kTextHead +
                "10                   n/a %       0.0000s          1      0.0000s     0.0000s     0.0000s\n" + kTextRule +
                "Total               100.0%       0.0000s          1      0.0000s     0.0000s     0.0000s\n\n");
  // clang-format on
  EXPECT_EQ(table(*rp, "FETCH calls [CPU]"), "");
}

// ---- hostile names ------------------------------------------------------------------------

// top5_hostile.trc: the event name and the SQL text carry markup, quotes and '&', and one
// wait comes from the cursor "<i>x", whose interim key carries markup too.
// A statement whose self CPU was settled from a plan line without a call of that kind
// keeps a record with no call: its row, the others row that folds only such statements
// and a Total row of only such statements print their extremes as "n/a ", like the
// average of no call, never the start values of the extremes.
TEST(Top5EventsTest, ExtremesOfStatementsWithoutCallsAreNotAvailable) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, PEFRecord>> stats;
    std::vector<std::string> rows;  // rows of the table that must appear
  };
  auto called = [](int64_t c) {
    PEFRecord r;
    r.selfC = c;
    r.count = 1;
    r.minSelfC = r.maxSelfC = c;
    return r;
  };
  PEFRecord settled;  // no call: count 0, the extremes at their start values
  settled.selfC = -30;
  const Case cases[] = {
      // clang-format off
      {"beside a statement with a call",
       {{"A", called(3000)}, {"B", settled}},
       {"A                   101.0%       0.0030s          1      0.0030s     0.0030s     0.0030s",
        "B                    -1.0%      -0.0000s          0        inf s       n/a s       n/a s",
        "Total               100.0%       0.0030s          1      0.0030s     0.0030s     0.0030s"}},
      {"alone",
       {{"B", settled}},
       {"B                   100.0%      -0.0000s          0        inf s       n/a s       n/a s",
        "Total               100.0%      -0.0000s          0        inf s       n/a s       n/a s"}},
      {"folded into the others row",
       {{"1", called(1000)}, {"2", called(1000)}, {"3", called(1000)}, {"4", called(1000)}, {"5", called(1000)},
        {"Z", settled}},
       {"1 others             -0.6%      -0.0000s          0        inf s       n/a s       n/a s",
        "Total               100.0%       0.0050s          5      0.0010s     0.0010s     0.0010s"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResProf rp;
    setForm(rp, false);
    for (const auto& [key, rec] : c.stats) rp.execStat[rp.sym(key)] = rec;
    const std::vector<std::string> out = test::splitLines(table(rp, "EXEC calls [CPU]"));
    for (const std::string& row : c.rows) EXPECT_NE(std::find(out.begin(), out.end(), row), out.end()) << row;
    for (const std::string& row : out) EXPECT_EQ(row.find("9,223,372"), std::string::npos) << row;
  }
}

TEST(Top5EscapingTest, HostileNamesStayTextInHtml) {
  auto rp = parseFixture("top5_hostile.trc", true);
  const std::string out = section(*rp);
  EXPECT_TRUE(contains(out, "<div class=elementTitle><a name=_b__x_y__/b_>&lt;b&gt;\"x&amp;y\"&lt;/b&gt;</a></div>\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "<tr> <td> <a href=\"#111\" title=\"select &#39;&lt;script&gt;&#39; &#39;&amp;x&#39; from "
                       "dual\">111             </a> <td>    62.5% "))
      << out;
  EXPECT_TRUE(contains(out, "<tr> <td> <a href=\"#Cursor___i_x\" title=\"\">Cursor #&lt;i&gt;x</a> <td>    37.5% "))
      << out;
  EXPECT_FALSE(contains(out, "<b>\"")) << out;
  EXPECT_FALSE(contains(out, "<i>")) << out;
  EXPECT_FALSE(contains(out, "<script")) << out;
  for (size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1)) {
    const std::string rest = out.substr(at, 5);
    EXPECT_TRUE(rest.starts_with("&lt;") || rest.starts_with("&gt;") || rest.starts_with("&amp;") ||
                rest.starts_with("&#39;"))
        << out.substr(at);
  }
}

TEST(Top5EscapingTest, TextFormPrintsNamesAsTheyAre) {
  auto rp = parseFixture("top5_hostile.trc", false);
  const std::string out = section(*rp);
  EXPECT_TRUE(contains(out, "\n<b>\"x&y\"</b>\n------------\n")) << out;
  EXPECT_TRUE(contains(out, "\nCursor #<i>x         37.5%       0.0003s          1 ")) << out;
}

// ---- links of a whole report over a real trace --------------------------------------------

using test::anchorsOf;
using test::linkTargets;

// Every row of the flat profile but the unaccounted time links to an anchor of the page
// (the wait and CPU rows to their top 5 tables); every row of the top 5 tables links to a
// statement block of the page (with the default options no statement is left out).
TEST(Top5RealTraceTest, LinksOfTheReportLandOnAnchorsOfThePage) {
  QUANTREL_NEED_SHARED_TRACES();
  test::TempDir dir;
  const std::string report = dir / "report.html";
  ASSERT_EQ(test::runQuantrel("", {test::sharedTrace("jkstill_js122a1_ora_9850.trc"), report}).status, 0);
  const std::string page = test::readFile(report);
  const std::set<std::string> anchors = anchorsOf(page);

  const size_t flat = page.find("<a name=flatprofile>Session Flat Profile</a>");
  const size_t top5 = page.find("<a name=top5>Top 5 Statements per Event</a>");
  const size_t statements = page.find("<a name=statements>SQL Statements</a>");
  ASSERT_NE(flat, std::string::npos);
  ASSERT_NE(top5, std::string::npos);
  ASSERT_NE(statements, std::string::npos);
  ASSERT_LT(flat, top5);

  const std::vector<std::string> flatLinks = linkTargets(page, flat, page.find("</table>", flat));
  ASSERT_FALSE(flatLinks.empty());
  for (const std::string& target : flatLinks) {
    EXPECT_EQ(anchors.count(target), 1u) << target;
    // Wait and CPU rows lead into the top 5 section.
    const size_t at = page.find("<a name=" + target + ">");
    EXPECT_GT(at, top5) << target;
    EXPECT_LT(at, statements) << target;
  }
  // The trace waits on "db file sequential read" and has EXEC calls.
  EXPECT_NE(std::find(flatLinks.begin(), flatLinks.end(), "db_file_sequential_read"), flatLinks.end());
  EXPECT_NE(std::find(flatLinks.begin(), flatLinks.end(), "EXEC_calls__CPU_"), flatLinks.end());

  const std::vector<std::string> rowLinks = linkTargets(page, top5, statements);
  ASSERT_FALSE(rowLinks.empty());
  for (const std::string& target : rowLinks) {
    const size_t at = page.find("<a name=" + target + ">");
    EXPECT_NE(at, std::string::npos) << target;
    if (at != std::string::npos) {
      EXPECT_GT(at, statements) << target;
    }
  }
}

// The last five cells (seconds, calls, average, minimum, maximum) of a text row.
std::vector<std::string> lastFive(const std::string& row) {
  const auto w = test::words(row);
  if (w.size() < 5) return {};
  return std::vector<std::string>(w.end() - 5, w.end());
}

// Over every real trace: the Total row of each event's table holds the same seconds,
// calls, average and extremes as the event's flat-profile row, and the tables of an event
// (its idle twin included) count as many waits as the trace has WAIT lines of it.
TEST(Top5RealTracesTest, TotalRowOfEachEventEqualsItsFlatProfileRow) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const std::string& name : test::realTraceNames()) {
    SCOPED_TRACE(name);
    const std::string text = test::readFile(test::sharedTrace(name));
    auto rp = test::parseTrace(text);
    setForm(*rp, false);
    const std::string flat = test::printed(*rp, [&] { rp->printFlatProfile(); });
    const auto tables = test::textTables(section(*rp));

    std::map<std::string, int64_t> calls;
    for (const auto& [event, rows] : tables) {
      ASSERT_FALSE(rows.empty());
      const std::string& total = rows.back();
      ASSERT_TRUE(total.starts_with("Total ")) << total;
      // The event's row of the flat profile: the name left-aligned in 40 columns.
      std::string label = event;
      label.resize(std::max<size_t>(label.size(), 40), ' ');
      const size_t at = flat.find("\n" + label + "  ");
      ASSERT_NE(at, std::string::npos) << event;
      const std::string flatRow = flat.substr(at + 1, flat.find('\n', at + 1) - at - 1);
      EXPECT_EQ(lastFive(total), lastFive(flatRow)) << event;
      std::string waited = event;
      if (waited.ends_with(" [idle]")) waited.resize(waited.size() - 7);
      calls[waited] += test::countOf(lastFive(total).at(1));
    }
    // Counted from the trace: every event the session waited on has its table(s), with as
    // many waits as the trace has WAIT lines of it.
    for (const auto& [event, totals] : test::firstSessionWaits(text)) EXPECT_EQ(calls[event], totals.count) << event;
  }
}

}  // namespace
}  // namespace quantrel
