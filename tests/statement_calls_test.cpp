// The call tables of a statement block: cumulative and self statistics, their rows,
// the averages per execution or fetch and per row, and a statement without calls.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::setForm;

// Builds a record whose self figures equal its cumulative ones, as for a call with no recursive
// calls below it. The row count has no self copy, and the expected tables show the same rows in
// both the cumulative and the self table.
PEFRecord rec(int32_t count, int32_t mis, int64_t c, int64_t e, int32_t p, int32_t cr, int32_t cu, int32_t r) {
  PEFRecord x;
  x.count = count;
  x.mis = mis;
  x.c = x.selfC = c;
  x.e = x.selfE = e;
  x.p = x.selfP = p;
  x.cr = x.selfCr = cr;
  x.cu = x.selfCu = cu;
  x.r = r;
  return x;
}

// Overwrites only the self figures and leaves count, misses, rows and the cumulative values alone.
// The gap to the cumulative values is the work done below the call: for exec CPU, 1,000,000 minus
// 600,000 leaves 400,000 us.
void setSelf(PEFRecord& x, int64_t c, int64_t e, int32_t p, int32_t cr, int32_t cu) {
  x.selfC = c;
  x.selfE = e;
  x.selfP = p;
  x.selfCr = cr;
  x.selfCu = cu;
}

// A statement with recursive calls below its executions: 1 parse, 10 executions, 3 fetches,
// misses on the parse and the fetches, rows from the fetches.
Sym fillExample(ResProf& rp) {
  Sym k = rp.sym("42");
  rp.parseStat[k] = rec(1, 1, 100000, 200000, 0, 0, 0, 0);
  // Binds a reference to the stored map value returned by the assignment, so setSelf edits the
  // record the report reads.
  PEFRecord& x = rp.execStat[k] = rec(10, 0, 1000000, 2000000, 10, 30, 5, 0);
  setSelf(x, 600000, 1500000, 4, 10, 2);
  PEFRecord& f = rp.fetchStat[k] = rec(3, 2, 500000, 800000, 20, 60, 0, 50);
  setSelf(f, 500000, 700000, 20, 60, 0);
  return k;
}

// The column heading and its underline, shared by both text tables because the cumulative and self
// tables print the same columns.
const std::string kTextHead =
    "   Call   Misses      Count           CPU       Elapsed        Reads   Consistent      Current       Rows\n"
    "-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------\n";
// The rule printed between the three call rows and the Total row.
const std::string kTextRule =
    "-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------\n";

TEST(StatementCallStatsTest, CumulativeTableText) {
  ResProf rp;
  setForm(rp, false);
  Sym k = fillExample(rp);
  rp.printStatementCumulativeStat(k);
  // clang-format off
  EXPECT_EQ(rp.outBuf,
            "Statement Cumulative Statistics\n-------------------------------\n"
            "           Cache             --------- Seconds --------     Physical  ---- Logical Reads -----\n" +
                kTextHead +
                "  Parse        1          1       0.1000s       0.2000s            0            0            0          0\n"
                "   Exec        0         10       1.0000s       2.0000s           10           30            5          0\n"
                "  Fetch                   3       0.5000s       0.8000s           20           60            0         50\n" +
                kTextRule +
                "  Total        3         14       1.6000s       3.0000s           30           90            5         50\n"
                "\n"
                "Per Exe      0.3        1.4       0.1600s       0.3000s          3.0          9.0          0.5        5.0\n"
                "Per Row      0.1        0.3       0.0320s       0.0600s          0.6          1.8          0.1        1.0\n"
                "\n");
  // clang-format on
}

// The same record read through its self figures. Total CPU is 0.1 + 0.6 + 0.5 = 1.2 s and reads
// are 0 + 4 + 20 = 24. Per Row current is 2 / 50 = 0.04, which shows as 0.0 at one decimal. Unlike
// the cumulative table, this heading's first line ends in extra spaces, and the expectation
// matches them exactly.
TEST(StatementCallStatsTest, SelfTableText) {
  ResProf rp;
  setForm(rp, false);
  Sym k = fillExample(rp);
  rp.printStatementSelfStat(k);
  // clang-format off
  EXPECT_EQ(rp.outBuf,
            "Statement Self Statistics\n-------------------------\n"
            "           Cache             --------- Seconds --------     Physical  ---- Logical Reads -----           \n" +
                kTextHead +
                "  Parse        1          1       0.1000s       0.2000s            0            0            0          0\n"
                "   Exec        0         10       0.6000s       1.5000s            4           10            2          0\n"
                "  Fetch                   3       0.5000s       0.7000s           20           60            0         50\n" +
                kTextRule +
                "  Total        3         14       1.2000s       2.4000s           24           70            2         50\n"
                "\n"
                "Per Exe      0.3        1.4       0.1200s       0.2400s          2.4          7.0          0.2        5.0\n"
                "Per Row      0.1        0.3       0.0240s       0.0480s          0.5          1.4          0.0        1.0\n"
                "\n");
  // clang-format on
}

// Two heading rows: Seconds and Logical Reads each span two columns, and the other columns span
// both rows.
const std::string kHtmlHead =
    "<table class=tp width=90%>\n<tr><th rowspan=2 width=10%>Call<th rowspan=2 width=8%>Cache<br>Misses"
    "<th rowspan=2 width=10%>Count<th colspan=2 width=20%> - Seconds -<th rowspan=2 width=10%>Physical<br>Reads"
    "<th colspan=2 width=20%> - Logical Reads -<th rowspan=2 width=10%>Rows\n"
    "<tr><th width=10%>CPU<th width=10%>Elapsed<th width=10%>Consistent<th width=10%>Current\n";

// The HTML form shows the same numbers as the text tables. The blank fetch misses cell becomes
// &nbsp;, totals are bold, and a spacer row replaces the empty line. In the cumulative Total row
// one gap after the count cell is a single space where the self table has two, and each
// expectation pins its own spacing.
TEST(StatementCallStatsTest, BothTablesHtml) {
  ResProf rp;
  setForm(rp, true);
  Sym k = fillExample(rp);
  rp.printStatementCumulativeStat(k);
  EXPECT_EQ(rp.outBuf,
            "<div class=elementTitle>Statement Cumulative Statistics</div>\n" + kHtmlHead +
                "<tr><td>  Parse  <td>      1  <td>        1  <td>     0.1000s  <td>     0.2000s  <td>          0  "
                "<td>          0  <td>          0  <td>        0\n"
                "<tr><td>   Exec  <td>      0  <td>       10  <td>     1.0000s  <td>     2.0000s  <td>         10  "
                "<td>         30  <td>          5  <td>        0\n"
                "<tr><td>  Fetch  <td> &nbsp;  <td>        3  <td>     0.5000s  <td>     0.8000s  <td>         20  "
                "<td>         60  <td>          0  <td>       50\n"
                "<tr><td><b>  Total</b>  <td><b>      3</b>  <td><b>       14</b> <td><b>     1.6000s</b>  "
                "<td><b>     3.0000s</b>  <td><b>         30</b>  <td><b>         90</b>  <td><b>          5</b>  "
                "<td><b>       50</b>\n"
                "<tr><td colspan=9 height=10>\n"
                "<tr><td>Per Exe  <td>    0.3  <td>      1.4  <td>     0.1600s  <td>     0.3000s  <td>        3.0  "
                "<td>        9.0  <td>        0.5  <td>      5.0\n"
                "<tr><td>Per Row  <td>    0.1  <td>      0.3  <td>     0.0320s  <td>     0.0600s  <td>        0.6  "
                "<td>        1.8  <td>        0.1  <td>      1.0\n"
                "</table>\n");

  // outBuf collects every print, so it is emptied before the self table; otherwise the second
  // expectation would also see the first table.
  rp.outBuf.clear();
  rp.printStatementSelfStat(k);
  EXPECT_EQ(rp.outBuf,
            "<div class=elementTitle>Statement Self Statistics</div>\n" + kHtmlHead +
                "<tr><td>  Parse  <td>      1  <td>        1  <td>     0.1000s  <td>     0.2000s  <td>          0  "
                "<td>          0  <td>          0  <td>        0\n"
                "<tr><td>   Exec  <td>      0  <td>       10  <td>     0.6000s  <td>     1.5000s  <td>          4  "
                "<td>         10  <td>          2  <td>        0\n"
                "<tr><td>  Fetch  <td> &nbsp;  <td>        3  <td>     0.5000s  <td>     0.7000s  <td>         20  "
                "<td>         60  <td>          0  <td>       50\n"
                "<tr><td><b>  Total</b>  <td><b>      3</b>  <td><b>       14</b>  <td><b>     1.2000s</b>  "
                "<td><b>     2.4000s</b>  <td><b>         24</b>  <td><b>         70</b>  <td><b>          2</b>  "
                "<td><b>       50</b>\n"
                "<tr><td colspan=9 height=10>\n"
                "<tr><td>Per Exe  <td>    0.3  <td>      1.4  <td>     0.1200s  <td>     0.2400s  <td>        2.4  "
                "<td>        7.0  <td>        0.2  <td>      5.0\n"
                "<tr><td>Per Row  <td>    0.1  <td>      0.3  <td>     0.0240s  <td>     0.0480s  <td>        0.5  "
                "<td>        1.4  <td>        0.0  <td>      1.0\n"
                "</table>\n");
}

// The line of the text table that starts with `label` (right-aligned in 7 columns).
std::string rowOf(const std::string& out, const std::string& label) {
  // Searching for a newline before the label matches the label only at the start of a line, and
  // the first such line wins. A missing label yields a readable marker, so the failure shows which
  // row is absent.
  size_t at = out.find("\n" + label);
  if (at == std::string::npos) return "<no row " + label + ">";
  // If the row is the last line and has no newline, end is npos, and substr then stops at the end
  // of the string.
  size_t end = out.find('\n', at + 1);
  return out.substr(at + 1, end - at - 1);
}

// One averaging case: the executions and fetches to record, and the expected per-call line.
struct AverageCase {
  const char* name;
  int32_t execs, fetches;
  std::string perCallRow;
};

// Ties go to fetches: with 10 and 10, Per Fch divides by 10 and the count is 21 / 10 = 2.1. With
// 10 executions and 3 fetches, Per Exe gives 14 / 10 = 1.4. With 0 executions and 5 fetches the
// divisor is 5: CPU 1.6 / 5 = 0.32 s, count 6 / 5 = 1.2. With parse calls only, the line is still
// Per Fch, divided by 1.
TEST(StatementCallStatsTest, PerCallLabelAndDivisor) {
  // Totals: misses 3, CPU 1.6 s, elapsed 3.0 s, reads 30, 90, 5, rows 40; calls 1 + execs + fetches.
  const std::vector<AverageCase> cases = {
      {"as many executions as fetches", 10, 10,
       "Per Fch      0.3        2.1       0.1600s       0.3000s          3.0          9.0          0.5        4.0"},
      {"more executions than fetches", 10, 3,
       "Per Exe      0.3        1.4       0.1600s       0.3000s          3.0          9.0          0.5        4.0"},
      {"fetches without executions", 0, 5,
       "Per Fch      0.6        1.2       0.3200s       0.6000s          6.0         18.0          1.0        8.0"},
      {"parse calls only", 0, 0,
       "Per Fch      3.0        1.0       1.6000s       3.0000s         30.0         90.0          5.0       40.0"},
  };
  for (const AverageCase& c : cases) {
    ResProf rp;
    setForm(rp, false);
    Sym k = rp.sym("1");
    rp.parseStat[k] = rec(1, 1, 100000, 200000, 0, 0, 0, 0);
    // With no executions the exec record is still stored, count 0 but with its times, so the
    // totals stay the same across cases.
    if (c.execs + c.fetches > 0) {
      rp.execStat[k] = rec(c.execs, 0, 1000000, 2000000, 10, 30, 5, 0);
      rp.fetchStat[k] = rec(c.fetches, 2, 500000, 800000, 20, 60, 0, 40);
    } else {
      // Replaces the parse record with one that already carries every total, so this case sums to
      // the same figures without exec or fetch entries.
      rp.parseStat[k] = rec(1, 3, 1600000, 3000000, 30, 90, 5, 40);
    }
    rp.printStatementCumulativeStat(k);
    // The "Per " prefix finds whichever per-call label this case prints.
    EXPECT_EQ(rowOf(rp.outBuf, "Per "), c.perCallRow) << c.name;
  }
}

// Per Exe divides by 2 executions: CPU 0.03 / 2 = 0.015 s, reads 3 / 2 = 1.5, count 2 / 2 = 1.0.
// With zero rows the divisor becomes 1, so Per Row shows the totals themselves.
TEST(StatementCallStatsTest, WithoutRowsThePerRowLineRepeatsTheTotals) {
  ResProf rp;
  setForm(rp, false);
  Sym k = rp.sym("1");
  rp.execStat[k] = rec(2, 0, 30000, 50000, 3, 7, 1, 0);
  rp.printStatementCumulativeStat(k);
  // Only the exec map holds the key: the other rows are zeros.
  // clang-format off
  EXPECT_EQ(rowOf(rp.outBuf, "  Parse"),
            "  Parse        0          0       0.0000s       0.0000s            0            0            0          0");
  // The fetch misses cell stays blank even when the fetch has no record.
  EXPECT_EQ(rowOf(rp.outBuf, "  Fetch"),
            "  Fetch                   0       0.0000s       0.0000s            0            0            0          0");
  EXPECT_EQ(rowOf(rp.outBuf, "Per Exe"),
            "Per Exe      0.0        1.0       0.0150s       0.0250s          1.5          3.5          0.5        0.0");
  EXPECT_EQ(rowOf(rp.outBuf, "Per Row"),
            "Per Row      0.0        2.0       0.0300s       0.0500s          3.0          7.0          1.0        0.0");
  // clang-format on
}

// Self figures below zero print with a sign: -20000 us shows as -0.0200s.
TEST(StatementCallStatsTest, NegativeSelfValuesAndWrappingCounts) {
  ResProf rp;
  setForm(rp, false);
  Sym k = rp.sym("1");
  PEFRecord& x = rp.execStat[k] = rec(1, 0, 100000, 200000, 1, 2, 3, 0);
  setSelf(x, -20000, -1000000, -1, -2, 0);
  // A parse count of INT32_MAX plus the single execution pushes the 32-bit count total past its
  // range.
  rp.parseStat[k] = rec(INT32_MAX, 0, 0, 0, 0, 0, 0, 0);
  rp.printStatementSelfStat(k);
  // clang-format off
  EXPECT_EQ(rowOf(rp.outBuf, "   Exec"),
            "   Exec        0          1      -0.0200s      -1.0000s           -1           -2            0          0");
  // clang-format on
  // The counts add up in 32 bits: INT32_MAX + 1 wraps. A wide number widens its cell.
  // clang-format off
  EXPECT_EQ(rowOf(rp.outBuf, "  Total"),
            "  Total        0  -2,147,483,648      -0.0200s      -1.0000s           -1           -2            0          0");
  // clang-format on
}

// No call map holds this key, so the cumulative table prints a message in place of its rows. In
// HTML the message sits inside pre followed by a line break.
TEST(StatementCallStatsTest, StatementWithoutCalls) {
  for (bool html : {false, true}) {
    ResProf rp;
    setForm(rp, html);
    Sym k = rp.sym("Cursor #3");
    rp.printStatementCumulativeStat(k);
    EXPECT_EQ(rp.outBuf, html ? "<div class=elementTitle>Statement Cumulative Statistics</div>\n"
                                "<pre>  No cumulative stat found in trace file</pre><br>\n"
                              : "Statement Cumulative Statistics\n-------------------------------\n"
                                "  No cumulative stat found in trace file\n\n");
  }
  // The self table has no such message: it shows zeros, divided by 1.
  ResProf rp;
  // A fresh profile, so the output holds only the self table.
  setForm(rp, false);
  Sym k = rp.sym("Cursor #3");
  rp.printStatementSelfStat(k);
  // clang-format off
  EXPECT_EQ(rowOf(rp.outBuf, "  Total"),
            "  Total        0          0       0.0000s       0.0000s            0            0            0          0");
  // With no executions and no fetches the label falls to Per Fch, and every cell is zero divided
  // by 1.
  EXPECT_EQ(rowOf(rp.outBuf, "Per Fch"),
            "Per Fch      0.0        0.0       0.0000s       0.0000s          0.0          0.0          0.0        0.0");
  // clang-format on
}

}  // namespace
}  // namespace quantrel
