// The section "Session Call Graph": which statements ran which recursive statements, one
// branch per root of the call graph, depth first and indented by depth, with self and
// cumulative time; branches below the threshold are summed in one row. Reads the model
// only; every statement links to its block in the statements section.
#include <algorithm>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {
namespace {

// An edge with its totals. Order: the larger cumulative time first, then the statement
// key bytewise (a prefix first), then the depth, so that every run prints the same.
struct Branch {
  CGDataKey key;
  CGDataValue value;
  std::string_view stmt;
};

bool before(const Branch& a, const Branch& b) {
  if (a.value.totalEla != b.value.totalEla) return a.value.totalEla > b.value.totalEla;
  int c = a.stmt.compare(b.stmt);  // char_traits<char>: bytes compare as unsigned
  if (c != 0) return c < 0;
  return a.key.dep < b.key.dep;
}

// One printed line of a branch, with the cells that do not depend on the branch's sum.
struct CallGraphLine {
  int32_t dep = 0;
  int64_t selfEla = 0;
  Sym stmtKey = kNoSym;
  Sym parentKey = kNoSym;
  std::string totalPct, cumSeconds, calls, similar, commandType;
};

const char* const kRule =
    "----------------------  --------  --------  ------------  ------------  ---------  -------  ----------------";
const char* const kSeparator =
    "- - - - - - - - - - -   - - - -   - - - -   - - - - - -   - - - - - -   - - - - -  - - - -  - - - - - - - - ";

// Recursive SQL stops far below this depth; a deeper one comes from a malformed line, and
// two blanks per level of it would make one line gigabytes long.
constexpr int64_t kDeepestIndentedDepth = 1000;

// The blanks before a statement: two per depth; a root that starts below the smallest
// depth (its caller is missing from the trace) ends them with " ~". Depths below 0 (a
// malformed trace) get no blanks, depths beyond the deepest indented one its blanks.
std::string indentation(const CallGraphLine& line, int32_t smallestDepth, Sym na) {
  const bool orphan = line.parentKey == na && line.dep > smallestDepth;
  const int64_t levels = std::clamp<int64_t>(static_cast<int64_t>(line.dep) - (orphan ? 1 : 0), 0, kDeepestIndentedDepth);
  std::string out(static_cast<size_t>(2 * levels), ' ');
  if (orphan) out += " ~";
  return out;
}

void dropTrailingBreak(std::string& cell) {
  if (cell.ends_with("<br>")) cell.resize(cell.size() - 4);
}

}  // namespace

void ResProf::printCallGraph() {
  std::vector<Branch> roots;
  int64_t grandTotal = 0;
  int32_t smallestDepth = INT32_MAX;
  for (const auto& [key, value] : callGraph) {
    if (key.dep < smallestDepth) smallestDepth = key.dep;
    if (key.parentKey == symNA) {
      roots.push_back(Branch{key, value, name(key.stmtKey)});
      add64(grandTotal, value.totalEla);
    }
  }
  std::sort(roots.begin(), roots.end(), before);
  if (roots.empty()) return;

  const bool htmlForm = isHtml();
  const double t = timeUnit;
  printSectionTitle("Session Call Graph", "callgraph");
  if (htmlForm) {
    pr("<table width=83% class=tp><tr><th width=20%> SQL Hash Value<th width=5%> Branch %<th width=5%> Total %"
       "<th width=10%> Self<br>Seconds<th width=10%> Cumulative<br>Seconds<th width=8%> Calls<th width=5%> Similar"
       "<th width=20%> Command Type </tr>");
  } else {
    pr(strprintf("%42s          Self    Cumulative", ""));
    pr(strprintf("%22s  %7s%%  %7s%%  %12s  %12s  %9s  %7s  %16s", "SQL Hash Value", "Branch ", "Total ", "Seconds",
                 "Seconds", "Calls", "Similar", "Command Type"));
    pr(kRule);
  }

  // The lines of one branch, depth first. The walk keeps its own stack: a malformed trace
  // can chain as many depths as it has lines.
  std::vector<CallGraphLine> lines;
  int64_t branchSelf = 0;
  auto collectBranch = [&](const CGDataKey& root) {
    std::vector<CGDataKey> pending{root};
    std::vector<Branch> children;
    while (!pending.empty()) {
      const CGDataKey key = pending.back();
      pending.pop_back();
      CGDataValue v;
      if (auto it = callGraph.find(key); it != callGraph.end()) v = it->second;

      CallGraphLine line;
      line.dep = key.dep;
      line.selfEla = v.selfEla;
      line.stmtKey = key.stmtKey;
      line.parentKey = key.parentKey;
      line.totalPct = approxPercents(v.totalEla, grandTotal);
      line.cumSeconds = commify(static_cast<double>(v.totalEla) * t, 4);
      line.calls = commify(static_cast<double>(v.calls), 0);
      const std::vector<Sym>* similar = similarStmts.find(key.stmtKey);
      line.similar = commify(static_cast<double>(similar ? similar->size() : 0), 0);
      const PICRecord* pic = statements.find(key.stmtKey);
      line.commandType = pic ? oct2str(pic->oct) : "UNKNOWN";
      add64(branchSelf, v.selfEla);
      lines.push_back(std::move(line));

      auto node = callGraphChildren.find(CGChildrenKey{key.dep, key.stmtKey});
      if (node == callGraphChildren.end()) continue;
      children.clear();
      for (const CGDataKey& edge : node->second) {
        CGDataValue cv;
        if (auto it = callGraph.find(edge); it != callGraph.end()) cv = it->second;
        children.push_back(Branch{edge, cv, name(edge.stmtKey)});
      }
      std::sort(children.begin(), children.end(), before);
      // Pushed last first, so that the first child is walked next.
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->key);
    }
  };

  int32_t omitted = 0;
  int64_t omittedSelf = 0, omittedTotal = 0, omittedCalls = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    const Branch& root = roots[i];
    const double percent = static_cast<double>(root.value.totalEla) * 100.0 / static_cast<double>(grandTotal);
    if (threshold > percent) {
      add32(omitted, 1);
      add64(omittedSelf, root.value.selfEla);
      add64(omittedTotal, root.value.totalEla);
      add64(omittedCalls, root.value.calls);
      continue;
    }

    collectBranch(root.key);
    if (htmlForm) {
      std::string cells[8];
      for (const CallGraphLine& l : lines) {
        const std::string_view key = name(l.stmtKey);
        std::string& first = cells[0];
        first += indentation(l, smallestDepth, symNA);
        first += "<a href=\"#";
        html::appendAnchor(first, key);
        first += "\" title=\"";
        first += hvtitle(l.stmtKey, 80);  // already safe inside a double-quoted attribute
        first += "\">";
        html::appendEscaped(first, truncatehv(key));
        first += "</a><br>";
        cells[1] += approxPercents(l.selfEla, branchSelf) + "%<br>";
        cells[2] += l.totalPct + "%<br>";
        cells[3] += commify(static_cast<double>(l.selfEla) * t, 4) + "s<br>";
        cells[4] += l.cumSeconds + "s<br>";
        cells[5] += l.calls + "<br>";
        cells[6] += l.similar + "<br>";
        cells[7] += l.commandType + "<br>";
      }
      std::string row = "<tr><td style='text-align:left; white-space:pre'>";
      for (size_t c = 0; c < 8; ++c) {
        dropTrailingBreak(cells[c]);
        if (c > 0) row += "<td>";
        row += cells[c];
      }
      pr(row);
    } else {
      for (const CallGraphLine& l : lines) {
        const std::string first = indentation(l, smallestDepth, symNA) + truncatehv(name(l.stmtKey));
        const std::string branchPct = approxPercents(l.selfEla, branchSelf);
        const std::string selfSeconds = commify(static_cast<double>(l.selfEla) * t, 4);
        pr(strprintf("%-22s  %7s%%  %7s%%  %11ss  %11ss  %9s  %7s  %16s", first.c_str(), branchPct.c_str(),
                     l.totalPct.c_str(), selfSeconds.c_str(), l.cumSeconds.c_str(), l.calls.c_str(),
                     l.similar.c_str(), l.commandType.c_str()));
      }
    }
    lines.clear();
    branchSelf = 0;
    if (i + 1 < roots.size()) pr(htmlForm ? "</tr>" : kSeparator);
  }

  if (omitted > 0) {
    const bool one = omitted == 1;
    const std::string count = commify(static_cast<double>(omitted), 0);
    const std::string below =
        one ? strprintf("(below threshold of %1.1f%%)", threshold) : strprintf("(below threshold of %1.1f%% each)", threshold);
    const std::string percent = approxPercents(omittedTotal, grandTotal);
    const std::string selfSeconds = commify(static_cast<double>(omittedSelf) * t, 4);
    const std::string cumSeconds = commify(static_cast<double>(omittedTotal) * t, 4);
    if (htmlForm) {
      const std::string cells = "<td>" + percent + "%<td>" + selfSeconds + "s<td>" + cumSeconds + "s<td>" +
                                commify(static_cast<double>(omittedCalls), 0);
      if (one)
        pr("<tr><td colspan=2 style='text-align:left'>omitted " + count + " branch<br>" + below + cells +
           "<td> &nbsp;<td> &nbsp;");
      else
        pr("<tr><td colspan=2 style=\"text-align:left\">omitted " + count + " branches<br>" + below + cells +
           "<td> &nbsp;<td> &nbsp; ");
    } else {
      pr(strprintf("%-32somitted ", count.c_str()) + (one ? " branch" : " branches"));
      pr(strprintf("%-32s  %7s%%  %11ss  %11ss", below.c_str(), percent.c_str(), selfSeconds.c_str(),
                   cumSeconds.c_str()));
    }
  }

  pr(htmlForm ? "</table>" : kRule);
}

}  // namespace quantrel
