// The report's destinations: a stdio stream and an HTTP connection. Every byte of a piece
// is written (a NUL byte does not cut it short); a failed write or send is reported to the
// report, which then drops the rest of its output.
#include "app/output_sinks.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quantrel {

FileSink::FileSink(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {
  if (owned_ && stream_ != nullptr) {
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    // Without the larger buffer the stream keeps its own: the output is the same.
    if (std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes) != 0) buffer_.reset();
  }
}

FileSink::~FileSink() {
  if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

bool FileSink::write(std::string_view bytes) {
  return stream_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
}

bool FileSink::flush() { return stream_ != nullptr && std::fflush(stream_) == 0; }

bool FileSink::close() {
  if (stream_ == nullptr) return false;
  bool ok;
  if (owned_) {
    ok = !std::ferror(stream_);
    ok = std::fclose(stream_) == 0 && ok;
  } else {
    ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  }
  stream_ = nullptr;
  return ok;
}

bool ConnectionSink::write(std::string_view bytes) {
  // A client that reads slowly or not at all holds its request only until the send limit
  // passes without progress, or the request's deadline passes.
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    auto wait = sendLimit_;
    if (deadline_ != std::chrono::steady_clock::time_point::max()) {
      const auto untilDeadline =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      wait = std::min(wait, std::max(untilDeadline, std::chrono::milliseconds(0)));
    }
    pollfd ready{fd_, POLLOUT, 0};
    const int r = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(wait.count(), 0x7fffffff)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // MSG_NOSIGNAL: a client that went away gives EPIPE here, never a SIGPIPE.
    const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace quantrel
