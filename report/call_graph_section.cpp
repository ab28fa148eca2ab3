// The section "Session Call Graph": which statements ran which recursive statements, one
// branch per root of the call graph, depth first and indented by depth, with self and
// cumulative time; branches below the threshold are summed in one row. Reads the model
// only; a statement links to its block in the statements section when the page prints it.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"
#include "report/page_links.h"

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

const char* const kRule =
    "----------------------  --------  --------  ------------  ------------  ---------  -------  ----------------";
const char* const kSeparator =
    "- - - - - - - - - - -   - - - -   - - - -   - - - - - -   - - - - - -   - - - - -  - - - -  - - - - - - - - ";

// Recursive SQL stops far below this depth; a deeper one comes from a malformed line, and
// two blanks per level of it would make one line gigabytes long.
constexpr int64_t kDeepestIndentedDepth = 1000;

// The most lines the section prints (about 110 MB of text).
constexpr int64_t kMostCallGraphLines = 1000000;

// The HTML form prints a branch once per column: a branch of up to this many lines is
// listed on its first walk and the columns read the list; a larger one is walked again
// for each column, so that the list never costs more than a few hundred kilobytes.
constexpr size_t kMostListedLines = size_t{1} << 15;

// The blanks before a statement: two per depth; a root that starts below the smallest
// depth (its caller is missing from the trace) ends them with " ~". Depths below 0 (a
// malformed trace) get no blanks, depths beyond the deepest indented one its blanks.
std::string indentation(const CGDataKey& line, int32_t smallestDepth, Sym na) {
  const bool orphan = line.parentKey == na && line.dep > smallestDepth;
  const int64_t levels =
      std::clamp<int64_t>(static_cast<int64_t>(line.dep) - (orphan ? 1 : 0), 0, kDeepestIndentedDepth);
  std::string out(static_cast<size_t>(2 * levels), ' ');
  if (orphan) out += " ~";
  return out;
}

}  // namespace

void ResProf::printCallGraph() {
  // Sized first: at the end of a long trace this runs near the program's peak of memory,
  // where a doubled buffer would overshoot it.
  size_t rootCount = 0;
  for (const auto& entry : callGraph) rootCount += entry.first.parentKey == symNA;
  std::vector<Branch> roots;
  roots.reserve(rootCount);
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
  const PageLinks page(*this);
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

  // Every child list sorted once: the walks pass a node once for every path that leads to
  // it, and the HTML form walks each branch once per column.
  std::unordered_map<CGChildrenKey, std::vector<Branch>, CGChildrenKeyHash> sortedChildren;
  auto childrenOf = [&](const CGDataKey& key) -> const std::vector<Branch>& {
    const CGChildrenKey node{key.dep, key.stmtKey};
    auto [it, fresh] = sortedChildren.try_emplace(node);
    if (fresh) {
      if (auto edges = callGraphChildren.find(node); edges != callGraphChildren.end()) {
        for (const CGDataKey& edge : edges->second) {
          CGDataValue v;
          if (auto e = callGraph.find(edge); e != callGraph.end()) v = e->second;
          it->second.push_back(Branch{edge, v, name(edge.stmtKey)});
        }
        std::sort(it->second.begin(), it->second.end(), before);
      }
    }
    return it->second;
  };

  // Calls visit(branch) for the lines of the branch below `root`, depth first, at most
  // `limit` of them; returns how many it visited. The walk keeps its own stack: a malformed
  // trace can chain as many depths as it has lines. The branches visited stay where they
  // are (in roots or in a child list, neither of which changes once made).
  std::vector<const Branch*> pending;
  auto walkBranch = [&](const Branch& root, int64_t limit, auto&& visit) {
    int64_t visited = 0;
    pending.assign(1, &root);
    while (!pending.empty() && visited < limit) {
      const Branch& b = *pending.back();
      pending.pop_back();
      visit(b);
      ++visited;
      const std::vector<Branch>& children = childrenOf(b.key);
      // Pushed last first, so that the first child is walked next.
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(&*it);
    }
    return visited;
  };
  std::vector<const Branch*> listed;

  // Statements that call each other from many places unfold into a tree that can double
  // with every level: a crafted trace of a hundred lines would print billions of lines.
  // The section stops at a number of lines far beyond any real trace's and says so.
  int64_t budget = kMostCallGraphLines;
  // A branch can be far larger than the rest of the report: it goes out as it is made.
  auto flushLargeBuffer = [this] {
    if (outBuf.size() >= (1u << 20)) pflush();
  };
  std::string cutNote;
  std::string cell;

  int32_t omitted = 0;
  int64_t omittedSelf = 0, omittedTotal = 0, omittedCalls = 0;
  int64_t notShown = 0;  // printable branches after the cut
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
    if (budget == 0) {
      ++notShown;
      continue;
    }

    // The branch's self time first: the Branch % of every line is a share of it.
    int64_t branchSelf = 0;
    listed.clear();
    bool listComplete = htmlForm;
    const int64_t shown = walkBranch(root, budget, [&](const Branch& b) {
      add64(branchSelf, b.value.selfEla);
      if (!listComplete) return;
      if (listed.size() < kMostListedLines) listed.push_back(&b);
      else listComplete = false;
    });
    const bool cutInside = !pending.empty();

    // The cells of one line; column 0 is the statement with its indentation.
    auto cellText = [&](int column, const CGDataKey& key, const CGDataValue& v) {
      cell.clear();
      switch (column) {
        case 0: cell = indentation(key, smallestDepth, symNA); break;
        case 1: cell = approxPercents(v.selfEla, branchSelf); break;
        case 2: cell = approxPercents(v.totalEla, grandTotal); break;
        case 3: cell = commify(static_cast<double>(v.selfEla) * t, 4); break;
        case 4: cell = commify(static_cast<double>(v.totalEla) * t, 4); break;
        case 5: cell = commify(static_cast<double>(v.calls), 0); break;
        case 6: {
          const std::vector<Sym>* similar = similarStmts.find(key.stmtKey);
          cell = commify(static_cast<double>(similar ? similar->size() : 0), 0);
          break;
        }
        default: {
          const PICRecord* pic = statements.find(key.stmtKey);
          cell = pic ? oct2str(pic->oct) : "UNKNOWN";
        }
      }
    };

    if (htmlForm) {
      // One row for the whole branch, one walk per column: each cell holds a line per
      // statement of the branch, joined by line breaks.
      static const char* const kSuffix[8] = {"", "%", "%", "s", "s", "", "", ""};
      prl("<tr><td style='text-align:left; white-space:pre'>");
      for (int column = 0; column < 8; ++column) {
        if (column > 0) prl("<td>");
        bool firstLine = true;
        auto printLine = [&](const Branch& b) {
          const CGDataKey& key = b.key;
          const CGDataValue& v = b.value;
          if (!firstLine) prl("<br>");
          firstLine = false;
          cellText(column, key, v);
          if (column == 0) {
            const std::string_view stmt = name(key.stmtKey);
            // A node kept under an interim cursor key, or a statement left out of the
            // statements section, has no block to lead to: its name stands alone.
            const bool linked = page.statementBlock(key.stmtKey);
            if (linked) {
              cell += "<a href=\"#";
              html::appendAnchor(cell, stmt);
              cell += "\" title=\"";
              cell += hvtitle(key.stmtKey, 80);  // already safe inside a double-quoted attribute
              cell += "\">";
            }
            html::appendEscaped(cell, truncatehv(stmt));
            if (linked) cell += "</a>";
          }
          cell += kSuffix[column];
          prl(cell);
          flushLargeBuffer();
        };
        if (listComplete) {
          for (const Branch* b : listed) printLine(*b);
        } else {
          walkBranch(root, shown, printLine);
        }
      }
      prl("\n");
    } else {
      std::string cells[8];
      walkBranch(root, shown, [&](const Branch& b) {
        const CGDataKey& key = b.key;
        const CGDataValue& v = b.value;
        for (int column = 0; column < 8; ++column) {
          cellText(column, key, v);
          cells[column] = cell;
        }
        cells[0] += truncatehv(name(key.stmtKey));
        pr(strprintf("%-22s  %7s%%  %7s%%  %11ss  %11ss  %9s  %7s  %16s", cells[0].c_str(), cells[1].c_str(),
                     cells[2].c_str(), cells[3].c_str(), cells[4].c_str(), cells[5].c_str(), cells[6].c_str(),
                     cells[7].c_str()));
        flushLargeBuffer();
      });
    }
    budget -= shown;
    if (i + 1 < roots.size()) pr(htmlForm ? "</tr>" : kSeparator);
    if (cutInside) cutNote = "the rest of this branch";
  }

  if (!cutNote.empty() || notShown > 0) {
    std::string note = "(the call graph is cut at " + commify(static_cast<double>(kMostCallGraphLines), 0) + " lines: ";
    if (!cutNote.empty()) note += cutNote + (notShown > 0 ? " and " : "");
    if (notShown > 0)
      note += commify(static_cast<double>(notShown), 0) + (notShown == 1 ? " more branch" : " more branches");
    note += " not shown)";
    pr(htmlForm ? "<tr><td colspan=8 style='text-align:left'>" + note + "</tr>" : note);
  }

  if (omitted > 0) {
    const bool one = omitted == 1;
    const std::string count = commify(static_cast<double>(omitted), 0);
    const std::string below = one ? strprintf("(below threshold of %1.1f%%)", threshold)
                                  : strprintf("(below threshold of %1.1f%% each)", threshold);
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
