// Line readers over the trace input.
//  - LocalLines: the fast reader of a local file or standard input (or a buffer in memory):
//    large blocks, split at '\n' with memchr, lines handed out as views into the block.
//  - InData: the line reader of the remote protocol (and, for completeness, of a file or
//    standard input), with the client side of the trace-file server's "LIST" and "GET".
// Neither ever loses or splits a line, whatever its length, and neither ever reads outside
// its buffer. A failed read is an error, never a quiet end of the data.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quantrel {

class LocalLines {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;  // bytes per read(2)

  // Reads the named file; throws std::runtime_error naming the file when it cannot be opened.
  // `blockSize` (at least 1) is for tests and fuzzing: small blocks make lines straddle.
  static LocalLines openFile(const std::string& path, size_t blockSize = kBlockSize);
  static LocalLines openStdin(size_t blockSize = kBlockSize);  // never closes descriptor 0
  static LocalLines fromMemory(std::string_view data);  // the data must outlive the reader
  LocalLines(LocalLines&&) noexcept;
  LocalLines& operator=(LocalLines&&) noexcept;
  LocalLines(const LocalLines&) = delete;
  LocalLines& operator=(const LocalLines&) = delete;
  ~LocalLines();

  // Next line without its '\n' (a '\r' before it is left for the caller). False at the end.
  // A last line without '\n' is returned; data ending in '\n' gives no extra empty line.
  // The view is valid until the next call. A read error throws std::runtime_error.
  bool next(std::string_view& line);
  void close();

 private:
  LocalLines() = default;
  size_t fill();  // one read(2) into the block; 0 at the end of the data
  int fd_ = -1;
  bool ownsFd_ = false;
  bool eof_ = false;
  std::string_view mem_;  // memory mode
  bool memMode_ = false;
  std::string name_;      // for error messages
  std::unique_ptr<char[]> buf_;  // blockSize_ bytes, allocated at the first read, not zeroed
  size_t blockSize_ = kBlockSize;
  size_t pos_ = 0, end_ = 0;
  std::string carry_;     // a line that straddles blocks, gathered whole
};

struct RemoteFile {
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970-01-01 UTC
  std::string name;
};

// Limits of an InData. The defaults are those of the program; tests lower them.
struct InDataOptions {
  std::chrono::milliseconds connectTimeout{10'000};  // per address tried
  std::chrono::milliseconds recvTimeout{60'000};     // per receive (and per send)
  size_t blockSize = 64 * 1024;                      // bytes per read; at least 1
};

class InData {
 public:
  // kind "file", "stdin" or "socket"; name is the file or host; port the TCP port of "socket".
  // Any other kind makes an object that reads nothing (one empty line, then the end).
  // Throws std::runtime_error describing the failure (resolution, connection, open).
  InData(std::string_view kind, const std::string& name, uint16_t port,
         const InDataOptions& options = InDataOptions{});
  ~InData();
  InData(const InData&) = delete;
  InData& operator=(const InData&) = delete;

  // socket: sends s + "\n", every byte, with MSG_NOSIGNAL; a failed send throws.
  // file and stdin: nothing (both are opened for reading only).
  void writeStr(std::string_view s);
  void close();
  // Next line without its line end and without any carriage return; std::nullopt is the
  // end marker. The data is split at every line end and every piece is returned, so data
  // that ends with a line end gives one empty line before the end marker, and an empty
  // source gives one empty line. After the end marker every call returns it again.
  // The view is valid until the next call. A failed or timed-out receive throws
  // std::runtime_error.
  std::optional<std::string_view> getLine();

  const std::string& kind() const { return kind_; }

 private:
  size_t readBlock();  // one read into the block from its start; 0 at the end of the data
  void appendNoCR(const char* p, size_t n);
  std::string kind_;
  std::string peer_;  // "host:port" or the file name, for error messages
  InDataOptions opt_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool isSocket_ = false;
  bool atEnd_ = false;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  std::string line_;
};

// "LIST " + dir to the trace-file server: the files of its reply. Throws on an "ERROR"
// status (with the server's message), on a bad size or time, and on connection errors.
std::vector<RemoteFile> listRemoteFiles(const std::string& host, uint16_t port, const std::string& dir,
                                        const InDataOptions& options = InDataOptions{});

}  // namespace quantrel
