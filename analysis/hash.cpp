// The 64-bit event and bind-set hash (lookup2 on 64-bit words) and the histogram bucket.
// Both are pure and must give the same value in every object and run: merges match ids.
// The hash never reads a byte past the end of its data.
#include <cstring>

#include "analysis/resprof.h"

namespace quantrel {

namespace {

// Arithmetic right shift on a two's-complement value (the sign bit is copied in).
inline uint64_t sar(uint64_t v, int n) { return static_cast<uint64_t>(static_cast<int64_t>(v) >> n); }

inline void mix(uint64_t& a, uint64_t& b, uint64_t& c) {
  a = (a - b - c) ^ sar(c, 13);
  b = (b - c - a) ^ (a << 8);
  c = (c - a - b) ^ sar(b, 13);
  a = (a - b - c) ^ sar(c, 12);
  b = (b - c - a) ^ (a << 16);
  c = (c - a - b) ^ sar(b, 5);
  a = (a - b - c) ^ sar(c, 3);
  b = (b - c - a) ^ (a << 10);
  c = (c - a - b) ^ sar(b, 15);
}

// Little-endian 64-bit word of up to eight bytes; missing bytes count as zero.
inline uint64_t word(const unsigned char* p, uint64_t avail) {
  uint64_t w = 0;
  uint64_t n = avail < 8 ? avail : 8;
  for (uint64_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(p[i]) << (8 * i);
  return w;
}

}  // namespace

int64_t ResProf::hash(const void* data, uint64_t length, int64_t initval) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t a = 0x9e3779b9ULL, b = 0x9e3779b9ULL, c = static_cast<uint64_t>(initval);
  uint64_t n = length;
  while (n >= 12) {
    a += word(p, n);
    b += word(p + 4, n - 4);
    c += word(p + 8, n - 8);
    mix(a, b, c);
    p += 12;
    n -= 12;
  }
  c += n;
  switch (n) {
    case 11: c += static_cast<uint64_t>(p[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<uint64_t>(p[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<uint64_t>(p[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<uint64_t>(p[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<uint64_t>(p[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<uint64_t>(p[5]) << 8; [[fallthrough]];
    case 5: b += static_cast<uint64_t>(p[4]); [[fallthrough]];
    case 4: a += static_cast<uint64_t>(p[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<uint64_t>(p[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<uint64_t>(p[1]) << 8; [[fallthrough]];
    case 1: a += static_cast<uint64_t>(p[0]); [[fallthrough]];
    default: break;
  }
  mix(a, b, c);
  return static_cast<int64_t>(c);
}

int64_t ResProf::calcHistIndex(int64_t v) {
  if (v == 0) return 0;
  if (v == kMin64) return v;
  uint64_t m = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  uint64_t top = uint64_t{1} << (63 - __builtin_clzll(m));
  return v < 0 ? -static_cast<int64_t>(top) : static_cast<int64_t>(top);
}

}  // namespace quantrel
