// The line source of a local trace: a file or standard input (or, for tests and fuzzing, a
// buffer in memory). It reads large blocks, splits them at '\n' with memchr and hands the
// lines out as views into the block, which is reused from read to read. A regular file is
// read ahead on a thread of its own, a few blocks in advance, so that the copy out of the
// page cache, the search for the line ends and the parsing of the most frequent line kinds
// (see analysis/prepared_lines.h) run beside the analysis instead of before it. It never
// loses or splits a line, whatever its length, never reads outside its block, and never
// takes a failed read for the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/line_source.h"
#include "analysis/prepared_lines.h"

namespace quantrel {

class ReadAhead;

class LocalLines final : public LineSource {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;  // bytes per read(2) of a pipe or device
  // A regular file is read in blocks this size, kAheadBlocks of them in flight: the same
  // memory as one block of kBlockSize.
  static constexpr size_t kFileBlockSize = size_t{256} << 10;
  static constexpr size_t kAheadBlocks = 4;

  // Reads the named file; throws std::runtime_error naming the file when it cannot be opened.
  // `blockSize` (at least 1) is for tests and fuzzing: small blocks make lines straddle.
  static LocalLines openFile(const std::string& path, size_t blockSize = kFileBlockSize);
  // Reads the named file only when it is a regular file (the HTTP mode serves nothing
  // else). The open never waits, not even for a FIFO put under the name, and the kind is
  // checked on the opened file, so that a name switched after an earlier look is caught.
  // Throws std::runtime_error naming the file when it cannot be opened or is no regular file.
  static LocalLines openRegularFile(const std::string& path);
  static LocalLines openStdin(size_t blockSize = kBlockSize);  // never closes descriptor 0
  static LocalLines fromMemory(std::string_view data);         // the data must outlive the reader
  LocalLines(LocalLines&&) noexcept;
  LocalLines& operator=(LocalLines&&) noexcept;
  LocalLines(const LocalLines&) = delete;
  LocalLines& operator=(const LocalLines&) = delete;
  ~LocalLines() override;

  // Next line without its '\n' (a '\r' before it is left for the caller). False at the end.
  // A last line without '\n' is returned; data ending in '\n' gives no extra empty line.
  // The view is valid until the next call. A read error, or a line longer than the line
  // limit, throws std::runtime_error.
  bool next(std::string_view& line) override;
  // The whole lines left in the block (the rest of the data in memory mode); a line that
  // straddles blocks comes alone, gathered as next gathers it.
  bool nextLines(std::string_view& lines) override;
  // The same runs, with the line ends that the reader thread found in its blocks.
  bool nextRun(LineRun& run) override;
  void close() override;
  // The line limit (kMaxLineBytes unless a test lowers it).
  void setLineLimit(size_t bytes) { maxLine_ = bytes; }

 private:
  LocalLines() = default;
  // The rare cases of next, kept out of its common path so that it needs no stack frame:
  // the lines of memory mode, and a line that ends in a later block (or not at all).
  [[gnu::noinline]] bool nextInMemory(std::string_view& line);
  [[gnu::noinline]] bool nextAcrossBlocks(std::string_view& line);
  void startReadAhead();  // for a regular file, when a thread can be had
  void dropBlock();       // no current block, nor its line ends
  size_t fill();          // the next block (read here, or by the reader thread); 0 at the end of the data
  [[noreturn]] void failLineLimit();
  int fd_ = -1;
  bool ownsFd_ = false;
  bool eof_ = false;
  std::string_view mem_;  // memory mode
  bool memMode_ = false;
  std::string name_;                  // for error messages
  std::unique_ptr<char[]> buf_;       // blockSize_ bytes, allocated at the first read, not zeroed
  std::unique_ptr<ReadAhead> ahead_;  // a regular file's reader thread, started at the first read
  const char* block_ = nullptr;       // the current block: buf_ or one of ahead_'s
  const uint32_t* ends_ = nullptr;    // its line ends' offsets, when ahead_ found them
  size_t nEnds_ = 0;
  const PreparedLines* prepared_ = nullptr;  // its lines parsed ahead, when ahead_ parsed them
  size_t blockSize_ = kBlockSize;
  size_t pos_ = 0, end_ = 0;
  std::string carry_;  // a line that straddles blocks, gathered whole
  size_t maxLine_ = kMaxLineBytes;
};

}  // namespace quantrel
