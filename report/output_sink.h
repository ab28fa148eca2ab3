// Where the report's bytes go: the one way out of the report. report/ writes through it
// (pflush) and knows nothing of files or sockets; the front end implements it (a stdio
// stream, the connection of an HTTP request) and hands one to ResProf.outFile.
#pragma once

#include <string_view>

namespace quantrel {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes every byte of `bytes` (a NUL byte among them included); false when they could
  // not all be written. The report then drops the rest of its output.
  virtual bool write(std::string_view bytes) = 0;
  // Pushes what the sink itself still buffers to its device; false on failure. Called
  // where the process may end right after a page (the error page of a trace without data).
  virtual bool flush() = 0;
};

}  // namespace quantrel
