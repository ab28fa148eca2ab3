// Which link targets a page prints: the titles of its sections, the event tables of the
// top 5 section and the statement blocks of the statements section. A section prints a name
// as a link only when its target is on the same page, and asks here: the rules that decide
// whether a target is printed live in this one place (the statements section itself takes
// its choice of blocks from here), never repeated by the sections that link to it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"

namespace quantrel {

class PageLinks {
 public:
  // Reads the finished model and the options; computes what the questions below need once.
  // Holds a reference to `rp`, which must outlive it and not change while it is asked.
  explicit PageLinks(const ResProf& rp);

  // Whether the page prints the titled section of `key` ("flatprofile", "top5",
  // "callgraph", "histograms", "statements"), so its anchor: a section is printed when its
  // key is among the sections to display; the call graph only when it has a root edge.
  bool section(std::string_view key) const;

  // Whether the top 5 section prints a table for the flat-profile row `event`: the section
  // is printed and the event has statements (never "unaccounted-for time").
  bool top5Table(std::string_view event) const;

  // What the statements section does with a statement of sort value `value`: a block, hidden
  // as a statement of SYS (not counted), or left out below the threshold (counted).
  enum class Block { Printed, HiddenSys, BelowThreshold };
  Block blockOf(Sym key, int64_t value) const;

  // Whether the page prints the block of statement key `key`: the statements section is
  // printed, the key is one of its statements and blockOf gives it a block.
  bool statementBlock(Sym key) const;

  // The sort key of the statements section: the first of the run, "totela" without one.
  std::string_view sortKey() const { return sortKey_; }

 private:
  const ResProf& rp_;
  bool top5_ = false;
  bool callGraph_ = false;
  bool statements_ = false;
  std::string_view sortKey_;
  // The sum of every statement's sort value, at least 1: the 100 % of the threshold.
  int64_t grandTotal_ = 1;
  // The event ids that some statement waited on, sorted: gathered on the first question
  // about a top 5 table, since a trace of many distinct events makes it large and only the
  // flat profile asks. The statement blocks may ask from several threads at once.
  mutable std::once_flag waitedOnce_;
  mutable std::vector<int64_t> waitedEvents_;
  mutable std::vector<uint32_t> bucketStart_;
  mutable int bucketBits_ = 0;
  void gatherWaitedEvents() const;
  size_t bucketOf(int64_t id) const;
  bool waited(int64_t id) const;
};

}  // namespace quantrel
