// The trace lines that the reader pulls, one at a time: the one way into the analysis.
// analysis/ declares it and never opens an input itself; the front end implements it (a
// local file or standard input, a trace fetched from the remote trace server) and hands
// one to ResProf.inData before the parse.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace quantrel {

// The longest line that any line source hands out: far above any real trace line (a
// statement text of a few megabytes is already rare). A longer line ends the read with an
// error instead of growing the reader's memory without end.
inline constexpr size_t kMaxLineBytes = size_t{256} << 20;

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its '\n'; false at the end of the input. The view stays valid
  // until the next call. A failed read is an error (an exception), never a quiet end.
  virtual bool next(std::string_view& line) = 0;
  // Ends the input and gives back what it holds (a file, a connection); the parse calls it
  // when the lines are over. Calling it twice is harmless.
  virtual void close() = 0;
};

// The lines of a trace held in memory (tests, fuzzing), split as a local file is: at every
// '\n', a '\r' before it left in the line, a last line without '\n' returned too, and no
// empty line after a final '\n'. The text must outlive the source.
std::unique_ptr<LineSource> memoryLines(std::string_view text);

}  // namespace quantrel
