// Line readers over the trace input.
//  - LocalLines: the fast reader of a local file or standard input (or a buffer in memory):
//    large blocks, split at '\n' with memchr, lines handed out as views into the block.
//  - InData: the line reader of the remote protocol (and, for completeness, of a file or
//    standard input), with the client side of the trace-file server's "LIST" and "GET".
// Neither ever loses or splits a line, whatever its length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quantrel {

class LocalLines {
 public:
  // Reads the named file; throws std::runtime_error naming the file when it cannot be opened.
  static LocalLines openFile(const std::string& path);
  static LocalLines openStdin();
  static LocalLines fromMemory(std::string_view data);  // the data must outlive the reader
  LocalLines(LocalLines&&) noexcept;
  LocalLines& operator=(LocalLines&&) noexcept;
  ~LocalLines();

  // Next line without its '\n' (a '\r' before it is left for the caller). False at the end.
  // A last line without '\n' is returned; data ending in '\n' gives no extra empty line.
  // The view is valid until the next call. A read error throws std::runtime_error.
  bool next(std::string_view& line);
  void close();

 private:
  LocalLines() = default;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool eof_ = false;
  std::string_view mem_;  // memory mode when fd_ < 0
  bool memMode_ = false;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
};

struct RemoteFile {
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970-01-01 UTC
  std::string name;
};

class InData {
 public:
  // kind "file", "stdin" or "socket"; name is the file or host; port the TCP port of "socket".
  // Throws std::runtime_error describing the failure (resolution, connection, open).
  InData(std::string_view kind, const std::string& name, uint16_t port);
  ~InData();
  InData(const InData&) = delete;
  InData& operator=(const InData&) = delete;

  void writeStr(std::string_view s);  // socket: s + "\n", every byte, MSG_NOSIGNAL
  void close();
  // Next line without its line end and without any carriage return; std::nullopt is the
  // end marker. Data that ends with a line end gives one empty line before the end marker.
  // The view is valid until the next call. A failed receive throws std::runtime_error.
  std::optional<std::string_view> getLine();

  const std::string& kind() const { return kind_; }

 private:
  bool readBlock();  // false when nothing more can be read
  std::string kind_;
  int fd_ = -1;
  bool atEnd_ = false;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  std::string line_;
};

// "LIST " + dir to the trace-file server: the files of its reply. Throws on an "ERROR"
// status (with the server's message), on a bad size or time, and on connection errors.
std::vector<RemoteFile> listRemoteFiles(const std::string& host, uint16_t port, const std::string& dir);

}  // namespace quantrel
