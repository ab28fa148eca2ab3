// Fuzz target: the hand-written normalisation of statement texts against the three regular
// expressions it replaces, on arbitrary bytes taken as one text of lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/sql_normalizer.h"
#include "analysis/substitution.h"

namespace {

std::string oracleLine(std::string_view line) {
  static const quantrel::Substitution rs[3] = {
      {R"(\s{2,})", 0, " "}, {R"(\b[-+]?[0-9]*\.?[0-9]+\b)", 0, "@"}, {R"('[^']+')", 0, "#"}};
  std::string a, b, c;
  if (rs[0].apply(line, a) && rs[1].apply(a, b) && rs[2].apply(b, c)) return c;
  return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string expected;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    expected += oracleLine(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    expected += '\n';
    start = nl + 1;
  }
  std::string got;
  quantrel::normalizeSqlText(text, got);
  if (got != expected) std::abort();
  return 0;
}
