// The client of the remote trace-file server: InData, the line reader of its replies (a
// line source for the trace of a "GET"; for completeness also of a file or standard
// input), and the "LIST" request. It never loses or splits a line, whatever its length,
// never reads outside its buffer, never lets a transfer outlast its limits, and takes a
// failed read for an error, never for a quiet end of the data.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/line_source.h"

namespace quantrel {

// The longest reply to "LIST" that the client takes in.
inline constexpr size_t kMaxListingBytes = size_t{16} << 20;
// The longest time that one transfer from the trace server may take, from the connection
// to the end of the reply: a listing, and a trace.
inline constexpr std::chrono::seconds kListTransferLimit{60};
inline constexpr std::chrono::seconds kGetTransferLimit{60 * 60};

struct RemoteFile {
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970-01-01 UTC
  std::string name;
};

// Limits of an InData. The defaults are those of the program fetching a trace; tests
// lower them.
struct InDataOptions {
  std::chrono::milliseconds connectTimeout{10'000};  // per address tried
  std::chrono::milliseconds recvTimeout{60'000};     // per receive (and per send)
  // The whole transfer of a connection, from the constructor on; and an outside deadline
  // (the HTTP request's own). The earlier of the two ends the transfer with an error.
  std::chrono::milliseconds transferLimit{kGetTransferLimit};
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  size_t maxLineBytes = kMaxLineBytes;  // one line
  size_t maxReplyBytes = SIZE_MAX;      // everything received on a connection
  size_t blockSize = 64 * 1024;         // bytes per read; at least 1
};

// The limits of a "LIST" request: a shorter transfer, and a capped reply.
InDataOptions listingOptions();

// The trace server's own refusal ("ERROR:" + message): the message is the server's.
struct TraceServerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class InData final : public LineSource {
 public:
  // kind "file", "stdin" or "socket"; name is the file or host; port the TCP port of "socket".
  // Any other kind makes an object that reads nothing (one empty line, then the end).
  // Throws std::runtime_error describing the failure (resolution, connection, open).
  InData(std::string_view kind, const std::string& name, uint16_t port, const InDataOptions& options = InDataOptions{});
  ~InData() override;
  InData(const InData&) = delete;
  InData& operator=(const InData&) = delete;

  // socket: sends s + "\n", every byte, with MSG_NOSIGNAL; a failed send throws.
  // file and stdin: nothing (both are opened for reading only).
  void writeStr(std::string_view s);
  void close() override;
  // Next line without its line end and without any carriage return; std::nullopt is the
  // end marker. The data is split at every line end and every piece is returned, so data
  // that ends with a line end gives one empty line before the end marker, and an empty
  // source gives one empty line. After the end marker every call returns it again.
  // The view is valid until the next call. A failed or timed-out receive, a line longer
  // than the line limit, a reply longer than its limit and a transfer past its deadline
  // throw std::runtime_error.
  std::optional<std::string_view> getLine();
  // Up to the next n bytes, as received (carriage returns included), without taking them:
  // fewer only when the data ends first. The view is valid until the next call. Lets a
  // caller look at the start of a reply and leave it to getLine.
  std::string_view peek(size_t n);
  // The line source: the lines of getLine up to its end marker.
  bool next(std::string_view& line) override {
    const std::optional<std::string_view> l = getLine();
    if (!l) return false;
    line = *l;
    return true;
  }

  const std::string& kind() const { return kind_; }

 private:
  std::optional<std::string_view> nextLine();
  // One read into the block behind its unread bytes (which move to its front); 0 at the
  // end of the data.
  size_t readBlock();
  void appendNoCR(const char* p, size_t n);
  void checkLineLimit(size_t more);  // throws, ending the input, past the line limit
  // How long the next wait may last: the step limit, cut at the transfer's deadline.
  std::chrono::milliseconds waitLimit(std::chrono::milliseconds step) const;
  [[noreturn]] void throwPastDeadline() const;
  std::string kind_;
  std::string peer_;  // "host:port" or the file name, for error messages
  InDataOptions opt_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool isSocket_ = false;
  bool atEnd_ = false;  // no more data will be read
  bool done_ = false;   // the last piece was returned (or an error ended the input)
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  std::string line_;
  std::chrono::steady_clock::time_point deadline_;  // of the whole transfer
  bool outsideDeadline_ = false;                    // the deadline is the caller's, not the transfer limit
  size_t received_ = 0;                             // bytes received so far
};

// "LIST " + dir to the trace-file server: the files of its reply. Throws on an "ERROR"
// status (TraceServerError, with the server's message), on a bad size or time, on a reply
// past its limits and on connection errors.
std::vector<RemoteFile> listRemoteFiles(const std::string& host, uint16_t port, const std::string& dir,
                                        const InDataOptions& options = listingOptions());

}  // namespace quantrel
