// The "Session Call Graph" section: the exact section of a hand-made trace in both forms
// (depths 0 to 2 with a depth skip, a root whose caller is missing, a branch below the
// threshold), and over call sequences: the order of equal roots, the marker and the
// indentation at the smallest depth and below 0, the threshold and the omitted rows, a
// statement shown below each of its callers. Expected texts are worked out by hand from
// the calls (microsecond times).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "app/output_sinks.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::setForm;

std::string callGraph(ResProf& rp) {
  return test::printed(rp, [&] { rp.printCallGraph(); });
}

const std::string kTextHead = "\n\nSession Call Graph\n" + std::string(50, '=') + "\n" + std::string(42, ' ') +
                              "          Self    Cumulative\n"
                              "        SQL Hash Value  Branch %   Total %       Seconds       Seconds      Calls"
                              "  Similar      Command Type\n";
const std::string kRule =
    "----------------------  --------  --------  ------------  ------------  ---------  -------  ----------------";
const std::string kSep =
    "- - - - - - - - - - -   - - - -   - - - -   - - - - - -   - - - - - -   - - - - -  - - - -  - - - - - - - - ";
const std::string kHtmlHead =
    "<div class=sectionTitle><a name=callgraph>Session Call Graph</a></div>\n"
    "<table width=83% class=tp><tr><th width=20%> SQL Hash Value<th width=5%> Branch %<th width=5%> Total %"
    "<th width=10%> Self<br>Seconds<th width=10%> Cumulative<br>Seconds<th width=8%> Calls<th width=5%> Similar"
    "<th width=20%> Command Type </tr>\n";
const std::string kRowStart = "<tr><td style='text-align:left; white-space:pre'>";

TEST(CallGraphSectionTest, RulesAreOneHundredAndEightColumnsWide) {
  EXPECT_EQ(kRule.size(), 108u);
  EXPECT_EQ(kSep.size(), 108u);
}

// cg_section.trc. Calls (elapsed, depth): 300 (10000, 2), 300 (5000, 2), 200 (40000, 1),
// 100 (100000, 0), 400 (20000, 2), 100 (50000, 0), 600 (2000, 0), 500 (30000, 1).
// Edges: 300 under 200 (15000, self 15000, 2 calls); 200 under 100 (40000, 25000, 1); 400
// under 100 by the depth skip (20000, 20000, 1); roots 100 (150000, 90000, 2), 600 (2000)
// and 500 (30000), whose caller never came. Grand total 182000; the threshold 2 omits 600
// (1.1 %). Branch of 100: self sum 150000.
TEST(CallGraphSectionTest, TextFormOfTheFixture) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("cg_section.trc")));
  setForm(*rp, false);
  rp->threshold = 2;
  const std::string expected =
      kTextHead + kRule + "\n" +
      "100                        60.0%     82.4%       0.0900s       0.1500s          2        0    PL/SQL EXECUTE\n"
      "  200                      16.7%     22.0%       0.0250s       0.0400s          1        0            SELECT\n"
      "    300                    10.0%      8.2%       0.0150s       0.0150s          2        0            SELECT\n"
      "    400                    13.3%     11.0%       0.0200s       0.0200s          1        0            INSERT\n" +
      kSep + "\n" +
      " ~500                     100.0%     16.5%       0.0300s       0.0300s          1        0            SELECT\n" +
      kSep + "\n" +
      "1                               omitted  branch\n"
      "(below threshold of 2.0%)             1.1%       0.0020s       0.0020s\n" +
      kRule + "\n";
  EXPECT_EQ(callGraph(*rp), expected);
}

// The same in HTML: one row per branch, the link title is the statement text escaped for
// a double-quoted attribute (the quotes of "b" shown as apostrophes).
TEST(CallGraphSectionTest, HtmlFormOfTheFixture) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("cg_section.trc")));
  setForm(*rp, true);
  rp->threshold = 2;
  const std::string expected =
      kHtmlHead + kRowStart +
      "<a href=\"#100\" title=\"begin p; end;\">100</a><br>"
      "  <a href=\"#200\" title=\"select a from t\">200</a><br>"
      "    <a href=\"#300\" title=\"select &#39;b&#39; from u&lt;v&gt;\">300</a><br>"
      "    <a href=\"#400\" title=\"insert into v values (1)\">400</a>"
      "<td>60.0%<br>16.7%<br>10.0%<br>13.3%"
      "<td>82.4%<br>22.0%<br>8.2%<br>11.0%"
      "<td>0.0900s<br>0.0250s<br>0.0150s<br>0.0200s"
      "<td>0.1500s<br>0.0400s<br>0.0150s<br>0.0200s"
      "<td>2<br>1<br>2<br>1"
      "<td>0<br>0<br>0<br>0"
      "<td>PL/SQL EXECUTE<br>SELECT<br>SELECT<br>INSERT\n"
      "</tr>\n" +
      kRowStart +
      " ~<a href=\"#500\" title=\"select d from x\">500</a><td>100.0%<td>16.5%<td>0.0300s<td>0.0300s<td>1<td>0"
      "<td>SELECT\n"
      "</tr>\n"
      "<tr><td colspan=2 style='text-align:left'>omitted 1 branch<br>(below threshold of 2.0%)<td>1.1%<td>0.0020s"
      "<td>0.0020s<td>1<td> &nbsp;<td> &nbsp;\n"
      "</table>\n";
  EXPECT_EQ(callGraph(*rp), expected);
}

// cg_section.trc has recursive statements, a root whose caller is missing and waits-free
// calls: every link of the page that the program writes for it lands on an anchor of the
// page (the report shortcuts on the section titles, the flat profile on the top 5 tables),
// and every statement of the call graph links to the statement's own block in the
// statements section.
TEST(CallGraphSectionTest, EveryLinkOfThePageLandsOnAnAnchorAndCallGraphLinksOnStatementBlocks) {
  test::TempDir dir;
  std::filesystem::copy_file(test::dataPath("cg_section.trc"), dir / "cg.trc");
  const test::ProgramRun r = test::runQuantrel(dir.path(), {"cg.trc", "cg.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = test::readFile(dir / "cg.html");
  const std::set<std::string> anchors = test::anchorsOf(page);
  const std::vector<std::string> all = test::linkTargets(page, 0, page.size());
  EXPECT_NE(std::find(all.begin(), all.end(), "callgraph"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "histograms"), all.end());
  for (const std::string& target : all) EXPECT_EQ(anchors.count(target), 1u) << target;

  const size_t graph = page.find("<a name=callgraph>Session Call Graph</a>");
  const size_t histograms = page.find("<a name=histograms>Events Histograms</a>");
  const size_t statements = page.find("<a name=statements>SQL Statements</a>");
  ASSERT_NE(graph, std::string::npos);
  ASSERT_LT(graph, histograms);
  ASSERT_LT(histograms, statements);
  const std::vector<std::string> graphLinks = test::linkTargets(page, graph, histograms);
  EXPECT_EQ(graphLinks, (std::vector<std::string>{"100", "200", "300", "400", "500", "600"}));
  for (const std::string& target : graphLinks) EXPECT_GT(page.find("<a name=" + target + "> </a>"), statements);
}

// ---- call sequences ------------------------------------------------------------------

struct Call {
  int64_t ela;
  const char* key;
  int32_t dep;
};

// A fresh object (text form unless asked) whose call graph is built from `calls` (each with the depth of
// the one before as its previous depth) and folded as at the end of a trace.
std::unique_ptr<ResProf> graphOf(const std::vector<Call>& calls, double threshold, bool htmlForm = false) {
  auto rp = std::make_unique<ResProf>();
  setForm(*rp, htmlForm);
  rp->threshold = threshold;
  // The statements of the calls have blocks on the page, for the graph's names to link to.
  rp->sectionsToDisplay = {"callgraph", "statements"};
  int32_t prev = -1;
  for (const Call& c : calls) {
    rp->calcCGData(c.ela, rp->sym(c.key), c.dep, prev, CallKind::Exec);
    rp->stmtKeys[rp->sym(c.key)] = rp->sym(c.key);
    prev = c.dep;
  }
  rp->foldCallGraph();
  return rp;
}

TEST(CallGraphSectionTest, BranchesOfCallSequences) {
  struct Case {
    const char* name;
    std::vector<Call> calls;
    double threshold;
    std::vector<std::string> rows;  // between the head's rule and the closing rule
  };
  const std::string u = "           UNKNOWN";
  const Case cases[] = {
      {"equal roots in bytewise key order",
       {{10000, "B", 0}, {10000, "AB", 0}, {10000, "A", 0}},
       -1000,
       {"A                         100.0%     33.3%       0.0100s       0.0100s          1        0" + u, kSep,
        "AB                        100.0%     33.3%       0.0100s       0.0100s          1        0" + u, kSep,
        "B                         100.0%     33.3%       0.0100s       0.0100s          1        0" + u}},
      // Every call at depth 1 or deeper: the root is at the smallest depth, so no marker,
      // but it is indented like any depth-1 line.
      {"smallest depth 1 marks nothing",
       {{5000, "C", 2}, {20000, "P", 1}},
       -1000,
       {"  P                        75.0%    100.0%       0.0150s       0.0200s          1        0" + u,
        "    C                      25.0%     25.0%       0.0050s       0.0050s          1        0" + u}},
      // A malformed trace: depths below 0 are printed without indentation; the depth-0
      // root lies above the smallest depth and keeps its marker.
      {"negative depths",
       {{5000, "C", -1}, {20000, "P", -2}, {7000, "Q", 0}},
       -1000,
       {"P                          75.0%     74.1%       0.0150s       0.0200s          1        0" + u,
        "C                          25.0%     18.5%       0.0050s       0.0050s          1        0" + u, kSep,
        " ~Q                       100.0%     25.9%       0.0070s       0.0070s          1        0" + u}},
      // 500 of 10000 is exactly 5 % and stays; 499 is below. The last root is omitted, so
      // the branch before it still gets its separator.
      {"threshold 5",
       {{9001000, "A", 0}, {500000, "B", 0}, {499000, "C", 0}},
       5,
       {"A                         100.0%     90.0%       9.0010s       9.0010s          1        0" + u, kSep,
        "B                         100.0%      5.0%       0.5000s       0.5000s          1        0" + u, kSep,
        "1                               omitted  branch",
        "(below threshold of 5.0%)             5.0%       0.4990s       0.4990s"}},
      {"every branch omitted",
       {{30000, "A", 0}, {10000, "B", 0}},
       200,
       {"2                               omitted  branches",
        "(below threshold of 200.0% each)    100.0%       0.0400s       0.0400s"}},
      // A grand total of 0 gives percentages that are not a number: never below the
      // threshold.
      {"no time at all",
       {{0, "Z", 0}},
       5,
       {"Z                          n/a %     n/a %       0.0000s       0.0000s          1        0" + u}},
      // S runs at depth 1 under P1 and P2; its child C is shown below both.
      {"one statement under two callers",
       {{5000, "C", 2}, {20000, "S", 1}, {100000, "P1", 0}, {30000, "S", 1}, {50000, "P2", 0}},
       -1000,
       {"P1                         80.0%     66.7%       0.0800s       0.1000s          1        0" + u,
        "  S                        15.0%     13.3%       0.0150s       0.0200s          1        0" + u,
        "    C                       5.0%      3.3%       0.0050s       0.0050s          1        0" + u, kSep,
        "P2                         36.4%     33.3%       0.0200s       0.0500s          1        0" + u,
        "  S                        54.5%     20.0%       0.0300s       0.0300s          1        0" + u,
        "    C                       9.1%      3.3%       0.0050s       0.0050s          1        0" + u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rp = graphOf(c.calls, c.threshold);
    std::string expected = kTextHead + kRule + "\n";
    for (const std::string& row : c.rows) expected += row + "\n";
    expected += kRule + "\n";
    EXPECT_EQ(callGraph(*rp), expected);
  }
}

// A malformed line with an absurd depth: its indentation stops at 1000 levels instead of
// taking gigabytes (the report used to come out empty); the depths in between are kept.
TEST(CallGraphSectionTest, IndentationOfAbsurdDepthsStopsAtAThousandLevels) {
  for (bool htmlForm : {false, true}) {
    SCOPED_TRACE(htmlForm ? "html" : "text");
    auto rp = graphOf({{10000, "A", 0}, {5000, "D", 999}, {5000, "Z", INT32_MAX}}, -1000, htmlForm);
    const std::string out = callGraph(*rp);
    EXPECT_LT(out.size(), 10000u);
    // D at depth 999 above the smallest depth 0: 998 levels and the marker.
    // Each branch is a line of its own in text and a row of its own in HTML.
    const std::string before = htmlForm ? ">" : "\n";
    const std::string link = htmlForm ? "<a href=\"#" : "";
    EXPECT_NE(out.find(before + std::string(1996, ' ') + " ~" + link + "D"), std::string::npos);
    EXPECT_NE(out.find(before + std::string(2000, ' ') + " ~" + link + "Z"), std::string::npos);
  }
}

TEST(CallGraphSectionTest, NothingWithoutARoot) {
  for (bool htmlForm : {false, true}) {
    auto rp = graphOf({}, -1000, htmlForm);
    EXPECT_EQ(callGraph(*rp), "");
  }
}

TEST(CallGraphSectionTest, HtmlOmittedRowOfSeveralBranches) {
  auto rp = graphOf({{30000, "A", 0}, {10000, "B", 0}}, 200, true);
  EXPECT_EQ(callGraph(*rp),
            kHtmlHead +
                "<tr><td colspan=2 style=\"text-align:left\">omitted 2 branches<br>(below threshold of 200.0% each)"
                "<td>100.0%<td>0.0400s<td>0.0400s<td>2<td> &nbsp;<td> &nbsp; \n"
                "</table>\n");
}

// The Similar column counts the statements folded into a key; the command type comes from
// the statement's header, "UNKNOWN" for a key without one.
TEST(CallGraphSectionTest, SimilarAndCommandType) {
  auto rp = graphOf({{10000, "K", 0}}, -1000);
  const Sym k = rp->sym("K");
  rp->similarStmts[k] = {rp->sym("K2"), rp->sym("K3")};
  rp->statements[k].oct = 3;
  const std::vector<std::string> lines = test::splitLines(callGraph(*rp));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "K                         100.0%    100.0%       0.0100s       0.0100s          1        2" +
                          std::string(12, ' ') + "SELECT");
}

// A key longer than 16 characters shows shortened; its link and anchor use the whole key,
// and trace text never becomes markup.
TEST(CallGraphSectionTest, LinksUseTheAnchorFormOfTheWholeKey) {
  auto rp = graphOf({{10000, "Cursor #140234567890123", 0}, {10000, "a<b>\"c", 0}}, -1000, true);
  const std::string out = callGraph(*rp);
  EXPECT_NE(out.find("<a href=\"#Cursor__140234567890123\" title=\"\">Cursor #..890123</a>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a href=\"#a_b__c\" title=\"\">a&lt;b&gt;\"c</a>"), std::string::npos) << out;
}

// Two statements per depth, each calling both statements of the next depth: every level
// doubles the tree that the section unfolds below each root (2^31 lines for 30 levels, from
// about 180 calls). The section stops at a million lines, says so, and never holds more
// than a slice of the output in memory.
std::vector<Call> doublingCalls(int32_t levels) {
  std::vector<Call> calls;
  static std::vector<std::string> names;
  names.clear();
  for (int32_t d = 0; d <= levels; ++d) {
    names.push_back("A" + std::to_string(d));
    names.push_back("B" + std::to_string(d));
  }
  for (int32_t d = levels - 1; d >= 0; --d) {
    for (int side = 0; side < 2; ++side) {
      if (d + 1 < levels) {
        calls.push_back({1000, names[2 * (d + 1)].c_str(), d + 1});
        calls.push_back({1000, names[2 * (d + 1) + 1].c_str(), d + 1});
      }
      calls.push_back({5000, names[2 * d + side].c_str(), d});
    }
  }
  return calls;
}

TEST(CallGraphSectionTest, ATreeThatDoublesWithEveryLevelIsCutAtAMillionLines) {
  for (bool htmlForm : {false, true}) {
    SCOPED_TRACE(htmlForm ? "html" : "text");
    auto rp = graphOf(doublingCalls(30), -1000, htmlForm);
    test::TempDir dir;
    const std::string path = dir / "report";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    FileSink sink(file, true);
    rp->outFile = &sink;
    rp->printCallGraph();
    rp->pflush();
    sink.close();
    rp->outFile = nullptr;
    const std::string out = test::readFile(path);
    EXPECT_GT(out.size(), 1000000u);
    EXPECT_LT(out.size(), 200000000u);
    // Both roots: the first is cut inside, the second is not shown.
    const std::string note =
        "(the call graph is cut at 1,000,000 lines: the rest of this branch and 1 more branch not shown)";
    const std::string tail = htmlForm ? "<tr><td colspan=8 style='text-align:left'>" + note + "</tr>\n</table>\n"
                                      : note + "\n" + kRule + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    if (!htmlForm) {
      // The head (two empty lines, the title, its rule, two column-title lines and a rule),
      // the million lines of the first root, its separator, the note and the closing rule.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7 + 1000000 + 1 + 1 + 1);
    }
  }
}

// The HTML form prints a branch column by column, the text form line by line: both show the
// same lines in the same order, with the same values, for a small branch and for branches
// of 2^15 - 1 and 2^16 - 1 lines (the HTML form lists a branch of up to 32768 lines once
// and walks a larger one again for every column).
std::vector<std::string> splitOn(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size())
    parts.emplace_back(text.substr(from, at - from));
  parts.emplace_back(text.substr(from));
  return parts;
}

// The section as written to a file: a section of more than a megabyte goes out in slices.
std::string callGraphThroughFile(ResProf& rp) {
  test::TempDir dir;
  const std::string path = dir / "report";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "";
  FileSink sink(file, true);
  rp.outFile = &sink;
  rp.printCallGraph();
  rp.pflush();
  sink.close();
  rp.outFile = nullptr;
  return test::readFile(path);
}

TEST(CallGraphSectionTest, HtmlColumnsHoldTheLinesOfTheTextFormInItsOrder) {
  for (int32_t levels : {4, 15, 16}) {
    SCOPED_TRACE(levels);
    const size_t lineCount = (size_t{1} << levels) - 1;  // the first root's branch
    auto textRp = graphOf(doublingCalls(levels), -1000, false);
    const std::string text = callGraphThroughFile(*textRp);
    auto htmlRp = graphOf(doublingCalls(levels), -1000, true);
    const std::string html = callGraphThroughFile(*htmlRp);

    // The text form: the lines between the head's rule and the first separator.
    const size_t first = text.find(kRule + "\n") + kRule.size() + 1;
    const size_t end = text.find(kSep, first);
    ASSERT_NE(end, std::string::npos);
    const std::vector<std::string> textLines = test::splitLines(text.substr(first, end - first));
    ASSERT_EQ(textLines.size(), lineCount);

    // The HTML form: the first row, eight cells of lines joined by "<br>".
    const size_t rowStart = html.find(kRowStart);
    ASSERT_NE(rowStart, std::string::npos);
    const size_t rowEnd = html.find("\n</tr>", rowStart);
    ASSERT_NE(rowEnd, std::string::npos);
    const std::string row = html.substr(rowStart + kRowStart.size(), rowEnd - rowStart - kRowStart.size());
    const std::vector<std::string> cells = splitOn(row, "<td>");
    ASSERT_EQ(cells.size(), 8u);
    std::vector<std::vector<std::string>> columns;
    for (const std::string& cell : cells) {
      columns.push_back(splitOn(cell, "<br>"));
      ASSERT_EQ(columns.back().size(), lineCount);
    }

    for (size_t i = 0; i < lineCount; ++i) {
      const std::string& t = textLines[i];
      const size_t indent = t.find_first_not_of(' ');
      std::vector<std::string> tokens;
      for (const std::string& token : splitOn(t.substr(indent), " "))
        if (!token.empty()) tokens.push_back(token);
      ASSERT_EQ(tokens.size(), 8u) << t;
      const std::string& link = columns[0][i];
      const size_t open = link.find("<a href=\"#");
      ASSERT_NE(open, std::string::npos) << link;
      ASSERT_EQ(link.substr(0, open), std::string(indent, ' ')) << "line " << i;
      const size_t nameStart = link.find("\">", open) + 2;
      ASSERT_EQ(link.substr(nameStart, link.size() - nameStart - 4), tokens[0]) << "line " << i;
      for (size_t c = 1; c < 8; ++c) ASSERT_EQ(columns[c][i], tokens[c]) << "line " << i << " column " << c;
    }
  }
}

}  // namespace
}  // namespace quantrel
