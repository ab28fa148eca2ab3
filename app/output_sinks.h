// The destinations of the report (the output sink that report/ writes through): a stdio
// stream (standard output, or the file of a command-line run) and the connection of an
// HTTP request. Every byte of a write goes out or the write fails; a client that has closed
// its connection never raises SIGPIPE, and one that does not read holds a send no longer
// than its limits.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>

#include "report/output_sink.h"

namespace quantrel {

class FileSink final : public OutputSink {
 public:
  // Writes to `stream`; an owned stream is closed by close() or at destruction, one that
  // is not owned (standard output) is only flushed. An owned stream is handed over before
  // any read or write on it: it gets a buffer of kBufferBytes, so that a report of many
  // small pieces reaches its file in few large writes.
  explicit FileSink(std::FILE* stream, bool owned = false);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool write(std::string_view bytes) override;
  bool flush() override;
  // Writes out what the stream buffers and closes an owned stream. False when the stream
  // met an error at any time (a full disk, a closed pipe): the report did not reach it
  // completely. Later writes fail.
  bool close();

  static constexpr size_t kBufferBytes = size_t{256} << 10;

 private:
  std::FILE* stream_;
  bool owned_;
  std::unique_ptr<char[]> buffer_;  // the owned stream's buffer: outlives the stream
};

class ConnectionSink final : public OutputSink {
 public:
  // `fd` is the connected socket (not owned: the server closes it). A send that makes no
  // progress for `sendLimit`, or that is still waiting at `deadline`, fails the write.
  explicit ConnectionSink(int fd, std::chrono::milliseconds sendLimit = std::chrono::milliseconds(60'000),
                          std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max())
      : fd_(fd), sendLimit_(sendLimit), deadline_(deadline) {}

  bool write(std::string_view bytes) override;
  bool flush() override { return true; }  // every write is sent before it returns

 private:
  int fd_;
  std::chrono::milliseconds sendLimit_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace quantrel
