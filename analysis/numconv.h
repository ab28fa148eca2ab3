// Number conversion and splitting of trace text, shared by every per-line reader.
// Nothing here allocates, throws, or reads a byte outside the view it is given.
// A trace number is an optional "+" or "-" and one or more decimal digits, nothing else
// (no blanks, no junk), and must fit the field's width; strtol/stoi are too lenient.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace quantrel {

// White space as the C locale's isspace, without the locale lookup.
inline constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Converts the whole of `s` into `out`. Returns false (and leaves `out` alone) for anything
// but [+-]digits+ or a value outside T's range.
template <class T>
inline bool toInt(std::string_view s, T& out) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars takes a '-' but not a '+'; drop the '+' and let it see the digits alone.
  const char* digits = b;
  if (*b == '+')
    b = digits = b + 1;
  else if (*b == '-')
    digits = b + 1;
  if (digits == e) return false;
  for (const char* q = digits; q != e; ++q)
    if (*q < '0' || *q > '9') return false;
  T v{};
  auto [ptr, ec] = std::from_chars(b, e, v, 10);
  if (ec != std::errc() || ptr != e) return false;
  out = v;
  return true;
}

inline bool toInt32(std::string_view s, int32_t& out) { return toInt<int32_t>(s, out); }
inline bool toInt64(std::string_view s, int64_t& out) { return toInt<int64_t>(s, out); }

// `s` without its first `front` and last `back` characters; false when `s` is shorter
// than front + back.
inline bool cut(std::string_view s, size_t front, size_t back, std::string_view& out) {
  if (s.size() < front || s.size() - front < back) return false;
  out = s.substr(front, s.size() - front - back);
  return true;
}

// Iterates the pieces of a text at every occurrence of one separator, keeping empty
// pieces: "a,,b," gives "a", "", "b", "". An empty text is one empty piece.
class Splitter {
 public:
  Splitter(std::string_view text, char sep) : rest_(text), sep_(sep) {}
  // The next piece; false when all pieces have been given.
  bool next(std::string_view& piece) {
    if (done_) return false;
    size_t at = rest_.find(sep_);
    if (at == std::string_view::npos) {
      piece = rest_;
      done_ = true;
    } else {
      piece = rest_.substr(0, at);
      rest_.remove_prefix(at + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  char sep_;
  bool done_ = false;
};

// Iterates the words of a text: runs of non-space characters, so no empty words and
// white space at either end ignored. A blank text has no words.
class WordSplitter {
 public:
  explicit WordSplitter(std::string_view text) : rest_(text) {}
  bool next(std::string_view& word) {
    size_t i = 0;
    while (i < rest_.size() && isSpace(rest_[i])) ++i;
    if (i == rest_.size()) {
      rest_ = {};
      return false;
    }
    size_t j = i;
    while (j < rest_.size() && !isSpace(rest_[j])) ++j;
    word = rest_.substr(i, j - i);
    rest_.remove_prefix(j);
    return true;
  }

 private:
  std::string_view rest_;
};

// The first N pieces of a split kept for access by position, and the count of all pieces
// (which may be larger than N: pieces past N are counted, not kept).
template <size_t N>
struct Pieces {
  std::array<std::string_view, N> at{};
  size_t count = 0;
  // Piece i, or false when the text has no piece i (or it lies past N).
  bool get(size_t i, std::string_view& out) const {
    if (i >= count || i >= N) return false;
    out = at[i];
    return true;
  }
};

template <size_t N>
inline Pieces<N> splitPieces(std::string_view text, char sep) {
  Pieces<N> p;
  Splitter s(text, sep);
  std::string_view piece;
  while (s.next(piece)) {
    if (p.count < N) p.at[p.count] = piece;
    ++p.count;
  }
  return p;
}

template <size_t N>
inline Pieces<N> splitWords(std::string_view text) {
  Pieces<N> p;
  WordSplitter s(text);
  std::string_view word;
  while (s.next(word)) {
    if (p.count < N) p.at[p.count] = word;
    ++p.count;
  }
  return p;
}

}  // namespace quantrel
