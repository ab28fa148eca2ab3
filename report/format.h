// printf-style formatting into a new text, for the fixed-width tables of the report.
// The value formatters themselves (commify, sec2human, approxPercents, hvtitle,
// truncatehv, squeezeStmText) are operations of ResProf (analysis/resprof.h).
// Never pass text from the trace as the format: it goes in as a "%s" argument.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quantrel {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text left-aligned in `width` columns, as printf's "%-Ns" prints it (a longer text is
// not cut), but with every byte kept: text from the trace may hold a NUL.
std::string padRight(std::string_view text, size_t width);

// A row format of the report's tables, read once: each "%s", "%Ns" or "%-Ns" (N of up to
// four digits) takes the next text, right- or left-aligned in N columns as printf prints it
// (a longer text is not cut), and "%%" gives '%'. Any other conversion is copied as it
// stands. Every byte of a text is kept; a conversion without a text left gets an empty one.
class ColumnFormat {
 public:
  explicit ColumnFormat(std::string_view format);
  // Appends the row to `out`, growing it once.
  void appendTo(std::string& out, std::initializer_list<std::string_view> args) const;

 private:
  struct Piece {
    size_t literalEnd;  // the literal text before the conversion ends here in literals_
    size_t width;
    bool left;
    bool conversion;  // false for the last piece: the literal text after every conversion
  };
  std::string literals_;
  std::vector<Piece> pieces_;
};

// The same for a format read at each call.
void appendColumns(std::string& out, std::string_view format, std::initializer_list<std::string_view> args);

// The text up to its first NUL byte: what "%s" prints of its c_str().
std::string_view upToNul(std::string_view text);

}  // namespace quantrel
