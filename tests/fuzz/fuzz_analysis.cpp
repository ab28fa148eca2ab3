// Fuzz target: the whole analysis (every line kind, the block states and the end of the
// trace) over arbitrary bytes. The first byte picks option variants; an input of odd length
// is handed out as a file's reader hands it out, in runs of a few lines with their line
// ends and the records of their lines parsed ahead, an even one as a text in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/prepared_lines.h"
#include "analysis/resprof.h"

namespace {

// Runs of up to three lines, each with its line ends and its lines parsed ahead.
class PreparedRuns final : public quantrel::LineSource {
 public:
  explicit PreparedRuns(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) override {  // one line at a time (the parse takes runs)
    if (pos_ >= text_.size()) return false;
    const size_t nl = text_.find('\n', pos_);
    const size_t end = nl == std::string_view::npos ? text_.size() : nl;
    line = text_.substr(pos_, end - pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    return true;
  }
  bool nextRun(quantrel::LineRun& run) override {
    if (pos_ >= text_.size()) return false;
    ends_.clear();
    size_t end = pos_;
    while (end < text_.size() && ends_.size() < 3) {
      if (text_[end] == '\n') ends_.push_back(static_cast<uint32_t>(end - pos_));
      ++end;
    }
    run.text = text_.substr(pos_, end - pos_);
    run.base = text_.data() + pos_;
    run.ends = ends_.data();
    run.count = ends_.size();
    run.prepared = nullptr;
    prepared_.prepare(run);
    run.prepared = &prepared_;
    pos_ = end;
    return true;
  }
  void close() override {}

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::vector<uint32_t> ends_;
  quantrel::PreparedLines prepared_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t opt = size > 0 ? data[0] : 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0) text.remove_prefix(1);
  quantrel::ResProf rp;
  rp.aggregate = (opt & 1) != 0;
  rp.recognizeIdleEvents = (opt & 2) != 0;
  rp.maxBinds = (opt & 4) ? 0 : ((opt & 8) ? -1 : 2147483647);
  if (opt & 16) rp.histogramMode = quantrel::HistogramMode::None;
  rp.sectionsToDisplay = {"all", "callgraph", "objstat", "histograms"};
  if (opt & 32) rp.sectionsToDisplay.clear();
  if (opt & 64) rp.sessionIdFilter = "1.1";
  // A list of pending waits that is filed every other wait, and headers that do their work
  // at once: the roads the defaults take least.
  if (opt & 128) {
    rp.pendingWaitLimit = 2;
    rp.holdHeaderWork = false;
  }
  if (size % 2 == 1) {
    rp.inData = std::make_unique<PreparedRuns>(text);
    rp.parse10046("");
  } else {
    rp.parseString(text);
  }
  return 0;
}
