// Cursor transfer and idle events. Data of a cursor whose statement is not known yet is
// collected under "Cursor #<n>"; these operations move it to the statement's key once the
// statement is known (call data by replacement, waits by adding records), and re-file the
// SQL*Net-from waits that no further call of the cursor followed as idle events.
// The held-back histogram buckets of a SQL*Net-from wait are counted exactly once: under
// its own event when its wait moves as ordinary time, under the idle event otherwise.
#include "analysis/resprof.h"

namespace quantrel {

namespace {

constexpr std::string_view kIdleSuffix = " [idle]";

void countBuckets(ResProf& rp, int64_t id, const std::vector<int64_t>& buckets) {
  BucketMap& h = rp.eventHistogram[id];
  for (int64_t b : buckets) ++h[b];
}

// Moves the record of `from` to `to` in a per-statement table: the target's record is
// replaced, and `from` is gone afterwards.
template <class V>
void replaceEntry(SymMap<V>& table, Sym from, Sym to) {
  if (auto v = table.take(from)) table[to] = std::move(*v);
}

// Adds every wait-detail record under `from` to the same detail key under `to`. The entry
// of `from` is emptied in place (its storage is kept for the cursor's next waits).
void addDetails(SymMap<DetailMap>& table, Sym from, Sym to) {
  const DetailMap* src = table.find(from);
  if (!src) return;
  if (!src->empty()) {
    DetailMap& dst = table[to];  // may move the entries of the table: find `from` again
    for (const auto& [detail, rec] : *table.find(from)) dst[detail].add(rec);
  }
  table.erase(from);
}

}  // namespace

void ResProf::recalculateCursorStructs(Sym cursorTok, Sym key) {
  const Sym c = interimKey(cursorTok);
  if (key == c) return;  // nothing to move: the data already lies under its final key
  replaceEntry(parseStat, c, key);
  replaceEntry(execStat, c, key);
  replaceEntry(fetchStat, c, key);
  replaceEntry(firstTimByKey, c, key);
  replaceEntry(lastTimByKey, c, key);
  if (auto depths = stmtDepths.take(c)) stmtDepths[key].addAll(*depths);
  replaceEntry(stmtBindSets, c, key);
  stmtKeys.erase(c);
}

void ResProf::recalculateWaitStructs(Sym cursorTok, Sym key, bool afterLastCall) {
  const Sym c = interimKey(cursorTok);
  // A cursor whose statement is unknown (and the LOB key "Cursor #0") keeps its data.
  if (key == c) return;

  if (waitsByStmt.contains(c)) {
    // Waits that followed the statement's last call extend its time span.
    int64_t* last = afterLastCall ? lastTimByKey.find(key) : nullptr;
    EventMap& target = waitsByStmt[key];
    const EventMap& waits = *waitsByStmt.find(c);  // after the insertion above, which may move entries
    auto* held = histogramMode != HistogramMode::None ? sqlNetBuckets.find(c) : nullptr;
    for (const auto& [id, rec] : waits) {
      if (last) add64(*last, rec.ela);
      target[id].add(rec);
      if (held) {
        auto it = held->find(id);
        if (it != held->end()) {
          countBuckets(*this, id, it->second);
          held->erase(it);
        }
      }
    }
    if (held && held->empty()) sqlNetBuckets.erase(c);
    waitsByStmt.erase(c);  // emptied in place, its storage kept for the cursor's next waits
  }

  addDetails(readStat, c, key);
  addDetails(datafileStat, c, key);
  addDetails(spareSomeStat, c, key);
  addDetails(latchStat, c, key);
  addDetails(enqueueStat, c, key);
  addDetails(pxStat, c, key);

  // Without the object statistics section the records stay under the interim keys.
  if (objStat.contains(c) && sectionsToDisplay.count("objstat")) {
    ObjEventMap& dst = objStat[key];
    for (const auto& [obj, events] : *objStat.find(c)) {
      EventMap& d = dst[obj];
      for (const auto& [id, rec] : events) d[id].add(rec);
    }
    objStat.erase(c);
  }

  stmtKeys.erase(c);
}

void ResProf::findIdleWaits(Sym cursorTok) {
  const Sym c = interimKey(cursorTok);
  EventMap* waits = waitsByStmt.find(c);
  if (!waits || sqlNetFromEvents.empty()) return;

  // Collect first, then apply: the idle records go into the map being walked, and they
  // must not be taken for candidates themselves.
  struct Refile {
    int64_t from, to;
  };
  std::vector<Refile> refiles;
  for (const auto& [id, rec] : *waits) {
    auto ev = sqlNetFromEvents.find(id);
    if (ev == sqlNetFromEvents.end()) continue;
    std::string idleName = ev->second;
    idleName += kIdleSuffix;
    int64_t idleId;
    auto known = eventIdByName.find(idleName);
    if (known != eventIdByName.end()) {
      idleId = known->second;
    } else {
      // Registered like any event, but never as a SQL*Net-from event: idle time is final.
      idleId = hash(idleName, 0);
      eventNameById[idleId] = idleName;
      eventIdByName.emplace(std::move(idleName), idleId);
    }
    refiles.push_back({id, idleId});
  }
  if (refiles.empty()) return;

  auto* held = histogramMode != HistogramMode::None ? sqlNetBuckets.find(c) : nullptr;
  for (const Refile& r : refiles) {
    WRecord rec = (*waits)[r.from];
    waits->erase(r.from);
    (*waits)[r.to].add(rec);
    if (held) {
      auto it = held->find(r.from);
      if (it != held->end()) {
        countBuckets(*this, r.to, it->second);
        held->erase(it);
      }
    }
  }
  if (held && held->empty()) sqlNetBuckets.erase(c);
}

}  // namespace quantrel
