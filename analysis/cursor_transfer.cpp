// Cursor transfer and idle events. Data of a cursor whose statement is not known yet is
// collected under "Cursor #<n>"; these operations move it to the statement's key once the
// statement is known (call data by replacement, waits by adding records), and re-file the
// SQL*Net-from waits that no further call of the cursor followed as idle events. A cursor's
// waits wait in its list of pending waits and are filed once, under the key the move
// names; only the waits of a long list, or of a cursor whose statement stays unknown, are
// filed under "Cursor #<n>" first and moved from there.
// The held-back histogram buckets of a SQL*Net-from wait are counted exactly once: under
// its own event when its wait moves as ordinary time, under the idle event otherwise.
#include "analysis/resprof.h"
#include "analysis/statement_tables.h"

namespace quantrel {

namespace {

constexpr std::string_view kIdleSuffix = " [idle]";

void countBuckets(ResProf& rp, int64_t id, const HeldBuckets& buckets) {
  BucketMap& h = rp.eventHistogram[id];
  for (int64_t b : buckets) ++h[b];
}

// The interim key of a cursor token. The WAIT lines keep the last pair they used, and a
// call or STAT line usually follows the waits of its own cursor: no lookup then.
inline Sym cursorWaitKey(ResProf& rp, Sym cursorTok) {
  return cursorTok == rp.lastWaitCursor ? rp.lastWaitKey : rp.interimKey(cursorTok);
}

// f(map) for each wait table of `key` that a call's move adds to and that lies cold
// between its calls: the events, the read and datafile details, and the objects when their
// section is on. A table without an entry for the key gives null.
template <class F>
void forEachMovedWaitTable(const ResProf& rp, Sym key, F&& f) {
  // One row holds the slots of all four tables.
  const uint32_t* cells = rp.stmtRows.cellsOf(key);
  f(rp.waitsByStmt.findInRow(cells));
  f(rp.readStat.findInRow(cells));
  f(rp.datafileStat.findInRow(cells));
  if (rp.rd.objStatMoves != 0) f(rp.objStat.findInRow(cells));
}

}  // namespace

void ResProf::recalculateCursorStructs(Sym cursorTok, Sym key) {
  // Nothing to move when the data already lies under its final key.
  moveKeyData(*this, cursorWaitKey(*this, cursorTok), key, KeyMove::CursorCalls);
}

void ResProf::recalculateWaitStructs(Sym cursorTok, Sym key, bool afterLastCall, bool atCall) {
  const Sym c = cursorWaitKey(*this, cursorTok);
  std::vector<PendingWait>* log = pendingWaitsOf(cursorTok);
  if (log && log->empty()) log = nullptr;
  // A cursor whose statement is unknown (and the LOB key "Cursor #0") keeps its data.
  if (key == c) {
    if (log) settlePendingWaits(*log, c);
    return;
  }

  // The waits lie in the cursor's list, and under its interim key those filed there (with
  // their details and held-back buckets): a cursor with neither has nothing to move. Most
  // calls follow another call of the same cursor with no wait between them.
  const EventMap* waits = waitsByStmt.find(c);
  if (!waits && !log) return;

  // Before the waits move: those that followed the statement's last call extend its time
  // span, and the held-back buckets of each moving wait count under its own event.
  int64_t* last = afterLastCall ? lastTimByKey.find(key) : nullptr;
  if (waits) {
    auto* held = histogramMode != HistogramMode::None ? sqlNetBuckets.find(c) : nullptr;
    if (last || held) {
      for (const auto& [id, rec] : *waits) {
        if (last) add64(*last, rec.ela);
        if (held) {
          auto it = held->find(id);
          if (it != held->end()) {
            countBuckets(*this, id, it->second);
            held->erase(it);
          }
        }
      }
    }
    if (held && held->empty()) sqlNetBuckets.erase(c);
  }

  // A call's waits touch the statement's detail tables too; what a header moves (the
  // SQL*Net wait that followed the cursor's last statement) leaves them cold.
  if (atCall) recentWaitTargets[key & 255] = {key + 1, ++waitMoves};
  waitEntriesPending = kNoSym;
  if (waits) moveKeyData(*this, c, key, KeyMove::CursorWaits);
  if (log) {
    // Without the object statistics section, their records stay under the interim key.
    const Sym objKey = objStatsMoveWithWaits() ? key : c;
    for (const PendingWait& p : *log) {
      if (last) add64(*last, p.ela);
      if (p.held) ++eventHistogram[p.id][p.bucket];
      fileWait(p, key, objKey);
    }
    log->clear();
  }
}

// A statement met anew (most calls move their waits to the statement the move before went
// to) has its tables cold in memory, and the move at the next call would read, table after
// table, where the statement's entry is and the entry itself: one miss after another.
// Asked for here, at the cursor's first wait since its last move, they arrive together and
// in time; the entries behind them follow at the call (prefetchWaitEntries).
void ResProf::prefetchWaitTargets(Sym cursorTok) {
  const Sym* key = cursorToHv.find(cursorTok);
  if (!key || recentWaitTarget(*key)) return;
  forEachMovedWaitTable(*this, *key, [](const auto* map) { __builtin_prefetch(map); });
  waitEntriesPending = *key;
}

// The entries of a table lie behind its value: asked for together with the value, they
// would wait for it anyway. Asked for at the call, a line or more later, they are on their
// way while the call is filed, instead of one more miss in the move. (At the cursor's second
// wait it was too soon: the values had often not arrived yet.)
void ResProf::prefetchWaitEntries() {
  const Sym key = waitEntriesPending;
  waitEntriesPending = kNoSym;
  forEachMovedWaitTable(*this, key, [](const auto* map) {
    if (map) map->prefetchEntries();
  });
}

void ResProf::moveCursorWaits(Sym cursorTok, Sym key, bool afterLastCall) {
  // Most plan lines follow a call of their cursor with no wait since: nothing to move.
  const std::vector<PendingWait>* log = pendingWaitsOf(cursorTok);
  if ((!log || log->empty()) && !waitsByStmt.contains(cursorWaitKey(*this, cursorTok))) return;
  if (recognizeIdleEvents) findIdleWaits(cursorTok);
  recalculateWaitStructs(cursorTok, key, afterLastCall, false);
}

bool ResProf::idleTwinOf(int64_t id, int64_t& twin) {
  // An event with an idle twin is a SQL*Net-from event (both tables only grow): the short
  // table of twins answers first for the waits that are refiled time and again.
  auto known = idleTwinById.find(id);
  if (known != idleTwinById.end()) {
    twin = known->second;
    return true;
  }
  auto ev = sqlNetFromEvents.find(id);
  if (ev == sqlNetFromEvents.end()) return false;
  std::string idleName = ev->second;
  idleName += kIdleSuffix;
  auto named = eventIdByName.find(idleName);
  if (named != eventIdByName.end()) {
    twin = named->second;
  } else {
    // Registered like any event, but never as a SQL*Net-from event: idle time is final.
    twin = hash(idleName, 0);
    eventNameById[twin] = idleName;
    eventIdByName.emplace(std::move(idleName), twin);
  }
  idleTwinById.emplace(id, twin);
  return true;
}

void ResProf::findIdleWaits(Sym cursorTok) {
  if (sqlNetFromEvents.empty()) return;
  const Sym c = cursorWaitKey(*this, cursorTok);

  // The waits filed under the interim key. Collect first, then apply: the idle records go
  // into the map being walked, and they must not be taken for candidates themselves. The
  // list is kept between calls: this runs for every call of a cursor.
  if (EventMap* waits = waitsByStmt.find(c)) {
    struct Refile {
      int64_t from, to;
    };
    static thread_local std::vector<Refile> refiles;
    refiles.clear();
    for (const auto& [id, rec] : *waits) {
      int64_t twin;
      if (idleTwinOf(id, twin)) refiles.push_back({id, twin});
    }
    if (!refiles.empty()) {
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
  }

  // The waits still in the cursor's list: each becomes a wait of the idle twin, its held
  // bucket counted there.
  if (std::vector<PendingWait>* log = pendingWaitsOf(cursorTok)) {
    for (PendingWait& p : *log) {
      int64_t twin;
      if (!p.sqlNetFrom || !idleTwinOf(p.id, twin)) continue;
      p.id = twin;
      p.sqlNetFrom = false;
      if (p.held) {
        ++eventHistogram[twin][p.bucket];
        p.held = false;
      }
    }
  }
}

}  // namespace quantrel
