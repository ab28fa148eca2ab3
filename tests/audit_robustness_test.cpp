// Damaged lines of every kind, in every block state the reader can be in: no single line
// may end the analysis, throw, or make the reader look outside the line (the sanitizer build
// turns any such read into a failure). Each line of a trace that holds every line kind is
// cut short at every length and has each of its numbers replaced by junk, an empty text and
// a value beyond 64 bits, with the lines before and after it left as they are.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"

namespace quantrel {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Every damaged form of one line: each prefix, and each run of digits replaced.
std::vector<std::string> damagedForms(const std::string& line) {
  std::vector<std::string> forms;
  for (size_t n = 0; n < line.size(); ++n) forms.push_back(line.substr(0, n));
  for (size_t i = 0; i < line.size();) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
    for (std::string_view with : {"", "z", "-", "99999999999999999999", "-9223372036854775808", " 1"})
      forms.push_back(line.substr(0, i) + std::string(with) + line.substr(j));
    i = j;
  }
  // A line of nothing but its first character and one of only blanks.
  forms.push_back(std::string(1, line.empty() ? ' ' : line[0]));
  forms.push_back("   ");
  return forms;
}

struct Setup {
  const char* name;
  int32_t maxBinds;
  bool aggregate;
  bool idle;
  const char* sessionFilter;
  HistogramMode histogramMode;
};

constexpr Setup kSetups[] = {
    {"defaults", 2147483647, true, true, "", HistogramMode::Event},
    {"binds off", 0, false, false, "", HistogramMode::None},
    {"binds disabled, other session", -1, true, true, "88.1", HistogramMode::Event},
};

void sweep(const std::string& trace, size_t window) {
  const std::vector<std::string> lines = splitLines(trace);
  for (const Setup& s : kSetups) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t from = i > window ? i - window : 0;
      std::string before, after;
      for (size_t k = from; k < i; ++k) before += lines[k] + "\n";
      for (size_t k = i + 1; k < lines.size() && k <= i + 4; ++k) after += lines[k] + "\n";
      for (const std::string& form : damagedForms(lines[i])) {
        auto rp = test::makeResProf();
        rp->maxBinds = s.maxBinds;
        rp->aggregate = s.aggregate;
        rp->recognizeIdleEvents = s.idle;
        rp->sessionIdFilter = s.sessionFilter;
        rp->histogramMode = s.histogramMode;
        const std::string text = before + form + "\n" + after;
        bool threw = false;
        try {
          rp->parseString(text);
        } catch (const std::exception& e) {
          threw = true;
          ADD_FAILURE() << s.name << ": line " << i + 1 << " as [" << form << "] threw: " << e.what();
        }
        if (threw) return;  // one report per setup is enough to find the handler
      }
    }
  }
}

TEST(AuditRobustnessTest, DamagedLinesOfEveryKindNeverEndTheAnalysis) {
  sweep(test::readFile(test::dataPath("audit_every_kind.trc")), 1000);
}

TEST(AuditRobustnessTest, DamagedLinesOfRealTracesNeverEndTheAnalysis) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const char* name : {"jkstill_js122a1_ora_9039_GEN-BINDS.trc", "trctools_parse_error.trc", "trctools_error.trc",
                           "trctools_lobs.trc", "trctools_malformed_stat.trc", "trctools_broken_trace.trc"}) {
    SCOPED_TRACE(name);
    sweep(test::readFile(test::sharedTrace(name)), 40);
  }
}

}  // namespace
}  // namespace quantrel
