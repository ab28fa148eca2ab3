// The event/bind-set hash and the histogram bucket: fixed values that merges of analysis
// objects depend on, and the 64-bit edges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/resprof.h"

namespace quantrel {
namespace {

// ---- an independent reference of the hash, written step by step -------------------
// Arithmetic on uint64_t wraps; right shifts go through int64_t so the sign bit is copied.

struct Abc {
  uint64_t a, b, c;
};

uint64_t shr(uint64_t v, int n) { return static_cast<uint64_t>(static_cast<int64_t>(v) >> n); }

Abc refMix(Abc s) {
  uint64_t a = s.a, b = s.b, c = s.c;
  // clang-format off
  a -= b; a -= c; a ^= shr(c, 13);
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= shr(b, 13);
  a -= b; a -= c; a ^= shr(c, 12);
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= shr(b, 5);
  a -= b; a -= c; a ^= shr(c, 3);
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= shr(b, 15);
  // clang-format on
  return {a, b, c};
}

int64_t refHash(const std::string& text, int64_t initval) {
  // Pad with zeros so that the overlapping words may look past the end.
  std::vector<unsigned char> buf(text.begin(), text.end());
  buf.resize(text.size() + 16, 0);
  auto word = [&](size_t at) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | buf[at + i];
    return w;
  };
  Abc s{0x9e3779b9u, 0x9e3779b9u, static_cast<uint64_t>(initval)};
  size_t pos = 0, n = text.size();
  for (; n >= 12; n -= 12, pos += 12) {
    s.a += word(pos);
    s.b += word(pos + 4);
    s.c += word(pos + 8);
    s = refMix(s);
  }
  s.c += n;
  auto byte = [&](size_t i) { return static_cast<uint64_t>(buf[pos + i]); };
  if (n >= 11) s.c += byte(10) << 24;
  if (n >= 10) s.c += byte(9) << 16;
  if (n >= 9) s.c += byte(8) << 8;
  if (n >= 8) s.b += byte(7) << 24;
  if (n >= 7) s.b += byte(6) << 16;
  if (n >= 6) s.b += byte(5) << 8;
  if (n >= 5) s.b += byte(4);
  if (n >= 4) s.a += byte(3) << 24;
  if (n >= 3) s.a += byte(2) << 16;
  if (n >= 2) s.a += byte(1) << 8;
  if (n >= 1) s.a += byte(0);
  return static_cast<int64_t>(refMix(s).c);
}

// Hashes `text` from a heap block of exactly its size, so a read past the end is caught by
// the address sanitizer.
int64_t hashExact(const std::string& text, int64_t initval) {
  auto block = std::make_unique<unsigned char[]>(text.size() ? text.size() : 1);
  std::memcpy(block.get(), text.data(), text.size());
  return ResProf::hash(block.get(), text.size(), initval);
}

TEST(HashTest, EmptyTextIsOneMixOfTheStartValues) {
  Abc s = refMix({0x9e3779b9u, 0x9e3779b9u, 0});
  EXPECT_EQ(ResProf::hash(std::string_view(), 0), static_cast<int64_t>(s.c));
  EXPECT_EQ(ResProf::hash(nullptr, 0, 0), static_cast<int64_t>(s.c));
}

TEST(HashTest, MatchesTheReferenceAcrossBlockAndTailLengths) {
  // High bytes make the words negative, which exercises the arithmetic shifts.
  const std::string base =
      "SQL*Net message from client\xff\x80\x7f db file sequential read \xfe\xfd"
      "enq: TX - row lock contention";
  // clang-format off
  const size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            23, 24, 25, 27, 35, 36, 37, 48, 59, 60};
  // clang-format on
  const int64_t inits[] = {0, 1, -1, kMax64, kMin64, 0x123456789abcdefLL};
  for (size_t len : lengths) {
    ASSERT_LE(len, base.size());
    std::string text = base.substr(0, len);
    for (int64_t init : inits) {
      SCOPED_TRACE("length " + std::to_string(len) + " initval " + std::to_string(init));
      EXPECT_EQ(hashExact(text, init), refHash(text, init));
    }
  }
}

TEST(HashTest, TextsOfTwelveToFifteenBytesIgnoreWhatFollows) {
  // The last word of the only block reaches past the end of such a text; the bytes there
  // must count as zero, whatever the memory behind the text holds.
  std::string a(32, '\0');
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>('a' + i % 26);
  for (size_t len = 12; len <= 15; ++len) {
    SCOPED_TRACE("length " + std::to_string(len));
    std::string tail(a);  // same text, different bytes behind it
    for (size_t i = len; i < tail.size(); ++i) tail[i] = static_cast<char>(~tail[i]);
    int64_t exact = hashExact(a.substr(0, len), 0);
    EXPECT_EQ(ResProf::hash(a.data(), len, 0), exact);
    EXPECT_EQ(ResProf::hash(tail.data(), len, 0), exact);
    EXPECT_EQ(exact, refHash(a.substr(0, len), 0));
  }
}

TEST(HashTest, EveryByteAndTheStartValueCount) {
  const std::string text = "db file scattered read";  // 22 bytes: one block and a tail of 10
  const int64_t h = ResProf::hash(text, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    std::string t = text;
    t[i] ^= 1;
    EXPECT_NE(ResProf::hash(t, 0), h) << "byte " << i;
  }
  EXPECT_NE(ResProf::hash(text, 1), h);
  // Chaining (as bind-set ids do) depends on the order of the parts.
  EXPECT_NE(ResProf::hash("b", ResProf::hash("a", 0)), ResProf::hash("a", ResProf::hash("b", 0)));
}

TEST(HashTest, TwentyFourBytesAreTwoFullBlocksWithNoTail) {
  const std::string text = "SQL*Net more data to cli";
  ASSERT_EQ(text.size(), 24u);
  EXPECT_EQ(hashExact(text, 0), refHash(text, 0));
  // The tail step adds the count of bytes left (0 here), not the length (24).
  EXPECT_NE(hashExact(text, 0), hashExact(text + std::string(1, '\0'), 0));
}

struct BucketCase {
  int64_t value;
  int64_t bucket;
};

TEST(HashTest, HistogramBuckets) {
  const BucketCase cases[] = {
      {0, 0},
      {1, 1},
      {-1, -1},
      {2, 2},
      {3, 2},
      {-3, -2},
      {7, 4},
      {8, 8},
      {9, 8},
      {-1000, -512},
      {1000, 512},
      {1023, 512},
      {1024, 1024},
      {1025, 1024},
      {5000000000LL, 4294967296LL},
      {-5000000000LL, -4294967296LL},
      {4294967295LL, 2147483648LL},
      {kMax64, int64_t{1} << 62},
      {-kMax64, -(int64_t{1} << 62)},
      {int64_t{1} << 62, int64_t{1} << 62},
      {(int64_t{1} << 62) - 1, int64_t{1} << 61},
      {kMin64, kMin64},
  };
  for (const auto& c : cases) EXPECT_EQ(ResProf::calcHistIndex(c.value), c.bucket) << "value " << c.value;
}

TEST(HashTest, EveryBucketLiesOnTheHistogramWalk) {
  // The histogram walks 0, +-1, +-2, +-4, ...: every bucket is a signed power of two no
  // larger in magnitude than the value and more than half of it.
  for (int shift = 0; shift < 63; ++shift) {
    const int64_t p = int64_t{1} << shift;
    for (int64_t v : {p, p + p / 2, p + (p - 1)}) {
      EXPECT_EQ(ResProf::calcHistIndex(v), p) << v;
      EXPECT_EQ(ResProf::calcHistIndex(-v), -p) << -v;
    }
  }
}

}  // namespace
}  // namespace quantrel
