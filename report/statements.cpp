// The statements section: one block per statement, the largest sort value first,
// statements below the threshold left out and counted, SYS statements hidden on request.
// The output is flushed after every block, so the buffer never holds more than one.
// Only reads the model: on a trace of many statements, helper threads render the blocks
// side by side, and the blocks are written in their order all the same.
#include <algorithm>
#include <thread>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"
#include "report/ordered_blocks.h"
#include "report/page_links.h"

namespace quantrel {

namespace {

// Helper threads render the blocks of a report with this many statements or more (fewer are
// done sooner by the calling thread alone), and at most this many helpers: the writing of
// the blocks, on the calling thread, keeps up with about three.
constexpr size_t kBlocksForHelpers = 64;
constexpr size_t kMostReportHelpers = 3;

// One statement and its sort value.
struct HvStruct {
  Sym hv = kNoSym;
  int64_t value = 0;
};

// The value of one call record for a metric (characters four to six of the sort key).
int64_t metricOf(const PEFRecord& r, std::string_view metric) {
  if (metric == "cnt") return r.count;
  if (metric == "cpu") return r.selfC;
  if (metric == "dsk") return r.selfP;
  if (metric == "qry") return r.selfCr;
  if (metric == "cur") return r.selfCu;
  if (metric == "lio") return static_cast<int64_t>(r.selfCr) + r.selfCu;
  if (metric == "mis") return r.mis;
  if (metric == "row") return r.r;
  return r.selfE;  // "ela" and any other metric
}

// True when some self part of the record differs from its total: recursive calls ran
// below the statement's calls.
bool selfDiffers(const PEFRecord* r) {
  return r && (r->c != r->selfC || r->e != r->selfE || r->p != r->selfP || r->cr != r->selfCr || r->cu != r->selfCu);
}

// Asks for the values that a statement's block reads from each of its tables. The blocks
// go by sort value, not in the tables' order, so each lookup would otherwise miss the
// cache twice (the table's slot, then the value), one table after another; asked for a
// couple of blocks ahead, these misses overlap with the printing of the blocks before.
void prefetchStatementBlock(const ResProf& rp, Sym key) {
  rp.parseErrors.prefetch(key);
  rp.statements.prefetch(key);
  rp.stmtText.prefetch(key);
  rp.stmtDepths.prefetch(key);
  rp.stmtOptGoals.prefetch(key);
  rp.similarStmts.prefetch(key);
  rp.parseStat.prefetch(key);
  rp.execStat.prefetch(key);
  rp.fetchStat.prefetch(key);
  rp.waitsByStmt.prefetch(key);
  rp.objStat.prefetch(key);
  for (const SymMap<DetailMap>* m : {&rp.readStat, &rp.datafileStat, &rp.latchStat, &rp.enqueueStat, &rp.pxStat})
    m->prefetch(key);
  rp.plans.prefetch(key);
  rp.stmtBindSets.prefetch(key);
  rp.bindNames.prefetch(key);
}

// The second step, a block later, once the values are at hand: what the values point to
// (the text, the key's name, the first entries of the maps, the rows of the first plans).
void prefetchStatementContents(const ResProf& rp, Sym key) {
  if (const std::string_view* text = rp.stmtText.find(key)) __builtin_prefetch(text->data());
  __builtin_prefetch(rp.name(key).data());
  auto firstEntries = [](const auto* map) {
    if (map != nullptr && !map->empty()) __builtin_prefetch(&*map->begin());
  };
  firstEntries(rp.waitsByStmt.find(key));
  firstEntries(rp.objStat.find(key));
  for (const SymMap<DetailMap>* m : {&rp.readStat, &rp.datafileStat, &rp.latchStat, &rp.enqueueStat, &rp.pxStat})
    firstEntries(m->find(key));
  if (const StatementPlans* list = rp.plans.find(key)) {
    // The plan records lie side by side; the rows of each plan are a block of their own.
    constexpr size_t kMostPlans = 8;
    const size_t plans = std::min(list->size(), kMostPlans);
    for (size_t i = 0; i < plans; ++i)
      if (!(*list)[i].lines.empty()) __builtin_prefetch((*list)[i].lines.data());
  }
  if (const BindSetTable* sets = rp.stmtBindSets.find(key)) sets->prefetch();
  if (const std::vector<std::string>* names = rp.bindNames.find(key); names != nullptr && !names->empty())
    __builtin_prefetch(names->data());
}

}  // namespace

int64_t ResProf::sortbysmthng(Sym hv, std::string_view sortKey) const {
  if (sortKey == "crsid") {
    const int64_t* order = stmtOrder.find(hv);
    // Statements without an order number follow every statement that has one.
    return order ? wrapSub64(0, *order) : static_cast<int64_t>(INT32_MIN);
  }
  const std::string_view phase = sortKey.substr(0, 3);
  const std::string_view metric = sortKey.size() > 3 ? sortKey.substr(3, 3) : std::string_view();
  const bool all = phase != "prs" && phase != "exe" && phase != "fch";
  int64_t value = 0;
  auto take = [&](const SymMap<PEFRecord>& stat) {
    if (const PEFRecord* r = stat.find(hv)) add64(value, metricOf(*r, metric));
  };
  if (all || phase == "prs") take(parseStat);
  if (all || phase == "exe") take(execStat);
  if (all || phase == "fch") take(fetchStat);
  return value;
}

void ResProf::printStatements() {
  pflush();

  // Which statements get a block is the page's choice: the links of the other sections
  // lead to exactly these blocks.
  const PageLinks page(*this);
  const std::string_view sortKey = page.sortKey();
  std::vector<HvStruct> entries;
  entries.reserve(stmtKeys.size());
  stmtKeys.forEach([&](Sym key, Sym) { entries.push_back({key, sortbysmthng(key, sortKey)}); });

  // Largest value first; equal values in no particular order.
  std::sort(entries.begin(), entries.end(), [](const HvStruct& a, const HvStruct& b) { return a.value > b.value; });

  printSectionTitle("SQL Statements", "statements");

  const bool htmlForm = isHtml();
  int32_t omitted = 0;

  // The statements that get a block, in order; those below the threshold are counted, the
  // hidden statements of SYS are not.
  std::vector<Sym> shown;
  for (const HvStruct& entry : entries) {
    switch (page.blockOf(entry.hv, entry.value)) {
      case PageLinks::Block::Printed: shown.push_back(entry.hv); break;
      case PageLinks::Block::BelowThreshold: add32(omitted, 1); break;
      case PageLinks::Block::HiddenSys: break;
    }
  }

  // A block only reads the finished model (everything it calls is const), so blocks can be
  // rendered side by side.
  const ResProf& model = *this;
  auto printBlock = [&model, &page, htmlForm](Sym key) {
    if (htmlForm) {
      std::string anchorLine = "<a name=";
      html::appendAnchor(anchorLine, model.name(key));
      anchorLine += "> </a>";
      model.pr(anchorLine);
    }
    model.printStatementText(key);
    model.printStatementCumulativeStat(key);
    if (selfDiffers(model.parseStat.find(key)) || selfDiffers(model.execStat.find(key)) ||
        selfDiffers(model.fetchStat.find(key)))
      model.printStatementSelfStat(key);
    model.printStatementFlatProfile(key, page);
    if (model.sectionsToDisplay.count("objstat") && model.objStat.contains(key)) model.printObjStat(key);
    if (model.sectionsToDisplay.count("waitstat")) model.printStatementWaitStats(key);
    model.printStatementPlans(key);
    if (model.maxBinds != 0) model.printStatementBinds(key);
    model.printStatementSeparator();
  };

  const size_t helpers =
      reportHelpers >= 0 ? static_cast<size_t>(reportHelpers)
                         : std::min<size_t>(kMostReportHelpers, std::max(std::thread::hardware_concurrency(), 1u) - 1);
  if (helpers > 0 && shown.size() >= kBlocksForHelpers) {
    OrderedBlocksPlan plan;
    plan.workers = helpers;
    plan.window = 2 * helpers;
    plan.flushBound = kOutFlushBound;
    renderBlocksInOrder(
        shown.size(), plan,
        [&](size_t i) {
          if (i + 1 < shown.size()) {
            prefetchStatementBlock(model, shown[i + 1]);
            prefetchStatementContents(model, shown[i + 1]);
          }
          printBlock(shown[i]);
        },
        [this](std::string_view text) { writeThrough(text); },
        [this] {
          flushOut();
          return !outFailed;
        });
  } else {
    constexpr size_t kPrefetchAhead = 2;
    for (size_t i = 0; i < kPrefetchAhead && i < shown.size(); ++i) prefetchStatementBlock(*this, shown[i]);
    for (size_t i = 0; i < shown.size(); ++i) {
      if (i + kPrefetchAhead < shown.size()) prefetchStatementBlock(*this, shown[i + kPrefetchAhead]);
      if (i + 1 < shown.size()) prefetchStatementContents(*this, shown[i + 1]);
      printBlock(shown[i]);
      pflush();
    }
  }

  if (omitted >= 1) {
    if (htmlForm) {
      pr(strprintf("<br>Omitted statistics for %d statements not reached the threshold of %0.1f%%<br>", omitted,
                   threshold));
      pr(lineBreak);
    } else {
      pr(strprintf("\nOmitted statistics for %d statements not reached the threshold of %0.1f%%", omitted, threshold));
      pr("\n" + std::string(80, '*'));
    }
  }
}

}  // namespace quantrel
