#include "tests/test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quantrel::test {

std::string dataPath(const std::string& name) { return std::string(QUANTREL_TEST_DATA) + "/" + name; }
std::string sharedTrace(const std::string& name) { return std::string(QUANTREL_SHARED_TRACES) + "/" + name; }

bool sharedTracesPresent() {
  std::error_code ec;
  return std::filesystem::is_directory(QUANTREL_SHARED_TRACES, ec);
}

std::string missingSharedTracesMessage() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(QUANTREL_SHARED_TRACES, ec);
  return "the folder of real traces " + (ec ? std::string(QUANTREL_SHARED_TRACES) : folder.string()) +
         " (../shared/traces beside the repository) is missing";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<ResProf> makeResProf(bool frontEndDefaults) {
  auto rp = std::make_unique<ResProf>();
  if (frontEndDefaults) {
    rp->aggregate = true;
    rp->recognizeIdleEvents = true;
    rp->threshold = -1000;
    rp->sectionsToDisplay = {"all", "summary", "flatprofile", "top5", "callgraph", "histograms",
                             "objstat", "waitstat", "statements"};
    rp->histogramMode = HistogramMode::Event;
  }
  return rp;
}

std::unique_ptr<ResProf> parseTrace(const std::string& text, bool frontEndDefaults) {
  auto rp = makeResProf(frontEndDefaults);
  rp->parseString(text);
  return rp;
}

void setForm(ResProf& rp, bool htmlForm) {
  rp.outputFormat = htmlForm ? "html" : "text";
  rp.lineBreak = htmlForm ? "<br>" : "";
}

bool StringSink::write(std::string_view bytes) {
  text.append(bytes);
  return true;
}

std::string captureOutput(ResProf& rp, const std::function<void()>& print) {
  StringSink sink;
  OutputSink* saved = rp.outFile;
  rp.outFile = &sink;
  rp.outBuf.clear();
  print();
  rp.pflush();
  rp.outFile = saved;
  return std::move(sink.text);
}

std::string programOutput(const std::vector<std::string>& args) {
  std::string cmd = std::string("'") + QUANTREL_BINARY + "'";
  for (const std::string& a : args) {
    cmd += " '";
    for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += "'";
  }
  cmd += " < /dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << cmd;
  return out;
}

std::vector<std::string> linkTargets(const std::string& page, size_t from, size_t until) {
  std::vector<std::string> targets;
  const std::string marker = "<a href=\"#";
  for (size_t at = page.find(marker, from); at != std::string::npos && at < until; at = page.find(marker, at + 1)) {
    size_t start = at + marker.size();
    targets.push_back(page.substr(start, page.find('"', start) - start));
  }
  return targets;
}

std::set<std::string> anchorsOf(const std::string& page) {
  std::set<std::string> names;
  const std::string marker = "<a name=";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    size_t start = at + marker.size();
    names.insert(page.substr(start, page.find('>', start) - start));
  }
  return names;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::map<std::string, std::vector<std::string>> textTables(const std::string& section) {
  std::map<std::string, std::vector<std::string>> tables;
  const std::vector<std::string> lines = splitLines(section);
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (!lines[i - 1].empty() || lines[i].empty() || lines[i + 1] != std::string(lines[i].size(), '-')) continue;
    std::vector<std::string>& rows = tables[lines[i]];
    for (size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) rows.push_back(lines[j]);
  }
  return tables;
}

int64_t countOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ',') digits += c;
  return std::stoll(digits);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quantrel-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> realTraceNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(sharedTrace("")))
    if (e.path().extension() == ".trc") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

void PrintTo(const WaitTotals& t, std::ostream* os) { *os << "{ela " << t.ela << ", count " << t.count << "}"; }

namespace {
bool startsWith(std::string_view s, std::string_view p) { return s.size() > p.size() && s.substr(0, p.size()) == p; }
}  // namespace

WaitsByEvent firstSessionWaits(const std::string& text) {
  WaitsByEvent out;
  std::string first;
  bool inSession = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string sid;
    if (startsWith(line, "*** SESSION ID:")) {
      auto w = words(line.substr(15));
      if (w.empty() || w[0].size() < 2) continue;
      sid = std::string(w[0].substr(1, w[0].size() - 2));  // "(12.345)" -> "12.345"
    } else if (startsWith(line, "*** [ Unix process pid: ")) {
      auto w = words(line);
      if (w.size() < 7) continue;
      sid = std::string(w[5]);
    }
    if (!sid.empty()) {
      if (first.empty()) first = sid;
      inSession = sid == first;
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
    std::string_view ela = line.substr(e + 7);
    ela = ela.substr(0, ela.find(' '));
    WaitTotals& t = out[std::string(line.substr(n + 6, e - n - 6))];
    t.ela += std::stoll(std::string(ela));
    t.count += 1;
  }
  return out;
}

std::vector<std::string> firstSessionLines(const std::string& text) {
  std::vector<std::string> out;
  std::string first;
  bool inSession = true;
  for (std::string line : splitLines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string sid;
    if (startsWith(line, "*** SESSION ID:")) {
      auto w = words(std::string_view(line).substr(15));
      if (!w.empty() && w[0].size() >= 2) sid = std::string(w[0].substr(1, w[0].size() - 2));
    } else if (startsWith(line, "*** [ Unix process pid: ")) {
      auto w = words(line);
      if (w.size() >= 7) sid = std::string(w[5]);
    }
    if (!sid.empty()) {
      if (first.empty()) first = sid;
      inSession = sid == first;
      continue;
    }
    if (inSession) out.push_back(std::move(line));
  }
  return out;
}

}  // namespace quantrel::test
