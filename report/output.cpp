// The report's output buffer: pr and prl append, pflush writes to the output file or
// sends to the HTTP connection. Every byte of a piece is written (a NUL byte does not cut
// it short); a failed write or send is remembered and drops the rest of the output, a
// client that has closed its connection never raises SIGPIPE, and one that does not read
// holds a send no longer than its limits.
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "analysis/resprof.h"

namespace quantrel {

void ResProf::pr(std::string_view text) {
  if (outFailed) return;
  outBuf.append(text);
  outBuf.push_back('\n');
}

void ResProf::prl(std::string_view text) {
  if (outFailed) return;
  outBuf.append(text);
}

void ResProf::pflush() {
  if (outBuf.empty()) return;
  if (outFailed) {
    outBuf.clear();
    return;
  }
  if (serverMode) {
    // A client that reads slowly or not at all holds its request only until the send
    // limit passes without progress, or the request's deadline passes.
    const char* p = outBuf.data();
    size_t left = outBuf.size();
    while (left > 0) {
      auto wait = sendLimit;
      if (ioDeadline != std::chrono::steady_clock::time_point::max()) {
        const auto untilDeadline =
            std::chrono::duration_cast<std::chrono::milliseconds>(ioDeadline - std::chrono::steady_clock::now());
        wait = std::min(wait, std::max(untilDeadline, std::chrono::milliseconds(0)));
      }
      pollfd ready{httpOut, POLLOUT, 0};
      const int r = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(wait.count(), 0x7fffffff)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        outFailed = true;
        break;
      }
      ssize_t n = ::send(httpOut, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) {
        outFailed = true;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  } else if (outFile == nullptr ||
             std::fwrite(outBuf.data(), 1, outBuf.size(), outFile) != outBuf.size()) {
    outFailed = true;
  }
  outBuf.clear();
}

}  // namespace quantrel
