// The call tables of a statement block: cumulative statistics (every call with everything
// that ran inside it) and self statistics (recursive calls taken out). One row per call
// kind, a total row and the averages per execution or fetch and per row.
// Only reads the model; no division ever reaches zero.
#include "analysis/resprof.h"
#include "report/format.h"

namespace quantrel {

namespace {

// The nine columns of one row, from one call record or a total.
struct CallRow {
  // Cache misses and call count, filled from the record in both tables.
  int32_t mis = 0, count = 0;
  // CPU and elapsed time in trace units; they are multiplied by timeUnit only when formatted, to
  // show seconds.
  int64_t c = 0, e = 0;
  // Physical reads, consistent reads, current reads and rows, in the order of the table's last
  // four columns.
  int32_t p = 0, cr = 0, cu = 0, r = 0;
};

// A missing record gives an all-zero row, so a statement with only exec and fetch calls still
// prints a parse row of zeros. With `self`, CPU, elapsed and the three read columns come from the
// self fields, while misses, count and rows always come from the cumulative ones.
CallRow rowOf(const PEFRecord* rec, bool self) {
  CallRow row;
  if (!rec) return row;
  row.mis = rec->mis;
  row.count = rec->count;
  row.c = self ? rec->selfC : rec->c;
  row.e = self ? rec->selfE : rec->e;
  row.p = self ? rec->selfP : rec->p;
  row.cr = self ? rec->selfCr : rec->cr;
  row.cu = self ? rec->selfCu : rec->cu;
  row.r = rec->r;
  return row;
}

// In each "%11ss" the trailing 's' is a literal seconds suffix after the CPU and elapsed cells.
const ColumnFormat kHtmlRow(
    "<tr><td>%7s  <td>%7s  <td>%9s  <td>%11ss  <td>%11ss  <td>%11s  <td>%11s  <td>%11s  <td>%9s");
// This differs from the self total row only by a single space before the CPU cell, where the self
// row has two.
const ColumnFormat kHtmlCumulativeTotalRow(
    "<tr><td><b>%7s</b>  <td><b>%7s</b>  <td><b>%9s</b> <td><b>%11ss</b>  <td><b>%11ss</b>  "
    "<td><b>%11s</b>  <td><b>%11s</b>  <td><b>%11s</b>  <td><b>%9s</b>");
const ColumnFormat kHtmlSelfTotalRow(
    "<tr><td><b>%7s</b>  <td><b>%7s</b>  <td><b>%9s</b>  <td><b>%11ss</b>  <td><b>%11ss</b>  "
    "<td><b>%11s</b>  <td><b>%11s</b>  <td><b>%11s</b>  <td><b>%9s</b>");
const ColumnFormat kTextRow("%7s  %7s  %9s  %11ss  %11ss  %11s  %11s  %11s  %9s");

// This dash line repeats the header's own rule and is printed between the fetch row and the total
// row.
constexpr std::string_view kTextRule =
    "-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------";

// The nine cells of a row, formatted.
struct Cells {
  std::string call, mis, count, c, e, p, cr, cu, r;
};

// The row in `line` (emptied first), ready for pr.
const std::string& rowText(std::string& line, const ColumnFormat& format, const Cells& x) {
  // Clearing first lets one reserved buffer serve every row of the table.
  line.clear();
  format.appendTo(line, {x.call, x.mis, x.count, x.c, x.e, x.p, x.cr, x.cu, x.r});
  return line;
}

// A row of one call kind or of the total: counts whole, times in seconds.
Cells plainCells(const char* call, const CallRow& v, double timeUnit, const std::string* misText = nullptr) {
  // A non-null `misText` replaces the miss count; the fetch row passes a blank there (&nbsp; in
  // HTML) so its cell stays empty.
  Cells x;
  x.call = call;
  x.mis = misText ? *misText : ResProf::commify(v.mis, 0);
  x.count = ResProf::commify(v.count, 0);
  x.c = ResProf::commify(static_cast<double>(v.c) * timeUnit, 4);
  x.e = ResProf::commify(static_cast<double>(v.e) * timeUnit, 4);
  x.p = ResProf::commify(v.p, 0);
  x.cr = ResProf::commify(v.cr, 0);
  x.cu = ResProf::commify(v.cu, 0);
  x.r = ResProf::commify(v.r, 0);
  return x;
}

// An average row: the total divided by d.
Cells averageCells(const char* call, const CallRow& t, double timeUnit, double d) {
  // `d` is never zero, because the caller turns a zero divisor into 1. For example, with 0 rows
  // the Per Row line repeats the total row's values.
  Cells x;
  x.call = call;
  x.mis = ResProf::commify(static_cast<double>(t.mis) / d, 1);
  x.count = ResProf::commify(static_cast<double>(t.count) / d, 1);
  x.c = ResProf::commify(static_cast<double>(t.c) * timeUnit / d, 4);
  x.e = ResProf::commify(static_cast<double>(t.e) * timeUnit / d, 4);
  x.p = ResProf::commify(static_cast<double>(t.p) / d, 1);
  x.cr = ResProf::commify(static_cast<double>(t.cr) / d, 1);
  x.cu = ResProf::commify(static_cast<double>(t.cu) / d, 1);
  x.r = ResProf::commify(static_cast<double>(t.r) / d, 1);
  return x;
}

// The twin tables differ only in the fields of five columns, their titles and what a
// statement without any call record gets.
void printCallTable(const ResProf& rp, Sym key, bool self) {
  const bool htmlForm = rp.isHtml();
  const double timeUnit = rp.timeUnit;
  const PEFRecord* parse = rp.parseStat.find(key);
  const PEFRecord* exec = rp.execStat.find(key);
  const PEFRecord* fetch = rp.fetchStat.find(key);

  // Only the cumulative table reports a missing record; the self table of such a statement prints
  // rows of zeros.
  if (!self && !parse && !exec && !fetch) {
    if (htmlForm) {
      rp.pr("<div class=elementTitle>Statement Cumulative Statistics</div>");
      rp.pr("<pre>  No cumulative stat found in trace file</pre><br>");
    } else {
      rp.pr("Statement Cumulative Statistics\n-------------------------------");
      rp.pr("  No cumulative stat found in trace file\n");
    }
    return;
  }

  const CallRow p = rowOf(parse, self), x = rowOf(exec, self), f = rowOf(fetch, self);
  // The sum adds whichever of the three records exist, and its self fields feed the self total row
  // through rowOf.
  PEFRecord sum;
  for (const PEFRecord* rec : {parse, exec, fetch})
    if (rec) sum.add(*rec);
  const CallRow total = rowOf(&sum, self);

  // The per-call divisor is the larger of the exec and fetch counts, and "Per Exe" is shown only
  // when exec is strictly larger. For example, 10 executions and 25 fetches divide by 25 under
  // "Per Fch"; with 0 and 0 the divisor is 1 and the label is still "Per Fch".
  const int32_t perCallCount = std::max(x.count, f.count);
  const double d1 = perCallCount == 0 ? 1.0 : static_cast<double>(perCallCount);
  const char* perCallLabel = x.count > f.count ? "Per Exe" : "Per Fch";
  const double d2 = total.r == 0 ? 1.0 : static_cast<double>(total.r);

  // A plain space would collapse in an HTML cell, so HTML gets &nbsp;.
  const std::string noMisses = htmlForm ? "&nbsp;" : " ";
  const Cells parseCells = plainCells("Parse", p, timeUnit);
  const Cells execCells = plainCells("Exec", x, timeUnit);
  const Cells fetchCells = plainCells("Fetch", f, timeUnit, &noMisses);
  const Cells totalCells = plainCells("Total", total, timeUnit);
  const Cells perCallCells = averageCells(perCallLabel, total, timeUnit, d1);
  const Cells perRowCells = averageCells("Per Row", total, timeUnit, d2);

  std::string line;
  line.reserve(256);
  if (htmlForm) {
    rp.pr(self ? "<div class=elementTitle>Statement Self Statistics</div>"
               : "<div class=elementTitle>Statement Cumulative Statistics</div>");
    rp.pr(
        "<table class=tp width=90%>\n<tr><th rowspan=2 width=10%>Call<th rowspan=2 width=8%>Cache<br>Misses"
        "<th rowspan=2 width=10%>Count<th colspan=2 width=20%> - Seconds -<th rowspan=2 width=10%>Physical<br>Reads"
        "<th colspan=2 width=20%> - Logical Reads -<th rowspan=2 width=10%>Rows");
    rp.pr("<tr><th width=10%>CPU<th width=10%>Elapsed<th width=10%>Consistent<th width=10%>Current");
    rp.pr(rowText(line, kHtmlRow, parseCells));
    rp.pr(rowText(line, kHtmlRow, execCells));
    rp.pr(rowText(line, kHtmlRow, fetchCells));
    rp.pr(rowText(line, self ? kHtmlSelfTotalRow : kHtmlCumulativeTotalRow, totalCells));
    // An empty nine-column row separates the totals from the averages, as the blank pr line does
    // in text.
    rp.pr("<tr><td colspan=9 height=10>");
    rp.pr(rowText(line, kHtmlRow, perCallCells));
    rp.pr(rowText(line, kHtmlRow, perRowCells));
    rp.pr("</table>");
  } else {
    // The two text headers differ only in their titles and in the trailing blanks on the self
    // header's first line.
    if (self) {
      rp.prl("Statement Self Statistics\n-------------------------");
      rp.pr(
          "\n           Cache             --------- Seconds --------     Physical  ---- Logical Reads -----           "
          "\n   Call   Misses      Count           CPU       Elapsed        Reads   Consistent      Current       Rows"
          "\n-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------");
    } else {
      rp.prl("Statement Cumulative Statistics\n-------------------------------");
      rp.pr(
          "\n           Cache             --------- Seconds --------     Physical  ---- Logical Reads -----"
          "\n   Call   Misses      Count           CPU       Elapsed        Reads   Consistent      Current       Rows"
          "\n-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------");
    }
    rp.pr(rowText(line, kTextRow, parseCells));
    rp.pr(rowText(line, kTextRow, execCells));
    rp.pr(rowText(line, kTextRow, fetchCells));
    rp.pr(kTextRule);
    rp.pr(rowText(line, kTextRow, totalCells));
    rp.pr("");
    rp.pr(rowText(line, kTextRow, perCallCells));
    rp.pr(rowText(line, kTextRow, perRowCells));
    rp.pr("");
  }
}

}  // namespace

// The cumulative table and the self table share one printer; the bool selects which fields fill
// five of the columns.
void ResProf::printStatementCumulativeStat(Sym key) const { printCallTable(*this, key, false); }

void ResProf::printStatementSelfStat(Sym key) const { printCallTable(*this, key, true); }

}  // namespace quantrel
