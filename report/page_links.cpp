// Which link targets a page prints, decided once for the page from the finished model and
// the options: the sections, the event tables of the top 5 section and the statement
// blocks. Reads the model only.
#include "report/page_links.h"

#include <algorithm>

namespace quantrel {
namespace {

// Used when the run has no usable sort key.
constexpr std::string_view kDefaultSortKey = "totela";

}  // namespace

PageLinks::PageLinks(const ResProf& rp) : rp_(rp) {
  // The run driver prints a section when its key is among the sections to display.
  auto shown = [&rp](const char* key) { return rp.sectionsToDisplay.count(key) != 0; };
  top5_ = shown("top5");
  statements_ = shown("statements");
  // The call graph section is left out whole when no call has a root.
  callGraph_ = shown("callgraph") && std::any_of(rp.callGraph.begin(), rp.callGraph.end(),
                                                 [&rp](const auto& edge) { return edge.first.parentKey == rp.symNA; });

  sortKey_ = rp.sortKeys.empty() ? kDefaultSortKey : std::string_view(rp.sortKeys.front());
  // Every statement key counts, also those that the SYS filter hides later.
  int64_t total = 0;
  rp.stmtKeys.forEach([&](Sym key, Sym) { add64(total, rp.sortbysmthng(key, sortKey_)); });
  grandTotal_ = total < 1 ? 1 : total;
}

void PageLinks::gatherWaitedEvents() const {
  rp_.waitsByStmt.forEach([this](Sym, const EventMap& events) {
    for (const auto& [id, w] : events) waitedEvents_.push_back(id);
  });
  std::sort(waitedEvents_.begin(), waitedEvents_.end());
  waitedEvents_.erase(std::unique(waitedEvents_.begin(), waitedEvents_.end()), waitedEvents_.end());
  waitedEvents_.shrink_to_fit();
  // Where each run of ids with the same top bits starts: a question looks at its run
  // only, one or two cache lines in a table of a million ids instead of twenty.
  const size_t n = waitedEvents_.size();
  while (bucketBits_ < 20 && (size_t{1} << bucketBits_) < n) ++bucketBits_;
  bucketStart_.assign((size_t{1} << bucketBits_) + 1, 0);
  size_t at = 0;
  for (size_t b = 0; b < (size_t{1} << bucketBits_); ++b) {
    while (at < n && bucketOf(waitedEvents_[at]) == b) ++at;
    bucketStart_[b + 1] = static_cast<uint32_t>(at);
  }
}

size_t PageLinks::bucketOf(int64_t id) const {
  // The order of signed ids: the sign bit flipped makes it the order of the unsigned bits.
  const uint64_t bits = static_cast<uint64_t>(id) ^ (uint64_t{1} << 63);
  return bucketBits_ == 0 ? 0 : static_cast<size_t>(bits >> (64 - bucketBits_));
}

bool PageLinks::waited(int64_t id) const {
  std::call_once(waitedOnce_, [this] { gatherWaitedEvents(); });
  const size_t b = bucketOf(id);
  const auto first = waitedEvents_.begin() + bucketStart_[b];
  const auto last = waitedEvents_.begin() + bucketStart_[b + 1];
  return std::binary_search(first, last, id);
}

bool PageLinks::section(std::string_view key) const {
  if (key == "top5") return top5_;
  if (key == "statements") return statements_;
  if (key == "callgraph") return callGraph_;
  return rp_.sectionsToDisplay.count(std::string(key)) != 0;
}

bool PageLinks::top5Table(std::string_view event) const {
  if (!top5_) return false;
  const ResProf::Top5Source source = rp_.top5Source(event);
  if (source.calls != nullptr) return !source.calls->empty();
  return source.eventId && waited(*source.eventId);
}

PageLinks::Block PageLinks::blockOf(Sym key, int64_t value) const {
  if (!rp_.printSys) {
    const PERecord* pe = rp_.parseErrors.find(key);
    const PICRecord* pic = rp_.statements.find(key);
    if ((pe && pe->uid == 0) || (pic && pic->uid == 0)) return Block::HiddenSys;
  }
  // Under "crsid" no statement is left out. The test is strict: a share equal to the
  // threshold is printed, and a threshold that is not a number leaves nothing out.
  if (sortKey_ != "crsid" && rp_.threshold > static_cast<double>(value) * 100.0 / static_cast<double>(grandTotal_))
    return Block::BelowThreshold;
  return Block::Printed;
}

bool PageLinks::statementBlock(Sym key) const {
  return statements_ && rp_.stmtKeys.contains(key) && blockOf(key, rp_.sortbysmthng(key, sortKey_)) == Block::Printed;
}

}  // namespace quantrel
