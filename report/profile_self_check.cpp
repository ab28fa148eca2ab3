// A developer's check of the call-graph accumulation: per statement, the elapsed time of
// its database calls (and their self part) against what the call graph's edges give it.
// Run by hand after a parse; it only writes its findings into the report buffer and never
// changes the model. Sums are 64-bit: 32-bit sums wrap on long traces and report
// differences that are not there.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/resprof.h"

namespace quantrel {

void ResProf::assertEquality_of_FP_and_CG_data() {
  std::unordered_map<Sym, int64_t> fpEla, fpSelf, cgEla, cgSelf;
  for (const SymMap<PEFRecord>* stat : {&parseStat, &execStat, &fetchStat}) {
    stat->forEach([&](Sym key, const PEFRecord& r) {
      add64(fpEla[key], r.e);
      add64(fpSelf[key], r.selfE);
    });
  }
  for (const auto& [edge, v] : callGraph) {
    add64(cgEla[edge.stmtKey], v.totalEla);
    add64(cgSelf[edge.stmtKey], v.selfEla);
  }

  // The keys in bytewise order, so that two runs write the same findings.
  auto byName = [this](const std::unordered_map<Sym, int64_t>& sums) {
    std::vector<Sym> keys;
    keys.reserve(sums.size());
    for (const auto& [k, v] : sums) keys.push_back(k);
    std::sort(keys.begin(), keys.end(), [this](Sym a, Sym b) { return name(a) < name(b); });
    return keys;
  };
  // "hv=<key> not in cgEla<suffix>" or "hv=<key> fpEla<suffix>=<fp> != cgEla<suffix>=<cg>".
  auto compare = [&](const std::unordered_map<Sym, int64_t>& fp, const std::unordered_map<Sym, int64_t>& cg,
                     std::string_view suffix) {
    for (Sym k : byName(fp)) {
      std::string line = "hv=";
      line += name(k);
      auto g = cg.find(k);
      const int64_t sum = fp.at(k);
      if (g == cg.end()) {
        line += " not in cgEla";
        line += suffix;
      } else if (g->second != sum) {
        line += " fpEla";
        line += suffix;
        line += '=';
        line += std::to_string(sum);
        line += " != cgEla";
        line += suffix;
        line += '=';
        line += std::to_string(g->second);
      } else {
        continue;
      }
      pr(line);
    }
  };
  compare(fpEla, cgEla, "");
  compare(fpSelf, cgSelf, "0");
}

}  // namespace quantrel
