// The flat profile: the order of its rows, the session table in both forms with its
// warnings, the total that replaces an elapsed span below 1, the statement profiles, and
// over every real trace the wait rows against the WAIT lines of the trace text.
// Expected tables are worked out by hand from the fixture traces (microsecond times).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/html.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

const std::string kStars(50, '*');
const std::string kRule =
    std::string(40, '-') + "  --------  -------------  ---------  -------------- -------------- --------------";
const std::string kTextHead = std::string(77, ' ') + "--------------- Time Per Call -------------\n" +
                              "Event Name                                  % Time        Seconds      Calls     "
                              "        Avg            Min            Max\n" +
                              kRule + "\n";
const std::string kHtmlHead =
    "<table width=90% class=tp><tr> <th width=30% rowspan=2> Event Name <th width=10% rowspan=2> % Time"
    "<th width=10% rowspan=2> Seconds <th width=10% rowspan=2> Calls<th width=30% colspan=3> - Time per Call - "
    "</tr><tr> <th width=10%> Avg <th width=10%> Min <th width=10%> Max </tr>\n";

using test::setForm;

std::unique_ptr<ResProf> parseFixture(const std::string& name, bool htmlForm = false) {
  auto rp = test::parseTrace(test::readFile(test::dataPath(name)));
  setForm(*rp, htmlForm);
  return rp;
}

std::unique_ptr<ResProf> parseText(const std::string& trace, bool htmlForm = false) {
  auto rp = test::parseTrace(trace);
  setForm(*rp, htmlForm);
  return rp;
}

std::string sessionProfile(ResProf& rp) {
  return test::printed(rp, [&] { rp.printFlatProfile(); });
}

std::string statementProfile(ResProf& rp, std::string_view key) {
  return test::printed(rp, [&] { rp.printStatementFlatProfile(rp.sym(key)); });
}

std::vector<std::string> lines(const std::string& text) { return test::splitLines(text); }

const char* const kRelease = "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n";

// ---- the order of events ------------------------------------------------------------

int sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(FlatProfileOrderTest, PairsCompareByTimeThenCpuRowsThenBytes) {
  struct Case {
    const char* a;
    int64_t aEla;
    const char* b;
    int64_t bEla;
    int expected;  // sign of opCmp(a, b)
  };
  const Case cases[] = {
      // clang-format off
      {"db file sequential read", 10, "EXEC calls [CPU]", 9, -1},      // larger time first
      {"EXEC calls [CPU]", 9, "db file sequential read", 10, 1},
      {"unaccounted-for time", -5, "log file sync", 0, 1},              // negative times last
      {"EXEC calls [CPU]", 7, "db file sequential read", 7, -1},       // 'E' before 'd'
      {"PARSE calls [CPU]", 7, "EXEC calls [CPU]", 7, -1},             // call order, not bytes
      {"EXEC calls [CPU]", 7, "FETCH calls [CPU]", 7, -1},
      {"FETCH calls [CPU]", 7, "PARSE calls [CPU]", 7, 1},
      {"log file", 7, "log file sync", 7, -1},                         // a prefix first
      {"zz", 7, "\xe9v\xe9nement", 7, -1},                             // bytes compare unsigned
      {"log file sync", 7, "log file sync", 7, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(sign(ResProf::opCmp({c.a, c.aEla}, {c.b, c.bEla})), c.expected);
    EXPECT_EQ(sign(ResProf::opCmp({c.b, c.bEla}, {c.a, c.aEla})), -c.expected);
  }
}

// Names that sort bytewise between "EXEC calls [CPU]" and "PARSE calls [CPU]" ("LOB%
// calls", "LOG ...") made a pairwise rule cyclic; the order must stay a strict weak
// ordering over every set of rows, or sorting is undefined.
TEST(FlatProfileOrderTest, IsAStrictWeakOrderingWithCpuRowsFirstAmongEqualTimes) {
  const std::vector<std::string> names = {"FETCH calls [CPU]", "db file sequential read", "LOB% calls",
                                          "PARSE calls [CPU]", "unaccounted-for time",    "Disk file operations I/O",
                                          "EXEC calls [CPU]",  "LOG archive wait",        "ZZ last upper case"};
  std::vector<EventByEla> rows;
  for (int64_t ela : {5, 7})
    for (const std::string& n : names) rows.push_back({n, ela});

  auto less = [](const EventByEla& a, const EventByEla& b) { return ResProf::opCmp(a, b) < 0; };
  for (const auto& a : rows) {
    EXPECT_FALSE(less(a, a)) << a.event;
    for (const auto& b : rows) {
      if (&a != &b) {
        EXPECT_NE(less(a, b), less(b, a)) << a.event << " / " << b.event;
      }
      for (const auto& c : rows) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a.event << " < " << b.event << " < " << c.event;
        }
      }
    }
  }

  std::vector<EventByEla> equal;
  for (const std::string& n : names) equal.push_back({n, 7});
  ResProf::sortEventsByEla(equal);
  std::vector<std::string> order;
  for (const auto& e : equal) order.push_back(e.event);
  EXPECT_EQ(order, (std::vector<std::string>{"PARSE calls [CPU]", "EXEC calls [CPU]", "FETCH calls [CPU]",
                                             "Disk file operations I/O", "LOB% calls", "LOG archive wait",
                                             "ZZ last upper case", "db file sequential read", "unaccounted-for time"}));
}

// Many rows, few distinct times: the sort must give exactly opCmp's order and keep every
// row (name and time together).
TEST(FlatProfileOrderTest, SortingManyRowsFollowsOpCmpAndKeepsEveryRow) {
  const char* cpu[] = {"PARSE calls [CPU]", "EXEC calls [CPU]", "FETCH calls [CPU]"};
  std::vector<EventByEla> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({"event " + std::to_string((i * 7919) % 3000), (i * 31) % 17});
  for (int i = 0; i < 3; ++i) rows.push_back({cpu[i], 3});
  std::vector<std::string> before;
  for (const auto& r : rows) before.push_back(r.event + "/" + std::to_string(r.ela));
  ResProf::sortEventsByEla(rows);
  for (size_t i = 1; i < rows.size(); ++i)
    ASSERT_LT(ResProf::opCmp(rows[i - 1], rows[i]), 0) << rows[i - 1].event << " / " << rows[i].event;
  std::vector<std::string> after;
  for (const auto& r : rows) after.push_back(r.event + "/" + std::to_string(r.ela));
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

// ---- the session table ---------------------------------------------------------------

// flat_profile.trc, by hand: the first call (PARSE #1, tim 1000000, e 2500) opens the span
// at 997500, the last call (FETCH #1) closes it at 1012000: 14500 us. The depth-1 calls
// of statement 222 (c 200 + 200 + 300) are the children of EXEC #1 (c 5100): its self
// CPU is 4400. The 'log file sync' wait of 30000 us is longer than the whole span, so the
// rows sum to 42205 and the unaccounted-for time is 14500 - 42205 = -27705.
TEST(FlatProfileTest, HandMadeTraceGivesTheExactTextTable) {
  auto rp = parseFixture("flat_profile.trc");
  const std::string expected =
      kStars +
      "\nWARNING: trace file is truncated.\nYou need to increase the value of MAX_DUMP_FILE_SIZE parameter and "
      "re-gather trace\nFlat Profile is probably wrong\n" +
      kStars + "\n" + "\n\nSession Flat Profile\n" + std::string(50, '=') + "\n" + kTextHead +
      "log file sync                               206.9%        0.0300s          1         0.0300s        0.0300s"
      "        0.0300s\n"
      "EXEC calls [CPU]                             31.7%        0.0046s          2         0.0023s        0.0002s"
      "        0.0044s\n"
      "FETCH calls [CPU]                            23.4%        0.0034s          2         0.0017s        0.0003s"
      "        0.0031s\n"
      "PARSE calls [CPU]                            15.2%        0.0022s          2         0.0011s        0.0002s"
      "        0.0020s\n"
      "db file sequential read                      13.8%        0.0020s          2         0.0010s        0.0008s"
      "        0.0012s\n"
      "SQL*Net message to client                     0.0%        0.0000s          1         0.0000s        0.0000s"
      "        0.0000s\n"
      "unaccounted-for time                       -191.1%       -0.0277s\n" +
      kRule + "\n" + "Total                                       100.0%        0.0145s\n";
  EXPECT_EQ(sessionProfile(*rp), expected);
  EXPECT_EQ(rp->elapsedTim, 14500);
  EXPECT_EQ(rp->flatProfile.at("unaccounted-for time").ela, -27705);
}

TEST(FlatProfileTest, HandMadeTraceGivesTheExactHtmlTableWithLinksToEventAnchors) {
  auto rp = parseFixture("flat_profile.trc", true);
  const std::string out = sessionProfile(*rp);
  const std::string expected =
      "<br><div class=alert>WARNING: trace file is truncated.<br>You need to increase the value of "
      "MAX_DUMP_FILE_SIZE parameter and re-gather trace<br>Flat Profile is probably wrong</div><br>\n"
      "<div class=sectionTitle><a name=flatprofile>Session Flat Profile</a></div>\n" +
      kHtmlHead +
      "<tr> <td> <a href=\"#log_file_sync\">log file sync</a> <td> 206.9%  <td> 0.0300s <td> 1 <td> 0.0300s"
      " <td> 0.0300s <td> 0.0300s </tr>\n"
      "<tr> <td> <a href=\"#EXEC_calls__CPU_\">EXEC calls [CPU]</a> <td> 31.7%  <td> 0.0046s <td> 2 <td> 0.0023s"
      " <td> 0.0002s <td> 0.0044s </tr>\n"
      "<tr> <td> <a href=\"#FETCH_calls__CPU_\">FETCH calls [CPU]</a> <td> 23.4%  <td> 0.0034s <td> 2"
      " <td> 0.0017s <td> 0.0003s <td> 0.0031s </tr>\n"
      "<tr> <td> <a href=\"#PARSE_calls__CPU_\">PARSE calls [CPU]</a> <td> 15.2%  <td> 0.0022s <td> 2"
      " <td> 0.0011s <td> 0.0002s <td> 0.0020s </tr>\n"
      "<tr> <td> <a href=\"#db_file_sequential_read\">db file sequential read</a> <td> 13.8%  <td> 0.0020s"
      " <td> 2 <td> 0.0010s <td> 0.0008s <td> 0.0012s </tr>\n"
      "<tr> <td> <a href=\"#SQL_Net_message_to_client\">SQL*Net message to client</a> <td> 0.0%  <td> 0.0000s"
      " <td> 1 <td> 0.0000s <td> 0.0000s <td> 0.0000s </tr>\n"
      "<tr> <td> unaccounted-for time <td> -191.1% <td> -0.0277s <td> &nbsp; <td> &nbsp; <td> &nbsp; <td> &nbsp;"
      " </tr>\n"
      "<tr><td><b>Total</b><td><b>100.0%</b><td><b>0.0145s</b><td colspan=4>&nbsp;</tr>\n</table>\n";
  EXPECT_EQ(out, expected);

  // Each link leads to the anchor that the event's own table carries: the anchor form of
  // the event name, made by the one helper that writes those anchors too.
  for (const std::string& line : lines(out)) {
    size_t href = line.find("<a href=\"#");
    if (href == std::string::npos) continue;
    size_t close = line.find("\">", href);
    size_t end = line.find("</a>", close);
    ASSERT_NE(end, std::string::npos) << line;
    std::string target = line.substr(href + 10, close - href - 10);
    std::string name = line.substr(close + 2, end - close - 2);
    EXPECT_EQ(target, html::anchor(name)) << line;
  }
}

TEST(FlatProfileTest, TraceWithoutWaitsWarnsAndHasNoWaitRows) {
  auto rp = parseFixture("flat_no_waits.trc");
  // Span 2999000 .. 3005000 = 6000 us; calls 1000 + 3000; the rest 2000 is unaccounted.
  const std::string expected =
      "\n" + kStars + "\nWARNING: no WAITs in trace file. Flat Profile is probably meaningless\n" + kStars + "\n" +
      "\n\nSession Flat Profile\n" + std::string(50, '=') + "\n" + kTextHead +
      "EXEC calls [CPU]                             50.0%        0.0030s          1         0.0030s        0.0030s"
      "        0.0030s\n"
      "unaccounted-for time                         33.3%        0.0020s\n"
      "PARSE calls [CPU]                            16.7%        0.0010s          1         0.0010s        0.0010s"
      "        0.0010s\n" +
      kRule + "\n" + "Total                                       100.0%        0.0060s\n";
  EXPECT_EQ(sessionProfile(*rp), expected);

  auto html = parseFixture("flat_no_waits.trc", true);
  const std::string out = sessionProfile(*html);
  EXPECT_EQ(out.rfind("<br><div class=alert>WARNING: no WAITs in trace file. Flat Profile is probably meaningless"
                      "</div><br>\n<div class=sectionTitle>",
                      0),
            0u)
      << out;
  EXPECT_EQ(out.find("truncated"), std::string::npos);
}

// A truncated trace without waits carries both warnings: the truncation first, then the
// missing waits with its own empty line before the frame, then the section title.
TEST(FlatProfileTest, TruncatedTraceWithoutWaitsCarriesBothWarningsInOrder) {
  const std::string trace = std::string(kRelease) +
                            "*** DUMP FILE SIZE IS LIMITED TO 1048576 BYTES ***\n"
                            "PARSING IN CURSOR #4 len=8 dep=0 uid=5 oct=3 lid=5 tim=3000000 hv=444 ad='a4' "
                            "sqlid='aaaaaaaaaaaa4'\nselect 1\nEND OF STMT\n"
                            "EXEC #4:c=300,e=400,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000400\n";
  struct Case {
    bool htmlForm;
    std::string expectedStart;
  };
  const Case cases[] = {
      {false, kStars +
                  "\nWARNING: trace file is truncated.\nYou need to increase the value of MAX_DUMP_FILE_SIZE "
                  "parameter and re-gather trace\nFlat Profile is probably wrong\n" +
                  kStars + "\n\n" + kStars +
                  "\nWARNING: no WAITs in trace file. Flat Profile is probably meaningless\n" + kStars +
                  "\n\n\nSession Flat Profile\n"},
      {true,
       "<br><div class=alert>WARNING: trace file is truncated.<br>You need to increase the value of "
       "MAX_DUMP_FILE_SIZE parameter and re-gather trace<br>Flat Profile is probably wrong</div><br>\n"
       "<br><div class=alert>WARNING: no WAITs in trace file. Flat Profile is probably meaningless</div><br>\n"
       "<div class=sectionTitle><a name=flatprofile>Session Flat Profile</a></div>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.htmlForm ? "html" : "text");
    auto rp = parseText(trace, c.htmlForm);
    ASSERT_TRUE(rp->traceFileFull);
    const std::string out = sessionProfile(*rp);
    EXPECT_EQ(out.substr(0, c.expectedStart.size()), c.expectedStart) << out;
  }
}

TEST(FlatProfileTest, TraceWithOnlyWaitsHasNoCpuRows) {
  // No call line: the span is 1 by definition, so nearly all of the 500 us of waits show
  // as negative unaccounted-for time.
  auto rp = parseText(std::string(kRelease) +
                      "WAIT #5: nam='db file scattered read' ela= 300 file#=1 block#=2 blocks=8 obj#=3 tim=100\n"
                      "WAIT #5: nam='db file scattered read' ela= 200 file#=1 block#=9 blocks=8 obj#=3 tim=400\n");
  const std::string out = sessionProfile(*rp);
  EXPECT_EQ(out.find("calls [CPU]"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  ASSERT_EQ(rp->flatProfile.size(), 2u);
  EXPECT_EQ(rp->flatProfile.at("db file scattered read").ela, 500);
  EXPECT_EQ(rp->flatProfile.at("db file scattered read").calls, 2);
  EXPECT_EQ(rp->flatProfile.at("db file scattered read").minEla, 200);
  EXPECT_EQ(rp->flatProfile.at("db file scattered read").maxEla, 300);
  EXPECT_EQ(rp->flatProfile.at("unaccounted-for time").ela, -499);
  // 500 and -499 against a total of 1: shares beyond the display range.
  EXPECT_NE(out.find("\ndb file scattered read" + std::string(18, ' ') + "   >999.9%        0.0005s          2"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nunaccounted-for time" + std::string(20, ' ') + "  <-999.9%       -0.0005s\n"),
            std::string::npos)
      << out;
}

// An elapsed span below 1 cannot be the 100 % of the table. The total becomes the time of
// the calls and waits (at least 1), the unaccounted-for row takes the difference, and the
// new total stays in elapsedTim for the later sections.
TEST(FlatProfileTest, ElapsedSpanBelowOneIsReplacedByTheProfilesTotal) {
  struct Case {
    const char* what;
    std::string calls;
    int64_t total;
    int64_t unaccounted;
    std::string execRow;
    std::string unaccountedRow;
  };
  const std::string header = std::string(kRelease) +
                             "PARSING IN CURSOR #4 len=8 dep=0 uid=5 oct=3 lid=5 tim=3000000 hv=444 ad='a4' "
                             "sqlid='aaaaaaaaaaaa4'\nselect 1\nEND OF STMT\n";
  const Case cases[] = {
      {"one call without duration: the span is 0",
       "EXEC #4:c=300,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000000\n", 300, 0,
       "EXEC calls [CPU]                            100.0%        0.0003s          1         0.0003s        0.0003s"
       "        0.0003s",
       "unaccounted-for time                          0.0%        0.0000s"},
      {"nothing accounted for either: the total is 1",
       "EXEC #4:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000000\n", 1, 1,
       "EXEC calls [CPU]                              0.0%        0.0000s          1         0.0000s        0.0000s"
       "        0.0000s",
       "unaccounted-for time                        100.0%        0.0000s"},
      {"a negative duration makes the span negative",
       "EXEC #4:c=40,e=-100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000000\n", 40, 0,
       "EXEC calls [CPU]                            100.0%        0.0000s          1         0.0000s        0.0000s"
       "        0.0000s",
       "unaccounted-for time                          0.0%        0.0000s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rp = parseText(header + c.calls);
    ASSERT_LT(rp->elapsedTim, 1);
    const std::string out = sessionProfile(*rp);
    EXPECT_EQ(rp->elapsedTim, c.total);
    EXPECT_EQ(rp->flatProfile.at("unaccounted-for time").ela, c.unaccounted);
    EXPECT_NE(out.find(c.execRow + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.unaccountedRow + "\n"), std::string::npos) << out;
    int64_t sum = 0;
    for (const auto& [name, row] : rp->flatProfile) sum += row.ela;
    EXPECT_EQ(sum, c.total);
  }
}

TEST(FlatProfileTest, CalculatingTwiceDoesNotCountTheWaitsTwice) {
  auto rp = parseFixture("flat_profile.trc");
  rp->calculateFlatProfile();
  rp->calculateFlatProfile();
  EXPECT_EQ(rp->flatProfile.at("db file sequential read").ela, 2000);
  EXPECT_EQ(rp->flatProfile.at("db file sequential read").calls, 2);
  EXPECT_EQ(rp->flatProfile.at("unaccounted-for time").ela, -27705);
}

TEST(FlatProfileTest, WaitEventWithoutNameIsAnError) {
  auto rp = parseFixture("flat_profile.trc");
  rp->waitsByStmt[rp->sym("111")][12345].addWait(10);
  EXPECT_THROW(rp->calculateFlatProfile(), std::runtime_error);
}

TEST(FlatProfileTest, EventNamesAreEscapedAndLinkedSafely) {
  auto rp = parseText(
      std::string(kRelease) + "WAIT #5: nam='odd <event> & co' ela= 300 p1=1 p2=2 p3=3 obj#=3 tim=100\n", true);
  const std::string out = sessionProfile(*rp);
  EXPECT_NE(out.find("<tr> <td> <a href=\"#odd__event____co\">odd &lt;event&gt; &amp; co</a> <td> "), std::string::npos)
      << out;
  EXPECT_EQ(out.find("<event>"), std::string::npos);

  setForm(*rp, false);
  EXPECT_NE(sessionProfile(*rp).find("\nodd <event> & co "), std::string::npos);
}

TEST(FlatProfileTest, LongNamesPushTheirRowToTheRight) {
  const std::string name = "an event name that is longer than forty characters";
  auto rp = parseText(std::string(kRelease) + "WAIT #5: nam='" + name + "' ela= 300 p1=1 p2=2 p3=3 obj#=3 tim=100\n");
  EXPECT_NE(sessionProfile(*rp).find("\n" + name + "   >999.9%        0.0003s          1         0.0003s"),
            std::string::npos);
}

// ---- LOB calls and statement profiles ----------------------------------------------

// flat_lob.trc: statement 333 with PARSE, EXEC, FETCH (self CPU 100, 200, 300) and a
// 'direct path read' of 600 before its FETCH; two LOB calls (c 300/e 900, c 700/e 1100)
// kept under "Cursor #0" with a wait of 40 on cursor 0; a wait of 900 on cursor 7, whose
// statement never appears; statement 888 without any call.
TEST(FlatProfileTest, LobRowSumsElapsedTimeButShowsCpuExtremesAndLinksToCursorZero) {
  auto rp = parseFixture("flat_lob.trc", true);
  const std::string out = sessionProfile(*rp);
  EXPECT_NE(out.find("<tr> <td> <a href=\"#Cursor__0\">LOB% calls</a> <td> 69.0%  <td> 0.0020s <td> 2 <td> 0.0010s"
                     " <td> 0.0003s <td> 0.0007s </tr>"),
            std::string::npos)
      << out;
}

TEST(FlatProfileTest, StatementProfiles) {
  struct Case {
    const char* key;
    std::string expected;  // text form; empty: the statement has no profile
  };
  const std::string title = "\nStatement Flat Profile\n----------------------\n";
  const Case cases[] = {
      {"333", title + kTextHead +
                  "direct path read                             50.0%        0.0006s          1         0.0006s"
                  "        0.0006s        0.0006s\n"
                  "FETCH calls [CPU]                            25.0%        0.0003s          1         0.0003s"
                  "        0.0003s        0.0003s\n"
                  "EXEC calls [CPU]                             16.7%        0.0002s          1         0.0002s"
                  "        0.0002s        0.0002s\n"
                  "PARSE calls [CPU]                             8.3%        0.0001s          1         0.0001s"
                  "        0.0001s        0.0001s\n" +
                  kRule + "\n" + "Total                                       100.0%        0.0012s\n\n"},
      {"Cursor #0", title + kTextHead +
                        "LOB% calls                                   98.0%        0.0020s          2         0.0010s"
                        "        0.0003s        0.0007s\n"
                        "SQL*Net message to client                     2.0%        0.0000s          1         0.0000s"
                        "        0.0000s        0.0000s\n" +
                        kRule + "\n" + "Total                                       100.0%        0.0020s\n\n"},
      {"Cursor #7", title + kTextHead +
                        "db file sequential read                     100.0%        0.0009s          1         0.0009s"
                        "        0.0009s        0.0009s\n" +
                        kRule + "\n" + "Total                                       100.0%        0.0009s\n\n"},
      {"888", ""},
      {"999", ""},  // a key the trace never names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto rp = parseFixture("flat_lob.trc");
    EXPECT_EQ(statementProfile(*rp, c.key), c.expected);
    EXPECT_TRUE(rp->flatProfile.empty());  // the statement profile is a table of its own
  }
}

TEST(FlatProfileTest, StatementProfileInHtmlEndsWithALineBreak) {
  auto rp = parseFixture("flat_lob.trc", true);
  const std::string out = statementProfile(*rp, "Cursor #7");
  EXPECT_EQ(out, "<div class=elementTitle>Statement Flat Profile</div>\n" + kHtmlHead +
                     "<tr> <td> <a href=\"#db_file_sequential_read\">db file sequential read</a> <td> 100.0%  "
                     "<td> 0.0009s <td> 1 <td> 0.0009s <td> 0.0009s <td> 0.0009s </tr>\n"
                     "<tr><td><b>Total</b><td><b>100.0%</b><td><b>0.0009s</b><td colspan=4>&nbsp;</tr>\n</table>\n"
                     "<br>\n");
}

TEST(FlatProfileTest, StatementProfileWithNothingButZeroTimesHasNoPercents) {
  auto rp = parseText(std::string(kRelease) +
                      "PARSING IN CURSOR #4 len=8 dep=0 uid=5 oct=3 lid=5 tim=3000000 hv=444 ad='a4' "
                      "sqlid='aaaaaaaaaaaa4'\nselect 1\nEND OF STMT\n"
                      "EXEC #4:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000000\n");
  EXPECT_NE(statementProfile(*rp, "444")
                .find("EXEC calls [CPU]                             n/a %        0.0000s          1         0.0000s"),
            std::string::npos);
}

// A wait event that bears the name of a CPU row is no row of its own in a statement's
// profile: its waits join the CPU row of that name, as in the session's profile.
TEST(FlatProfileTest, WaitNamedLikeACpuRowJoinsThatRowOfTheStatement) {
  auto rp = parseText(std::string(kRelease) +
                      "PARSING IN CURSOR #4 len=8 dep=0 uid=5 oct=3 lid=5 tim=3000000 hv=444 ad='a4' "
                      "sqlid='aaaaaaaaaaaa4'\nselect 1\nEND OF STMT\n"
                      "PARSE #4:c=100,e=100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000100\n"
                      "WAIT #4: nam='PARSE calls [CPU]' ela= 300 p1=0 p2=0 p3=0 obj#=-1 tim=3000400\n"
                      "EXEC #4:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3000400\n");
  // PARSE row: 100 of CPU and 300 of the wait, 2 calls, extremes 100 and 300; EXEC: 0.
  const std::string out = statementProfile(*rp, "444");
  EXPECT_EQ(out, "\nStatement Flat Profile\n----------------------\n" + kTextHead +
                     "PARSE calls [CPU]                           100.0%        0.0004s          2         0.0002s"
                     "        0.0001s        0.0003s\n"
                     "EXEC calls [CPU]                              0.0%        0.0000s          1         0.0000s"
                     "        0.0000s        0.0000s\n" +
                     kRule + "\n" + "Total                                       100.0%        0.0004s\n\n");
}

// ---- links of the whole page ---------------------------------------------------------

// The link targets of the flat profile's rows (between its title and the end of its table)
// in the page that the program writes for flat_lob.trc.
std::vector<std::string> flatProfileTargets(const std::string& page) {
  size_t from = page.find("<a name=flatprofile>Session Flat Profile</a>");
  if (from == std::string::npos) return {};
  return test::linkTargets(page, from, page.find("</table>", from));
}

std::string lobTracePage(const test::TempDir& dir) {
  std::filesystem::copy_file(test::dataPath("flat_lob.trc"), dir / "l.trc");
  const test::ProgramRun r = test::runQuantrel(dir.path(), {"l.trc", "l.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  return test::readFile(dir / "l.html");
}

// flat_lob.trc holds LOB calls: their row leads to the statement block of "Cursor #0".
TEST(FlatProfileLinksTest, TheLobRowLeadsToTheBlockOfCursorZero) {
  test::TempDir dir;
  const std::string page = lobTracePage(dir);
  std::vector<std::string> targets = flatProfileTargets(page);
  ASSERT_FALSE(targets.empty()) << page;
  EXPECT_NE(std::find(targets.begin(), targets.end(), "Cursor__0"), targets.end());
  EXPECT_EQ(test::anchorsOf(page).count("Cursor__0"), 1u) << page;
}

// Every row of the flat profile links to an anchor that the same page carries (the event
// rows to the tables of the top 5 section).
TEST(FlatProfileLinksTest, EveryRowLeadsToAnAnchorOfThePage) {
  test::TempDir dir;
  const std::string page = lobTracePage(dir);
  const std::set<std::string> anchors = test::anchorsOf(page);
  for (const std::string& target : flatProfileTargets(page)) EXPECT_EQ(anchors.count(target), 1u) << target;
}

// ---- every real trace: wait rows against the trace text ---------------------------

using test::WaitsByEvent;
using test::words;

std::string withoutIdle(const std::string& name) {
  constexpr std::string_view kIdle = " [idle]";
  return name.ends_with(kIdle) ? name.substr(0, name.size() - kIdle.size()) : name;
}

bool isWaitRow(const std::string& name) {
  return !name.ends_with(" calls [CPU]") && name != "LOB% calls" && name != "unaccounted-for time";
}

struct PrintedRow {
  std::string name;
  double seconds = 0;
  int64_t calls = 0;
};

double secondsCell(std::string s) {
  EXPECT_TRUE(!s.empty() && s.back() == 's') << s;
  s.pop_back();
  s.erase(std::remove(s.begin(), s.end(), ','), s.end());
  return std::stod(s);
}

// The rows of a text table: the last cells are taken from the right, the name is the rest.
std::vector<PrintedRow> printedRows(const std::string& out, double& totalSeconds) {
  std::vector<PrintedRow> rows;
  int rules = 0;
  for (const std::string& line : lines(out)) {
    if (line == kRule) {
      ++rules;
      continue;
    }
    auto w = words(line);
    if (rules == 2 && !w.empty() && w[0] == "Total") totalSeconds = secondsCell(std::string(w.back()));
    if (rules != 1) continue;
    PrintedRow r;
    size_t cells = line.starts_with("unaccounted-for time") ? 2 : 6;
    if (w.size() <= cells) {
      ADD_FAILURE() << "short row: " << line;
      continue;
    }
    size_t nameEnd = static_cast<size_t>(w[w.size() - cells].data() - line.data());
    r.name = line.substr(0, nameEnd);
    r.name.erase(r.name.find_last_not_of(' ') + 1);
    r.seconds = secondsCell(std::string(w[w.size() - cells + 1]));
    if (cells == 6) {
      std::string calls(w[w.size() - 4]);
      calls.erase(std::remove(calls.begin(), calls.end(), ','), calls.end());
      r.calls = std::stoll(calls);
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(FlatProfileRealTracesTest, WaitRowsAreTheWaitLinesOfTheSessionAndTheRowsMakeTheTotal) {
  QUANTREL_NEED_SHARED_TRACES();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(test::sharedTrace("")))
    if (e.path().extension() == ".trc") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  constexpr double kMicro = 0.000001;  // every trace here is of release 9 or later

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string text = test::readFile(test::sharedTrace(name));
    const WaitsByEvent expected = test::firstSessionWaits(text);
    auto rp = parseText(text);
    const std::string out = sessionProfile(*rp);

    // The model's rows, an event and its idle twin together.
    WaitsByEvent fromProfile;
    int64_t sum = 0;
    for (const auto& [row, fp] : rp->flatProfile) {
      sum += fp.ela;
      if (!isWaitRow(row)) continue;
      test::WaitTotals& t = fromProfile[withoutIdle(row)];
      t.ela += fp.ela;
      t.count += fp.calls;
    }
    EXPECT_EQ(fromProfile, expected);
    EXPECT_EQ(sum, rp->elapsedTim);

    // The printed table: seconds are rounded to 0.0001 per row.
    double totalSeconds = std::nan("");
    const std::vector<PrintedRow> rows = printedRows(out, totalSeconds);
    EXPECT_EQ(rows.size(), rp->flatProfile.size());
    std::map<std::string, std::pair<double, int64_t>> printed;
    double printedSum = 0;
    for (const PrintedRow& r : rows) {
      printedSum += r.seconds;
      if (!isWaitRow(r.name)) continue;
      auto& p = printed[withoutIdle(r.name)];
      p.first += r.seconds;
      p.second += r.calls;
    }
    EXPECT_EQ(printed.size(), expected.size());
    for (const auto& [event, t] : expected) {
      SCOPED_TRACE(event);
      EXPECT_NEAR(printed[event].first, static_cast<double>(t.ela) * kMicro, 0.000101);
      EXPECT_EQ(printed[event].second, t.count);
    }
    EXPECT_NEAR(totalSeconds, static_cast<double>(rp->elapsedTim) * kMicro, 0.00005001);
    EXPECT_NEAR(totalSeconds, printedSum, 0.00005001 * static_cast<double>(rows.size() + 1));
  }
}

}  // namespace
}  // namespace quantrel
