// Wait totals of real traces, checked against the trace text itself: per event, the time
// and the number of waits that the model holds over all statements (an event and its
// "[idle]" twin together) are the sums of ela= and the number of the WAIT lines of the
// analysed session. And every wait is counted once in its event's histogram.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

struct Totals {
  int64_t ela = 0;
  int64_t count = 0;
  bool operator==(const Totals& o) const { return ela == o.ela && count == o.count; }
};
using ByEvent = std::map<std::string, Totals>;

void PrintTo(const Totals& t, std::ostream* os) { *os << "{ela " << t.ela << ", count " << t.count << "}"; }

std::vector<std::string> realTraces() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(test::sharedTrace("")))
    if (e.path().extension() == ".trc") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool startsWith(std::string_view s, std::string_view p) { return s.size() > p.size() && s.substr(0, p.size()) == p; }

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// The WAIT lines of the first session of the trace (the one analysed when no session is
// chosen): the trace is read from its start until a session line names another session,
// and again whenever a session line names the first one.
ByEvent waitsFromText(const std::string& text) {
  ByEvent out;
  std::string current;
  bool inSession = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string sid;
    bool sessionLine = false;
    if (startsWith(line, "*** SESSION ID:")) {
      auto w = words(line.substr(15));
      if (!w.empty() && w[0].size() >= 2) {
        sid = std::string(w[0].substr(1, w[0].size() - 2));  // "(12.345)" -> "12.345"
        sessionLine = true;
      }
    } else if (startsWith(line, "*** [ Unix process pid: ")) {
      auto w = words(line);
      if (w.size() >= 7) {
        sid = std::string(w[5]);
        sessionLine = true;
      }
    }
    if (sessionLine) {
      if (current.empty()) current = sid;
      inSession = sid == current;
      continue;
    }
    if (!inSession || !startsWith(line, "WAIT #")) continue;

    // nam='<event>' ela= <time> ...
    size_t n = line.find(" nam='");
    size_t e = line.find("' ela= ");
    if (n == std::string_view::npos || e == std::string_view::npos || e < n + 6) {
      ADD_FAILURE() << "unreadable WAIT line: " << line;
      continue;
    }
    std::string event(line.substr(n + 6, e - n - 6));
    std::string_view rest = line.substr(e + 7);
    std::string ela(rest.substr(0, rest.find(' ')));
    out[event].ela += std::stoll(ela);
    out[event].count += 1;
  }
  return out;
}

ByEvent waitsFromModel(ResProf& rp) {
  ByEvent out;
  rp.waitsByStmt.forEach([&](Sym, const EventMap& m) {
    for (const auto& [id, rec] : m) {
      std::string name = rp.eventNameById.at(id);
      constexpr std::string_view kIdle = " [idle]";
      if (name.size() > kIdle.size() && name.ends_with(kIdle)) name.resize(name.size() - kIdle.size());
      out[name].ela += rec.ela;
      out[name].count += rec.count;
    }
  });
  return out;
}

TEST(WaitsRealTracesTest, WaitTotalsPerEventMatchTheTraceText) {
  const auto names = realTraces();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::string text = test::readFile(test::sharedTrace(name));
    const ByEvent expected = waitsFromText(text);
    for (bool idle : {true, false}) {
      SCOPED_TRACE(name + (idle ? " (idle events recognised)" : " (idle events not recognised)"));
      auto rp = test::makeResProf();
      rp->recognizeIdleEvents = idle;
      rp->parseString(text);
      EXPECT_EQ(waitsFromModel(*rp), expected);
    }
  }
}

TEST(WaitsRealTracesTest, EveryWaitIsInItsEventsHistogramOnce) {
  for (const std::string& name : realTraces()) {
    for (bool idle : {true, false}) {
      SCOPED_TRACE(name + (idle ? " (idle events recognised)" : " (idle events not recognised)"));
      auto rp = test::makeResProf();
      rp->recognizeIdleEvents = idle;
      rp->parseString(test::readFile(test::sharedTrace(name)));
      EXPECT_TRUE(rp->sqlNetBuckets.empty());
      std::map<int64_t, int64_t> waits;
      rp->waitsByStmt.forEach([&](Sym, const EventMap& m) {
        for (const auto& [id, rec] : m) waits[id] += rec.count;
      });
      for (const auto& [id, count] : waits) {
        int64_t inHistogram = 0;
        auto h = rp->eventHistogram.find(id);
        if (h != rp->eventHistogram.end())
          for (const auto& [bucket, n] : h->second) inHistogram += n;
        EXPECT_EQ(inHistogram, count) << rp->eventNameById[id];
      }
    }
  }
}

}  // namespace
}  // namespace quantrel
