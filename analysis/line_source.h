// The trace lines that the reader pulls, one at a time: the one way into the analysis.
// analysis/ declares it and never opens an input itself; the front end implements it (a
// local file or standard input, a trace fetched from the remote trace server) and hands
// one to ResProf.inData before the parse.
#pragma once

#include <cstddef>
#include <cstring>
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
  // The next run of whole lines, for a reader that splits them itself (one call per block
  // instead of one per line): every line ends in '\n' except perhaps the last, a '\n' at
  // the very end begins no further line (so an empty text is one empty line), and a '\r'
  // before a '\n' is left in its line. False at the end of the input. The text stays valid until the next call to
  // either method; splitting it gives the lines that calls of next would. By default: one line.
  virtual bool nextLines(std::string_view& lines) { return next(lines); }
  // Ends the input and gives back what it holds (a file, a connection); the parse calls it
  // when the lines are over. Calling it twice is harmless.
  virtual void close() = 0;
};

// Calls f(line) for each line of a run that nextLines handed out, in order.
template <class F>
inline void forEachLine(std::string_view lines, F&& f) {
  const char* p = lines.data();
  const char* const end = p + lines.size();
  do {
    const char* nl = p != end ? static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) : nullptr;
    const char* lineEnd = nl ? nl : end;
    f(std::string_view(p, static_cast<size_t>(lineEnd - p)));
    p = nl ? nl + 1 : end;
  } while (p != end);
}

// The lines of a trace held in memory (tests, fuzzing), split as a local file is: at every
// '\n', a '\r' before it left in the line, a last line without '\n' returned too, and no
// empty line after a final '\n'. The text must outlive the source.
std::unique_ptr<LineSource> memoryLines(std::string_view text);

}  // namespace quantrel
