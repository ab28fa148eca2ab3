// Helpers shared by the tests: paths of fixtures and real traces, parsing a trace text.
#pragma once

#include <memory>
#include <string>

#include "analysis/resprof.h"

namespace quantrel::test {

std::string dataPath(const std::string& name);       // tests/data/<name>
std::string sharedTrace(const std::string& name);    // ../shared/traces/<name>
std::string readFile(const std::string& path);
// A fresh object with the front end's defaults for the analysis (aggregate on, idle events
// recognised, all sections, histograms on), unless `frontEndDefaults` is false.
std::unique_ptr<ResProf> makeResProf(bool frontEndDefaults = true);
// Parses the given trace text into a fresh object (front end defaults), returns it.
std::unique_ptr<ResProf> parseTrace(const std::string& text, bool frontEndDefaults = true);

}  // namespace quantrel::test
