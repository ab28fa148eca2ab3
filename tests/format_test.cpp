// Value formatters: commify, sec2human, approxPercents, truncatehv, squeezeStmText, hvtitle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
#include "report/format.h"

namespace quantrel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CommifyCase {
  double value;
  int32_t decimals;
  const char* expected;
};

TEST(FormatTest, Commify) {
  const CommifyCase cases[] = {
      // grouping
      {0, 0, "0"},
      {123, 0, "123"},
      {999, 0, "999"},
      {1000, 0, "1,000"},
      {-1000, 0, "-1,000"},
      {1234567, 0, "1,234,567"},
      {1234567.891, 2, "1,234,567.89"},
      {-1234.5, 1, "-1,234.5"},
      {999.96, 1, "1,000.0"},
      {1234.5, 6, "1,234.500000"},
      // halves away from zero, judged on the double product (printf rounds half to even)
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},
      {0.015, 2, "0.02"},
      {2.675, 2, "2.68"},
      {0.125, 2, "0.13"},
      {0.35, 1, "0.4"},
      {1.005, 2, "1.00"},
      {0.00004, 4, "0.0000"},
      {0.00005, 4, "0.0001"},
      // other decimal counts: printf's own rounding, no pre-rounding
      {1234.5678, 3, "1,234.568"},
      {-1234.5678, 3, "-1,234.568"},
      {1, 7, "1.0000000"},
      // signs
      {-0.04, 1, "-0.0"},
      {-0.0, 0, "0"},
      {-0.0, 1, "0.0"},
      {-0.0, 3, "0.000"},
      // special values
      {kNaN, 4, "n/a "},
      {-kNaN, 0, "n/a "},
      {kInf, 4, "inf "},
      {-kInf, 4, "inf "},
      // beyond the integer types: no cast, no overflow
      {9223372036854775808.0, 0, "9,223,372,036,854,775,808"},
      {-9223372036854775808.0, 0, "-9,223,372,036,854,775,808"},
      {18446744073709551616.0, 0, "18,446,744,073,709,551,616"},
      {1e20, 4, "100,000,000,000,000,000,000.0000"},
      // an odd whole number above 2^52 stays odd (adding 0.5 there would round to even)
      {4503599627370497.0, 0, "4,503,599,627,370,497"},
      // a negative count is taken as no decimals
      {1234.4, -1, "1,234"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResProf::commify(c.value, c.decimals), c.expected) << "commify(" << c.value << ", " << c.decimals << ")";
}

// printf's digits of the rounded value (exact, and never a tie there), grouped by hand: an
// independent path to what commify must print for the decimal counts it rounds itself.
std::string commifyByPrintf(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const bool negative = value < 0;
  const double r = std::trunc(std::fabs(value) * scale + 0.5) / scale;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  std::string printed(buf);
  const size_t dot = printed.find('.');
  const std::string whole = printed.substr(0, dot);
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  if (dot != std::string::npos) out += printed.substr(dot);
  return out;
}

TEST(FormatTest, CommifyAgreesWithPrintfOverManyMagnitudes) {
  // Up to the largest products that still have a fraction bit (2^52 units of the last
  // decimal), where the whole number and the double quotient are closest to disagreeing.
  const double edges[] = {0.0000005,         0.0000015,          0.9999995,          999999.9999995,
                          4503599627.370495, 4503599627.3704955, 45035996273.70495,  450359962737.0495,
                          4503599627370.495, 45035996273704.95,  4503599627370495.0, 1e-300};
  const int counts[] = {0, 1, 2, 4, 6};
  for (double v : edges)
    for (int d : counts) {
      if (v * std::pow(10.0, d) >= 4503599627370496.0) continue;  // printed unrounded
      EXPECT_EQ(ResProf::commify(v, d), commifyByPrintf(v, d)) << v << " " << d;
      EXPECT_EQ(ResProf::commify(-v, d), commifyByPrintf(-v, d)) << -v << " " << d;
    }
  std::mt19937_64 rng(19);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-8, 15);
  for (int i = 0; i < 200000; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    const int d = counts[i % 5];
    if (v * std::pow(10.0, d) >= 4503599627370496.0) continue;
    ASSERT_EQ(ResProf::commify(v, d), commifyByPrintf(v, d)) << v << " " << d;
  }
}

TEST(FormatTest, CommifyOfTheLargestDouble) {
  std::string s = ResProf::commify(std::numeric_limits<double>::max(), 6);
  EXPECT_EQ(s.substr(0, 8), "179,769,");
  EXPECT_EQ(s.substr(s.size() - 7), ".000000");
  // 309 digits in groups of three: 102 separators.
  EXPECT_EQ(s.size(), 309u + 102u + 7u);
}

TEST(FormatTest, Sec2Human) {
  const std::pair<double, const char*> cases[] = {
      {0, "0.00 sec"},
      {0.004, "0.00 sec"},
      {7.5, "7.50 sec"},
      {59.994, "59.99 sec"},
      {59.999, "1 min(s) 00.00 sec"},  // prints as 60.00 first
      {75.25, "1 min(s) 15.25 sec"},
      {3599.99, "59 min(s) 59.99 sec"},
      {3599.999, "1 hour(s) 00 min(s) 00.00 sec"},
      {3725.5, "1 hour(s) 02 min(s) 05.50 sec"},
      {90000, "25 hour(s) 00 min(s) 00.00 sec"},
      // more hours than a 32-bit integer holds seconds
      {1e10, "2777777 hour(s) 46 min(s) 40.00 sec"},
  };
  for (const auto& [secs, expected] : cases) EXPECT_EQ(ResProf::sec2human(secs), expected) << secs;
}

TEST(FormatTest, Sec2HumanOfValuesWithoutDigitsStaysReadable) {
  EXPECT_EQ(ResProf::sec2human(kInf), "inf sec");
  EXPECT_EQ(ResProf::sec2human(kNaN).find("sec") != std::string::npos, true);
  // Too large for a 64-bit whole part: printed as it is, never garbage.
  EXPECT_EQ(ResProf::sec2human(1e30).substr(0, 4), "1000");
}

TEST(FormatTest, ApproxPercents) {
  const struct {
    int64_t part, total;
    const char* expected;
  } cases[] = {
      {1, 3, "33.3"},
      {2, 3, "66.7"},
      {-1, 3, "-33.3"},
      {1, 1, "100.0"},
      {9999, 1000, "999.9"},  // 999.9 itself is not capped
      {10000, 1000, ">999.9"},
      {19999, 2000, ">999.9"},  // 999.95 would print as 1,000.0
      {-9999, 1000, "-999.9"},
      {-10000, 1000, "<-999.9"},
      {0, 0, "n/a "},
      {5, 0, ">999.9"},
      {-5, 0, "<-999.9"},
      {0, 7, "0.0"},
      {std::numeric_limits<int64_t>::max(), 1, ">999.9"},
      {std::numeric_limits<int64_t>::min(), 1, "<-999.9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResProf::approxPercents(c.part, c.total), c.expected) << c.part << "/" << c.total;
}

TEST(FormatTest, Truncatehv) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"3425736489", "3425736489"},
      {"rpc/000001", "rpc/000001"},
      {"1234567890123456", "1234567890123456"},
      {"12345678901234567", "12345678..234567"},
      {"Cursor #1234567890X", "Cursor #..67890X"},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(ResProf::truncatehv(key), expected) << key;
}

TEST(FormatTest, SqueezeStmText) {
  const std::pair<const char*, const char*> cases[] = {
      {"a -- note\n  b", "a b"},
      {"x-", "x-"},
      {"a-b", "a-b"},
      {"a--", "a"},
      {"--c1\n--c2\nx", "x"},
      {"select a\nfrom t", "select afrom t"},  // a line feed leaves no blank
      {"select a \nfrom t", "select a from t"},
      {"  lead", " lead"},
      {"trail \t ", "trail"},
      {"a \t  b", "a b"},
      {"a\r\nb", "a\rb"},
      {"where x = '--y' and z", "where x = &#39;"},  // comments go even inside literals
      // Safe inside a double-quoted attribute: no quote, tag or bare ampersand survives.
      {"x <> 'a\"b'", "x &lt;&gt; &#39;a&#39;b&#39;"},
      {"a & b", "a &amp; b"},
      {"\"><script>alert(1)</script>", "&#39;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ResProf::squeezeStmText(text), expected) << text;
}

class HvtitleTest : public ::testing::Test {
 protected:
  void setText(std::string_view key, std::string text) { rp.stmtText.assign(rp.sym(key), text); }
  ResProf rp;
};

TEST_F(HvtitleTest, KeyWithoutTextGivesEmptyTitle) {
  EXPECT_EQ(rp.hvtitle(std::string_view("12345"), 80), "");  // never interned
  Sym k = rp.sym("777");
  EXPECT_EQ(rp.hvtitle(k, 80), "");  // interned, but no text
}

TEST_F(HvtitleTest, ShortTextIsSqueezedWhole) {
  setText("42", "select *\n  from dual");
  EXPECT_EQ(rp.hvtitle(std::string_view("42"), 80), "select * from dual");
  EXPECT_EQ(rp.hvtitle(rp.sym("42"), 80), "select * from dual");
}

TEST_F(HvtitleTest, LongTextIsCutToWidth) {
  std::string text(100, 'a');
  setText("1", text);
  std::string t = rp.hvtitle(std::string_view("1"), 80);
  EXPECT_EQ(t, std::string(77, 'a') + "...");
  setText("2", std::string(80, 'b'));
  EXPECT_EQ(rp.hvtitle(std::string_view("2"), 80), std::string(80, 'b'));
}

TEST_F(HvtitleTest, OnlyTheFirst255BytesAreLookedAt) {
  // A comment opened before byte 255 and closed after it swallows the rest: the closing
  // part beyond byte 255 never shows.
  std::string text = "select 1 --" + std::string(250, 'x') + "\nTAIL";
  setText("9", text);
  EXPECT_EQ(rp.hvtitle(std::string_view("9"), 80), "select 1");
  // Blanks make the squeezed text short, and the tail past byte 255 is still cut.
  setText("10", "a" + std::string(300, ' ') + "TAIL");
  EXPECT_EQ(rp.hvtitle(std::string_view("10"), 80), "a");
}

TEST_F(HvtitleTest, AnEntityIsNeverCutInHalf) {
  // 76 letters, then '<': its entity spans bytes 76 to 79, across the cut at 77.
  setText("5", std::string(76, 'a') + "<b" + std::string(20, 'c'));
  EXPECT_EQ(rp.hvtitle(std::string_view("5"), 80), std::string(76, 'a') + "...");
}

TEST(StrprintfTest, FormatsLongAndShortTexts) {
  EXPECT_EQ(strprintf("%-6s|%7s%%", "ab", "1.5"), "ab    |    1.5%");
  std::string big(2000, 'z');
  EXPECT_EQ(strprintf("<%s>", big.c_str()), "<" + big + ">");
}

// The table formats are filled in by hand; whatever they hold, the text must be the one
// snprintf gives, and every other format still goes through it.
TEST(StrprintfTest, TextFormatsMatchSnprintf) {
  const char* formats[] = {"%s",
                           "",
                           "no conversion",
                           "100%%",
                           "%%%s%%",
                           "%-16s  %7s%%  %11ss  %9s  %10ss %10ss %10ss",
                           "<tr> <td> %-16s <td> %7s%% <td> %11ss <td> %9s <td> %10ss <td> %10ss <td> %10ss </tr>",
                           "%42s          Self    Cumulative",
                           "%-0s|%0s|%1s|%-1s",
                           "%9999s|"};
  const char* args[] = {"", "a", "1,234.5", "a text longer than any of the widths above", "x<y>&z"};
  char buf[20000];
  for (const char* f : formats)
    for (const char* a : args) {
      std::snprintf(buf, sizeof buf, f, a, a, a, a, a, a, a);
      EXPECT_EQ(strprintf(f, a, a, a, a, a, a, a), std::string(buf)) << f << " with " << a;
    }
  // Not a text conversion: the number formats keep printf's own output.
  EXPECT_EQ(strprintf("%s=%d (%5.1f%%) %-3s|", "n", -42, 12.345, "ab"), "n=-42 ( 12.3%) ab |");
  EXPECT_EQ(strprintf("%-10.*s|", 3, "abcdef"), "abc       |");
  EXPECT_EQ(strprintf("%12345s|", "a"), std::string(12344, ' ') + "a|");
  // Many conversions, up to and past what is filled by hand.
  EXPECT_EQ(strprintf("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%%", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                      "m", "n", "o"),
            "abcdefghijklmno%");
  EXPECT_EQ(strprintf("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%2s|", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                      "l", "m", "n", "o", "p", "q"),
            "abcdefghijklmnop q|");
}

// The row formats appended by hand: the same text as snprintf for every format and text
// that fits it, appended after what the line already holds, and a format read once gives
// the same for every row it is used for.
TEST(AppendColumnsTest, RowFormatsMatchSnprintf) {
  const char* formats[] = {"%s",
                           "",
                           "no conversion",
                           "100%%",
                           "%%%s%%",
                           "%-16s  %7s%%  %11ss  %9s  %10ss %10ss %10ss",
                           "<tr><td>%7s  <td>%7s  <td>%9s  <td>%11ss  <td>%11ss  <td>%11s  <td>%11s  <td>%11s  <td>%9s",
                           "%42s          Self    Cumulative",
                           "%-0s|%0s|%1s|%-1s",
                           "%9999s|"};
  const char* args[] = {"", "a", "1,234.5", "a text longer than any of the widths above", "x<y>&z"};
  char buf[20000];
  for (const char* f : formats) {
    const ColumnFormat once(f);
    for (const char* a : args) {
      std::snprintf(buf, sizeof buf, f, a, a, a, a, a, a, a, a, a);
      std::string line = "head|";
      appendColumns(line, f, {a, a, a, a, a, a, a, a, a});
      EXPECT_EQ(line, "head|" + std::string(buf)) << f << " with " << a;
      line = "head|";
      once.appendTo(line, {a, a, a, a, a, a, a, a, a});
      EXPECT_EQ(line, "head|" + std::string(buf)) << f << " read once, with " << a;
    }
  }
}

TEST(AppendColumnsTest, KeepsEveryByteAndFillsMissingTextsWithNothing) {
  struct Case {
    const char* format;
    std::vector<std::string_view> args;
    std::string expected;
  };
  using namespace std::literals;
  const Case cases[] = {
      {"[%5s]", {"a\0b"sv}, "[  a\0b]"s},   // a NUL byte is text like any other
      {"[%-5s]", {"a\0b"sv}, "[a\0b  ]"s},  // and counts towards the width
      {"%s|%3s|", {"x"}, "x|   |"},         // the second conversion has no text left
      {"%d%s", {"x"}, "%dx"},               // not a text conversion: copied as written
      {"50%", {}, "50%"},                   // a lone '%' at the end
      {"%12345s|", {"a"}, "%12345s|"},      // more than four digits of width: copied too
  };
  for (const Case& c : cases) {
    std::string line;
    std::initializer_list<std::string_view> none{};
    switch (c.args.size()) {
      case 0: appendColumns(line, c.format, none); break;
      case 1: appendColumns(line, c.format, {c.args[0]}); break;
      default: FAIL() << "one text at most";
    }
    EXPECT_EQ(line, c.expected) << c.format;
  }
}

TEST(AppendColumnsTest, UpToNulIsWhatPercentSPrintsOfACString) {
  using namespace std::literals;
  EXPECT_EQ(upToNul("abc"), "abc");
  EXPECT_EQ(upToNul("ab\0cd"sv), "ab");
  EXPECT_EQ(upToNul("\0"sv), "");
  EXPECT_EQ(upToNul(""), "");
}

}  // namespace
}  // namespace quantrel
