// Statement plans in the report: the distinct plans of a statement with how often each was
// met, rows in id order indented under their parents, the statistics of each row form,
// malformed rows, both output forms, and the number of plans on real traces counted from
// the STAT lines of the trace itself.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::setForm;

// The plans block of one statement key, as printed.
std::string plansOf(ResProf& rp, std::string_view key) {
  return test::printed(rp, [&] { rp.printStatementPlans(rp.sym(key)); });
}

std::unique_ptr<ResProf> formsFixture(bool html) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("plans_forms.trc")));
  setForm(*rp, html);
  return rp;
}

const std::string kTextHead =
    "Rows            Row Source Operation [Object Id]\n"
    "--------------  --------------------------------\n";
const std::string kHtmlHead =
    "<table class=tp width=80%>\n<tr>\n"
    "<th width=10%>Rows <th width=80%>Row Source Operation <th width=10%>Object Id</tr>\n";
const std::string kOpCell = "<td style='text-align:left; white-space:pre'>";

// plans_forms.trc, read by hand. 1001: three runs of one form-8 plan; 1002: two runs of a
// form-5 plan; 1003: a form-7 run and a form-4 run whose third row names another object;
// 1004: form-0 rows (no statistics) and a row whose parent never appears, with a child.
TEST(StatementPlansTest, ExactTextOfEachFormFromTheTrace) {
  auto rp = formsFixture(false);
  struct Case {
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      // Rows summed over the three runs; cr, pr, pw, time, cost and size summed too; card
      // the running midpoint ((10 + 20) / 2 = 15, (15 + 30) / 2 = 22; 1000, then 1250);
      // str is the first run's.
      // clang-format off
      {"1001",
       "Statement Plan\n--------------\nmet 3 times\n" + kTextHead +
           "             3  SORT AGGREGATE (cr=60 pr=12 pw=1 str=1 time=0.0070s cost=15 size=120 card=22)\n"
           "         3,500    TABLE ACCESS FULL EMP (cr=57 pr=12 pw=1 str=1 time=0.0061s cost=9 size=12,000 "
           "card=1,250) [5]\n"
           "\n"},
      // Form 5 sums like form 4: cr, pr, pw and time.
      {"1002",
       "Statement Plan\n--------------\nmet 2 times\n" + kTextHead +
           "             5  HASH GROUP BY (cr=10 pr=1 pw=2 str=1 time=0.0008s)\n"
           "            16    INDEX FAST FULL SCAN DEPT_IX (cr=10 pr=1 pw=2 str=1 time=0.0006s) [77]\n"
           "\n"},
      // The rows came as 1, 3, 2: printed as 1, 2, 3, each level two blanks deeper.
      {"1003",
       "Statement Plans\n---------------\nmet 1 time\n" + kTextHead +
           "             2  NESTED LOOPS (cr=5 pr=1 pw=0 time=0.0020s cost=4 size=10 card=1)\n"
           "             2    TABLE ACCESS BY INDEX ROWID T (cr=3 pr=0 pw=0 time=0.0015s cost=2 size=10 card=1) "
           "[200]\n"
           "             2      INDEX UNIQUE SCAN PK_T (cr=2 pr=1 pw=0 time=0.0009s cost=1 size=0 card=1) [201]\n"
           "\n"
           "met 1 time\n" +
           kTextHead +
           "             1  NESTED LOOPS (cr=4 pr=0 pw=0 time=0.0010s)\n"
           "             1    TABLE ACCESS BY INDEX ROWID T (cr=2 pr=0 pw=0 time=0.0007s) [200]\n"
           "             1      INDEX UNIQUE SCAN PK_T (cr=2 pr=0 pw=0 time=0.0003s) [202]\n"
           "\n"},
      // Form 0 keeps the operation as it came (its trailing blank too) and the text form
      // shows it unescaped; the row under parent 9 and its child are malformed.
      {"1004",
       "Statement Plan\n--------------\nmet 1 time\n" + kTextHead +
           "             1  SORT AGGREGATE \n"
           "            14    TABLE ACCESS FULL <DUAL> [300]\n"
           "           n/a  ERROR: malformed plan line\n"
           "           n/a  ERROR: malformed plan line\n"
           "\n"},
      // No STAT lines: nothing at all, not even the title.
      {"1005", ""},
      {"no such key", ""},
  };
  // clang-format on
  for (const Case& tc : cases) EXPECT_EQ(plansOf(*rp, tc.key), tc.expected) << tc.key;
}

TEST(StatementPlansTest, ExactHtmlOfEachFormFromTheTrace) {
  auto rp = formsFixture(true);
  struct Case {
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      // One table row per plan: rows, operations and objects each one cell of lines; no
      // object suffix in the operation, "&nbsp;" for a row without an object.
      // clang-format off
      {"1001",
       "<div class=elementTitle>Statement Plan</div>\n<b>met 3 times</b>\n" + kHtmlHead + "<tr><td>3<br>3,500" +
           kOpCell +
           "SORT AGGREGATE (cr=60 pr=12 pw=1 str=1 time=0.0070s cost=15 size=120 card=22)<br>"
           "  TABLE ACCESS FULL EMP (cr=57 pr=12 pw=1 str=1 time=0.0061s cost=9 size=12,000 card=1,250)"
           "<td>&nbsp;<br>5\n</table>\n<br>\n"},
      {"1003",
       "<div class=elementTitle>Statement Plans</div>\n<b>met 1 time</b>\n" + kHtmlHead + "<tr><td>2<br>2<br>2" +
           kOpCell +
           "NESTED LOOPS (cr=5 pr=1 pw=0 time=0.0020s cost=4 size=10 card=1)<br>"
           "  TABLE ACCESS BY INDEX ROWID T (cr=3 pr=0 pw=0 time=0.0015s cost=2 size=10 card=1)<br>"
           "    INDEX UNIQUE SCAN PK_T (cr=2 pr=1 pw=0 time=0.0009s cost=1 size=0 card=1)"
           "<td>&nbsp;<br>200<br>201\n</table>\n<br>\n"
           "<b>met 1 time</b>\n" +
           kHtmlHead + "<tr><td>1<br>1<br>1" + kOpCell +
           "NESTED LOOPS (cr=4 pr=0 pw=0 time=0.0010s)<br>"
           "  TABLE ACCESS BY INDEX ROWID T (cr=2 pr=0 pw=0 time=0.0007s)<br>"
           "    INDEX UNIQUE SCAN PK_T (cr=2 pr=0 pw=0 time=0.0003s)"
           "<td>&nbsp;<br>200<br>202\n</table>\n<br>\n"},
      // The operation text from the trace is escaped.
      {"1004",
       "<div class=elementTitle>Statement Plan</div>\n<b>met 1 time</b>\n" + kHtmlHead +
           "<tr><td>1<br>14<br>n/a<br>n/a" + kOpCell +
           "SORT AGGREGATE <br>  TABLE ACCESS FULL &lt;DUAL&gt;<br>ERROR: malformed plan line<br>"
           "ERROR: malformed plan line<td>&nbsp;<br>300<br>&nbsp;<br>&nbsp;\n</table>\n<br>\n"},
      {"1005", ""},
  };
  // clang-format on
  for (const Case& tc : cases) EXPECT_EQ(plansOf(*rp, tc.key), tc.expected) << tc.key;
}

// A row without object; form 0: the operation is printed as it is.
PlanLine planRow(ResProf& rp, int32_t id, int32_t pid, std::string_view op, int64_t cnt = 1) {
  return test::planRow(rp.planOps, id, pid, 0, op, cnt, 0);
}

// Rows are ordered by comparing ids: a comparison by difference overflows for ids far apart
// and puts them in the wrong order (or breaks the sort).
TEST(StatementPlansTest, RowsSortByIdWithoutOverflow) {
  ResProf rp;
  setForm(rp, false);
  const Sym k = rp.sym("K");
  rp.plans[k] = {PlanRecord{1,
                            {planRow(rp, 1, 0, "ROOT"), planRow(rp, INT32_MAX, 1, "CHILD"),
                             planRow(rp, INT32_MIN, 1, "BEFORE ITS PARENT"), planRow(rp, 2, 1, "SECOND")}}};
  EXPECT_EQ(plansOf(rp, "K"), "Statement Plan\n--------------\nmet 1 time\n" + kTextHead +
                                  "           n/a  ERROR: malformed plan line\n"
                                  "             1  ROOT\n"
                                  "             1    SECOND\n"
                                  "             1    CHILD\n"
                                  "\n");
}

// The indentation of a row source placed by an earlier plan of the statement still
// serves a later plan; the root's parent is the one of the first plan's first row.
TEST(StatementPlansTest, IndentsCarryAcrossThePlansOfAStatement) {
  ResProf rp;
  setForm(rp, false);
  const Sym k = rp.sym("K");
  rp.plans[k] = {PlanRecord{1, {planRow(rp, 1, 0, "A"), planRow(rp, 2, 1, "B"), planRow(rp, 5, 2, "C")}},
                 PlanRecord{4, {planRow(rp, 1, 0, "A"), planRow(rp, 3, 5, "UNDER C"), planRow(rp, 6, 4, "NO PARENT")}}};
  EXPECT_EQ(plansOf(rp, "K"), "Statement Plans\n---------------\nmet 1 time\n" + kTextHead +
                                  "             1  A\n"
                                  "             1    B\n"
                                  "             1      C\n"
                                  "\n"
                                  "met 4 times\n" +
                                  kTextHead +
                                  "             1  A\n"
                                  "             1        UNDER C\n"
                                  "           n/a  ERROR: malformed plan line\n"
                                  "\n");
}

// Times are printed in seconds by the trace's own unit; counts get thousands separators.
TEST(StatementPlansTest, TimeUnitAndSeparators) {
  ResProf rp;
  setForm(rp, false);
  rp.timeUnit = 0.01;  // a trace of release 8 and earlier: centiseconds
  const Sym k = rp.sym("K");
  PlanLine l = planRow(rp, 1, 0, "TABLE ACCESS FULL T", 1234567);
  l.statVersion = 4;
  l.set(PlanLine::Cr, 10000);
  l.set(PlanLine::Pr, 2);
  l.set(PlanLine::Pw, 0);
  l.set(PlanLine::Time, 150);
  l.obj = 5;
  rp.plans[k] = {PlanRecord{1, {l}}};
  EXPECT_EQ(plansOf(rp, "K"), "Statement Plan\n--------------\nmet 1 time\n" + kTextHead +
                                  "     1,234,567  TABLE ACCESS FULL T (cr=10,000 pr=2 pw=0 time=1.5000s) [5]\n\n");
}

// ---- extreme values ----------------------------------------------------------------------

// Every number of the fixtures' lines replaced, one at a time, by an extreme value: the
// plans, object and wait tables still print in both forms (the sanitizer build checks
// that nothing is read outside a buffer and no arithmetic is undefined).
TEST(ReportTablesRobustnessTest, ExtremeNumbersInAnyFieldStillPrint) {
  const std::vector<std::string_view> extremes = {
      "-9223372036854775808", "9223372036854775807", "-2147483648", "2147483647", "-1", "0"};
  for (const char* fixture : {"plans_forms.trc", "wait_object_tables.trc"}) {
    const std::vector<std::string> lines = test::splitLines(test::readFile(test::dataPath(fixture)));
    for (size_t li = 0; li < lines.size(); ++li) {
      if (!lines[li].starts_with("STAT #") && !lines[li].starts_with("WAIT #")) continue;
      for (const std::string& form : test::withEachNumberReplaced(lines[li], extremes)) {
        std::string trace;
        for (size_t k = 0; k < lines.size(); ++k) trace += (k == li ? form : lines[k]) + "\n";
        for (bool html : {false, true}) {
          auto rp = test::parseTrace(trace);
          setForm(*rp, html);
          const std::string out = test::captureOutput(*rp, [&] {
            rp->getObjNamesFromStatLines();
            rp->printObjStat();
            rp->printSomeStat(rp->readStat, "R", "Blocks Read per Call");
            rp->printSomeStat(rp->latchStat, "L", "Latch #             ");
            rp->printSomeStat(rp->pxStat, "P", "Sender              ");
            rp->printStatements();
          });
          EXPECT_NE(out.find("SQL Statements"), std::string::npos) << form;
        }
      }
    }
  }
}

// ---- real traces ------------------------------------------------------------------------

// The shape of one STAT line: id, parent, object and the operation without its statistics.
using RowShape = std::tuple<std::string, std::string, std::string, std::string>;

std::string fieldOf(const std::string& line, const std::string& label) {
  size_t at = line.find(" " + label + "=");
  if (at == std::string::npos) return "";
  at += label.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

// Per statement key, the distinct runs of STAT rows in the trace. A statement's rows are
// the STAT lines of the cursor that a PARSING IN CURSOR line last gave its hash value; a
// run ends where a row with id 1 begins the next one of the same statement.
std::map<std::string, size_t> distinctPlansInTrace(const std::string& text) {
  std::map<std::string, std::string> hvOfCursor;
  std::map<std::string, std::vector<RowShape>> open;
  std::map<std::string, std::set<std::vector<RowShape>>> distinct;
  for (const std::string& line : test::firstSessionLines(text)) {
    if (line.rfind("PARSING IN CURSOR #", 0) == 0) {
      const std::string cursor = line.substr(19, line.find(' ', 19) - 19);
      hvOfCursor[cursor] = fieldOf(line, "hv");
      continue;
    }
    if (line.rfind("STAT #", 0) != 0) continue;
    const size_t opAt = line.find(" op='");
    const std::string id = fieldOf(line, "id"), pid = fieldOf(line, "pid"), obj = fieldOf(line, "obj");
    if (opAt == std::string::npos || id.empty() || pid.empty() || obj.empty() || fieldOf(line, "cnt").empty())
      continue;  // not a row source line that can be read
    std::string op = line.substr(opAt + 5);
    const size_t stats = op.find(" (cr=");
    op = stats != std::string::npos ? op.substr(0, stats) : op.substr(0, op.size() - 1);
    const std::string cursor = line.substr(6, line.find(' ', 6) - 6);
    auto hv = hvOfCursor.find(cursor);
    const std::string key = hv != hvOfCursor.end() ? hv->second : "Cursor #" + cursor;
    std::vector<RowShape>& run = open[key];
    if (id == "1" && !run.empty()) {
      distinct[key].insert(run);
      run.clear();
    }
    run.emplace_back(id, pid, obj, op);
  }
  for (auto& [key, run] : open)
    if (!run.empty()) distinct[key].insert(run);
  std::map<std::string, size_t> counts;
  for (const auto& [key, runs] : distinct) counts[key] = runs.size();
  return counts;
}

// Per statement key of the text report, the number of "met N time(s)" lines of its block.
std::map<std::string, size_t> plansPrinted(const std::string& report) {
  std::map<std::string, size_t> counts;
  std::string key;
  for (const std::string& line : test::splitLines(report)) {
    const std::string opening = "SQL Hash Value: ";
    if (line.rfind(opening, 0) == 0) {
      key = line.substr(opening.size(), line.find("   ") - opening.size());
      if (key.ends_with(' ')) key.pop_back();
      counts[key];
    } else if (line.rfind("met ", 0) == 0 && (line.ends_with(" time") || line.ends_with(" times"))) {
      ++counts[key];
    }
  }
  return counts;
}

TEST(StatementPlansTest, DistinctPlansOnRealTracesMatchTheirStatLines) {
  QUANTREL_NEED_SHARED_TRACES();
  size_t withPlans = 0;
  for (const std::string& name : test::realTraceNames()) {
    SCOPED_TRACE(name);
    const std::string text = test::readFile(test::sharedTrace(name));
    auto rp = test::makeResProf();
    rp->aggregate = false;  // every hash value its own statement
    rp->parseString(text);
    setForm(*rp, false);
    const std::string report = test::captureOutput(*rp, [&] { rp->printStatements(); });
    const std::map<std::string, size_t> printed = plansPrinted(report);
    for (const auto& [key, expected] : distinctPlansInTrace(text)) {
      ++withPlans;
      auto it = printed.find(key);
      ASSERT_NE(it, printed.end()) << key;
      EXPECT_EQ(it->second, expected) << key;
    }
    // And no statement shows plans that the trace does not hold.
    const std::map<std::string, size_t> inTrace = distinctPlansInTrace(text);
    for (const auto& [key, count] : printed) {
      if (!inTrace.count(key)) {
        EXPECT_EQ(count, 0u) << key;
      }
    }
  }
  EXPECT_GT(withPlans, 0u);
}

}  // namespace
}  // namespace quantrel
