// End of trace: after the last line, the data still held in intermediate form (pending
// call-graph values, the last bind list, plan rows, data under interim cursor keys,
// held-back histogram buckets) is finished, the input is closed, the tables that only
// serve further lines are freed, and the profile span and the parse duration are
// computed. The steps run in a fixed order: each relies on the ones before it.
#include <ctime>

#include "analysis/resprof.h"

namespace quantrel {

void ResProf::widenTimeSpan(int64_t& first, int64_t& last) const {
  firstTimByKey.forEach([&](Sym, int64_t t) {
    if (t < first) first = t;
  });
  lastTimByKey.forEach([&](Sym, int64_t t) {
    if (t > last) last = t;
  });
}

void ResProf::doFinalCalculations() {
  // A text that never ended: its header's held work is done, as the header would have.
  if (rd.holding) settleHeldHeader();
  if (inData) inData->close();

  foldCallGraph();

  // The bind list of the last execution has no following bind block to store it.
  addPendingBind();
  saveCurrentBinds(rd.bindKey);

  plans.forEach([this](Sym k, StatementPlans& sp) { convertInterim2Permanent(k, sp); });

  for (Sym cursor : openCursors.keys()) {
    if (recognizeIdleEvents) findIdleWaits(cursor);
    const Sym interim = interimKey(cursor);
    if (const Sym* known = cursorToHv.find(cursor)) {
      const Sym key = *known;
      recalculateCursorStructs(cursor, key);
      recalculateWaitStructs(cursor, key, true);
      if (key != interim) stmtKeys.erase(interim);
    } else {
      // The statement never appeared: its data stays under the interim key, which the
      // report lists as a statement without text.
      if (std::vector<PendingWait>* log = pendingWaitsOf(cursor)) settlePendingWaits(*log, interim);
      stmtKeys[interim] = sym(std::to_string(*openCursors.find(cursor)));
    }
  }

  // Buckets still held back belong to waits that were never classed (a cursor whose
  // statement stayed unknown, or idle events not recognised): they count under their own
  // event, so that the histograms hold every wait that the profile holds.
  if (histogramMode != HistogramMode::None) {
    sqlNetBuckets.forEach([&](Sym, auto& lists) {
      for (const auto& [id, buckets] : lists) {
        BucketMap& h = eventHistogram[id];
        for (int64_t b : buckets) ++h[b];
      }
    });
  }
  sqlNetBuckets.clear();

  // What only served the lines still to come gives its memory to the report: the index of
  // statement texts, the cache of texts read last, where folded statements folded, and the
  // emptied table of pending call-graph values. (The similar statements stay listed.)
  rpcKeyByText = TextKeyIndex();
  recentTextKeys = RecentTextKeys();
  foldMemo.clear();
  similarPairs = PairSet();
  cgPending = CGPendingTable();

  curDep = -1;
  lastCallType = CallKind::None;
  lastTim = kMin64;

  // With no time at all the two start values give a span of 1 (kMin64 - kMax64 wraps).
  int64_t first = kMax64, last = kMin64;
  widenTimeSpan(first, last);
  elapsedTim = wrapSub64(last, first);

  parseSeconds = static_cast<int64_t>(std::time(nullptr)) - parseSeconds;
}

}  // namespace quantrel
