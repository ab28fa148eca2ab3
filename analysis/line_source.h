// The trace lines that the reader pulls, one at a time: the one way into the analysis.
// analysis/ declares it and never opens an input itself; the front end implements it (a
// local file or standard input, a trace fetched from the remote trace server) and hands
// one to ResProf.inData before the parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace quantrel {

class PreparedLines;

// The longest line that any line source hands out: far above any real trace line (a
// statement text of a few megabytes is already rare). A longer line ends the read with an
// error instead of growing the reader's memory without end.
inline constexpr size_t kMaxLineBytes = size_t{256} << 20;

// A run of whole lines, as nextLines hands it out, with the places of its line ends where
// the source has found them already: a source that reads ahead on a thread of its own
// finds them there, so that the analysis thread does not search for them. `ends[0..count)`
// are the offsets from `base` of every '\n' of `text`, in order; with count 0 the text is
// split as nextLines' text is.
struct LineRun {
  std::string_view text;
  const char* base = nullptr;
  const uint32_t* ends = nullptr;
  size_t count = 0;
  // Records of its lines parsed ahead on the source's thread (see prepared_lines.h), or none.
  const PreparedLines* prepared = nullptr;
};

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
  // The next run of whole lines as nextLines gives it, with its line ends when the source
  // knows them. By default: nextLines' run, without them.
  virtual bool nextRun(LineRun& run) {
    run.base = nullptr;
    run.ends = nullptr;
    run.count = 0;
    run.prepared = nullptr;
    return nextLines(run.text);
  }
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

// Calls f(line) for each line of a run that nextRun handed out, in order: at the line ends
// it carries, or split as forEachLine splits a text where it carries none.
template <class F>
inline void forEachLine(const LineRun& run, F&& f) {
  if (run.count == 0) {
    forEachLine(run.text, f);
    return;
  }
  const char* p = run.text.data();
  for (size_t i = 0; i < run.count; ++i) {
    const char* nl = run.base + run.ends[i];
    f(std::string_view(p, static_cast<size_t>(nl - p)));
    p = nl + 1;
  }
  const char* const end = run.text.data() + run.text.size();
  if (p != end) f(std::string_view(p, static_cast<size_t>(end - p)));  // a last line without '\n'
}

// The lines of a trace held in memory (tests, fuzzing), split as a local file is: at every
// '\n', a '\r' before it left in the line, a last line without '\n' returned too, and no
// empty line after a final '\n'. The text must outlive the source.
std::unique_ptr<LineSource> memoryLines(std::string_view text);

}  // namespace quantrel
