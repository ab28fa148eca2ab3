// Bind value decoders: the internal bytes of Oracle's TIMESTAMP, TIMESTAMP WITH TIME ZONE,
// INTERVAL YEAR TO MONTH and INTERVAL DAY TO SECOND, kept as hexadecimal text, made readable.
// A decoder reads only characters inside its text, never throws, and hands back any value
// that is not hexadecimal text ("NULL", a value the trace already printed) as it stands.
#include <cstdint>
#include <cstdlib>

#include "analysis/resprof.h"
#include "report/format.h"

namespace quantrel {

namespace {

constexpr int64_t k2Pow31 = 2147483648LL;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The field of width w (at most 8) at character p: the number of its leading hexadecimal
// digits. Characters past the end of the text read as absent, so a short value gives 0 for
// every field it does not reach.
int64_t field(std::string_view s, size_t p, size_t w) {
  int64_t v = 0;
  for (size_t i = p; i < s.size() && i < p + w; ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0) break;
    v = v * 16 + d;
  }
  return v;
}

// The digits of a positive fraction of nanoseconds after the decimal point: at least nine
// digits with leading zeros, trailing zeros dropped (5 gives 000000005, 500000000 gives 5).
std::string fractionDigits(int64_t nanos) {
  std::string t = strprintf("%09lld", static_cast<long long>(nanos));
  size_t end = t.size();
  while (end > 0 && t[end - 1] == '0') --end;
  t.resize(end);
  return t;
}

// Only hexadecimal text with at least one digit is an internal value worth decoding.
bool decodable(std::string_view s) { return !s.empty() && ResProf::ishexstring(s); }

}  // namespace

bool ResProf::ishexstring(std::string_view s) {
  for (char c : s)
    if (hexDigit(c) < 0) return false;
  return true;
}

std::string ResProf::decodeTimestamp(std::string_view s) {
  if (!decodable(s)) return std::string(s);
  if (s.size() < 14) return "0000-00-00 00:00:00";
  const long long year = field(s, 0, 2) * 100 + field(s, 2, 2) - 10100;
  const long long month = field(s, 4, 2), day = field(s, 6, 2);
  const long long hour = field(s, 8, 2) - 1, minute = field(s, 10, 2) - 1, second = field(s, 12, 2) - 1;
  if (s.size() == 14)
    return strprintf("%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day, hour, minute, second);
  // The fraction is an unsigned 32-bit count of nanoseconds: eight digits at most, so a
  // longer value cannot overflow it. A zero fraction leaves the dot alone.
  return strprintf("%04lld-%02lld-%02lld", year, month, day) +
         strprintf(" %02lld:%02lld:%02lld.%s", hour, minute, second, fractionDigits(field(s, 14, 8)).c_str());
}

std::string ResProf::decodeTimestampTZ(std::string_view s) {
  if (!decodable(s)) return std::string(s);
  const long long century = field(s, 0, 2) - 100, year = field(s, 2, 2) - 100;
  const long long month = field(s, 4, 2), day = field(s, 6, 2);
  const long long hour = field(s, 8, 2) - 1, minute = field(s, 10, 2) - 1, second = field(s, 12, 2) - 1;
  const int64_t fraction = field(s, 14, 8);
  const long long tzHour = field(s, 22, 2) - 20, tzMinute = field(s, 24, 2) - 60;

  std::string out = strprintf("%02lld%02lld-%02lld-%02lld", century, year, month, day);
  out += strprintf(" %02lld:%02lld:%02lld", hour, minute, second);
  if (fraction != 0) {
    out += '.';
    out += fractionDigits(fraction);
  }
  // Both parts of a negative offset are stored negative (-3:30 as -3 and -30): the sign
  // is written once, before the hours.
  if (tzHour < 0 || tzMinute < 0) out += strprintf(" -%lld:%02lld", std::llabs(tzHour), std::llabs(tzMinute));
  else out += strprintf(" %lld:%02lld", tzHour, tzMinute);
  return out;
}

std::string ResProf::decodeYMInterval(std::string_view s) {
  if (!decodable(s)) return std::string(s);
  const long long years = field(s, 0, 8) - k2Pow31;
  const long long months = field(s, 8, 2) - 60;
  // An interval shorter than a year has no sign in its years: six months back is -0-06.
  const char* sign = years == 0 && months < 0 ? "-" : "";
  return strprintf("%s%lld-%02lld", sign, years, std::llabs(months));
}

std::string ResProf::decodeDSInterval(std::string_view s) {
  if (!decodable(s)) return std::string(s);
  const long long days = field(s, 0, 8) - k2Pow31;
  long long hours = field(s, 8, 2) - 60, minutes = field(s, 10, 2) - 60, seconds = field(s, 12, 2) - 60;
  long long fraction = field(s, 14, 8) - k2Pow31;
  // The days carry the sign of the interval. An interval shorter than a day has no sign in
  // its days (one hour back is 0 days and -1 hour): it is written -0 01:00:00.
  const bool negativeUnderADay = days == 0 && (hours < 0 || minutes < 0 || seconds < 0 || fraction < 0) && hours <= 0 &&
                                 minutes <= 0 && seconds <= 0 && fraction <= 0;
  if (days < 0 || negativeUnderADay) {
    hours = -hours;
    minutes = -minutes;
    seconds = -seconds;
    fraction = -fraction;
  }
  std::string out =
      strprintf("%s%lld %02lld:%02lld:%02lld", negativeUnderADay ? "-" : "", days, hours, minutes, seconds);
  if (fraction > 0) {
    out += '.';
    out += fractionDigits(fraction);
  } else if (fraction < 0) {
    // Only fields that come from no valid value give this.
    out += '.';
    out += std::to_string(fraction);
  }
  return out;
}

}  // namespace quantrel
