// The flat profile: the session's response time split into rows (the CPU of parse, exec
// and fetch calls, the LOB calls, one row per wait event, the unexplained rest), the order
// that every list of events in the report uses, and the profile table of the session and
// of one statement. Reads the model only; the one table it keeps is flatProfile.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"
#include "report/page_links.h"

namespace quantrel {
namespace {

using Profile = std::map<std::string, FlatProfile>;

// Place of a row among equal times: the CPU rows first, in call order, then the rest.
int cpuRank(std::string_view name) {
  if (name == ResProf::kParseCpu) return 0;
  if (name == ResProf::kExecCpu) return 1;
  if (name == ResProf::kFetchCpu) return 2;
  return 3;
}

// The CPU row of one call kind over the given records: self CPU, since a call's own CPU
// also holds the CPU of the recursive calls that it made.
void addCallRecord(FlatProfile& row, const PEFRecord& r) {
  row.add(FlatProfile{r.selfC, r.count, r.minSelfC, r.maxSelfC});
}

// "LOB% calls" over every LOB call name: elapsed time summed, but the per-call extremes
// are those of the CPU time.
FlatProfile lobRow(const TextMap<LOBRecord>& lobStat) {
  FlatProfile row;
  for (const auto& [name, r] : lobStat) row.add(FlatProfile{r.e, r.count, r.minC, r.maxC});
  return row;
}

void addWaitRecord(FlatProfile& row, const WRecord& w) { row.add(FlatProfile{w.ela, w.count, w.minEla, w.maxEla}); }

const std::string& eventName(const ResProf& rp, int64_t id) {
  auto it = rp.eventNameById.find(id);
  if (it == rp.eventNameById.end())
    throw std::runtime_error("flat profile: no name for wait event id " + std::to_string(id));
  return it->second;
}

int64_t sumOfTimes(const Profile& profile, bool withUnaccounted) {
  int64_t sum = 0;
  for (const auto& [name, row] : profile)
    if (withUnaccounted || name != ResProf::kUnaccounted) add64(sum, row.ela);
  return sum;
}

// The rows of the table: the HTML ones after the event's cell (and the link's end, when the
// cell is a link), the text ones whole.
const ColumnFormat kHtmlRowTail(" <td> %s%%  <td> %ss <td> %s <td> %ss <td> %ss <td> %ss </tr>");
const ColumnFormat kHtmlUnaccountedTail(" <td> %s%% <td> %ss <td> &nbsp; <td> &nbsp; <td> &nbsp; <td> &nbsp; </tr>");
const ColumnFormat kTextRow("%-40s  %7s%%  %12ss  %9s  %13ss %13ss %13ss");
const ColumnFormat kTextShortRow("%-40s  %7s%%  %12ss");

const std::string kTableRule =
    std::string(40, '-') + "  --------  -------------  ---------  -------------- -------------- --------------";

}  // namespace

int32_t ResProf::opCmp(const EventByEla& a, const EventByEla& b) {
  if (a.ela != b.ela) return a.ela > b.ela ? -1 : 1;
  // A single key (time, rank, name) keeps the order transitive for every set of rows.
  int ra = cpuRank(a.event), rb = cpuRank(b.event);
  if (ra != rb) return ra < rb ? -1 : 1;
  int c = a.event.compare(b.event);  // char_traits<char> compares bytes as unsigned
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// A row's sort key: opCmp's order on small keys, the CPU rank taken once per row, so that
// a profile of many events neither swaps their names nor ranks them again at each
// comparison.
struct EventSortKey {
  int64_t ela;
  int rank;
  std::string_view event;
  size_t at;  // the row's position before the sort
};

void sortByOpCmp(std::vector<EventSortKey>& keys) {
  std::sort(keys.begin(), keys.end(), [](const EventSortKey& a, const EventSortKey& b) {
    if (a.ela != b.ela) return a.ela > b.ela;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.event < b.event;
  });
}

}  // namespace

void ResProf::sortEventsByEla(std::vector<EventByEla>& rows) {
  std::vector<EventSortKey> keys;
  keys.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    keys.push_back(EventSortKey{rows[i].ela, cpuRank(rows[i].event), rows[i].event, i});
  sortByOpCmp(keys);
  // Rows move into place cycle by cycle: row i takes the row at keys[i].at.
  constexpr size_t kPlaced = static_cast<size_t>(-1);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].at == kPlaced || keys[i].at == i) continue;
    EventByEla first = std::move(rows[i]);
    size_t j = i;
    for (;;) {
      const size_t from = keys[j].at;
      keys[j].at = kPlaced;
      if (from == i) {
        rows[j] = std::move(first);
        break;
      }
      rows[j] = std::move(rows[from]);
      j = from;
    }
  }
}

std::vector<EventByEla> ResProf::eventsByEla(const std::map<std::string, FlatProfile>& profile) {
  // Sorted on keys that view the map's names; each row's name is copied once, in place.
  std::vector<EventSortKey> keys;
  keys.reserve(profile.size());
  for (const auto& [name, row] : profile) keys.push_back(EventSortKey{row.ela, cpuRank(name), name, 0});
  sortByOpCmp(keys);
  std::vector<EventByEla> rows;
  rows.reserve(keys.size());
  for (const EventSortKey& k : keys) rows.push_back(EventByEla{std::string(k.event), k.ela});
  return rows;
}

void ResProf::calculateFlatProfile() {
  flatProfile.clear();
  auto callRow = [this](const SymMap<PEFRecord>& stat, std::string_view name) {
    if (stat.empty()) return;
    FlatProfile row;
    stat.forEach([&row](Sym, const PEFRecord& r) { addCallRecord(row, r); });
    flatProfile[std::string(name)] = row;
  };
  callRow(parseStat, kParseCpu);
  callRow(execStat, kExecCpu);
  callRow(fetchStat, kFetchCpu);
  if (!lobStat.empty()) flatProfile[std::string(kLobCalls)] = lobRow(lobStat);

  waitsByStmt.forEach([this](Sym, const EventMap& events) {
    for (const auto& [id, w] : events) addWaitRecord(flatProfile[eventName(*this, id)], w);
  });

  FlatProfile rest;
  rest.ela = wrapSub64(elapsedTim, sumOfTimes(flatProfile, true));
  flatProfile[std::string(kUnaccounted)] = rest;
}

void ResProf::printFlatProfile() {
  const std::string stars(50, '*');
  if (traceFileFull) {
    if (isHtml())
      pr("<br><div class=alert>WARNING: trace file is truncated.<br>You need to increase the value of "
         "MAX_DUMP_FILE_SIZE parameter and re-gather trace<br>Flat Profile is probably wrong</div><br>");
    else
      pr(
          html::textAlert("\nWARNING: trace file is truncated.\nYou need to increase the value of "
                          "MAX_DUMP_FILE_SIZE parameter and re-gather trace\nFlat Profile is probably wrong\n"));
  }
  if (waitsByStmt.empty()) {
    if (isHtml())
      pr("<br><div class=alert>WARNING: no WAITs in trace file. Flat Profile is probably meaningless</div><br>");
    else pr("\n" + html::textAlert("\nWARNING: no WAITs in trace file. Flat Profile is probably meaningless\n"));
  }

  calculateFlatProfile();

  // An elapsed span below 1 (all calls at one time stamp, or a span that wrapped) cannot
  // serve as the 100 % of the table. The total becomes the time of the calls and waits,
  // at least 1, and the unaccounted row the difference, so the rows still add up to it.
  if (elapsedTim < 1) {
    int64_t accounted = sumOfTimes(flatProfile, false);
    int64_t total = accounted < 1 ? 1 : accounted;
    flatProfile[std::string(kUnaccounted)].ela = wrapSub64(total, accounted);
    elapsedTim = total;
  }

  std::vector<EventByEla> rows = eventsByEla(flatProfile);
  // The pie chart (--google-charts) exists in the HTML form only, before the profile's title.
  if (googleCharts && isHtml()) {
    printSectionTitle("Session Flat Profile Pie Chart", "flatprofilechart");
    printFlatProfilePieChart(rows, flatProfile, elapsedTim);
  }
  printSectionTitle("Session Flat Profile", "flatprofile");
  printFlatProfileTable(rows, flatProfile, elapsedTim);
}

namespace {

// One row of a profile table: its name (held by the profile or the event names, for as
// long as the table is printed) and its figures.
struct ProfileRow {
  std::string_view name;
  FlatProfile figures;
};

// The table: the head, one line per row in the order of `rowAt(0 .. count - 1)` (each a
// ProfileRow), and the Total of `total`. Names pass as "%s" passes a
// C string: up to their first NUL byte. Rows are read one at a time, never gathered. A
// row's name links to its target only when `page` prints that target.
template <class RowAt>
void printProfileTable(const ResProf& rp, const PageLinks& page, size_t count, RowAt rowAt, int64_t total) {
  const double t = rp.timeUnit;
  const bool htmlForm = rp.isHtml();
  if (htmlForm) {
    rp.pr(
        "<table width=90% class=tp><tr> <th width=30% rowspan=2> Event Name <th width=10% rowspan=2> % Time"
        "<th width=10% rowspan=2> Seconds <th width=10% rowspan=2> Calls<th width=30% colspan=3> - Time per Call - "
        "</tr><tr> <th width=10%> Avg <th width=10%> Min <th width=10%> Max </tr>");
  } else {
    rp.pr(std::string(77, ' ') + "--------------- Time Per Call -------------\n" +
          "Event Name                                  % Time        Seconds      Calls             Avg            Min"
          "            Max\n" +
          kTableRule);
  }

  std::string line;
  line.reserve(256);
  for (size_t i = 0; i < count; ++i) {
    const ProfileRow entry = rowAt(i);
    const FlatProfile& r = entry.figures;
    const std::string_view name = upToNul(entry.name);
    const std::string percent = ResProf::approxPercents(r.ela, total);
    const std::string seconds = ResProf::commify(static_cast<double>(r.ela) * t, 4);
    line.clear();

    if (entry.name == ResProf::kUnaccounted) {
      if (htmlForm) {
        line += "<tr> <td> ";
        html::appendEscaped(line, name);
        kHtmlUnaccountedTail.appendTo(line, {percent, seconds});
      } else {
        kTextShortRow.appendTo(line, {name, percent, seconds});
      }
      rp.pr(line);
      continue;
    }

    const std::string calls = ResProf::commify(static_cast<double>(r.calls), 0);
    const std::string avg = ResProf::commify(static_cast<double>(r.ela) * t / static_cast<double>(r.calls), 4);
    const std::string minSec = ResProf::commify(static_cast<double>(r.minEla) * t, 4);
    const std::string maxSec = ResProf::commify(static_cast<double>(r.maxEla) * t, 4);
    if (htmlForm) {
      // The LOB calls are all kept under "Cursor #0": the row leads to that statement's
      // block; every other row to its event's top 5 table.
      const bool lob = entry.name == ResProf::kLobCalls;
      const bool linked = lob ? page.statementBlock(rp.symCursor0) : page.top5Table(entry.name);
      line += "<tr> <td> ";
      if (linked) {
        line += "<a href=\"#";
        html::appendAnchor(line, lob ? rp.name(rp.symCursor0) : entry.name);
        line += "\">";
      }
      html::appendEscaped(line, name);
      if (linked) line += "</a>";
      kHtmlRowTail.appendTo(line, {percent, seconds, calls, avg, minSec, maxSec});
    } else {
      kTextRow.appendTo(line, {name, percent, seconds, calls, avg, minSec, maxSec});
    }
    rp.pr(line);
  }

  const std::string totalSec = ResProf::commify(static_cast<double>(total) * t, 4);
  if (htmlForm) {
    rp.pr("<tr><td><b>Total</b><td><b>100.0%</b><td><b>" + totalSec + "s</b><td colspan=4>&nbsp;</tr>\n</table>");
  } else {
    rp.pr(kTableRule);
    line.clear();
    kTextShortRow.appendTo(line, {"Total", "100.0", totalSec});
    rp.pr(line);
  }
}

}  // namespace

void ResProf::printFlatProfileTable(const std::vector<EventByEla>& rows,
                                    const std::map<std::string, FlatProfile>& profile, int64_t total) {
  printProfileTable(
      *this, PageLinks(*this), rows.size(),
      [&](size_t i) {
        const EventByEla& entry = rows[i];
        auto it = profile.find(entry.event);
        if (it == profile.end()) throw std::runtime_error("flat profile: no row named " + entry.event);
        return ProfileRow{it->first, it->second};
      },
      total);
}

void ResProf::printStatementFlatProfile(Sym key) const { printStatementFlatProfile(key, PageLinks(*this)); }

void ResProf::printStatementFlatProfile(Sym key, const PageLinks& page) const {
  const bool lobKey = key == symCursor0 && !lobStat.empty();
  if (!parseStat.contains(key) && !execStat.contains(key) && !fetchStat.contains(key) && !waitsByStmt.contains(key) &&
      !lobKey)
    return;

  // The rows by name, as one map of names would hold them: a wait event that bears the
  // name of a CPU row or of the LOB row shares that row; every other event is a row of its
  // own, event ids and names going one to one.
  std::vector<ProfileRow> rows;
  constexpr size_t kNone = static_cast<size_t>(-1);
  const std::string_view sharedNames[] = {kParseCpu, kExecCpu, kFetchCpu, kLobCalls};
  size_t sharedRow[] = {kNone, kNone, kNone, kNone};
  auto sharedSlot = [&sharedNames](std::string_view name) -> size_t {
    for (size_t i = 0; i < 4; ++i)
      if (sharedNames[i] == name) return i;
    return kNone;
  };
  auto callRow = [&](const SymMap<PEFRecord>& stat, size_t slot) {
    if (const PEFRecord* r = stat.find(key)) {
      FlatProfile row;
      addCallRecord(row, *r);
      sharedRow[slot] = rows.size();
      rows.push_back(ProfileRow{sharedNames[slot], row});
    }
  };
  callRow(parseStat, 0);
  callRow(execStat, 1);
  callRow(fetchStat, 2);
  if (const EventMap* events = waitsByStmt.find(key)) {
    rows.reserve(rows.size() + events->size() + 1);
    for (const auto& [id, w] : *events) {
      const std::string& name = eventName(*this, id);
      const size_t slot = sharedSlot(name);
      if (slot != kNone && sharedRow[slot] != kNone) {
        addWaitRecord(rows[sharedRow[slot]].figures, w);
        continue;
      }
      if (slot != kNone) sharedRow[slot] = rows.size();
      rows.push_back(ProfileRow{name, FlatProfile{}});
      addWaitRecord(rows.back().figures, w);
    }
  }
  if (lobKey) {
    if (sharedRow[3] != kNone) rows[sharedRow[3]].figures = lobRow(lobStat);
    else rows.push_back(ProfileRow{kLobCalls, lobRow(lobStat)});
  }

  int64_t total = 0;
  for (const ProfileRow& r : rows) add64(total, r.figures.ela);
  // opCmp's order: the larger time first, then the CPU rows in call order, then by name.
  std::sort(rows.begin(), rows.end(), [](const ProfileRow& a, const ProfileRow& b) {
    if (a.figures.ela != b.figures.ela) return a.figures.ela > b.figures.ela;
    const int ra = cpuRank(a.name), rb = cpuRank(b.name);
    if (ra != rb) return ra < rb;
    return a.name < b.name;
  });
  if (isHtml()) pr("<div class=elementTitle>Statement Flat Profile</div>");
  else pr("\nStatement Flat Profile\n----------------------");
  printProfileTable(
      *this, page, rows.size(), [&rows](size_t i) { return rows[i]; }, total);
  pr(lineBreak);
}

}  // namespace quantrel
