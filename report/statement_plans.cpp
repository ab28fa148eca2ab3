// Statement plans: every distinct execution plan of one statement, how often it was met,
// and its row sources as a tree indented by parent, with their rows, statistics and
// objects. Only reads the model; operation texts come from the trace and are escaped in HTML.
#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {

namespace {

// One row of the plan being printed, in the order of its id.
struct SortedPlanLine {
  int32_t id = 0;
  const PlanLine* line = nullptr;
};

std::string count0(int64_t v) { return ResProf::commify(static_cast<double>(v), 0); }

// Appends the operation text with the statistics that the row's form carries; a row whose
// form is not known kept its whole text from the trace and is shown as it came. Appended in
// pieces into a buffer the caller reuses: a plan of literal SQL prints thousands of rows.
void appendOperationText(std::string& s, const PlanLine& l, std::string_view op, double timeUnit) {
  const int64_t form = l.statVersion;
  s += op;
  if (form != 4 && form != 5 && form != 7 && form != 8) return;
  s += " (cr=";
  s += count0(l.cr());
  s += " pr=";
  s += count0(l.pr());
  s += " pw=";
  s += count0(l.pw());
  if (form == 5 || form == 8) {
    s += " str=";
    s += count0(l.str());
  }
  s += " time=";
  s += ResProf::commify(static_cast<double>(l.time()) * timeUnit, 4);
  s += "s";
  if (form == 7 || form == 8) {
    s += " cost=";
    s += count0(l.cost());
    s += " size=";
    s += count0(l.size());
    s += " card=";
    s += count0(l.card());
  }
  s += ")";
}

void dropTrailingBreak(std::string& cell) {
  constexpr std::string_view kBreak = "<br>";
  if (cell.ends_with(kBreak)) cell.resize(cell.size() - kBreak.size());
}

}  // namespace

void ResProf::printStatementPlans(Sym key) const {
  const std::vector<PlanRecord>* list = plans.find(key);
  if (list == nullptr || list->empty()) return;
  const bool htmlForm = isHtml();

  // Row-source id -> indentation of the rows below it. Kept across the plans of the
  // statement: a row whose parent was placed by neither this plan nor an earlier one is
  // malformed, and so is everything below it.
  std::unordered_map<int32_t, std::string> indent;
  if (!list->front().lines.empty()) indent[list->front().lines.front().pid] = "";

  if (list->size() == 1) {
    pr(htmlForm ? "<div class=elementTitle>Statement Plan</div>" : "Statement Plan\n--------------");
  } else {
    pr(htmlForm ? "<div class=elementTitle>Statement Plans</div>" : "Statement Plans\n---------------");
  }

  std::vector<SortedPlanLine> sorted;
  std::string rowsCell, operationCell, objectCell, op;
  for (const PlanRecord& plan : *list) {
    const std::string met = plan.count < 2 ? std::string("met 1 time") : "met " + std::to_string(plan.count) + " times";
    if (htmlForm) {
      pr("<b>" + met + "</b>");
      pr("<table class=tp width=80%>\n<tr>");
      pr("<th width=10%>Rows <th width=80%>Row Source Operation <th width=10%>Object Id</tr>");
    } else {
      pr(met);
      pr("Rows            Row Source Operation [Object Id]");
      pr("--------------  --------------------------------");
    }

    sorted.clear();
    for (const PlanLine& l : plan.lines) sorted.push_back({l.id, &l});
    // Ids are compared, never subtracted (a difference of two 32-bit ids overflows); rows
    // with equal ids keep their trace order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SortedPlanLine& a, const SortedPlanLine& b) { return a.id < b.id; });

    for (const SortedPlanLine& s : sorted) {
      const PlanLine& l = *s.line;
      auto parent = indent.find(l.pid);
      if (parent == indent.end()) {
        if (htmlForm) {
          rowsCell += "n/a<br>";
          operationCell += "ERROR: malformed plan line<br>";
          objectCell += "&nbsp;<br>";
        } else {
          pr("           n/a  ERROR: malformed plan line");
        }
        continue;
      }
      const std::string parentIndent = parent->second;  // copied: the insertion below may rehash
      indent[l.id] = parentIndent + "  ";
      op.clear();
      appendOperationText(op, l, planOps.name(l.op), timeUnit);
      if (htmlForm) {
        rowsCell += count0(l.cnt());
        rowsCell += "<br>";
        operationCell += parentIndent;
        html::appendEscaped(operationCell, op);
        operationCell += "<br>";
        if (l.obj != 0) {
          char num[24];
          auto [end, ec] = std::to_chars(num, num + sizeof num, l.obj);
          objectCell.append(num, end);
          objectCell += "<br>";
        } else {
          objectCell += "&nbsp;<br>";
        }
      } else {
        std::string line = strprintf("%14s  ", count0(l.cnt()).c_str());
        line += parentIndent;
        line += op;
        if (l.obj != 0) line += " [" + std::to_string(l.obj) + "]";
        pr(line);
      }
    }

    if (htmlForm) {
      dropTrailingBreak(rowsCell);
      dropTrailingBreak(operationCell);
      dropTrailingBreak(objectCell);
      pr("<tr><td>" + rowsCell + "<td style='text-align:left; white-space:pre'>" + operationCell + "<td>" + objectCell);
      pr("</table>");
      rowsCell.clear();
      operationCell.clear();
      objectCell.clear();
    }
    pr(lineBreak);
  }
}

}  // namespace quantrel
