#include "tests/test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quantrel::test {

std::string dataPath(const std::string& name) { return std::string(QUANTREL_TEST_DATA) + "/" + name; }
std::string sharedTrace(const std::string& name) { return std::string(QUANTREL_SHARED_TRACES) + "/" + name; }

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
    rp->histogramMode = "event";
  }
  return rp;
}

std::unique_ptr<ResProf> parseTrace(const std::string& text, bool frontEndDefaults) {
  auto rp = makeResProf(frontEndDefaults);
  rp->parseString(text);
  return rp;
}

}  // namespace quantrel::test
