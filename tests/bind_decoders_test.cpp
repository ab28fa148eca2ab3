// Bind value decoders: the internal forms of TIMESTAMP, TIMESTAMP WITH TIME ZONE and the two
// INTERVAL types made readable, values too short or too long for their fields, and values
// that are not hexadecimal text at all.
#include <gtest/gtest.h>

#include <string>

#include "analysis/resprof.h"

namespace quantrel {
namespace {

using Decoder = std::string (*)(std::string_view);

struct DecodeCase {
  const char* decoder;
  Decoder fn;
  std::string value;
  std::string expected;
};

// 2020-05-31 10:11:12 in the seven date and time bytes: century and year + 100, hour,
// minute and second + 1.
const std::string kDate = "7878051F0B0C0D";

TEST(BindDecodersTest, DecodedValues) {
  const Decoder ts = &ResProf::decodeTimestamp;
  const Decoder tz = &ResProf::decodeTimestampTZ;
  const Decoder ym = &ResProf::decodeYMInterval;
  const Decoder ds = &ResProf::decodeDSInterval;
  const DecodeCase cases[] = {
      // TIMESTAMP: seven bytes, or eleven with the nanoseconds.
      {"ts", ts, kDate, "2020-05-31 10:11:12"},
      {"ts", ts, "7878051f0b0c0d", "2020-05-31 10:11:12"},
      {"ts", ts, kDate + "1DCD6500", "2020-05-31 10:11:12.5"},   // 500000000 ns
      {"ts", ts, kDate + "02FAF080", "2020-05-31 10:11:12.05"},  // 50000000 ns
      {"ts", ts, kDate + "00000005", "2020-05-31 10:11:12.000000005"},
      {"ts", ts, kDate + "00000000", "2020-05-31 10:11:12."},
      {"ts", ts, "7879010204050601", "2021-01-02 03:04:05.000000001"},  // a lone fraction digit
      {"ts", ts, "7878051F0B0C0", "0000-00-00 00:00:00"},               // too short
      {"ts", ts, "78", "0000-00-00 00:00:00"},
      // The fraction is an unsigned 32-bit number: its largest value prints whole, and
      // digits past its eight are not read.
      {"ts", ts, kDate + "FFFFFFFF", "2020-05-31 10:11:12.4294967295"},
      {"ts", ts, kDate + "1DCD6500FFFFFFFFFFFF", "2020-05-31 10:11:12.5"},
      // Not hexadecimal text: shown as it stands.
      {"ts", ts, "NULL", "NULL"},
      {"ts", ts, "", ""},
      {"ts", ts, "2020-05-31 10:11:12", "2020-05-31 10:11:12"},
      {"ts", ts, kDate + "1DCD65G0", kDate + "1DCD65G0"},

      // TIMESTAMP WITH TIME ZONE: the offset hour + 20 and minute + 60 follow the fraction.
      {"tz", tz, kDate + "00000000" + "16" + "3C", "2020-05-31 10:11:12 2:00"},
      {"tz", tz, kDate + "1DCD6500" + "16" + "3C", "2020-05-31 10:11:12.5 2:00"},
      {"tz", tz, kDate + "00000000" + "19" + "5A", "2020-05-31 10:11:12 5:30"},
      {"tz", tz, kDate + "00000000" + "0F" + "3C", "2020-05-31 10:11:12 -5:00"},
      // A negative offset with minutes has both parts negative: the sign is written once.
      {"tz", tz, kDate + "00000000" + "11" + "1E", "2020-05-31 10:11:12 -3:30"},
      {"tz", tz, kDate + "00000000" + "14" + "1E", "2020-05-31 10:11:12 -0:30"},
      // Too long: the characters after the offset are not read.
      {"tz", tz, kDate + "00000000" + "16" + "3C" + "ABCD", "2020-05-31 10:11:12 2:00"},
      // Too short: the missing fields read as 0 (offset -20 hours and -60 minutes).
      {"tz", tz, kDate, "2020-05-31 10:11:12 -20:60"},
      {"tz", tz, "NULL", "NULL"},
      {"tz", tz, "", ""},
      {"tz", tz, "2020-05-31 10:11:12 +02:00", "2020-05-31 10:11:12 +02:00"},

      // INTERVAL YEAR TO MONTH: years + 2^31, months + 60.
      {"ym", ym, "8000000142", "1-06"},
      {"ym", ym, "7FFFFFFF36", "-1-06"},
      {"ym", ym, "8000000036", "-0-06"},  // six months back
      {"ym", ym, "800000003C", "0-00"},
      {"ym", ym, "8000000C3C", "12-00"},
      {"ym", ym, "7FFFFFF43C", "-12-00"},
      {"ym", ym, "8000000142FFFF", "1-06"},  // too long
      {"ym", ym, "80000001", "1-60"},        // too short: months field 0
      {"ym", ym, "NULL", "NULL"},
      {"ym", ym, "+01-06", "+01-06"},

      // INTERVAL DAY TO SECOND: days and nanoseconds + 2^31, hours, minutes, seconds + 60.
      {"ds", ds, "800000023D3E3F80000000", "2 01:02:03"},
      {"ds", ds, "800000023D3E3F9DCD6500", "2 01:02:03.5"},
      {"ds", ds, "800000003B3C3C80000000", "-0 01:00:00"},  // one hour back
      {"ds", ds, "800000003C3C3C62329B00", "-0 00:00:00.5"},
      {"ds", ds, "7FFFFFFE3B3A3962329B00", "-2 01:02:03.5"},
      {"ds", ds, "800000023D3E3F9DCD6500FFFF", "2 01:02:03.5"},  // too long
      // Too short: the missing fields read as 0; what is left of the fraction is negative.
      {"ds", ds, "80000002", "2 -60:-60:-60.-2147483648"},
      {"ds", ds, "NULL", "NULL"},
      {"ds", ds, "+02 01:02:03.5", "+02 01:02:03.5"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(c.fn(c.value), c.expected) << c.decoder << "(\"" << c.value << "\")";
}

TEST(BindDecodersTest, IsHexString) {
  const std::pair<const char*, bool> cases[] = {
      {"abc123", true}, {"ABCDEFabcdef0123456789", true},
      {"", true},       {"2020-05-31", false},
      {"0x12", false},  {" 12", false},
      {"12 ", false},   {"g", false},
  };
  for (const auto& [s, hex] : cases) EXPECT_EQ(ResProf::ishexstring(s), hex) << '"' << s << '"';
}

}  // namespace
}  // namespace quantrel
