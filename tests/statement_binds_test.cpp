// Statement bind sets: the totals line, the sample sets by elapsed time as many as the
// display count asks, names paired with values by position, decoded time values and cut
// RAW values in both forms; hostile names and values; the block's place in the statements
// section under the bind options; and the set counts of the real traces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "app/output_sinks.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::occurrences;
using test::setForm;

constexpr int32_t kAll = 2147483647;

// The statement of tests/data/bind_sets_report.trc: a TIMESTAMP, a TIMESTAMP WITH TIME ZONE
// and a RAW bind, four executions with three distinct sets:
//   A (executions 1 and 4, e=3000 and 4000): 2020-05-31 10:11:12.5, the same with offset
//     +2:00, a RAW of 61 characters;
//   B (execution 2, e=5000): 2021-01-02 03:04:05 in seven bytes, the same with 250 ns and
//     offset -3:30, a RAW of 60 characters;
//   C (execution 3, e=1000): every value NULL (avl=00).
constexpr const char* kFixture = "bind_sets_report.trc";
constexpr const char* kHv = "2718281828";

std::unique_ptr<ResProf> parseFixture(int32_t maxBinds = kAll) {
  auto rp = test::makeResProf();
  rp->maxBinds = maxBinds;
  rp->parseString(test::readFile(test::dataPath(kFixture)));
  return rp;
}

// What printStatementBinds writes for the key.
std::string bindBlock(ResProf& rp, std::string_view key) {
  return test::printed(rp, [&] {
    if (auto s = rp.findSym(key)) rp.printStatementBinds(*s);
  });
}

const std::string kRawA = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABC";  // 61
const std::string kRawB = "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA987654";   // 60

const std::string kTextHead =
    "Name                  Data Type                 Value               \n"
    "--------------------  ------------------------  --------------------\n";

const std::string kTextSetA =
    "\nSample Bind Set\n---------------\n"
    "met 2 times; elapsed time spent: 0.0070s\n" +
    kTextHead +
    "ts                    TIMESTAMP                 2020-05-31 10:11:12.5\n"
    "tstz                  TIMESTAMP WITH TIME ZONE  2020-05-31 10:11:12 2:00\n"
    "payload               RAW                       0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF012345678...\n";
// clang-format off
const std::string kTextSetB =
    "\nSample Bind Set\n---------------\n"
    "met 1 time; elapsed time spent: 0.0050s\n" +
    kTextHead +
    "ts                    TIMESTAMP                 2021-01-02 03:04:05\n"
    "tstz                  TIMESTAMP WITH TIME ZONE  2021-01-02 03:04:05.00000025 -3:30\n"
    "payload               RAW                       " + kRawB + "\n";
// clang-format on
const std::string kTextSetC =
    "\nSample Bind Set\n---------------\n"
    "met 1 time; elapsed time spent: 0.0010s\n" +
    kTextHead +
    "ts                    TIMESTAMP                 NULL\n"
    "tstz                  TIMESTAMP WITH TIME ZONE  NULL\n"
    "payload               RAW                       NULL\n";

TEST(StatementBindsTest, TextFormShowsEverySetMostElapsedFirst) {
  auto rp = parseFixture();
  setForm(*rp, false);
  rp->displayBinds = kAll;
  EXPECT_EQ(bindBlock(*rp, kHv),
            "Statement Binds Statistics\n--------------------------\n"
            "total binds sets: 4    unique binds sets: 3\n" +
                kTextSetA + kTextSetB + kTextSetC);
}

TEST(StatementBindsTest, HtmlFormShowsTheTwoSetsWithTheMostElapsedTime) {
  auto rp = parseFixture();
  setForm(*rp, true);
  rp->displayBinds = 2;
  const std::string head =
      "<table class=tp width=60%>\n<tr><th width=20%>Name<th width=20%>Data Type<th width=60%>Value\n";
  const std::string td = "<td style='text-align:left'>";
  EXPECT_EQ(bindBlock(*rp, kHv),
            "<div class=elementTitle>Statement Binds Statistics</div>\n"
            "<b>total binds sets: 4&nbsp;&nbsp;&nbsp;&nbsp;unique binds sets: 3</b><br>\n"
            "<div class=elementTitle>Sample Bind Set</div>\n"
            "<b>met 2 times; elapsed time spent: 0.0070s </b><br>\n" +
                head + "<tr>" + td + "ts\n" + td + "TIMESTAMP\n" + td + "2020-05-31 10:11:12.5\n" +  //
                "<tr>" + td + "tstz\n" + td + "TIMESTAMP WITH TIME ZONE\n" + td + "2020-05-31 10:11:12 2:00\n" +
                "<tr>" + td + "payload\n" + td + "RAW\n" + td +
                "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF012345678...\n"
                "</table>\n"
                "<div class=elementTitle>Sample Bind Set</div>\n"
                "<b>met 1 time; elapsed time spent: 0.0050s </b><br>\n" +
                head + "<tr>" + td + "ts\n" + td + "TIMESTAMP\n" + td + "2021-01-02 03:04:05\n" +  //
                "<tr>" + td + "tstz\n" + td + "TIMESTAMP WITH TIME ZONE\n" + td +
                "2021-01-02 03:04:05.00000025 -3:30\n" +  //
                "<tr>" + td + "payload\n" + td + "RAW\n" + td + kRawB + "\n" + "</table>\n");
}

TEST(StatementBindsTest, DisplayAndAnalysedCounts) {
  // maxBinds limits the distinct sets a statement analyses to the first ones met in the
  // trace (A, then B, then C); a set already analysed goes on being counted.
  struct Case {
    int32_t displayBinds;
    int32_t maxBinds;
    std::string totals;
    std::string sets;  // the sample sets shown, in order
  };
  const std::string allTotals = "total binds sets: 4    unique binds sets: 3\n";
  const Case cases[] = {
      {1, kAll, allTotals, kTextSetA},
      {2, kAll, allTotals, kTextSetA + kTextSetB},
      {kAll, kAll, allTotals, kTextSetA + kTextSetB + kTextSetC},
      {-1, kAll, allTotals, kTextSetA + kTextSetB + kTextSetC},
      {0, kAll, allTotals, ""},
      {1, 5, "analyzed first 3 unique binds sets\n", kTextSetA},
      {kAll, 2, "analyzed first 2 unique binds sets\n", kTextSetA + kTextSetB},
      {kAll, 1, "analyzed first 1 unique binds sets\n", kTextSetA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "displayBinds " << c.displayBinds << ", maxBinds " << c.maxBinds);
    auto rp = parseFixture(c.maxBinds);
    setForm(*rp, false);
    rp->displayBinds = c.displayBinds;
    EXPECT_EQ(bindBlock(*rp, kHv), "Statement Binds Statistics\n--------------------------\n" + c.totals + c.sets);
  }
}

// ---- rows of a set, built into the model ------------------------------------------------

// One text row: the name in 20 columns and the type in 24, two blanks after each.
std::string row(const std::string& name, const std::string& type, const std::string& value) {
  std::string r = name;
  r.resize(std::max<size_t>(r.size(), 20), ' ');
  r += "  " + type;
  r.resize(std::max<size_t>(r.size(), 46), ' ');
  return r + "  " + value + "\n";
}

// The rows of the only sample set of a statement that has one set.
std::string rowsOf(const std::vector<std::string>& names, const std::vector<BindElem>& list, bool html = false) {
  ResProf rp;
  setForm(rp, html);
  const Sym k = rp.sym("42");
  rp.bindNames[k] = names;
  rp.bindSets.put(7, list);
  rp.stmtBindSets[k][7] = BindSetData{1, 10, 20};
  const std::string block = bindBlock(rp, "42");
  const std::string afterHead = html ? "<th width=60%>Value\n" : kTextHead;
  const size_t at = block.find(afterHead);
  if (at == std::string::npos) return "no header in: " + block;
  std::string rows = block.substr(at + afterHead.size());
  if (html) rows = rows.substr(0, rows.rfind("</table>\n"));
  return rows;
}

TEST(StatementBindsTest, RowsPairNamesWithValuesByPosition) {
  const std::string raw60(60, 'A');
  const std::string raw61 = raw60 + "B";
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<BindElem> list;
    std::string rows;
  };
  const Case cases[] = {
      // clang-format off
      {"a bind without a type is left out and keeps its name from the next",
       {":a", ":b"}, {{-1, "n/a"}, {2, "5"}}, row("b", "NUMBER", "5")},
      {"elements past the last name are not shown",
       {":a"}, {{2, "1"}, {2, "2"}}, row("a", "NUMBER", "1")},
      {"a repeated name is shown at each of its places",
       {":x", ":x"}, {{2, "1"}, {1, "\"two\""}}, row("x", "NUMBER", "1") + row("x", "VARCHAR2", "\"two\"")},
      {"a type code outside the table",
       {":a"}, {{999, "x"}}, row("a", "UNKNOWN [999]", "x")},
      {"RAW of 60 characters whole, of 61 cut to 57 and three dots",
       {":r1", ":r2"}, {{23, raw60}, {23, raw61}}, row("r1", "RAW", raw60) + row("r2", "RAW", std::string(57, 'A') + "...")},
      {"a TIMESTAMP already written as a date stays",
       {":t"}, {{180, "2020-05-31 10:11:12"}}, row("t", "TIMESTAMP", "2020-05-31 10:11:12")},
      {"the two interval types are decoded, negative ones under their leading unit with their sign",
       {":ym", ":ds"}, {{182, "8000000036"}, {183, "800000003B3C3C80000000"}},
       row("ym", "INTERVAL YEAR TO MONTH", "-0-06") + row("ds", "INTERVAL DAY TO SECOND", "-0 01:00:00")},
      {"NULL or empty time values stay as they are",
       {":a", ":b", ":c", ":d"}, {{180, "NULL"}, {181, "NULL"}, {182, "NULL"}, {183, ""}},
       row("a", "TIMESTAMP", "NULL") + row("b", "TIMESTAMP WITH TIME ZONE", "NULL") +
           row("c", "INTERVAL YEAR TO MONTH", "NULL") + row("d", "INTERVAL DAY TO SECOND", "")},
      {"a value of another type is never decoded",
       {":l", ":d"}, {{231, "7878051F0B0C0D"}, {12, "7878051F0B0C0D"}},
       row("l", "TIMESTAMP WITH LOCAL TIME ZONE", "7878051F0B0C0D") + row("d", "DATE", "7878051F0B0C0D")},
      {"a long name pushes the rest to the right",
       {":a_name_of_twenty_five_ch"}, {{2, "1"}}, "a_name_of_twenty_five_ch  NUMBER                    1\n"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(rowsOf(c.names, c.list), c.rows) << c.what;
}

TEST(StatementBindsTest, NoBlockWithoutSetsOrNames) {
  ResProf rp;
  setForm(rp, false);
  const Sym noSets = rp.sym("1"), noNames = rp.sym("2"), emptyNames = rp.sym("3");
  rp.bindNames[noSets] = {":a"};
  rp.stmtBindSets[noNames][5] = BindSetData{1, 1, 1};
  rp.stmtBindSets[emptyNames][5] = BindSetData{1, 1, 1};
  rp.bindNames[emptyNames] = {};
  rp.bindSets.put(5, {{2, "1"}});
  for (const char* key : {"1", "2", "3", "unknown"}) EXPECT_EQ(bindBlock(rp, key), "") << key;
}

TEST(StatementBindsTest, SetWithoutStoredListShowsItsHeadingAlone) {
  // A list whose id is 0 is counted but never stored.
  ResProf rp;
  setForm(rp, false);
  const Sym k = rp.sym("9");
  rp.bindNames[k] = {":a"};
  rp.stmtBindSets[k][0] = BindSetData{3, 0, 2000000};
  EXPECT_EQ(bindBlock(rp, "9"),
            "Statement Binds Statistics\n--------------------------\n"
            "total binds sets: 3    unique binds sets: 1\n"
            "\nSample Bind Set\n---------------\n"
            "met 3 times; elapsed time spent: 2.0000s\n" +
                kTextHead);
}

TEST(StatementBindsTest, TotalOfSetsWrapsAt32Bits) {
  ResProf rp;
  setForm(rp, false);
  rp.displayBinds = 0;
  const Sym k = rp.sym("9");
  rp.bindNames[k] = {":a"};
  rp.stmtBindSets[k][1] = BindSetData{2147483647, 0, 0};
  rp.stmtBindSets[k][2] = BindSetData{2, 0, 0};
  rp.stmtBindSets[k][3] = BindSetData{(int64_t{1} << 32) + 5, 0, 0};  // only its low 32 bits count
  EXPECT_EQ(bindBlock(rp, "9"),
            "Statement Binds Statistics\n--------------------------\n"
            "total binds sets: -2147483642    unique binds sets: 3\n");
}

// ---- names and values from the trace that are not plain text ----------------------------

// An RPC call whose first bind number holds markup and whose value holds markup; the
// second bind number holds a vertical tab, its value an escape sequence, a carriage return
// inside the line and a form feed.
const std::string kHostileTrace =
    "Oracle Database 10g Enterprise Edition Release 10.2.0.4.0 - 64bit Production\n"
    "RPC CALL:PKG.RUN(:0, :1);\n"
    "RPC BINDS:\n"
    " bind <i>: dty=1 mxl=32(05) mal=00 scl=00 pre=00 oacflg=13 oacfl2=1 size=32 offset=0 val=\"a<b>&c\"\n"
    " bind 1\v: dty=1 mxl=32(05) mal=00 scl=00 pre=00 oacflg=13 oacfl2=1 size=32 offset=0 "
    "val=\"x\x1b[2J\ry\fz\"\n"
    "RPC EXEC:c=10,e=25\n";

TEST(StatementBindsTest, HostileNamesAndValues) {
  auto rp = test::parseTrace(kHostileTrace);
  // Both forms show each control byte as '?'; HTML escapes the markup, text keeps it.
  {
    SCOPED_TRACE("html");
    setForm(*rp, true);
    const std::string block = bindBlock(*rp, "rpc/000000");
    const std::string td = "<td style='text-align:left'>";
    EXPECT_TRUE(block.ends_with("<tr>" + td + "&lt;i&gt;\n" + td + "VARCHAR2\n" + td + "\"a&lt;b&gt;&amp;c\"\n" +
                                "<tr>" + td + "1?\n" + td + "VARCHAR2\n" + td + "\"x?[2J?y?z\"\n" + "</table>\n"))
        << block;
    EXPECT_EQ(block.find("<i>"), std::string::npos);
    EXPECT_EQ(block.find("<b>&c"), std::string::npos);
    for (char c : block) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  }
  {
    SCOPED_TRACE("text");
    setForm(*rp, false);
    const std::string block = bindBlock(*rp, "rpc/000000");
    // One line per bind.
    EXPECT_TRUE(
        block.ends_with(kTextHead + row("<i>", "VARCHAR2", "\"a<b>&c\"") + row("1?", "VARCHAR2", "\"x?[2J?y?z\"")))
        << block;
    for (char c : block) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  }
}

// ---- the block in the statements section, through the program ---------------------------

struct ReportRun {
  int status = -1;
  std::string report;
};

// The program run with `options` over `trace`, and the report file it wrote.
ReportRun runProgram(const std::vector<std::string>& options, const std::string& trace) {
  test::TempDir dir;
  const std::string out = dir / "report";
  std::vector<std::string> args = options;
  args.insert(args.end(), {trace, out});
  return ReportRun{test::runQuantrel("", args).status, test::readFile(out)};
}

TEST(StatementBindsTest, BlockEndsTheStatementUnderTheBindOptions) {
  struct Case {
    std::vector<std::string> options;
    const char* totals;  // empty: no bind block at all
    size_t sets;
  };
  const Case cases[] = {
      {{"-t"}, "total binds sets: 4    unique binds sets: 3\n", 1},
      {{"-t", "--binds=2"}, "total binds sets: 4    unique binds sets: 3\n", 2},
      {{"-t", "--binds=max"}, "total binds sets: 4    unique binds sets: 3\n", 3},
      {{"-t", "--maxbinds=5"}, "analyzed first 3 unique binds sets\n", 1},
      {{"-t", "--maxbinds=2", "--binds=max"}, "analyzed first 2 unique binds sets\n", 2},
      {{"-t", "--binds=0"}, "", 0},
      {{"--binds=2"}, "<b>total binds sets: 4&nbsp;&nbsp;&nbsp;&nbsp;unique binds sets: 3</b><br>\n", 2},
  };
  const std::string trace = test::dataPath(kFixture);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const ReportRun r = runProgram(c.options, trace);
    ASSERT_EQ(r.status, 0);
    const bool html = c.options.front() != "-t";
    const std::string title = html ? "<div class=elementTitle>Statement Binds Statistics</div>\n"
                                   : "Statement Binds Statistics\n--------------------------\n";
    const std::string separator = html ? "</table>\n<br>\n" : "\n" + std::string(80, '*') + "\n";
    const size_t at = r.report.find(title);
    if (*c.totals == '\0') {
      EXPECT_EQ(at, std::string::npos);
      EXPECT_EQ(occurrences(r.report, "Sample Bind Set"), 0u);
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.report.compare(at + title.size(), std::string(c.totals).size(), c.totals), 0)
        << r.report.substr(at, 200);
    // The block follows the statement's flat profile and closes the statement's block.
    EXPECT_LT(r.report.find("Statement Flat Profile"), at);
    const size_t end = r.report.find(separator, at);
    ASSERT_NE(end, std::string::npos);
    const std::string block = r.report.substr(at, end - at);
    EXPECT_EQ(occurrences(block, "Sample Bind Set"), c.sets);
    EXPECT_EQ(occurrences(r.report, "Sample Bind Set"), c.sets);
  }
}

// ---- real traces -------------------------------------------------------------------------

// Per statement hash value, the bind blocks of the trace that hold at least one bind: a
// "BINDS #c:" line whose next non-empty line begins a bind, filed under the statement that
// the last "PARSING IN CURSOR #c" line named.
std::map<std::string, int64_t> bindBlocksByStatement(const std::string& text) {
  const std::vector<std::string> lines = test::splitLines(text);
  std::map<std::string, std::string> hvOfCursor;
  std::map<std::string, int64_t> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("PARSING IN CURSOR #")) {
      const size_t blank = line.find(' ', 19);
      const size_t hv = line.find(" hv=");
      if (blank == std::string::npos || hv == std::string::npos) continue;
      const size_t end = line.find(' ', hv + 4);
      hvOfCursor[line.substr(19, blank - 19)] = line.substr(hv + 4, end == std::string::npos ? end : end - hv - 4);
    } else if (line.starts_with("BINDS #") && line.back() == ':') {
      size_t j = i + 1;
      while (j < lines.size() && (lines[j].empty() || lines[j] == "\r")) ++j;
      if (j == lines.size() || !(lines[j].starts_with(" Bind#") || lines[j].starts_with(" bind "))) continue;
      auto it = hvOfCursor.find(line.substr(7, line.size() - 8));
      if (it != hvOfCursor.end()) ++blocks[it->second];
    }
  }
  return blocks;
}

// Per statement hash value, the set count of the totals line in a text report.
std::map<std::string, int64_t> totalsByStatement(const std::string& report) {
  std::map<std::string, int64_t> totals;
  const std::string separator = "\n" + std::string(80, '*') + "\n";
  size_t from = 0;
  for (size_t end = report.find(separator); end != std::string::npos; end = report.find(separator, from)) {
    const std::string block = report.substr(from, end - from);
    from = end + separator.size();
    const size_t hv = block.find("SQL Hash Value: ");
    const size_t t = block.find("total binds sets: ");
    if (hv == std::string::npos || t == std::string::npos) continue;
    const size_t hvEnd = block.find(' ', hv + 16);
    totals[block.substr(hv + 16, hvEnd - hv - 16)] = std::stoll(block.substr(t + 18));
  }
  return totals;
}

TEST(StatementBindsRealTracesTest, TotalsLineCountsEveryBindBlockOfTheStatement) {
  QUANTREL_NEED_SHARED_TRACES();
  bool compared = false;
  for (const std::string& name : test::realTraceNames()) {
    SCOPED_TRACE(name);
    const std::string text = test::readFile(test::sharedTrace(name));
    const std::map<std::string, int64_t> blocks = bindBlocksByStatement(text);
    auto rp = test::makeResProf();
    rp->aggregate = false;  // one block per hash value
    rp->parseString(text);
    setForm(*rp, false);
    const std::string report = test::captureOutput(*rp, [&] { rp->printStatements(); });

    const std::map<std::string, int64_t> totals = totalsByStatement(report);
    for (const auto& [hv, count] : blocks) {
      // A statement whose text has no placeholder shows no bind block.
      auto s = rp->findSym(hv);
      const std::vector<std::string>* names = s ? rp->bindNames.find(*s) : nullptr;
      if (!names || names->empty()) {
        EXPECT_EQ(totals.count(hv), 0u) << hv;
        continue;
      }
      auto it = totals.find(hv);
      ASSERT_NE(it, totals.end()) << "statement " << hv << " has no totals line";
      EXPECT_EQ(it->second, count) << "statement " << hv;
      compared = true;
    }
    for (const auto& [hv, total] : totals) EXPECT_TRUE(blocks.count(hv)) << "statement " << hv << " shows " << total;
  }
  EXPECT_TRUE(compared);
}

}  // namespace
}  // namespace quantrel
