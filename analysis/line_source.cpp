// The line source of a trace held in memory. It lives here, out of the reader's sight: the
// reader's loop calls whatever source it was handed, and a class it could see would tempt
// the compiler into guessing that one on every line.
#include "analysis/line_source.h"

#include <cstring>

namespace quantrel {

namespace {

class MemoryLines final : public LineSource {
 public:
  explicit MemoryLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) override {
    if (text_.empty()) return false;
    const void* nl = std::memchr(text_.data(), '\n', text_.size());
    const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text_.data()) : text_.size();
    line = text_.substr(0, len);
    text_.remove_prefix(nl ? len + 1 : len);
    return true;
  }
  bool nextLines(std::string_view& lines) override {
    if (text_.empty()) return false;
    lines = text_;
    text_ = {};
    return true;
  }
  void close() override { text_ = {}; }

 private:
  std::string_view text_;
};

}  // namespace

std::unique_ptr<LineSource> memoryLines(std::string_view text) { return std::make_unique<MemoryLines>(text); }

}  // namespace quantrel
