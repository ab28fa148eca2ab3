// Parsing a run's call, wait, plan-row and statement-header lines ahead of the analysis, on
// the thread that read the run. Looks at each line's first bytes as the dispatch does,
// and keeps a record only where the one-pass reader takes the line whole; never reads
// outside a line.
#include "analysis/prepared_lines.h"

#include "analysis/line_parsers.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

template <class T, class Parse>
void keep(std::vector<T>& v, std::string_view text, Parse parse) {
  T& e = v.emplace_back();
  e.text = text.data();
  e.size = text.size();
  if (!parse(text, e.rec)) v.pop_back();
}

}  // namespace

void PreparedLines::clear() {
  begin_ = end_ = nullptr;
  calls_.clear();
  waits_.clear();
  stats_.clear();
  headers_.clear();
}

void PreparedLines::prepare(const LineRun& run) {
  clear();
  auto call = [this](std::string_view text) {
    keep(calls_, text, [](std::string_view t, PEFLine& l) { return line_one_pass::parsePEF(t, l); });
  };
  begin_ = run.text.data();
  end_ = begin_ + run.text.size();
  forEachLine(run, [&](std::string_view line) {
    // As the analysis reads the line: without a carriage return before its line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    switch (line[0]) {
      case 'W':
        if (beginsWith(line, "WAIT #"))
          keep(waits_, line.substr(6), [](std::string_view t, WLine& l) { return line_one_pass::parseWAIT(t, l); });
        break;
      case 'P':
        if (beginsWith(line, "PARSE #")) call(line.substr(7));
        else if (beginsWith(line, "PARSING IN CURSOR #"))
          keep(headers_, line.substr(19), [](std::string_view t, PICLine& l) { return line_one_pass::parsePIC(t, l); });
        break;
      case 'E':
        if (beginsWith(line, "EXEC #")) call(line.substr(6));
        break;
      case 'F':
        if (beginsWith(line, "FETCH #")) call(line.substr(7));
        break;
      case 'U':
        if (beginsWith(line, "UNMAP #")) call(line.substr(7));
        break;
      case 'S':
        if (beginsWith(line, "STAT #"))
          keep(stats_, line.substr(6), [](std::string_view t, STATLine& l) { return line_one_pass::parseSTAT(t, l); });
        else if (beginsWith(line, "SORT UNMAP #")) call(line.substr(12));
        break;
      default: break;
    }
  });
}

}  // namespace quantrel
