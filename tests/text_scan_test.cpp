// The small text helpers that the trace reader, the line handlers, the configuration file
// and the statement-text layout share: the two prefix tests (a line that is only the prefix
// is not of the prefix's kind, except where the kind says "at least"), trimming and words
// over exactly the six ASCII white-space bytes. The integer reader is pinned with the line
// parsers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/text_scan.h"

namespace quantrel {
namespace {

using namespace std::string_view_literals;

TEST(TextScanTest, PrefixTests) {
  struct Case {
    std::string_view text, prefix;
    bool begins, atLeast;
  };
  const Case cases[] = {
      {"EXEC #1:c=0", "EXEC #", true, true},
      // The prefix alone: nothing follows it to read, so no "begins with".
      {"EXEC #", "EXEC #", false, true},
      {"RPC BINDS:", "RPC BINDS:", false, true},
      {"EXEC", "EXEC #", false, false},
      {"", "EXEC #", false, false},
      {"exec #1:c=0", "EXEC #", false, false},   // case matters
      {" EXEC #1:c=0", "EXEC #", false, false},  // no blanks skipped
      {"EXEC#1:c=0", "EXEC #", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + std::string(c.text) + "\" / \"" + std::string(c.prefix) + "\"");
    EXPECT_EQ(beginsWith(c.text, c.prefix), c.begins);
    EXPECT_EQ(startsWithAtLeast(c.text, c.prefix), c.atLeast);
  }
  // The tests compare bytes only within the view: the text behind it does not count.
  const std::string_view line = "WAIT #1: nam='x'";
  EXPECT_FALSE(beginsWith(line.substr(0, 6), "WAIT #"));
  EXPECT_TRUE(startsWithAtLeast(line.substr(0, 6), "WAIT #"));
  EXPECT_FALSE(startsWithAtLeast(line.substr(0, 5), "WAIT #"));
}

TEST(TextScanTest, TrimRemovesTheSixWhiteSpaceBytesAtBothEndsOnly) {
  struct Case {
    std::string_view text, trimmed;
  };
  const Case cases[] = {
      {" \t\n\v\f\rdbhost01 \t\n\v\f\r", "dbhost01"},
      {"  x86_64", "x86_64"},
      {"Linux  x86 64 ", "Linux  x86 64"},  // inner blanks stay
      {" \t ", ""},
      {"", ""},
      // Other bytes are text, also the no-break space of Latin-1 and NUL.
      {"\xa0orcl\xa0", "\xa0orcl\xa0"},
      {"\0orcl "sv, "\0orcl"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(TextScanTest, NthWordAndTheWordCount) {
  struct Case {
    std::string_view text;
    size_t idx;
    std::string_view word;
    size_t count;
  };
  const Case cases[] = {
      {"*** [ Unix process pid: 4242, image: oracle@dbhost01 ]", 5, "4242,", 9},
      {"*** [ Unix process pid: 4242 ]", 5, "4242", 7},
      // Six words: the sixth is the closing bracket, which is why the reader asks for seven.
      {"*** [ Unix process pid: ]", 5, "]", 6},
      {"rlbk=0, rd_only=1, tim=5", 1, "rd_only=1,", 3},
      {"  a\tb\v\fc\r\n", 2, "c", 3},
      {"a", 0, "a", 1},
      {" \t ", 0, "", 0},
      {"", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " word " + std::to_string(c.idx));
    size_t n = 99;
    EXPECT_EQ(nthWord(c.text, c.idx, &n), c.word);
    EXPECT_EQ(n, c.count);
    // Without the count the answer is the same word.
    EXPECT_EQ(nthWord(c.text, c.idx), c.word);
  }
}

// The digit run reader takes eight bytes per step while eight are left and one at a time
// after: the run's value and where it stops must not depend on which path read it, nor on
// the byte that ends it (bytes just below '0', just above '9', and high bytes whose
// arithmetic carries).
TEST(TextScanTest, ReadDigitsStopsAtTheFirstNonDigitOnEitherPath) {
  struct Case {
    std::string_view digits;
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {"", false, 0},
      {"7", true, 7},
      {"0000", true, 0},
      {"1234567", true, 1234567},
      {"12345678", true, 12345678},
      {"123456789", true, 123456789},
      {"5794258631291", true, 5794258631291ULL},
      {"1234567890123456", true, 1234567890123456ULL},
      {"999999999999999999", true, 999999999999999999ULL},
      {"1000000000000000000", false, 0},  // 19 digits
      {"000000000000000000000000", false, 0},
  };
  const std::string_view stops[] = {"", "/", ":", " tim=1", "\xff\xfa", ",e=12345678", "\t"};
  for (const Case& c : cases) {
    for (std::string_view stop : stops) {
      // With the stop at once, and with padding after it so that eight bytes are left.
      for (std::string_view pad : {""sv, "xxxxxxxxxxxxxxxx"sv}) {
        const std::string text = std::string(c.digits) + std::string(stop) + std::string(pad);
        const char* p = text.data();
        uint64_t v = 0;
        const bool ok = readDigits(p, text.data() + text.size(), v);
        ASSERT_EQ(ok, c.ok) << text;
        if (!ok) continue;
        EXPECT_EQ(v, c.value) << text;
        EXPECT_EQ(p, text.data() + c.digits.size()) << text;
      }
    }
  }
}

// Both searches, wherever the byte stands: inside a full step, at its edges, in the tail
// read byte by byte, or nowhere; and never a byte just past the end of the view.
TEST(TextScanTest, ByteSearchesFindTheFirstHitAtEveryPlaceAndLength) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t at = 0; at <= len; ++at) {  // at == len: no hit inside the view
      std::string buf(len + 1, 'x');
      if (at < len) buf[at] = '=';
      buf[len] = '=';  // just past the end: must never be found
      const char* b = buf.data();
      const char* e = b + len;
      EXPECT_EQ(static_cast<size_t>(findByte(b, e, '=') - b), at) << len << " " << at;
      EXPECT_EQ(static_cast<size_t>(findEither(b, e, ' ', '=') - b), at) << len << " " << at;
      if (at + 1 < len) {
        buf[at + 1] = ' ';  // a later second byte does not move the first hit
        EXPECT_EQ(static_cast<size_t>(findEither(b, e, ' ', '=') - b), at) << len << " " << at;
      }
    }
  }
}

// The first of two bytes, found eight bytes per step and in the tail.
TEST(TextScanTest, FindEitherGivesTheFirstOfTwoBytes) {
  struct Case {
    std::string_view text;
    size_t at;  // npos: neither
  };
  const Case cases[] = {
      {"", std::string_view::npos},
      {"abc", std::string_view::npos},
      {"a=b c", 1},
      {"ab c=d", 2},
      {"abcdefgh=", 8},
      {"abcdefghijklmnop q", 16},
      {"abcdefghijklmno=", 15},
      {"\xff\x80=", 2},
      {"abcdefghabcdefgh", std::string_view::npos},
  };
  for (const Case& c : cases) {
    const char* b = c.text.data();
    const char* e = b + c.text.size();
    const char* q = findEither(b, e, '=', ' ');
    EXPECT_EQ(q == e ? std::string_view::npos : static_cast<size_t>(q - b), c.at) << c.text;
  }
}

}  // namespace
}  // namespace quantrel
