// The hand-written normalisation of statement texts (see sql_normalizer.h). The three
// replacements run as one pass over the original line: a number never contains a blank or
// a quote, and replacing blanks or numbers never changes which quotes pair up nor whether a
// quoted text is empty, so each replacement finds in the original line exactly the matches
// it would find in the output of the one before. It never reads outside the line.
#include "analysis/sql_normalizer.h"

#include <cstdint>
#include <cstring>

namespace quantrel {

namespace {

// Character classes of the regular expressions without Unicode properties: "\s" is the
// ASCII white space (tab, line feed, vertical tab, form feed, carriage return, blank), "\w"
// ASCII letters, digits and '_'. Bytes of multi-byte characters belong to neither.
enum : uint8_t { kSpace = 1, kWord = 2, kDigit = 4, kNumStart = 8, kQuote = 16 };
// The characters that may start a replacement; every other one is copied as it is.
constexpr uint8_t kSpecial = kSpace | kNumStart | kQuote;

struct Classes {
  uint8_t c[256] = {};
  constexpr Classes() {
    for (int i = 9; i <= 13; ++i) c[i] = kSpace;
    c[' '] = kSpace;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = kWord;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = kWord;
    c['_'] = kWord;
    for (int i = '0'; i <= '9'; ++i) c[i] = kWord | kDigit | kNumStart;
    c['-'] = kNumStart;
    c['+'] = kNumStart;
    c['.'] = kNumStart;
    c['\''] = kQuote;
  }
};
constexpr Classes kClasses;

inline uint8_t cls(char ch) { return kClasses.c[static_cast<unsigned char>(ch)]; }
inline bool isWord(char ch) { return (cls(ch) & kWord) != 0; }
inline bool isDigit(char ch) { return (cls(ch) & kDigit) != 0; }

// The end of the number "\b[-+]?[0-9]*\.?[0-9]+\b" that starts at p, or 0 when none does
// (a match is never empty, so its end is never 0). With backtracking the expression first
// tries digits, a point and digits up to a boundary, and otherwise the leading digits alone
// up to a boundary (a point after them is a boundary).
size_t numberEnd(std::string_view s, size_t p) {
  const size_t n = s.size();
  const bool prevWord = p > 0 && isWord(s[p - 1]);
  size_t q = p;
  const char c = s[p];
  if (c == '-' || c == '+') {
    if (!prevWord) return 0;  // a sign is no word character: the boundary needs one before
    q = p + 1;
  } else if (c == '.') {
    if (!prevWord) return 0;
  } else if (prevWord) {
    return 0;  // a digit inside a word
  }
  size_t i = q;
  while (i < n && isDigit(s[i])) ++i;
  if (i < n && s[i] == '.') {
    size_t j = i + 1;
    while (j < n && isDigit(s[j])) ++j;
    if (j > i + 1 && (j == n || !isWord(s[j]))) return j;
  }
  if (i > q && (i == n || !isWord(s[i]))) return i;
  return 0;
}

void appendValidLine(std::string_view s, std::string& out) {
  const size_t n = s.size();
  const size_t base = out.size();
  // The result is never longer than the line.
  out.resize(base + n);
  char* w = out.data() + base;
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    const uint8_t k = cls(c);
    if (!(k & kSpecial)) {
      *w++ = c;
      ++i;
    } else if (k & kQuote) {
      // "'[^']+'": the next quote closes it unless it follows at once.
      const void* close = i + 1 < n ? std::memchr(s.data() + i + 1, '\'', n - i - 1) : nullptr;
      if (close && static_cast<const char*>(close) > s.data() + i + 1) {
        *w++ = '#';
        i = static_cast<size_t>(static_cast<const char*>(close) - s.data()) + 1;
      } else {
        *w++ = c;
        ++i;
      }
    } else if (k & kSpace) {
      size_t j = i + 1;
      while (j < n && (cls(s[j]) & kSpace)) ++j;
      *w++ = j - i >= 2 ? ' ' : c;
      i = j;
    } else if (const size_t e = numberEnd(s, i)) {
      *w++ = '@';
      i = e;
    } else {
      *w++ = c;
      ++i;
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool appendNormalizedLine(std::string_view line, std::string& out) {
  if (!isValidUtf8(line)) return false;
  appendValidLine(line, out);
  return true;
}

void normalizeSqlText(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!appendNormalizedLine(line, out)) out.append(line);
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
}

}  // namespace quantrel
