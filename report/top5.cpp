// The section "Top 5 Statements per Event": for every row of the session flat profile, the
// five statements that spent the most of that time, one row folding the others together
// and a Total row. Reads the model and the flat profile only; the table of each event
// carries the anchor that the flat profile's row links to, and a statement links to its
// block when the page prints that block.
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
constexpr size_t kTopRows = 5;

// One sort entry. Keys are distinct, so (time descending, key bytewise ascending) is a
// total order and the table comes out the same on every run. The key's text is read only
// when two times tie: most entries never have theirs looked up.
struct Stat2Sort {
  Sym key = kNoSym;
  int64_t ela = 0;
  size_t at = 0;  // position of the statement's figures
};

struct ByTimeThenKey {
  const ResProf& rp;
  bool operator()(const Stat2Sort& a, const Stat2Sort& b) const {
    if (a.ela != b.ela) return a.ela > b.ela;
    return rp.name(a.key) < rp.name(b.key);  // char_traits<char>: bytes compare as unsigned
  }
};

HvStat fromCall(const PEFRecord& r) { return HvStat{r.selfC, r.count, r.minSelfC, r.maxSelfC}; }
HvStat fromWait(const WRecord& w) { return HvStat{w.ela, w.count, w.minEla, w.maxEla}; }

const std::string kTextRule =
    "----------------  --------  ------------  ---------  ----------- ----------- -----------";

// The seven cells of one row, column by column, ready for the row formats.
struct Cells {
  std::string hv, percent, seconds, calls, avg, min, max;
};

// Statements that made no call (their self time settled from a plan line alone) keep the
// start values of the extremes: those print as "n/a ", like the average of no call.
Cells cellsOf(std::string hvCell, const HvStat& s, int64_t totalEla, double t) {
  const double ela = static_cast<double>(s.ela);
  const bool noCall = s.min > s.max;
  return Cells{std::move(hvCell),
               ResProf::approxPercents(s.ela, totalEla),
               ResProf::commify(ela * t, 4),
               ResProf::commify(static_cast<double>(s.count), 0),
               ResProf::commify(ela * t / static_cast<double>(s.count), 4),
               noCall ? "n/a " : ResProf::commify(static_cast<double>(s.min) * t, 4),
               noCall ? "n/a " : ResProf::commify(static_cast<double>(s.max) * t, 4)};
}

// An HTML row without a link: the others row, and a statement whose block the page lacks.
std::string htmlPlainRow(const Cells& c) {
  return strprintf("<tr> <td> %-16s <td> %7s%% <td> %11ss <td> %9s <td> %10ss <td> %10ss <td> %10ss </tr>",
                   c.hv.c_str(), c.percent.c_str(), c.seconds.c_str(), c.calls.c_str(), c.avg.c_str(), c.min.c_str(),
                   c.max.c_str());
}

// The link titles of the statements already shown: a statement that leads the tables of
// many events has its text squeezed once, not once per table.
using TitleCache = std::unordered_map<Sym, std::string>;

void printTop5Table(ResProf& rp, std::string_view event, const PageLinks& page, TitleCache& titles);

}  // namespace

ResProf::Top5Source ResProf::top5Source(std::string_view event) const {
  if (event == kUnaccounted) return {};
  if (event == kParseCpu) return {&parseStat, std::nullopt};
  if (event == kExecCpu) return {&execStat, std::nullopt};
  if (event == kFetchCpu) return {&fetchStat, std::nullopt};
  // An event's id is the hash of its name, however it was registered (a wait line, an idle
  // twin, a pseudo event): the name of a profile row gives its id without a look-up among
  // what may be a million names.
  return {nullptr, hash(event, 0)};
}

void ResProf::printTop5PerEvent() {
  if (flatProfile.empty()) calculateFlatProfile();
  const std::vector<EventByEla> rows = eventsByEla(flatProfile);
  if (rows.empty()) return;
  printSectionTitle("Top 5 Statements per Event", "top5");
  const PageLinks page(*this);
  TitleCache titles;
  for (const EventByEla& row : rows) printTop5Table(*this, row.event, page, titles);
}

void ResProf::printTop5ForEvent(std::string_view event) {
  const PageLinks page(*this);
  TitleCache titles;
  printTop5Table(*this, event, page, titles);
}

namespace {

void printTop5Table(ResProf& rp, std::string_view event, const PageLinks& page, TitleCache& titles) {
  using R = ResProf;

  // The statement map: each statement's figures, in the order its source map gives them.
  std::vector<std::pair<Sym, HvStat>> stats;
  const R::Top5Source source = rp.top5Source(event);
  if (source.calls != nullptr) {
    source.calls->forEach([&stats](Sym key, const PEFRecord& r) { stats.emplace_back(key, fromCall(r)); });
  } else if (source.eventId) {
    const int64_t eventId = *source.eventId;
    rp.waitsByStmt.forEach([&stats, eventId](Sym key, const EventMap& events) {
      auto w = events.find(eventId);
      if (w != events.end()) stats.emplace_back(key, fromWait(w->second));
    });
  }
  if (stats.empty()) return;

  HvStat total;
  std::vector<Stat2Sort> order;
  order.reserve(stats.size());
  for (size_t i = 0; i < stats.size(); ++i) {
    total.add(stats[i].second);
    order.push_back(Stat2Sort{stats[i].first, stats[i].second.ela, i});
  }
  // Only the first rows are shown one by one; the others are summed, in any order.
  const size_t shown = std::min(kTopRows, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(), ByTimeThenKey{rp});

  const bool htmlForm = rp.isHtml();
  const double t = rp.timeUnit;
  rp.printElementTitle(event, true, event);
  if (htmlForm) {
    rp.pr(
        "<table width=75% class=tp><tr> <th width=15% rowspan=2> SQL Hash Value <th width=10% rowspan=2> % Time"
        "<th width=10% rowspan=2> Seconds <th width=10% rowspan=2> Calls<th width=30% colspan=3> - Time per Call - "
        "</tr><tr> <th width=10%> Avg <th width=10%> Min <th width=10%> Max </tr>");
  } else {
    rp.pr(std::string(53, ' ') + "----------- Time Per Call ---------\n" +
          "SQL Hash Value      % Time       Seconds      Calls          Avg         Min         Max\n" + kTextRule);
  }

  for (size_t i = 0; i < shown; ++i) {
    const Sym key = order[i].key;
    const std::string_view keyText = rp.name(key);
    const std::string label = R::truncatehv(keyText);
    if (htmlForm && !page.statementBlock(key)) {
      // The statement's block is not on the page: the same row without the link.
      rp.pr(htmlPlainRow(cellsOf(html::escape(label), stats[order[i].at].second, total.ela, t)));
    } else if (htmlForm) {
      const Cells c = cellsOf(html::escape(label), stats[order[i].at].second, total.ela, t);
      std::string link = "<tr> <td> <a href=\"#";
      html::appendAnchor(link, keyText);
      link += "\" title=\"";
      rp.prl(link);
      auto title = titles.find(key);
      if (title == titles.end()) title = titles.emplace(key, rp.hvtitle(key, 80)).first;
      rp.prl(title->second);  // already safe inside a double-quoted attribute
      rp.pr(strprintf("\">%-16s</a> <td> %7s%% <td> %11ss <td> %9s <td> %10ss <td> %10ss <td> %10ss </tr>",
                      c.hv.c_str(), c.percent.c_str(), c.seconds.c_str(), c.calls.c_str(), c.avg.c_str(), c.min.c_str(),
                      c.max.c_str()));
    } else {
      const Cells c = cellsOf(label, stats[order[i].at].second, total.ela, t);
      rp.pr(strprintf("%-16s  %7s%%  %11ss  %9s  %10ss %10ss %10ss", c.hv.c_str(), c.percent.c_str(), c.seconds.c_str(),
                      c.calls.c_str(), c.avg.c_str(), c.min.c_str(), c.max.c_str()));
    }
  }

  if (order.size() > shown) {
    HvStat others;
    for (size_t i = shown; i < order.size(); ++i) others.add(stats[order[i].at].second);
    const std::string label = R::commify(static_cast<double>(order.size() - shown), 0) + " others";
    const Cells c = cellsOf(label, others, total.ela, t);
    if (htmlForm) rp.pr(htmlPlainRow(c));
    else
      rp.pr(strprintf("%-16s  %7s%%  %11ss  %9s  %10ss %10ss %10ss", c.hv.c_str(), c.percent.c_str(), c.seconds.c_str(),
                      c.calls.c_str(), c.avg.c_str(), c.min.c_str(), c.max.c_str()));
  }

  Cells c = cellsOf("Total", total, total.ela, t);
  c.percent = "100.0";
  if (htmlForm) {
    rp.pr(
        strprintf("<tr> <td> <b>%-16s</b> <td> <b>%7s%%</b> <td> <b>%11ss</b><td> <b>%9s</b> <td> <b>%10ss</b> "
                  "<td> <b>%10ss</b> <td> <b>%10ss</b> </tr>",
                  c.hv.c_str(), c.percent.c_str(), c.seconds.c_str(), c.calls.c_str(), c.avg.c_str(), c.min.c_str(),
                  c.max.c_str()));
    rp.pr("</table>");
  } else {
    rp.pr(kTextRule);
    rp.pr(strprintf("%-16s  %7s%%  %11ss  %9s  %10ss %10ss %10ss\n", c.hv.c_str(), c.percent.c_str(), c.seconds.c_str(),
                    c.calls.c_str(), c.avg.c_str(), c.min.c_str(), c.max.c_str()));
  }
}

}  // namespace
}  // namespace quantrel
