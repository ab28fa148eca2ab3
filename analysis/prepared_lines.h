// The call, wait, plan-row and statement-header lines of a run, parsed before the analysis
// reaches them: a line source that reads ahead on a thread of its own parses them there,
// beside the analysis, and hands the records out with the run. A record is found again by
// the text it was parsed from (where it starts and how long it is), never by position, so a
// line that the analysis reads in another way, or never reads, only leaves its record
// unused. Only the one-pass readers run ahead: they depend on nothing but the text, and a
// line they turn down is left to the analysis, which reads it as it reads any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "analysis/line_source.h"
#include "analysis/records.h"

namespace quantrel {

class PreparedLines {
 public:
  // The records of the lines of `run` (its line ends must be known), in place of any held
  // before. Never reads outside the run.
  void prepare(const LineRun& run);
  void clear();

 private:
  friend class PreparedCursor;
  template <class T>
  struct Entry {
    const char* text;  // what the record was parsed from: the line after its keyword
    size_t size;
    T rec;
  };
  std::vector<Entry<PEFLine>> calls_;  // PARSE, EXEC, FETCH, UNMAP and SORT UNMAP
  std::vector<Entry<WLine>> waits_;
  std::vector<Entry<STATLine>> stats_;
  std::vector<Entry<PICLine>> headers_;  // PARSING IN CURSOR
  const char* begin_ = nullptr;          // the text of the run prepared
  const char* end_ = nullptr;
};

// The analysis thread's place in the records of the run it reads: each kind's records are
// taken in file order, those of lines passed by are skipped.
class PreparedCursor {
 public:
  // The records of the next run (none: nullptr). The previous run's records are not
  // looked at again.
  void reset(const PreparedLines* lines) {
    lines_ = lines;
    call_ = wait_ = stat_ = header_ = 0;
  }
  // The record parsed from exactly `text`, or nullptr when there is none.
  const PEFLine* call(std::string_view text) { return inRun(text) ? find(lines_->calls_, call_, text) : nullptr; }
  const WLine* wait(std::string_view text) { return inRun(text) ? find(lines_->waits_, wait_, text) : nullptr; }
  const STATLine* stat(std::string_view text) { return inRun(text) ? find(lines_->stats_, stat_, text) : nullptr; }
  const PICLine* header(std::string_view text) { return inRun(text) ? find(lines_->headers_, header_, text) : nullptr; }

 private:
  // Whether the text lies in the run prepared (a line gathered across two blocks does
  // not): the search below compares places within the run only.
  bool inRun(std::string_view text) const {
    const std::less<const char*> before;
    return lines_ && !before(text.data(), lines_->begin_) && before(text.data(), lines_->end_);
  }
  // The records lie in the order of their texts in one block, and the analysis asks for
  // them in the same order: the search only moves forward.
  template <class T>
  static const T* find(const std::vector<PreparedLines::Entry<T>>& v, size_t& i, std::string_view text) {
    const char* at = text.data();
    while (i < v.size() && v[i].text < at) ++i;
    if (i < v.size() && v[i].text == at && v[i].size == text.size()) {
      // The records were written on another core: the next one of this kind is asked for
      // now, so that its transfer overlaps the lines before it.
      if (i + 1 < v.size()) {
        const auto first = reinterpret_cast<uintptr_t>(&v[i + 1]);
        for (uintptr_t line = first & ~uintptr_t{63}; line < first + sizeof(v[i + 1]); line += 64)
          __builtin_prefetch(reinterpret_cast<const void*>(line));
      }
      return &v[i++].rec;
    }
    return nullptr;
  }
  const PreparedLines* lines_ = nullptr;
  size_t call_ = 0, wait_ = 0, stat_ = 0, header_ = 0;
};

}  // namespace quantrel
