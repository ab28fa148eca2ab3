// The links of an HTML report land on the same page. An audit runs the built program over
// every shared trace, fixture and sample under option sets that leave sections or statements
// out, and names every link whose anchor the page lacks. page_links.trc then pins the rows
// whose names lose their links: a node kept under an interim cursor key, the LOB calls of
// cursor 0, and the links into sections that the options leave out. The expected rows are
// worked out by hand from the trace (microsecond times) and the row formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::contains;

// The "#..." targets of every href of a page, quoted (href="#x") or not (href=#x); links to
// other pages are not looked at.
std::vector<std::string> fragmentLinks(const std::string& page) {
  std::vector<std::string> targets;
  const std::string marker = "href=";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    size_t start = at + marker.size();
    const bool quoted = start < page.size() && page[start] == '"';
    if (quoted) ++start;
    if (start >= page.size() || page[start] != '#') continue;
    ++start;
    const size_t end = quoted ? page.find('"', start) : page.find_first_of(" \t\n>", start);
    targets.push_back(page.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return targets;
}

// The names of every anchor of a page: name=x (as in <a name=x>) and name="x".
std::set<std::string> anchorNames(const std::string& page) {
  std::set<std::string> names;
  const std::string marker = "name=";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    size_t start = at + marker.size();
    const bool quoted = start < page.size() && page[start] == '"';
    if (quoted) ++start;
    const size_t end = quoted ? page.find('"', start) : page.find_first_of(" \t\n>", start);
    names.insert(page.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return names;
}

// Every shared trace (when the folder is there), every fixture and the sample.
std::vector<std::string> auditedTraces() {
  std::vector<std::string> traces;
  if (test::sharedTracesPresent())
    for (const std::string& name : test::realTraceNames()) traces.push_back(test::sharedTrace(name));
  for (const std::string& folder : {test::dataPath(""), std::string(QUANTREL_SOURCE_DIR) + "/samples"})
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".trc") traces.push_back(e.path().string());
  return traces;
}

struct OptionSet {
  const char* name;
  std::vector<std::string> args;
};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out.empty() ? "(default options)" : out;
}

void PrintTo(const OptionSet& options, std::ostream* os) { *os << joined(options.args); }

// The HTML report (written to standard output) of the program run over `trace` with
// `options`, from a folder without a configuration file; a trace without usable data gives
// the error page with status 1.
std::string htmlReport(const std::vector<std::string>& options, const std::string& trace) {
  test::TempDir dir;
  std::vector<std::string> args = options;
  args.push_back(trace);
  args.push_back("-");
  const test::ProgramRun r = test::runQuantrel(dir.path(), args);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << trace << " [" << joined(options) << "]: " << r.err;
  return r.out;
}

class LinkAuditTest : public ::testing::TestWithParam<OptionSet> {};

TEST_P(LinkAuditTest, EveryLinkOfEveryReportLandsOnAnAnchorOfItsPage) {
  const OptionSet& options = GetParam();
  size_t links = 0;
  for (const std::string& trace : auditedTraces()) {
    const std::string page = htmlReport(options.args, trace);
    EXPECT_TRUE(contains(page, "</html>")) << trace << " [" << joined(options.args) << "]";
    const std::set<std::string> anchors = anchorNames(page);
    std::map<std::string, int> dangling;  // each missing target once, with its count
    for (const std::string& target : fragmentLinks(page)) {
      ++links;
      if (anchors.count(target) == 0) ++dangling[target];
    }
    for (const auto& [target, count] : dangling)
      ADD_FAILURE() << trace << " [" << joined(options.args) << "]: the link #" << target << " (" << count
                    << (count == 1 ? " time" : " times") << ") has no anchor on the page";
  }
  // Every option set keeps at least the summary and its shortcut to the flat profile.
  EXPECT_GT(links, 0u);
  if (!test::sharedTracesPresent()) GTEST_SKIP() << test::missingSharedTracesMessage();
}

const OptionSet kOptionSets[] = {
    {"Default", {}},
    {"AllSessions", {"--sessionid=all"}},
    {"SummaryAndFlatProfile", {"--display-sections=summary,fp"}},
    {"WithoutTop5", {"--skip-sections=top5"}},
    {"WithoutStatements", {"--skip-sections=statements"}},
    {"UnfoldedWithBindsAndChart", {"--aggregate=no", "--binds=max", "--google-charts"}},
    // Statements below the threshold and those of SYS get no block.
    {"ThresholdWithoutSys", {"--sort=exeela,prscnt", "--threshold=1", "--sys=no"}},
};

INSTANTIATE_TEST_SUITE_P(OptionSets, LinkAuditTest, ::testing::ValuesIn(kOptionSets),
                         [](const ::testing::TestParamInfo<OptionSet>& param) { return param.param.name; });

// ---- page_links.trc ------------------------------------------------------------------------
//
// Cursor 5 runs an EXEC (c 400, e 500, tim 1000500) before its "PARSING IN CURSOR" block
// names statement 55 ("select a from t", SELECT), then a second EXEC (c 200, e 300, tim
// 1000900); a LOBREAD (c 100, e 200, tim 1001100) follows. The first EXEC's statistics move
// to 55 with the block, but the call graph keeps that call under "Cursor #5"; the LOB call
// is kept under "Cursor #0", which no wait or call makes a statement. So 55 is the only
// statement with a block.
//
// Flat profile: elapsed 1001100 - (1000500 - 500) = 1100. EXEC calls [CPU] 600 (54.5 %, 2
// calls, avg 300, min 200, max 400), LOB% calls 200 (18.2 %, 1 call, CPU extremes 100),
// unaccounted-for time 300 (27.3 %). Call graph: three roots of one line each, grand total
// 1000: Cursor #5 500 (50.0 %), 55 300 (30.0 %), Cursor #0 200 (20.0 %). Top 5: the EXEC
// table holds 55 alone (600, 2 calls); LOB% calls never has a table.

std::string fixturePage(const std::vector<std::string>& options) {
  return htmlReport(options, test::dataPath("page_links.trc"));
}

// The lines of the table that follows `title` in the page, between its head line and the
// line "</table>"; none when the title is not on the page.
std::vector<std::string> tableRows(const std::string& page, const std::string& title) {
  const size_t at = page.find(title);
  if (at == std::string::npos) return {};
  const size_t head = page.find("\n<table ", at);
  if (head == std::string::npos) return {};
  const size_t first = page.find('\n', head + 1) + 1;
  const size_t end = page.find("\n</table>\n", first);
  return test::splitLines(page.substr(first, end + 1 - first));
}

// The shortcuts of the summary's box, by target.
std::vector<std::string> shortcuts(const std::string& page) {
  std::vector<std::string> targets;
  for (const std::string& line : test::splitLines(page))
    if (line.starts_with("<a href=\"#") && line.ends_with("</a><br>"))
      targets.push_back(line.substr(10, line.find('"', 10) - 10));
  return targets;
}

const std::string kExecTail = " <td> 54.5%  <td> 0.0006s <td> 2 <td> 0.0003s <td> 0.0002s <td> 0.0004s </tr>";
const std::string kFlatExecLinked = "<tr> <td> <a href=\"#EXEC_calls__CPU_\">EXEC calls [CPU]</a>" + kExecTail;
const std::string kFlatExecPlain = "<tr> <td> EXEC calls [CPU]" + kExecTail;
const std::string kFlatUnaccounted =
    "<tr> <td> unaccounted-for time <td> 27.3% <td> 0.0003s <td> &nbsp; <td> &nbsp; <td> &nbsp; <td> &nbsp; </tr>";
const std::string kFlatLob =
    "<tr> <td> LOB% calls <td> 18.2%  <td> 0.0002s <td> 1 <td> 0.0002s <td> 0.0001s <td> "
    "0.0001s </tr>";
const std::string kFlatTotal = "<tr><td><b>Total</b><td><b>100.0%</b><td><b>0.0011s</b><td colspan=4>&nbsp;</tr>";

// The statement 55 in the top 5 table: "%-16s" of "55", then the cells of 600 over 2 calls.
const std::string kTop5Cells = std::string(14, ' ') + " <td>   100.0% <td>      0.0006s <td>" + std::string(9, ' ') +
                               "2 <td>     0.0003s <td>     0.0002s <td>     0.0004s </tr>";
const std::string kTop5Linked = "<tr> <td> <a href=\"#55\" title=\"select a from t\">55" + kTop5Cells.substr(0, 14) +
                                "</a>" + kTop5Cells.substr(14);
const std::string kTop5Plain = "<tr> <td> 55" + kTop5Cells;
const std::string kTop5Total =
    "<tr> <td> <b>Total           </b> <td> <b>  100.0%</b> <td> <b>     0.0006s</b><td> <b>        2</b> <td> <b>    "
    "0.0003s</b> <td> <b>    0.0002s</b> <td> <b>    0.0004s</b> </tr>";

const std::string kGraphRow = "<tr><td style='text-align:left; white-space:pre'>";
const std::string kGraphCursor5 = kGraphRow + "Cursor #5<td>100.0%<td>50.0%<td>0.0005s<td>0.0005s<td>1<td>0<td>UNKNOWN";
const std::string kGraph55Tail = "<td>100.0%<td>30.0%<td>0.0003s<td>0.0003s<td>1<td>0<td>SELECT";
const std::string kGraph55Linked = kGraphRow + "<a href=\"#55\" title=\"select a from t\">55</a>" + kGraph55Tail;
const std::string kGraph55Plain = kGraphRow + "55" + kGraph55Tail;
const std::string kGraphCursor0 = kGraphRow + "Cursor #0<td>100.0%<td>20.0%<td>0.0002s<td>0.0002s<td>1<td>0<td>UNKNOWN";

const std::string kStmtExecTail = " <td> 100.0%  <td> 0.0006s <td> 2 <td> 0.0003s <td> 0.0002s <td> 0.0004s </tr>";
const std::string kStmtTotal = "<tr><td><b>Total</b><td><b>100.0%</b><td><b>0.0006s</b><td colspan=4>&nbsp;</tr>";

// With every section: "Cursor #5" and "Cursor #0" have no statement block, so the call graph
// and the LOB row of the flat profile print them without links; 55 and the EXEC row keep
// theirs, and each lands.
TEST(PageLinksFixtureTest, InterimCursorKeysAndTheLobCallsOfCursorZeroArePrintedWithoutLinks) {
  const std::string page = fixturePage({});
  EXPECT_EQ(tableRows(page, "<a name=callgraph>Session Call Graph</a>"),
            (std::vector<std::string>{kGraphCursor5, "</tr>", kGraph55Linked, "</tr>", kGraphCursor0}));
  EXPECT_EQ(tableRows(page, "<a name=flatprofile>Session Flat Profile</a>"),
            (std::vector<std::string>{kFlatExecLinked, kFlatUnaccounted, kFlatLob, kFlatTotal}));
  const std::set<std::string> anchors = anchorNames(page);
  EXPECT_EQ(anchors.count("55"), 1u);
  EXPECT_EQ(anchors.count("EXEC_calls__CPU_"), 1u);
  EXPECT_EQ(anchors.count("Cursor__5"), 0u);
  EXPECT_EQ(anchors.count("Cursor__0"), 0u);
  for (const std::string& target : fragmentLinks(page)) EXPECT_EQ(anchors.count(target), 1u) << target;
}

// The sections that the options leave out take the links to them along: the flat profile's
// rows lead to the top 5 tables only when that section is printed, and the top 5 rows and
// the call graph to the statement blocks only when the statements section is.
TEST(PageLinksFixtureTest, LinksIntoSectionsThatTheOptionsLeaveOutArePlainText) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> shortcuts;
    std::vector<std::string> flatProfile, top5, callGraph, statementProfile;
  };
  const std::vector<std::string> graphLinked = {kGraphCursor5, "</tr>", kGraph55Linked, "</tr>", kGraphCursor0};
  const std::vector<std::string> graphPlain = {kGraphCursor5, "</tr>", kGraph55Plain, "</tr>", kGraphCursor0};
  const Case cases[] = {
      {{},
       {"flatprofile", "top5", "callgraph", "histograms", "statements"},
       {kFlatExecLinked, kFlatUnaccounted, kFlatLob, kFlatTotal},
       {kTop5Linked, kTop5Total},
       graphLinked,
       {"<tr> <td> <a href=\"#EXEC_calls__CPU_\">EXEC calls [CPU]</a>" + kStmtExecTail, kStmtTotal}},
      {{"--display-sections=summary,fp"},
       {"flatprofile"},
       {kFlatExecPlain, kFlatUnaccounted, kFlatLob, kFlatTotal},
       {},
       {},
       {}},
      {{"--skip-sections=top5"},
       {"flatprofile", "callgraph", "histograms", "statements"},
       {kFlatExecPlain, kFlatUnaccounted, kFlatLob, kFlatTotal},
       {},
       graphLinked,
       {"<tr> <td> EXEC calls [CPU]" + kStmtExecTail, kStmtTotal}},
      {{"--skip-sections=statements"},
       {"flatprofile", "top5", "callgraph", "histograms"},
       {kFlatExecLinked, kFlatUnaccounted, kFlatLob, kFlatTotal},
       {kTop5Plain, kTop5Total},
       graphPlain,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.options));
    const std::string page = fixturePage(c.options);
    EXPECT_EQ(shortcuts(page), c.shortcuts);
    EXPECT_EQ(tableRows(page, "<a name=flatprofile>Session Flat Profile</a>"), c.flatProfile);
    EXPECT_EQ(tableRows(page, "<a name=EXEC_calls__CPU_>EXEC calls [CPU]</a>"), c.top5);
    EXPECT_EQ(tableRows(page, "<a name=callgraph>Session Call Graph</a>"), c.callGraph);
    EXPECT_EQ(tableRows(page, "<div class=elementTitle>Statement Flat Profile</div>"), c.statementProfile);
    const std::set<std::string> anchors = anchorNames(page);
    for (const std::string& target : fragmentLinks(page)) EXPECT_EQ(anchors.count(target), 1u) << target;
  }
}

// The report of the sample with the summary and the flat profile alone: its only link is
// the shortcut to the flat profile, whose rows name events without links.
TEST(PageLinksFixtureTest, TheSampleWithSummaryAndFlatProfileHasOneLinkThatLands) {
  const std::string page =
      htmlReport({"--display-sections=summary,fp"}, std::string(QUANTREL_SOURCE_DIR) + "/samples/order_checkout.trc");
  EXPECT_EQ(fragmentLinks(page), (std::vector<std::string>{"flatprofile"}));
  EXPECT_EQ(anchorNames(page).count("flatprofile"), 1u);
  EXPECT_TRUE(contains(page, "<tr> <td> db file sequential read <td> ")) << page;
}

}  // namespace
}  // namespace quantrel
