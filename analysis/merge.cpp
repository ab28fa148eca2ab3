// Merging the analysis of another session into the main analysis object, and copying the
// options of one object into a fresh one. Each object interns its own texts, so every key
// of the other object is translated to the main object's symbols before it is used; the
// merge never keeps a symbol of the other object.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/resprof.h"
#include "analysis/statement_tables.h"

namespace quantrel {

namespace {

// Translates symbols of `other` into symbols of `main`. Texts keep their meaning; the
// numbered pseudo statement keys ("0/", "rpc/", "pe/" and six or more digits) are numbered
// per object, so the same key of two sessions names two different statements: such a key
// gets a fresh number when the main object already has it. An RPC text that the main
// object knows keeps the main object's key, as equal RPC texts share one key.
class KeyTranslator {
 public:
  KeyTranslator(ResProf& main, const ResProf& other) : main_(main), other_(other) {
    main.stmtText.forEach([&](Sym k, std::string_view text) {
      if (main.name(k).starts_with("rpc/")) mainRpcByText_.emplace(text, k);
    });
  }

  // A statement key.
  Sym key(Sym o) {
    auto it = keys_.find(o);
    if (it != keys_.end()) return it->second;
    Sym m = translateKey(o);
    keys_.emplace(o, m);
    return m;
  }

 private:
  static size_t pseudoPrefixLength(std::string_view name) {
    for (std::string_view prefix : {"0/", "rpc/", "pe/"}) {
      if (!name.starts_with(prefix)) continue;
      std::string_view digits = name.substr(prefix.size());
      if (digits.size() < 6) return 0;
      for (char c : digits)
        if (c < '0' || c > '9') return 0;
      return prefix.size();
    }
    return 0;
  }

  Sym translateKey(Sym o) {
    std::string_view name = other_.name(o);
    size_t prefixLen = pseudoPrefixLength(name);
    if (prefixLen == 0) return main_.sym(name);
    if (name.starts_with("rpc/")) {
      if (const std::string_view* t = other_.stmtText.find(o)) {
        auto same = mainRpcByText_.find(*t);
        if (same != mainRpcByText_.end()) return same->second;
      }
    }
    if (!main_.findSym(name)) return main_.sym(name);
    // Taken in the main object: the next number that neither object uses.
    std::string prefix(name.substr(0, prefixLen - 1));
    char buf[48];
    while (true) {
      std::snprintf(buf, sizeof buf, "%s/%06d", prefix.c_str(), main_.pseudoStmtSeq);
      add32(main_.pseudoStmtSeq, 1);
      if (!main_.findSym(buf) && !other_.findSym(buf)) return main_.sym(buf);
    }
  }

  ResProf& main_;
  const ResProf& other_;
  std::unordered_map<Sym, Sym> keys_;
  TextMap<Sym> mainRpcByText_;
};

}  // namespace

void ResProf::joinResProfData(ResProf& other) {
  KeyTranslator tr(*this, other);

  // Every table filed per statement key, by the one list: the first and last times of
  // every merged session are kept, so that the span covers all of them and not only the
  // main session and the latest merged one.
  mergeKeyData(*this, other, [&tr](Sym k) { return tr.key(k); });
  {
    int64_t first = kMax64, last = kMin64;
    widenTimeSpan(first, last);
    elapsedTim = wrapSub64(last, first);
  }

  add32(xctendCount, other.xctendCount);
  add32(rollbackCount, other.rollbackCount);
  add32(readOnlyCount, other.readOnlyCount);
  add64(parseSeconds, other.parseSeconds);
  add32(linesProcessed, other.linesProcessed);

  for (const auto& [id, eventName] : other.eventNameById) {
    if (eventNameById.count(id)) continue;
    eventNameById.emplace(id, eventName);
    eventIdByName[eventName] = id;
  }

  for (const auto& [id, buckets] : other.eventHistogram) {
    BucketMap& dst = eventHistogram[id];
    for (const auto& [bucket, count] : buckets) add64(dst[bucket], count);
  }

  auto edge = [&](const CGDataKey& k) { return CGDataKey{k.dep, tr.key(k.stmtKey), tr.key(k.parentKey)}; };
  // A statement that called other statements in both sessions keeps the children of
  // both: every edge whose time is added below stays reachable from its parent.
  for (auto& [node, children] : other.callGraphChildren) {
    CGEdgeSet& dst = callGraphChildren[CGChildrenKey{node.dep, tr.key(node.stmtKey)}];
    for (const CGDataKey& child : children) dst.insert(edge(child));
  }
  for (const auto& [k, v] : other.callGraph) callGraph[edge(k)].add(v);

  other.bindSets.forEach([&](int64_t id, BindListView binds) {
    if (!bindSets.contains(id)) bindSets.put(id, binds);
  });

  // Plans. The hash (built over the main object's own plans before anything is merged)
  // only finds candidates: it runs the key and the rows' numbers together without
  // separators, so another plan, even of another statement, can share it. A plan merges
  // only into a plan of its own statement that comparePlans finds equal, row by row (so
  // both have the same number of rows); any other plan is appended.
  {
    struct At {
      Sym key;
      size_t pos;
    };
    std::unordered_map<std::string, std::vector<At>> index;
    plans.forEach([&](Sym k, const std::vector<PlanRecord>& list) {
      for (size_t i = 0; i < list.size(); ++i) index[getPlanHash(name(k), list[i].lines, planOps)].push_back(At{k, i});
    });
    other.plans.forEach([&](Sym k, std::vector<PlanRecord>& list) {
      Sym m = tr.key(k);
      for (PlanRecord& plan : list) {
        // The rows number their texts in the other object's pool, which goes with it; the
        // shape hash counts those numbers.
        for (PlanLine& l : plan.lines) l.op = planOps.intern(other.planOps.name(l.op));
        plan.shape = 0;
        PlanRecord* equal = nullptr;
        auto it = index.find(getPlanHash(name(m), plan.lines, planOps));
        if (it != index.end()) {
          for (const At& at : it->second) {
            if (at.key != m) continue;
            PlanRecord& candidate = (*plans.find(m))[at.pos];
            if (comparePlans(candidate.lines, plan.lines) == 0) {
              equal = &candidate;
              break;
            }
          }
        }
        if (!equal) {
          plans[m].push_back(std::move(plan));
          continue;
        }
        equal->add(plan);
      }
    });
  }

  // The LOB-call statistics of every session count too, like their call and wait
  // statistics.
  for (const auto& [call, r] : other.lobStat) lobStat[call].add(r);

  // Statements that only the other session has get order numbers after the main
  // object's, in their own order; their folded similar statements come along.
  {
    std::vector<std::pair<int64_t, Sym>> added;
    other.stmtOrder.forEach([&](Sym k, int64_t order) {
      Sym m = tr.key(k);
      if (!stmtOrder.contains(m)) added.emplace_back(order, m);
    });
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, m] : added) {
      if (stmtOrder.contains(m)) continue;  // two keys that became one
      stmtOrder[m] = static_cast<int64_t>(stmtOrder.size()) + 1;
    }
    stmtOrderCount = stmtOrder.size();
  }
  other.similarStmts.forEach([&](Sym k, const std::vector<Sym>& list) {
    std::vector<Sym>& dst = similarStmts[tr.key(k)];
    for (Sym s : list) {
      Sym m = tr.key(s);
      if (std::find(dst.begin(), dst.end(), m) == dst.end()) dst.push_back(m);
    }
  });
}

void ResProf::syncOptions(const ResProf& other) {
  aggregate = other.aggregate;
  displayBinds = other.displayBinds;
  sectionsToDisplay = other.sectionsToDisplay;
  histogramMode = other.histogramMode;
  serverMode = other.serverMode;
  googleCharts = other.googleCharts;
  maxBinds = other.maxBinds;
  outputFormat = other.outputFormat;
  printSys = other.printSys;
  recognizeIdleEvents = other.recognizeIdleEvents;
  remoteHost = other.remoteHost;
  remotePort = other.remotePort;
  sortKeys = other.sortKeys;
  threshold = other.threshold;
  lineBreak = other.lineBreak;
}

}  // namespace quantrel
