// Value formatters: numbers with thousands separators, durations, percentages and the
// short statement labels of links. Pure functions of their arguments (hvtitle also reads
// the statement texts); they never change the object and never cast a value that may not
// fit into an integer type.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"

namespace quantrel {

namespace {

// Fills `out` from a format whose conversions are all "%%" or a "%s" with at most a '-'
// flag and a width of up to four digits: the formats of the report's tables, done here
// without vsnprintf, in one allocation. False at the first other conversion, or past
// kMaxConversions of them (`out` is then untouched and `ap` partly consumed).
bool fillTextConversions(const char* format, va_list ap, std::string& out) {
  constexpr size_t kMaxConversions = 16;
  struct Conversion {
    std::string_view literal;  // the format text before it ("%%" keeps its one '%' here)
    std::string_view text;
    size_t pad;
    bool left;
  };
  // Left uninitialised: each entry is set in full before it is read.
  Conversion conv[kMaxConversions];
  size_t count = 0;
  size_t total = 0;
  const char* f = format;
  for (const char* pct; (pct = std::strchr(f, '%')) != nullptr;) {
    if (count == kMaxConversions) return false;
    Conversion& c = conv[count++];
    c.text = std::string_view();
    c.pad = 0;
    c.left = false;
    if (pct[1] == '%') {
      c.literal = std::string_view(f, static_cast<size_t>(pct - f) + 1);
      total += c.literal.size();
      f = pct + 2;
      continue;
    }
    c.literal = std::string_view(f, static_cast<size_t>(pct - f));
    f = pct + 1;
    if (*f == '-') {
      c.left = true;
      ++f;
    }
    size_t width = 0;
    int digits = 0;
    while (*f >= '0' && *f <= '9') {
      if (++digits > 4) return false;
      width = width * 10 + static_cast<size_t>(*f++ - '0');
    }
    if (*f != 's') return false;
    ++f;
    const char* arg = va_arg(ap, const char*);
    c.text = arg != nullptr ? std::string_view(arg) : std::string_view("(null)");
    c.pad = c.text.size() < width ? width - c.text.size() : 0;
    total += c.literal.size() + c.text.size() + c.pad;
  }
  const std::string_view tail(f);
  total += tail.size();

  out.resize(total);
  char* o = out.data();
  auto put = [&o](std::string_view s) {
    if (!s.empty()) std::memcpy(o, s.data(), s.size());
    o += s.size();
  };
  for (size_t i = 0; i < count; ++i) {
    const Conversion& c = conv[i];
    put(c.literal);
    if (!c.left) o = std::fill_n(o, c.pad, ' ');
    put(c.text);
    if (c.left) o = std::fill_n(o, c.pad, ' ');
  }
  put(tail);
  return true;
}

}  // namespace

std::string strprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  std::string out;
  const bool filled = fillTextConversions(format, ap, out);
  va_end(ap);
  if (filled) {
    va_end(again);
    return out;
  }
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, again);
  va_end(again);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  out.assign(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  std::vsnprintf(out.data(), out.size(), format, ap);
  va_end(ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string padRight(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

ColumnFormat::ColumnFormat(std::string_view format) {
  size_t i = 0;
  const size_t n = format.size();
  while (i < n) {
    const size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) break;
    literals_.append(format.substr(i, pct - i));
    size_t f = pct + 1;
    if (f < n && format[f] == '%') {
      literals_ += '%';
      i = f + 1;
      continue;
    }
    bool left = false;
    if (f < n && format[f] == '-') {
      left = true;
      ++f;
    }
    size_t width = 0;
    int digits = 0;
    while (f < n && digits < 4 && format[f] >= '0' && format[f] <= '9') {
      width = width * 10 + static_cast<size_t>(format[f++] - '0');
      ++digits;
    }
    if (f >= n || format[f] != 's') {
      // Not one of the row conversions: the '%' stands as written.
      literals_ += '%';
      i = pct + 1;
      continue;
    }
    pieces_.push_back(Piece{literals_.size(), width, left, true});
    i = f + 1;
  }
  if (i < n) literals_.append(format.substr(i));
  pieces_.push_back(Piece{literals_.size(), 0, false, false});
}

void ColumnFormat::appendTo(std::string& out, std::initializer_list<std::string_view> args) const {
  const std::string_view* const argEnd = args.end();
  size_t total = out.size() + literals_.size();
  const std::string_view* arg = args.begin();
  for (const Piece& p : pieces_) {
    if (!p.conversion) break;
    const size_t len = arg != argEnd ? (arg++)->size() : 0;
    total += len < p.width ? p.width : len;
  }
  size_t at = out.size();
  out.resize(total);
  char* const o = out.data();
  const char* const lit = literals_.data();
  size_t from = 0;
  arg = args.begin();
  for (const Piece& p : pieces_) {
    std::memcpy(o + at, lit + from, p.literalEnd - from);
    at += p.literalEnd - from;
    from = p.literalEnd;
    if (!p.conversion) break;
    const std::string_view text = arg != argEnd ? *arg++ : std::string_view();
    const size_t pad = text.size() < p.width ? p.width - text.size() : 0;
    if (!p.left) {
      std::memset(o + at, ' ', pad);
      at += pad;
    }
    if (!text.empty()) std::memcpy(o + at, text.data(), text.size());
    at += text.size();
    if (p.left) {
      std::memset(o + at, ' ', pad);
      at += pad;
    }
  }
}

void appendColumns(std::string& out, std::string_view format, std::initializer_list<std::string_view> args) {
  ColumnFormat(format).appendTo(out, args);
}

std::string_view upToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

namespace {

// Fixed-point text of v with the given decimals, rounded exactly as printf rounds.
std::string fixedText(double v, int decimals) {
  char small[400];
  if (decimals <= 60) {
    auto res = std::to_chars(small, small + sizeof small, v, std::chars_format::fixed, decimals);
    if (res.ec == std::errc()) return std::string(small, res.ptr);
  }
  std::string big(static_cast<size_t>(decimals) + 400, '\0');
  auto res = std::to_chars(big.data(), big.data() + big.size(), v, std::chars_format::fixed, decimals);
  big.resize(static_cast<size_t>(res.ptr - big.data()));
  return big;
}

// From 2^52 on a double has no fraction bits left: the value is whole and adding 0.5
// would round half to even, turning an odd number into the next even one.
constexpr double kNoFraction = 4503599627370496.0;  // 2^52

// n / 10^decimals with thousands separators in its whole part, as commify prints it:
// written from the last digit backwards in one pass, the fraction's leading zeros and the
// one whole digit before it ("0.05" from n = 5) coming from the digits of n itself.
std::string groupedDigits(uint64_t n, int32_t decimals, bool negative) {
  char out[48];  // n < 2^53: at most 16 digits, 5 separators, a point and a sign
  char* const end = out + sizeof out;
  char* o = end;
  for (int32_t i = 0; i < decimals; ++i) {
    *--o = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (decimals >= 1) *--o = '.';
  int group = 0;
  do {
    if (group == 3) {
      *--o = ',';
      group = 0;
    }
    *--o = static_cast<char>('0' + n % 10);
    n /= 10;
    ++group;
  } while (n != 0);
  if (negative) *--o = '-';
  return std::string(o, end);
}

}  // namespace

std::string ResProf::commify(double value, int32_t decimals) {
  if (decimals < 0) decimals = 0;
  bool negative = false;
  if (value < 0) {
    negative = true;
    value = -value;
  } else if (value == 0) {
    value = 0.0;  // negative zero prints without a sign
  }
  if (std::isnan(value)) return "n/a ";
  if (std::isinf(value)) return "inf ";

  double r = value;
  double scale = 0;
  switch (decimals) {
    case 0: scale = 1; break;
    case 1: scale = 10; break;
    case 2: scale = 100; break;
    case 4: scale = 10000; break;
    case 6: scale = 1000000; break;
    default: break;
  }
  if (scale != 0) {
    // Halves round away from zero, as seen on the double product (0.015 -> 0.02 where
    // printf gives 0.01; 1.005 -> 1.00 since 1.005 * 100 is 100.49999999999999).
    double p = value * scale;
    if (p < kNoFraction) {
      // The rounded value is a whole number n of units of the last decimal, below 2^52:
      // its digits are those of n, with the point before the last `decimals` of them
      // (n / scale as a double lies within half a unit of the last decimal of that).
      return groupedDigits(static_cast<uint64_t>(std::trunc(p + 0.5)), decimals, negative);
    }
  }
  std::string printed = fixedText(r, decimals);

  std::string_view intPart = printed;
  std::string_view fraction;
  if (decimals >= 1) {
    size_t dot = printed.find('.');
    if (dot != std::string::npos) {
      intPart = std::string_view(printed).substr(0, dot);
      fraction = std::string_view(printed).substr(dot + 1);
    }
  }

  std::string out;
  out.reserve(printed.size() + printed.size() / 3 + 2);
  if (negative) out.push_back('-');
  size_t len = intPart.size();
  for (size_t i = 0; i < len; ++i) {
    if (i > 0 && (len - i) % 3 == 0) out.push_back(',');
    out.push_back(intPart[i]);
  }
  if (decimals >= 1) {
    out.push_back('.');
    out.append(fraction);
  }
  return out;
}

std::string ResProf::sec2human(double seconds) {
  std::string printed = strprintf("%1.2f", seconds);
  size_t dot = printed.find('.');
  if (!std::isfinite(seconds) || dot == std::string::npos || dot + 3 > printed.size()) return printed + " sec";
  long long w = 0;
  const char* b = printed.data();
  auto rw = std::from_chars(b, b + dot, w);
  long long h = 0;
  auto rh = std::from_chars(b + dot + 1, b + dot + 3, h);
  if (rw.ec != std::errc() || rw.ptr != b + dot || rh.ec != std::errc()) return printed + " sec";

  long long m = w % 3600;
  long long minutes = m / 60;
  long long secs = m % 60;
  if (w >= 3600 || w <= -3600)
    return strprintf("%lld hour(s) %02lld min(s) %02lld.%02lld sec", w / 3600, minutes, secs, h);
  if (m >= -59 && m <= 59) return strprintf("%lld.%02lld sec", secs, h);
  return strprintf("%lld min(s) %02lld.%02lld sec", minutes, secs, h);
}

std::string ResProf::approxPercents(int64_t part, int64_t total) {
  double t = static_cast<double>(part) * 100.0 / static_cast<double>(total);
  if (t > 999.9) return ">999.9";
  if (t < -999.9) return "<-999.9";
  return commify(t, 1);
}

std::string ResProf::truncatehv(std::string_view key) {
  if (key.size() <= 16) return std::string(key);
  std::string out(key.substr(0, 8));
  out += "..";
  out += key.substr(key.size() - 6);
  return out;
}

std::string ResProf::squeezeStmText(std::string_view text) {
  // The squeezed text first, with '"' shown as an apostrophe (so it can never end the
  // attribute), then escaped for the attribute in one call.
  // The squeezed text is never longer than the text: written in place, cut to size after.
  std::string raw(text.size(), '\0');
  char* o = raw.data();
  bool pendingBlank = false;
  bool inComment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inComment) {
      if (c == '\n') inComment = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      pendingBlank = true;
      continue;
    }
    // A "--" comment keeps a pending blank, so that the blanks before the comment and
    // those after its line end still make one blank ("a -- x\n  b" gives "a b").
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      inComment = true;
      continue;
    }
    if (pendingBlank) {
      *o++ = ' ';
      pendingBlank = false;
    }
    if (c == '\n') continue;
    *o++ = c == '"' ? '\'' : c;
  }
  raw.resize(static_cast<size_t>(o - raw.data()));
  std::string out;
  out.reserve(raw.size() + raw.size() / 4);
  html::appendEscapedAttr(out, raw);
  return out;
}

std::string ResProf::hvtitle(Sym key, int32_t width) const {
  const std::string_view* text = stmtText.find(key);
  if (text == nullptr) return std::string();
  std::string squeezed = squeezeStmText(std::string_view(*text).substr(0, 255));
  size_t limit = width > 0 ? static_cast<size_t>(width) : 0;
  if (squeezed.size() <= limit) return squeezed;
  size_t cut = limit > 3 ? limit - 3 : 0;
  // Never cut an entity in half: every '&' of the squeezed text starts one.
  if (cut > 0) {
    size_t amp = squeezed.rfind('&', cut - 1);
    if (amp != std::string::npos && squeezed.find(';', amp) >= cut) cut = amp;
  }
  squeezed.resize(cut);
  squeezed += "...";
  return squeezed;
}

std::string ResProf::hvtitle(std::string_view key, int32_t width) const {
  std::optional<Sym> s = findSym(key);
  if (!s) return std::string();
  return hvtitle(*s, width);
}

}  // namespace quantrel
