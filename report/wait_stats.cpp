// Wait statistics tables: the read, datafile, latch, enqueue and parallel-execution
// details of the waits, one table each for the session (summed over all statements) and
// for each statement that has them. Only reads the model; detail keys come from the trace
// and are escaped in HTML.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {

namespace {

// The figures of a text row after its key cell; the HTML Total row.
const ColumnFormat kTextFigures("  %7s%%  %11ss  %9s  %9ss %9ss %9ss");
const ColumnFormat kHtmlTotal(
    "<tr><td> <b>Total</b> <td> <b>100.0%%</b> <td> <b>%ss</b><td> <b>%s</b><td> <b>%ss</b><td> <b>%ss</b><td> "
    "<b>%ss</b>");

// One row: a detail key with its folded waits.
struct ByEla {
  std::string_view key;
  const WRecord* rec = nullptr;
};

// The table of one statistic: the title (the caller's style), the head, the rows by time
// and the Total row. `rows` holds one record per detail key, `total` their sum.
void printDetailTable(const ResProf& rp, const DetailMap& rows, const WRecord& total, std::string_view title,
                      std::string_view columnTitle, bool session) {
  const bool htmlForm = rp.isHtml();
  const double t = rp.timeUnit;

  std::vector<ByEla> order;
  order.reserve(rows.size());
  for (const auto& [key, rec] : rows) order.push_back({key, &rec});
  // The larger time first; equal times by key, so the table is the same on every run.
  std::sort(order.begin(), order.end(), [](const ByEla& a, const ByEla& b) {
    if (a.rec->ela != b.rec->ela) return a.rec->ela > b.rec->ela;
    return a.key < b.key;
  });

  const size_t w = columnTitle.size();
  // Every line is built in this one buffer and handed to pr.
  std::string line;
  line.reserve(256);
  if (htmlForm) {
    line = session ? "<div class=sectionTitle>" : "<div class=elementTitle>";
    line += title;
    line += "</div>";
    rp.pr(line);
    line = "<table width=70% class=tp>\n<tr> <th rowspan=2 width=25%>";
    line += columnTitle;
    line +=
        "<th rowspan=2 width=10%> % Time <th rowspan=2 width=10%> Seconds <th rowspan=2 width=10%> Calls <th "
        "colspan=3 width=30%> - Time per Call -</tr><tr> <th width=10%> Avg <th width=10%> Min <th width=10%> Max "
        "</tr>";
    rp.pr(line);
  } else {
    if (session) rp.pr("\n\n" + std::string(title) + "\n" + std::string(50, '='));
    else rp.pr(std::string(title) + "\n" + std::string(title.size(), '-'));
    rp.pr(std::string(w, ' ') + "                                     --------- Time Per Call --------");
    rp.pr(std::string(columnTitle) + "    % Time       Seconds      Calls         Avg        Min        Max");
  }
  std::string rule;
  if (!htmlForm) {
    rule = std::string(w, '-') + "  --------  ------------  ---------  ---------- ---------- ----------";
    rp.pr(rule);
  }

  // The six figures of a row (or of the Total) after its key cell.
  struct Figures {
    std::string seconds, calls, avg, min, max;
  };
  auto figures = [t](const WRecord& r) {
    const double ela = static_cast<double>(r.ela);
    return Figures{ResProf::commify(ela * t, 4), ResProf::commify(static_cast<double>(r.count), 0),
                   ResProf::commify(t * ela / static_cast<double>(r.count), 4),
                   ResProf::commify(static_cast<double>(r.minEla) * t, 4),
                   ResProf::commify(static_cast<double>(r.maxEla) * t, 4)};
  };
  auto textRow = [w, &line](std::string_view key, std::string_view percent, const Figures& f) -> const std::string& {
    line.assign(key);
    if (key.size() < w) line.append(w - key.size(), ' ');
    kTextFigures.appendTo(line, {percent, f.seconds, f.calls, f.avg, f.min, f.max});
    return line;
  };

  for (const ByEla& row : order) {
    const std::string percent = ResProf::approxPercents(row.rec->ela, total.ela);
    const Figures f = figures(*row.rec);
    if (htmlForm) {
      line = "<tr><td>";
      html::appendEscaped(line, row.key);
      for (std::string_view piece :
           {std::string_view("<td>"), std::string_view(percent), std::string_view("%<td>"), std::string_view(f.seconds),
            std::string_view("s<td>"), std::string_view(f.calls), std::string_view("<td>"), std::string_view(f.avg),
            std::string_view("s<td>"), std::string_view(f.min), std::string_view("s<td>"), std::string_view(f.max),
            std::string_view("s</tr>")})
        line += piece;
      rp.pr(line);
    } else {
      rp.pr(textRow(row.key, percent, f));
    }
  }

  const Figures f = figures(total);
  if (htmlForm) {
    line.clear();
    kHtmlTotal.appendTo(line, {f.seconds, f.calls, f.avg, f.min, f.max});
    rp.pr(line);
    rp.pr("</table>");
  } else {
    rp.pr(rule);
    rp.pr(textRow("Total", "100.0", f));
    if (!session) rp.pr("");
  }
}

}  // namespace

void ResProf::printSomeStat(const SymMap<DetailMap>& map, std::string_view title, std::string_view columnTitle) {
  if (map.empty()) return;
  // A detail key met under several statements (interim cursor keys included) is one row.
  DetailMap rows;
  WRecord total;
  map.forEach([&](Sym, const DetailMap& details) {
    for (const auto& [key, rec] : details) {
      rows[key].add(rec);
      total.add(rec);
    }
  });
  // Statements without a single record give no table: its Total would show no figures
  // but the starting extremes.
  if (rows.empty()) return;
  printDetailTable(*this, rows, total, title, columnTitle, true);
}

void ResProf::printStatementSomeStat(const DetailMap& map, std::string_view title, std::string_view columnTitle) const {
  if (map.empty()) return;
  WRecord total;
  for (const auto& [key, rec] : map) total.add(rec);
  printDetailTable(*this, map, total, title, columnTitle, false);
}

void ResProf::printStatementWaitStats(Sym key) const {
  // Looked up without creating an entry: a statement without waits of a kind gets no table.
  struct Statistic {
    const SymMap<DetailMap>& map;
    std::string_view title, columnTitle;
  };
  const Statistic statistics[] = {
      {readStat, "Statement Read Statistics", "Blocks Read per Call"},
      {datafileStat, "Statement Read Datafiles Statistics", "Datafile #          "},
      {latchStat, "Statement Latch Statistics", "Latch #             "},
      {enqueueStat, "Statement Enqueue Statistics", "Enqueue Type Mode   "},
      {pxStat, "Statement Parallel Execution Statistics", "Sender              "},
  };
  for (const Statistic& s : statistics)
    if (const DetailMap* details = s.map.find(key)) printStatementSomeStat(*details, s.title, s.columnTitle);
}

}  // namespace quantrel
