// The small text helpers of the trace reader and its line handlers, in one place: prefix
// tests, white space, trimming, words, integers, byte search and splitting. Nothing here
// allocates, throws, or reads a byte outside the view it is given.
// A trace number is an optional "+" or "-" and one or more decimal digits, nothing else
// (no blanks, no junk), and must fit the field's width; strtol/stoi are too lenient.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quantrel {

// White space as the C locale's isspace, without the locale lookup.
inline constexpr bool isSpace(char c) {
  // '\t', '\n', '\v', '\f' and '\r' are the five codes from 9 to 13.
  return c == ' ' || static_cast<unsigned char>(c - '\t') < 5;
}

// "Begins with P": the text is longer than P and starts with it. A line that is only the
// prefix has nothing after it to read, so it is not of the prefix's kind.
inline bool beginsWith(std::string_view s, std::string_view p) {
  return s.size() > p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

// The text has at least |p| characters and starts with p (the prefix alone counts too).
inline bool startsWithAtLeast(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

// The text without white space at either end.
inline std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The idx-th (0-based) white-space separated word of s; empty when there is none. With
// `count`, the whole text is read and the number of its words stored there.
inline std::string_view nthWord(std::string_view s, size_t idx, size_t* count = nullptr) {
  size_t i = 0, n = 0;
  std::string_view found;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size()) break;
    size_t b = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (n == idx) found = s.substr(b, i - b);
    ++n;
    if (!count && n > idx) break;
  }
  if (count) *count = n;
  return found;
}

namespace scan_detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Eight bytes that are all decimal digits, or false.
inline bool eightDigits(const char* p, uint64_t& value) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  // Every byte 0x30..0x3F, and still below 0x40 after adding 6: exactly '0'..'9'.
  if ((x & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL) return false;
  if (((x + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL) return false;
  // The first character is the lowest byte: combine pairs, then quads, then the halves.
  x -= 0x3030303030303030ULL;
  x = (x * 10) + (x >> 8);
  x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  value = x;
  return true;
}

// The value of eight decimal digits already turned into byte values 0..9, the first digit
// in the lowest byte.
inline uint64_t digitBytesValue(uint64_t x) {
  x = (x * 10) + (x >> 8);
  return (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
}

// A mask whose lowest set bit lies in the first byte of `x` that is not a decimal digit
// (zero when all eight are digits). Carries only run towards later bytes, so the bytes up
// to the first non-digit are judged exactly.
inline uint64_t nonDigitBytes(uint64_t x) {
  return ((x & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
         (((x + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL);
}

// Adds the run of decimal digits at `p` to `v` one digit at a time and moves `p` past it.
// An overlong run wraps `v` harmlessly: the callers check the run's length.
[[gnu::always_inline]] inline void addDigitsByOne(const char*& p, const char* e, uint64_t& v) {
  for (; p != e; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (d > 9) break;
    v = v * 10 + d;
  }
}

}  // namespace scan_detail

// Reads the run of decimal digits at `p` (stopping at `e` or the first other byte) into
// `value` and moves `p` past it. False, with `p` and `value` unspecified, when the run is
// empty or longer than 18 digits (which could overflow). Eight digits per step where the
// text has eight bytes left.
[[gnu::always_inline]] inline bool readDigits(const char*& p, const char* e, uint64_t& value) {
  const char* const s = p;
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (e - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      const uint64_t stop = scan_detail::nonDigitBytes(x);
      if (stop == 0) {
        v = v * 100000000ULL + scan_detail::digitBytesValue(x - 0x3030303030303030ULL);
        p += 8;
        if (p - s > 18) return false;
        continue;
      }
      const unsigned k = static_cast<unsigned>(std::countr_zero(stop)) >> 3;  // digits before the stop
      if (k != 0) {
        // Only the first k bytes are digits: move them to the top so that the bytes below
        // read as leading zeros.
        constexpr uint64_t kPow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        const uint64_t d = (x - 0x3030303030303030ULL) << (8 * (8 - k));
        v = v * kPow10[k] + scan_detail::digitBytesValue(d);
        p += k;
      }
      const size_t n = static_cast<size_t>(p - s);
      if (n == 0 || n > 18) return false;
      value = v;
      return true;
    }
  }
  // Fewer than eight bytes left: one digit at a time.
  scan_detail::addDigitsByOne(p, e, v);
  const size_t n = static_cast<size_t>(p - s);
  if (n == 0 || n > 18) return false;
  value = v;
  return true;
}

// Converts the whole of `s` into `out`. Returns false (and leaves `out` alone) for anything
// but [+-]digits+ or a value outside T's range.
template <class T>
[[gnu::always_inline]] inline bool toInt(std::string_view s, T& out) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  using U = std::make_unsigned_t<T>;
  const char* p = s.data();
  const char* e = p + s.size();
  if (p == e) return false;
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  if (p == e) return false;
  constexpr uint64_t kLimit = static_cast<uint64_t>(static_cast<U>(~U{0}) >> 1) + 1;  // |min|
  uint64_t mag = 0;
  size_t n = static_cast<size_t>(e - p);
  if (n <= 18 && std::endian::native == std::endian::little) {
    // Up to 18 digits cannot overflow the 64-bit accumulator: eight digits per step, the
    // range is checked once at the end.
    while (n >= 8) {
      uint64_t v;
      if (!scan_detail::eightDigits(p, v)) return false;
      mag = mag * 100000000ULL + v;
      p += 8;
      n -= 8;
    }
    for (; p != e; ++p) {
      unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (d > 9) return false;
      mag = mag * 10 + d;
    }
    if (mag > kLimit) return false;
  } else {
    // A longer run (leading zeros, or a value out of range): one digit at a time; a
    // magnitude past what T can hold fails at once, so the accumulator never overflows.
    for (; p != e; ++p) {
      unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (d > 9) return false;
      // A magnitude already past a tenth of the limit would wrap the accumulator when
      // multiplied (2^64 read as 0): it is out of range before the next digit is added.
      if (mag > kLimit / 10) return false;
      mag = mag * 10 + d;
      if (mag > kLimit) return false;
    }
  }
  if (!neg && mag == kLimit) return false;
  out = neg ? static_cast<T>(static_cast<U>(U{0} - static_cast<U>(mag))) : static_cast<T>(mag);
  return true;
}

// The first occurrence of `c` in [p, e), or e. Inline, and sixteen bytes per step where
// SSE2 is there (eight otherwise): the pieces of a trace line are short, and a WAIT line
// alone takes about ten such searches, where a call to memchr costs more than the search.
// Never reads outside [p, e): the last bytes are looked at one at a time.
[[gnu::always_inline]] inline const char* findByte(const char* p, const char* e, char c) {
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(c);
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern)));
    if (hit) return p + std::countr_zero(hit);
    p += 16;
  }
#else
  using scan_detail::kOnes;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  while (std::endian::native == std::endian::little && e - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t x = w ^ pattern;
    const uint64_t hit = (x - kOnes) & ~x & (kOnes << 7);
    if (hit) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
#endif
  for (; p != e; ++p)
    if (*p == c) return p;
  return e;
}

// The first byte in [p, e) that is `a` or `b`, or e. The same steps as findByte.
[[gnu::always_inline]] inline const char* findEither(const char* p, const char* e, char a, char b) {
#if defined(__SSE2__)
  const __m128i pa = _mm_set1_epi8(a);
  const __m128i pb = _mm_set1_epi8(b);
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned hit =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, pa), _mm_cmpeq_epi8(v, pb))));
    if (hit) return p + std::countr_zero(hit);
    p += 16;
  }
#else
  using scan_detail::kOnes;
  const uint64_t pa = kOnes * static_cast<unsigned char>(a);
  const uint64_t pb = kOnes * static_cast<unsigned char>(b);
  while (std::endian::native == std::endian::little && e - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t xa = w ^ pa;
    const uint64_t xb = w ^ pb;
    const uint64_t hit = (((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & (kOnes << 7);
    if (hit) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
#endif
  for (; p != e; ++p)
    if (*p == a || *p == b) return p;
  return e;
}

// Position of `c` in `s`, or npos.
inline size_t findChar(std::string_view s, char c) {
  const char* b = s.data();
  const char* q = findByte(b, b + s.size(), c);
  return q == b + s.size() ? std::string_view::npos : static_cast<size_t>(q - b);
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
  const char* start = text.data();
  const char* const b = start;
  const char* const e = start + text.size();
  auto cutAt = [&](const char* q) {
    if (p.count < N) p.at[p.count] = std::string_view(start, static_cast<size_t>(q - start));
    ++p.count;
    start = q + 1;
  };
  // One pass over the text, eight bytes per step: every separator of a word is found from
  // one mask (exact per byte, no carries between bytes), then the bytes after the last word.
  const char* w = b;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t pattern = scan_detail::kOnes * static_cast<unsigned char>(sep);
    for (; e - w >= 8; w += 8) {
      uint64_t x;
      std::memcpy(&x, w, 8);
      x ^= pattern;  // separator bytes become zero
      uint64_t hits = ~(((x & kLow7) + kLow7) | x | kLow7);
      while (hits) {
        cutAt(w + (std::countr_zero(hits) >> 3));
        hits &= hits - 1;
      }
    }
  }
  for (; w != e; ++w)
    if (*w == sep) cutAt(w);
  cutAt(e);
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
