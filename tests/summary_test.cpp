// The session summary: header values, the analysed session(s), statement and transaction
// counts, the hidden counters and the shortcuts box of the HTML form, and the summary of a
// multi-session trace through the run driver, with and without --sessionid=all.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "app/options.h"
#include "app/output_sinks.h"
#include "app/run_driver.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::setForm;

std::string summary(ResProf& rp, bool allSessions = false) {
  return test::printed(rp, [&] { rp.printSummary(allSessions); });
}

std::vector<std::string> lines(const std::string& text) { return test::splitLines(text); }

// flat_summary.trc: instance sumdb on node sumnode, release 12.2.0.1.0, session 12.3;
// statements 101 (uid 0), 102 and 103 (uid 61); a failed parse (not a statement); three
// XCTEND lines, one with rlbk=1 and one with rd_only=1.
TEST(SummaryTest, TextFormOfAHandMadeTrace) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("flat_summary.trc")));
  setForm(*rp, false);
  // clang-format off
  EXPECT_EQ(summary(*rp),
            "\nSession Summary\n" + std::string(50, '=') +
                "\n"
                "Instance Name: sumdb\n"
                "Node Name: sumnode\n"
                "Oracle Release: 12.2.0.1.0\n"
                "Session ID: 12.3\n"
                "Total SQL Statements: 3 (2 user statements, 1 internal statements)\n"
                "Total Transactions: 3 (1 rollback(s), 1 read-only)\n");
  // clang-format on
}

TEST(SummaryTest, HtmlFormHasHiddenCountersAndTheShortcutsBox) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("flat_summary.trc")));
  setForm(*rp, true);
  rp->linesProcessed = 1234;
  rp->parseSeconds = 75;
  EXPECT_EQ(summary(*rp),
            "<div class=leftbox>\n"
            "<div class=sectionTitleTop>Session Summary</div>\n"
            "Instance Name: sumdb<br>\n"
            "Node Name: sumnode<br>\n"
            "Oracle Release: 12.2.0.1.0<br>\n"
            "Session ID: 12.3<br>\n"
            "Total SQL Statements: 3 (2 user statements, 1 internal statements)<br>\n"
            "Total Transactions: 3 (1 rollback(s), 1 read-only)<br>\n"
            "<!-- Total lines processed in trace file: 1,234 -->\n"
            "<!-- Time spent for parsing trace file: 1 min(s) 15.00 sec -->\n"
            "</div> <!-- end of leftbox -->\n"
            "<div class=rightbox>\n"
            "<div class=sectionTitleTop>Report Shortcuts</div>\n"
            "<a href=\"#flatprofile\">Session Flat Profile</a><br>\n"
            "<a href=\"#top5\">Top 5 Statements per Event</a><br>\n"
            "<a href=\"#callgraph\">Session Call Graph</a><br>\n"
            "<a href=\"#histograms\">Events Histograms</a><br>\n"
            "<a href=\"#statements\">Statements</a><br>\n"
            "</div> <!-- end of rightbox -->\n"
            "<br clear=left>\n");

  rp->parseSeconds = 0;
  EXPECT_NE(summary(*rp).find("<!-- Time spent for parsing trace file: 0.00 sec -->\n"), std::string::npos);
}

TEST(SummaryTest, TraceWithoutHeaderOrSessionLines) {
  auto rp = test::parseTrace(
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=1 ad='a' sqlid='s'\nselect 1\nEND OF STMT\n"
      "EXEC #1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=100\n");
  for (bool htmlForm : {false, true}) {
    setForm(*rp, htmlForm);
    const std::string out = summary(*rp);
    for (const char* absent : {"Instance Name", "Node Name", "Oracle Release", "Session ID"})
      EXPECT_EQ(out.find(absent), std::string::npos) << absent << "\n" << out;
    EXPECT_NE(out.find("Total SQL Statements: 1 (1 user statements, 0 internal statements)"), std::string::npos);
  }
}

TEST(SummaryTest, SessionLine) {
  struct Case {
    const char* what;
    bool allSessions;
    std::string current;
    std::set<std::string> others;
    std::string expected;  // empty: no session line
  };
  const Case cases[] = {
      // clang-format off
      {"no session line in the trace", false, "", {}, ""},
      {"one session", false, "12.3", {}, "Session ID: 12.3"},
      {"others sorted bytewise", false, "12.3", {"9.1", "10.2"},
       "Session ID: 12.3 (other Session IDs in this trace: 10.2; 9.1)"},
      {"all sessions", true, "12.3", {"14.7"}, "Session IDs: all (12.3; 14.7)"},
      {"all sessions, several others", true, "12.3", {"9.1", "10.2"}, "Session IDs: all (12.3; 10.2; 9.1)"},
      {"all sessions of a trace without session lines", true, "", {}, "Session IDs: all ()"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResProf rp;
    setForm(rp, false);
    rp.currentSessionId = c.current;
    rp.otherSessionIds = c.others;
    std::string found;
    for (const std::string& line : lines(summary(rp, c.allSessions)))
      if (line.starts_with("Session ID")) found = line;
    EXPECT_EQ(found, c.expected);
  }
}

// What --display-sections=all makes of the sections to display: the eight sections and
// "all" itself.
const std::set<std::string> kAllSections = {"all",        "summary", "flatprofile", "top5",      "callgraph",
                                            "histograms", "objstat", "waitstat",    "statements"};

TEST(SummaryTest, ShortcutsFollowTheSectionsToDisplay) {
  struct Case {
    std::set<std::string> sections;
    std::vector<std::string> links;
  };
  const std::vector<std::string> every = {"flatprofile", "top5", "callgraph", "histograms", "statements"};
  const Case cases[] = {
      {{"summary", "statements"}, {"statements"}},
      {kAllSections, every},
      {{"summary", "flatprofile", "top5", "callgraph", "histograms", "objstat", "waitstat", "statements"}, every},
      {{"summary", "histograms", "objstat", "waitstat"}, {"histograms"}},
      {{"summary"}, {}},
      // --display-sections=all --skip-sections=top5,histograms: "all" stays in the set, but
      // the skipped sections are not printed and get no shortcut.
      {{"all", "summary", "flatprofile", "callgraph", "objstat", "waitstat", "statements"},
       {"flatprofile", "callgraph", "statements"}},
  };
  for (const Case& c : cases) {
    ResProf rp;
    setForm(rp, true);
    rp.sectionsToDisplay = c.sections;
    // One call with a root: the call graph section is printed.
    rp.callGraph[CGDataKey{0, rp.sym("1"), rp.symNA}] = CGDataValue{};
    std::vector<std::string> links;
    for (const std::string& line : lines(summary(rp)))
      if (line.starts_with("<a href=\"#")) links.push_back(line.substr(10, line.find('"', 10) - 10));
    EXPECT_EQ(links, c.links) << *c.sections.begin() << " ... (" << c.sections.size() << " sections)";
  }
}

// Without a call that has a root the call graph section is left out, and so is its link.
TEST(SummaryTest, NoShortcutToACallGraphThatIsNotPrinted) {
  ResProf rp;
  setForm(rp, true);
  rp.sectionsToDisplay = kAllSections;
  rp.callGraph[CGDataKey{1, rp.sym("2"), rp.sym("1")}] = CGDataValue{};  // an edge, but no root
  std::vector<std::string> links;
  for (const std::string& line : lines(summary(rp)))
    if (line.starts_with("<a href=\"#")) links.push_back(line.substr(10, line.find('"', 10) - 10));
  EXPECT_EQ(links, (std::vector<std::string>{"flatprofile", "top5", "histograms", "statements"}));
}

TEST(SummaryTest, RegressionTestModeShowsTheOptionsInsteadOfTheParseTime) {
  ResProf rp;
  rp.regtest = true;
  rp.optionsString = "--text --regtest=true ";
  setForm(rp, false);
  std::string out = summary(rp);
  EXPECT_TRUE(out.ends_with("read-only)\nCommand line parameters: --text --regtest=true \n")) << out;

  rp.optionsString = "--sort=<x> ";
  setForm(rp, true);
  out = summary(rp);
  EXPECT_NE(out.find("<!-- Total lines processed in trace file: 0 -->\nCommand line parameters: --sort=&lt;x&gt; \n"
                     "</div> <!-- end of leftbox -->"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Time spent"), std::string::npos);
}

TEST(SummaryTest, TextFormHasNoHtmlComments) {
  ResProf rp;
  setForm(rp, false);
  rp.sectionsToDisplay = {"all"};
  const std::string out = summary(rp);
  EXPECT_EQ(out.find("<"), std::string::npos) << out;
  EXPECT_EQ(out.find("Shortcuts"), std::string::npos) << out;
}

TEST(SummaryTest, ValuesFromTheTraceAreEscapedInHtml) {
  ResProf rp;
  setForm(rp, true);
  rp.instanceName = "<db>";
  rp.nodeName = "a&b";
  rp.dbRelease = "19<";
  rp.currentSessionId = "1.<2>";
  rp.otherSessionIds = {"<script>"};
  std::string out = summary(rp);
  EXPECT_NE(out.find("Instance Name: &lt;db&gt;<br>\nNode Name: a&amp;b<br>\nOracle Release: 19&lt;<br>\n"
                     "Session ID: 1.&lt;2&gt; (other Session IDs in this trace: &lt;script&gt;)<br>\n"),
            std::string::npos)
      << out;
  out = summary(rp, true);
  EXPECT_NE(out.find("Session IDs: all (1.&lt;2&gt;; &lt;script&gt;)<br>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("<script>"), std::string::npos);
}

// ---- a multi-session trace through the run driver ----------------------------------

// trcparser_SCRATCH_s000_17672.trc holds sessions 32.3173, 48.2035 and 48.2037. Read from
// the trace: session 32.3173 parses statements 1398610540 (uid 0) and 2595936940 (uid 55)
// and has two failed parses and no XCTEND. Over all sessions there are 25 distinct hash
// values, 7 of them of a user other than 0, and two XCTEND lines, both rd_only=1.
std::string runDriver(const std::string& sessionIdText, const std::set<std::string>& sections) {
  const std::string path = test::sharedTrace("trcparser_SCRATCH_s000_17672.trc");
  RunContext ctx;
  ctx.sessionIdText = sessionIdText;
  ctx.profile = test::makeResProf();
  ResProf& rp = *ctx.profile;
  setForm(rp, false);
  rp.aggregate = false;  // every hash value is a statement of its own
  rp.sectionsToDisplay = sections;
  bool usable = false;
  const std::string text = test::runDriverInProcess(ctx, path, usable);
  EXPECT_TRUE(usable);
  return text;
}

TEST(SummaryMultiSessionTest, FirstSessionListsTheOthers) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string out = runDriver("", {"summary"});
  EXPECT_NE(out.find("\nSession Summary\n" + std::string(50, '=') +
                     "\n"
                     "Instance Name: SCRATCH\n"
                     "Node Name: lundi.nop.local\n"
                     "Oracle Release: 11.2.0.3.0\n"
                     "Session ID: 32.3173 (other Session IDs in this trace: 48.2035; 48.2037)\n"
                     "Total SQL Statements: 2 (1 user statements, 1 internal statements)\n"
                     "Total Transactions: 0 (0 rollback(s), 0 read-only)\n"),
            std::string::npos)
      << out;
}

TEST(SummaryMultiSessionTest, AllSessionsAreNamedAndCounted) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string out = runDriver("all", {"summary", "flatprofile"});
  EXPECT_NE(out.find("Oracle Release: 11.2.0.3.0\n"
                     "Session IDs: all (32.3173; 48.2035; 48.2037)\n"
                     "Total SQL Statements: 25 (7 user statements, 18 internal statements)\n"
                     "Total Transactions: 2 (0 rollback(s), 2 read-only)\n"),
            std::string::npos)
      << out;
  // The driver prints the summary first, then the flat profile.
  size_t summaryAt = out.find("Session Summary");
  size_t profileAt = out.find("Session Flat Profile");
  ASSERT_NE(profileAt, std::string::npos);
  EXPECT_LT(summaryAt, profileAt);
}

}  // namespace
}  // namespace quantrel
